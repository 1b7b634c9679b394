// The backend object and the main loop: the thread's COM apartment, DPI awareness, tasks posted to
// the loop from any thread through a message-only window, and the loop's end.

#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

#include "framework/win32/backend.hpp"
#include "framework/win32/webview2_loader.hpp"

namespace kestrawind::framework::win32 {

namespace {

constexpr wchar_t kPostWindowClass[] = L"KestrawindPosted";
constexpr UINT kRunPosted = WM_APP + 1;

// Tasks for the main loop. Never destroyed: a worker may post while the process ends.
struct MainQueue {
    std::mutex mutex;
    std::deque<std::move_only_function<void()>> tasks;
    HWND window = nullptr;   // the message-only window that runs them, on the main thread
    bool signalled = false;  // a message to run them is on its way
};

// Asks the main loop to run the queued tasks, unless a message is on its way already. A message
// the system refuses (a thread's queue holds at most 10,000) is asked for again by the next post.
void signal(MainQueue& queue) {
    if (queue.signalled || queue.window == nullptr || queue.tasks.empty()) return;
    queue.signalled = ::PostMessageW(queue.window, kRunPosted, 0, 0) != 0;
}

MainQueue& main_queue() {
    static auto* queue = new MainQueue;
    return *queue;
}

// One message runs as many tasks as were queued when it arrived, each taken from the front, so
// tasks keep their order even when one runs a modal loop of the system's (a menu, a dialog),
// which runs the next ones itself; what they post meanwhile gets a message of its own, so input
// and painting come between.
LRESULT CALLBACK posted_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != kRunPosted) return ::DefWindowProcW(window, message, wparam, lparam);
    auto& queue = main_queue();
    std::size_t count;
    {
        std::lock_guard lock(queue.mutex);
        count = queue.tasks.size();
        queue.signalled = false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::move_only_function<void()> task;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.tasks.empty()) break;
            task = std::move(queue.tasks.front());
            queue.tasks.pop_front();
        }
        task();
    }
    std::lock_guard lock(queue.mutex);
    signal(queue);
    return 0;
}

Result<void> create_post_window() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = posted_window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kPostWindowClass;
    if (!::RegisterClassExW(&window_class)) return fail("cannot register the loop's window class");
    HWND window = ::CreateWindowExW(0, kPostWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    window_class.hInstance, nullptr);
    if (window == nullptr) return fail("cannot create the loop's message window");
    auto& queue = main_queue();
    std::lock_guard lock(queue.mutex);
    queue.window = window;
    // Tasks posted before the window existed run now.
    signal(queue);
    return {};
}

// Sizes in the configuration are logical: the process asks for the monitors' own scale so that
// the system does not stretch its bitmap, and scales sizes itself (window_win32.cpp).
void become_dpi_aware() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    auto set_context = reinterpret_cast<SetContext>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, named by value: older systems lack the export.
    if (set_context && set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)))) return;
    ::SetProcessDPIAware();
}

}  // namespace

void post_to_main(std::move_only_function<void()> task) {
    auto& queue = main_queue();
    std::lock_guard lock(queue.mutex);
    queue.tasks.push_back(std::move(task));
    signal(queue);
}

Backend::Backend(Host& host)
    : host_(host), transport_script_(webview2_transport_script(host.invoke_key())) {}

Backend::~Backend() {
    ending_ = true;
    // Taken out first: destroying a window reaches `window_destroyed`, which finds nothing then.
    auto windows = std::move(windows_);
    windows_.clear();
    for (auto& [id, window] : windows) {
        if (window->controller) window->controller->Close();
        window->controller.Reset();
        window->view.Reset();
        if (window->hwnd) ::DestroyWindow(window->hwnd);
    }
    environment_.Reset();
    if (com_initialised_) ::CoUninitialize();
}

Result<void> Backend::initialise() {
    // The engine's objects live in a single-threaded apartment: this thread's.
    HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com))
        return fail("cannot enter a single-threaded COM apartment: " + hresult_text(com));
    com_initialised_ = true;
    become_dpi_aware();
    if (auto posted = create_post_window(); !posted) return posted;
    if (auto registered = register_window_class(); !registered) return registered;
    csp_ = host_.context().config.security.csp.value_or("");
    return start_environment();
}

void Backend::run_loop() {
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // The process ends at once after the loop, with no destructor run: the icons go now, or the
    // notification area would keep them until the pointer passes over them.
    if (trays_) trays_->remove_all();
}

void Backend::quit() {
    ::PostQuitMessage(0);
}

}  // namespace kestrawind::framework::win32

namespace kestrawind::framework {

Result<std::unique_ptr<NativeSide>> create_native_side(Host& host) {
    auto backend = std::make_unique<win32::Backend>(host);
    if (auto ready = backend->initialise(); !ready) return fail(ready.error());
    return std::unique_ptr<NativeSide>(std::move(backend));
}

}  // namespace kestrawind::framework
