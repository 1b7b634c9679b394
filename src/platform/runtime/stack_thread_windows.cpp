#include <windows.h>

#include "platform/fs/fs.hpp"
#include "platform/runtime/stack_thread.hpp"
#include "platform/text/wide_windows.hpp"

namespace kestrawind::platform::runtime {

namespace {

struct Start {
    std::string name;
    std::move_only_function<void()> body;
};

DWORD WINAPI thread_main(void* data) {
    auto* start = static_cast<Start*>(data);
    // Where the system can name threads (Windows 10 1607 on); older ones go without.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description) {
        set_description(::GetCurrentThread(), text::to_wide(start->name).c_str());
    }
    start->body();
    return 0;
}

}  // namespace

Result<void> run_on_stack_thread(const std::string& name, std::size_t stack_size,
                                 std::move_only_function<void()> body) {
    Start start{name, std::move(body)};
    // The size reserved, not just committed: the thread's stack is exactly that large.
    HANDLE thread = ::CreateThread(nullptr, stack_size, thread_main, &start,
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return fail(fs::system_error_text(static_cast<int>(::GetLastError())));
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    return {};
}

}  // namespace kestrawind::platform::runtime
