// The loader, our declarations and the stand-in engine agree: an environment and a controller
// made through our loader on a real window, and a message the "page" posts over the stand-in's
// control channel, arriving in our handler with its sender's address. Needs a display.

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/win32/com.hpp"
#include "framework/win32/webview2_loader.hpp"
#include "framework/win32/webview2_options.hpp"
#include "private_registry.hpp"
#include "protocol.hpp"
#include "support/temp_home.hpp"

namespace kestrawind::framework::win32 {
namespace {

using namespace webview2;
using testing::ScopedEnv;
using testing::TempDir;

// Names the default profile folder under the local application data folder, which
// LoaderBesideTheProgram and FixedVersionRuntime both look for in the reported call.
constexpr wchar_t kAppIdentifier[] = L"com.kestrawind.halvane";

// Runs the thread's messages until `done` holds, or fails after a while.
bool pump_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // done is checked before any pumping, so a condition that already holds returns at once
    // without touching the queue.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MSG message;
        // A null window handle drains messages for every window of this thread, not only the
        // fixture's. The 5 ms sleep keeps the loop from spinning while nothing arrives.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(5);
    }
    return true;
}

// The test's end of the control channel: lines come in on a thread of their own.
class Wire {
  public:
    // The fixture points KESTRAWIND_STANDIN_PORT_FILE at port_file. While that file is missing or
    // holds no positive number, the read fails and the pump goes on. After that, the constructor
    // connects over loopback TCP.
    explicit Wire(const std::filesystem::path& port_file) {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        int port = 0;
        EXPECT_TRUE(pump_until([&] { return (std::ifstream(port_file) >> port) && port > 0; }));
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<u_short>(port));
        EXPECT_EQ(::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The reader starts last, once socket_ is connected, because read() uses socket_ from that
        // other thread.
        reader_ = std::thread([this] { read(); });
    }
    // shutdown makes the reader's blocked recv return, so the thread leaves its loop and join can
    // finish.
    ~Wire() {
        ::shutdown(socket_, SD_BOTH);
        ::closesocket(socket_);
        reader_.join();
    }

    void send(const std::string& line) {
        // Each line goes out with its \n terminator. The ASSERT requires this single send to write
        // every byte.
        std::string bytes = line + "\n";
        ASSERT_EQ(::send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0),
                  static_cast<int>(bytes.size()));
    }

    // The first line that starts with `prefix`, once it has come (pumping this thread meanwhile).
    std::string wait_for(const std::string& prefix) {
        std::string found;
        // Lines are read under the mutex because the reader thread appends to lines_ at the same
        // time. The scan covers every line received so far, oldest first, so a line that arrived
        // before this call also counts.
        bool arrived = pump_until([&] {
            std::lock_guard lock(mutex_);
            for (const auto& line : lines_) {
                // rfind at position 0 only tests whether line starts with prefix.
                if (line.rfind(prefix, 0) == 0) {
                    found = line;
                    return true;
                }
            }
            return false;
        });
        // On timeout, found stays empty and is returned after the failure is recorded.
        EXPECT_TRUE(arrived) << "no line starting with " << prefix;
        return found;
    }

  private:
    void read() {
        std::string pending;
        char buffer[4096];
        for (;;) {
            // recv returns 0 when the peer closes or after shutdown, and a negative value on
            // error; either one ends the thread.
            int n = ::recv(socket_, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(n));
            // A line can be split across reads, so pending keeps the unfinished tail between recv
            // calls and only whole lines reach lines_.
            auto lines = testing::standin::take_lines(pending);
            std::lock_guard lock(mutex_);
            lines_.insert(lines_.end(), lines.begin(), lines.end());
        }
    }

    // Set in the constructor before the reader starts, and closed in the destructor before the
    // join.
    SOCKET socket_ = INVALID_SOCKET;
    std::thread reader_;
    std::mutex mutex_;
    // Guarded by mutex_; lines are only appended, never removed, while the Wire lives.
    std::vector<std::string> lines_;
};

// Gives a text as it appears inside a wire line, escaped but without its quotes, so it can be
// searched for within a longer line: json_string gives "C:\\A" for L"C:\A", and the substr keeps
// C:\\A.
std::string utf8(std::wstring_view text) {
    // The wire's own encoding, without the quotes.
    auto json = testing::standin::json_string(text);
    return json.substr(1, json.size() - 2);
}

class Standin : public ::testing::Test {
  protected:
    void SetUp() override {
        // The thread's apartment is single-threaded. S_FALSE from a thread whose COM was already
        // set up also fails here.
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = ::DefWindowProcW;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"KestrawindStandinTest";
        ::RegisterClassW(&window_class);
        // RegisterClassW's result is not checked. For every test after the first it fails because
        // the class already exists, and this creation still finds the class registered earlier.
        window_ = ::CreateWindowExW(0, window_class.lpszClassName, L"test", WS_OVERLAPPEDWINDOW, 0,
                                    0, 640, 480, nullptr, nullptr, window_class.hInstance, nullptr);
        // Without a desktop the window cannot be created, and the message names that case.
        ASSERT_NE(window_, nullptr) << "no display";
        ::ShowWindow(window_, SW_SHOW);
    }
    void TearDown() override {
        ::DestroyWindow(window_);
        ::CoUninitialize();
    }

    // Creates the environment through our loader and waits for it.
    ComPtr<ICoreWebView2Environment> environment(const EngineRequest& request) {
        ComPtr<ICoreWebView2Environment> created;
        // E_PENDING marks that the callback has not run yet. The callback replaces it with the
        // engine's result, which is what the pump waits on.
        HRESULT outcome = E_PENDING;
        auto handler = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&](HRESULT error, ICoreWebView2Environment* environment) {
                outcome = error;
                created = environment;
                return S_OK;
            });
        // When the loader cannot begin creation, started holds an error text, and the method
        // returns null without pumping.
        auto started = create_webview2_environment(request, handler.Get());
        EXPECT_TRUE(started) << (started ? "" : started.error());
        if (!started) return nullptr;
        // The callback captures created and outcome by reference, so the method pumps until it has
        // run before returning them.
        EXPECT_TRUE(pump_until([&] { return outcome != E_PENDING; }));
        EXPECT_EQ(outcome, S_OK);
        return created;
    }

    // Uses the same pattern as environment(), for a controller hosted in the fixture's window.
    ComPtr<ICoreWebView2Controller> controller(ICoreWebView2Environment& environment) {
        ComPtr<ICoreWebView2Controller> created;
        HRESULT outcome = E_PENDING;
        EXPECT_EQ(
            environment.CreateCoreWebView2Controller(
                window_, make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                             [&](HRESULT error, ICoreWebView2Controller* controller) {
                                 outcome = error;
                                 created = controller;
                                 return S_OK;
                             })
                             .Get()),
            S_OK);
        EXPECT_TRUE(pump_until([&] { return outcome != E_PENDING; }));
        EXPECT_EQ(outcome, S_OK);
        return created;
    }

    // temp_ must come before port_file_, because members are built in declaration order and
    // port_file_ reads temp_.path().
    TempDir temp_;
    ScopedEnv port_file_{"KESTRAWIND_STANDIN_PORT_FILE", (temp_.path() / "port").string()};
    // The three WEBVIEW2 variables are scoped with std::nullopt for every test. Tests that need
    // one, such as InstalledRuntimeWithoutLoader, add a ScopedEnv of their own on top.
    ScopedEnv browser_folder_{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", std::nullopt};
    ScopedEnv user_data_{"WEBVIEW2_USER_DATA_FOLDER", std::nullopt};
    ScopedEnv arguments_{"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", std::nullopt};
    HWND window_ = nullptr;
};

std::filesystem::path local_app_data() {
    PWSTR folder = nullptr;
    EXPECT_EQ(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder), S_OK);
    CoTaskMemString owned(folder);
    // The path is built from folder before owned goes out of scope, because a return value is
    // initialized before the locals are destroyed.
    return folder;
}

ComPtr<ICoreWebView2EnvironmentOptions> options_with_arguments(const wchar_t* arguments) {
    auto options = make_com<ICoreWebView2EnvironmentOptions, EnvironmentOptions>();
    options->put_AdditionalBrowserArguments(arguments);
    options->put_Language(L"de-CH");
    return options;
}

TEST_F(Standin, LoaderBesideTheProgram) {
    auto options = options_with_arguments(L"--test-switch");
    EngineRequest request;
    request.app_identifier = kAppIdentifier;
    request.options = options.Get();
    auto env = environment(request);
    ASSERT_TRUE(env);
    auto made = controller(*env.Get());
    ASSERT_TRUE(made);

    // The view's window sits in our window.
    HWND child = ::GetWindow(window_, GW_CHILD);
    ASSERT_NE(child, nullptr);
    wchar_t class_name[64] = {};
    ::GetClassNameW(child, class_name, 64);
    EXPECT_STREQ(class_name, L"KestrawindStandinWebView");
    EXPECT_EQ(made->put_Bounds(RECT{0, 0, 320, 200}), S_OK);
    RECT placed{};
    ::GetWindowRect(child, &placed);
    // Only the width is checked; it is 320, from the RECT's right minus its left.
    EXPECT_EQ(placed.right - placed.left, 320);

    ComPtr<ICoreWebView2> webview;
    ASSERT_EQ(made->get_CoreWebView2(&webview), S_OK);
    std::wstring source, text, json;
    int received = 0;
    EventRegistrationToken token{};
    // The handler copies all three forms of one message and counts its calls, so later checks can
    // see both the content and whether a removed handler still fires.
    ASSERT_EQ(webview->add_WebMessageReceived(
                  make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
                      [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                          LPWSTR raw = nullptr;
                          args->get_Source(&raw);
                          // Each out string is copied into a std::wstring while its
                          // CoTaskMemString temporary still exists, up to the end of that full
                          // expression.
                          source = CoTaskMemString(raw).get();
                          args->TryGetWebMessageAsString(&raw);
                          text = CoTaskMemString(raw).get();
                          args->get_WebMessageAsJson(&raw);
                          json = CoTaskMemString(raw).get();
                          ++received;
                          return S_OK;
                      })
                      .Get(),
                  &token),
              S_OK);

    Wire wire(temp_.path() / "port");
    // Call 0 carries the default profile folder, built from the local application data folder and
    // the app identifier. The search escapes that folder with utf8 to match how it appears on the
    // wire.
    auto created = wire.wait_for("call 0 CreateCoreWebView2EnvironmentWithOptions ");
    EXPECT_NE(created.find(utf8((local_app_data() / kAppIdentifier).wstring())), std::string::npos)
        << created;
    EXPECT_NE(created.find(R"("AdditionalBrowserArguments":"--test-switch")"), std::string::npos)
        << created;
    EXPECT_NE(created.find(R"("Language":"de-CH")"), std::string::npos) << created;
    wire.wait_for("call 1 add_WebMessageReceived [" + std::to_string(token.value) + "]");

    const std::wstring sent = L"h\u00e9llo \"w\" \U0001F600 \\ \n end";
    // View 1, a source, then the text as a JSON string: the same grammar parse_command reads.
    wire.send("message 1 \"https://app.example/page?x=1\" " + testing::standin::json_string(sent));
    wire.wait_for("done 1 message [true]");
    EXPECT_EQ(received, 1);
    EXPECT_EQ(source, L"https://app.example/page?x=1");
    EXPECT_EQ(text, sent);
    // The JSON form escapes the quotes, the backslash and the newline, but keeps the accented
    // letter and the emoji as they are.
    EXPECT_EQ(json, L"\"h\u00e9llo \\\"w\\\" \U0001F600 \\\\ \\n end\"");

    // Removed, the handler hears nothing more.
    EXPECT_EQ(webview->remove_WebMessageReceived(token), S_OK);
    wire.send(R"(message 1 "https://app.example/" "again")");
    wire.wait_for(R"(done 1 message [true])");
    EXPECT_EQ(received, 1);
    EXPECT_EQ(made->Close(), S_OK);
    // Closing the controller removes the view's child window from the fixture window.
    EXPECT_EQ(::GetWindow(window_, GW_CHILD), nullptr);
}

// The stand-in, copied to where an installed runtime's DLL sits.
std::filesystem::path install_runtime(const std::filesystem::path& version_folder) {
    auto dll = engine_dll_path(version_folder);
    std::filesystem::create_directories(dll.parent_path());
    std::filesystem::copy_file(KESTRAWIND_STANDIN, dll);
    return dll;
}

TEST_F(Standin, InstalledRuntimeWithoutLoader) {
    TempDir program;  // no WebView2Loader.dll here
    auto runtime_folder = temp_.path() / "runtimes" / "120.0.2210.55";
    install_runtime(runtime_folder);
    testing::PrivateRegistry registry;
    // The runtime is registered only in a private registry, under its user root and the stable
    // channel, and reaches the loader through registry_roots.
    testing::PrivateRegistry::put(registry.user(), testing::kStableChannel, L"EBWebView",
                                  runtime_folder.wstring());
    auto profile = temp_.path() / "profile";
    ScopedEnv user_data("WEBVIEW2_USER_DATA_FOLDER", profile.string());
    // These are set on top of the fixture's empty ones. The expected call shows the profile taken
    // from the first, and the second's switch appended after the options' own.
    ScopedEnv arguments("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--from-variable");

    auto options = options_with_arguments(L"--test-switch");
    EngineRequest request;
    request.app_identifier = kAppIdentifier;
    request.options = options.Get();
    request.executable_folder = program.path();
    request.registry_roots = registry.roots();
    auto env = environment(request);
    ASSERT_TRUE(env);

    Wire wire(temp_.path() / "port");
    auto created = wire.wait_for("call 0 CreateWebViewEnvironmentWithOptionsInternal ");
    // The options arrive as the loader passed them: arguments joined by one space with the
    // object's own first, plus TargetCompatibleBrowserVersion and
    // AllowSingleSignOnUsingOSPrimaryAccount, although the test set neither.
    EXPECT_EQ(created, "call 0 CreateWebViewEnvironmentWithOptionsInternal [true,0," +
                           testing::standin::json_string(profile.wstring()) +
                           R"(,{"AdditionalBrowserArguments":"--test-switch --from-variable",)"
                           R"("Language":"de-CH","TargetCompatibleBrowserVersion":"99.0.1150.38",)"
                           R"("AllowSingleSignOnUsingOSPrimaryAccount":false}])");
    // The caller's own options object is left as it was.
    LPWSTR raw = nullptr;
    // The merged arguments went only into what the loader passed on, so the caller's object still
    // gives the original switch.
    options->get_AdditionalBrowserArguments(&raw);
    EXPECT_STREQ(CoTaskMemString(raw).get(), L"--test-switch");
    // An environment from the registered runtime must also be able to host a controller.
    EXPECT_TRUE(controller(*env.Get()));
}

TEST_F(Standin, FixedVersionRuntime) {
    TempDir program;
    auto fixed = temp_.path() / "fixed";
    install_runtime(fixed);
    ScopedEnv folder("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed.string());
    EngineRequest request;
    request.app_identifier = kAppIdentifier;
    request.executable_folder = program.path();
    // With no registry roots, the runtime can only come from WEBVIEW2_BROWSER_EXECUTABLE_FOLDER.
    request.registry_roots = {};
    auto env = environment(request);
    ASSERT_TRUE(env);
    Wire wire(temp_.path() / "port");
    auto created = wire.wait_for("call 0 CreateWebViewEnvironmentWithOptionsInternal ");
    // Without options, the last argument is null and the profile falls back to the local
    // application data folder plus the app identifier. The second argument is 1 here, where the
    // registered runtime gave 0.
    EXPECT_EQ(created,
              "call 0 CreateWebViewEnvironmentWithOptionsInternal [true,1," +
                  testing::standin::json_string((local_app_data() / kAppIdentifier).wstring()) +
                  ",null]");
}

}  // namespace
}  // namespace kestrawind::framework::win32
