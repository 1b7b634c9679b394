#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control.hpp"

namespace kestrawind::testing::standin {
namespace {

constexpr UINT kTaskMessage = WM_APP + 1;

// State shared by the server thread and the main thread. The mutex covers history and client,
// while run, main_thread and window are written once by start_control before the server thread
// starts.
struct Control {
    std::mutex mutex;
    std::vector<std::string> history;
    SOCKET client = INVALID_SOCKET;
    std::function<void(const Command&)> run;
    DWORD main_thread = 0;
    HWND window = nullptr;
};

Control& control() {
    static Control* instance = new Control;  // lives as long as the process, threads included
    return *instance;
}

// Loops because send may take only part of the buffer. Any return of zero or less counts as
// failure, and the caller then drops the client.
bool send_all(SOCKET socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        int n = ::send(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Takes ownership of the heap task that post_to_main put into lparam, so each posted task is
// deleted right after it runs.
LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kTaskMessage) {
        std::unique_ptr<std::function<void()>> task(
            reinterpret_cast<std::function<void()>*>(lparam));
        (*task)();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// Runs on the main thread. A line that does not parse is sent back as an error record carrying the
// line widened byte by byte, not decoded as UTF-8.
void run_line(const std::string& line) {
    auto command = parse_command(line);
    if (!command) {
        std::wstring wide(line.begin(), line.end());
        emit("error", 0, "unreadable", JsonArray().text(wide));
        return;
    }
    control().run(*command);
}

// Replaying the history and installing the client happen under one lock, so no emit can slip
// between them: each line reaches the client once and in order.
void serve_client(SOCKET client) {
    {
        std::lock_guard lock(control().mutex);
        for (const auto& line : control().history) {
            if (!send_all(client, line)) break;
        }
        control().client = client;
    }
    std::string pending;
    char buffer[4096];
    for (;;) {
        int n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        // pending keeps a trailing partial line across recv calls, so a command split over two
        // packets is joined before it is parsed.
        for (auto& line : take_lines(pending)) {
            post_to_main([line = std::move(line)] { run_line(line); });
        }
    }
    std::lock_guard lock(control().mutex);
    // Clears the slot only if emit has not already dropped this client or a newer one has taken
    // its place.
    if (control().client == client) control().client = INVALID_SOCKET;
    ::closesocket(client);
}

// The port goes to the file under a temporary name first, so that a reader never sees half of it.
void publish_port(int port) {
    // An unset or empty variable skips publishing. The final rename replaces any existing file.
    const char* file = std::getenv("KESTRAWIND_STANDIN_PORT_FILE");
    if (file == nullptr || *file == '\0') return;
    std::string temporary = std::string(file) + ".partial";
    HANDLE handle = ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    std::string text = std::to_string(port) + "\n";
    DWORD written = 0;
    ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(handle);
    ::MoveFileExA(temporary.c_str(), file, MOVEFILE_REPLACE_EXISTING);
}

// A port of 0 lets the system pick a free port; this happens when the variable is unset or not a
// number, since atoi then gives 0. getsockname reads the chosen port back for publish_port.
void serve() {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char* port = std::getenv("KESTRAWIND_STANDIN_PORT");
    address.sin_port = htons(static_cast<u_short>(port != nullptr ? std::atoi(port) : 0));
    // A failed socket, bind or listen is reported as an error record with the socket error code,
    // and the server thread then ends.
    if (listener == INVALID_SOCKET ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
        emit("error", 0, "listen", JsonArray().number(::WSAGetLastError()));
        return;
    }
    int length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    publish_port(ntohs(address.sin_port));
    // Clients are served one after another on this thread, so a second connection waits in the
    // backlog until the first one disconnects.
    for (;;) {
        SOCKET client = ::accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) break;
        serve_client(client);
    }
}

}  // namespace

// The line is recorded before it is sent, so a client that connects later still sees it. A failed
// send shuts the socket down, which ends serve_client's recv loop, and clears the slot so that
// later lines are only recorded.
void emit(std::string_view kind, std::uint64_t view, std::string_view name,
          const JsonArray& arguments) {
    std::string line = std::string(kind) + " " + std::to_string(view) + " " + std::string(name) +
                       " " + arguments.str() + "\n";
    std::lock_guard lock(control().mutex);
    control().history.push_back(line);
    if (control().client != INVALID_SOCKET && !send_all(control().client, line)) {
        ::shutdown(control().client, SD_BOTH);
        control().client = INVALID_SOCKET;
    }
}

// A second call returns at once and keeps the first callback and the first main thread. The hello
// record is emitted before the server starts, so it heads every client's history.
void start_control(std::function<void(const Command&)> run) {
    auto& c = control();
    if (c.window != nullptr) return;
    c.run = std::move(run);
    c.main_thread = ::GetCurrentThreadId();
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KestrawindStandinControl";
    ::RegisterClassW(&window_class);
    c.window = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, window_class.hInstance, nullptr);
    emit("hello", 0, "standin", JsonArray().number(::GetCurrentProcessId()));
    std::thread(serve).detach();
}

bool on_main_thread() {
    return ::GetCurrentThreadId() == control().main_thread;
}

// The task travels as a heap pointer in lparam and is freed by window_procedure. If posting fails,
// it is deleted here and never runs.
void post_to_main(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    if (!::PostMessageW(control().window, kTaskMessage, 0, reinterpret_cast<LPARAM>(heap)))
        delete heap;
}

}  // namespace kestrawind::testing::standin
