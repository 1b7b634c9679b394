// The shell plugin's open without a named program: the desktop's handler for the target, through
// the shell's "open" verb with the target as the file (no command line is built or interpreted).

#include <windows.h>

#include <shellapi.h>

#include <thread>
#include <utility>

#include "framework/win32/backend.hpp"
#include "platform/fs/fs.hpp"
#include "platform/text/wide_windows.hpp"

namespace kestrawind::framework::win32 {

void Backend::open_default(std::string target, std::move_only_function<void(Result<void>)> done) {
    // The shell may take its time finding and starting a handler: the loop does not wait for it.
    std::thread([target = std::move(target), done = std::move(done)]() mutable {
        // The shell's handlers may use COM.
        HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        std::wstring wide = platform::text::to_wide(target);
        auto started = reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        Result<void> outcome;
        if (started <= 32) {
            DWORD error = ::GetLastError();
            outcome = fail(platform::fs::system_error_text(
                static_cast<int>(error != 0 ? error : static_cast<DWORD>(started))));
        }
        if (SUCCEEDED(com)) ::CoUninitialize();
        post_to_main([done = std::move(done), outcome = std::move(outcome)]() mutable {
            done(std::move(outcome));
        });
    }).detach();
}

}  // namespace kestrawind::framework::win32
