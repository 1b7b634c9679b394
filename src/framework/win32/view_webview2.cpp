// The engine: its environment, and each window's controller with its settings, page scripts and
// events.

#include <cstdio>
#include <string>

#include "framework/application.hpp"
#include "framework/plugin.hpp"
#include "framework/win32/backend.hpp"
#include "framework/win32/webview2_loader.hpp"
#include "framework/win32/webview2_options.hpp"
#include "platform/process/end.hpp"
#include "platform/text/wide_windows.hpp"

namespace kestrawind::framework::win32 {

namespace text = platform::text;

namespace {

std::string taken(LPWSTR raw) {
    CoTaskMemString owned(raw);
    return owned ? text::to_utf8(owned.get()) : std::string();
}

}  // namespace

Result<void> Backend::start_environment() {
    ignore_result_ = make_callback<webview2::ICoreWebView2ExecuteScriptCompletedHandler>(
        [](HRESULT, LPCWSTR) { return S_OK; });
    auto options = make_com<webview2::ICoreWebView2EnvironmentOptions, EnvironmentOptions>();
    EngineRequest request;
    request.app_identifier = text::to_wide(host_.context().config.identifier);
    request.options = options.Get();
    auto handler =
        make_callback<webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [this](HRESULT result, webview2::ICoreWebView2Environment* environment) {
                environment_created(result, environment);
                return S_OK;
            });
    return create_webview2_environment(request, handler.Get());
}

void Backend::environment_created(HRESULT result, webview2::ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
        // No window can ever show a page: as fatal as an engine that is missing.
        platform::process::fatal(std::string(kFatalError) +
                                 "the WebView2 environment could not be created: " +
                                 hresult_text(FAILED(result) ? result : E_POINTER));
    }
    environment_ = environment;
    while (!waiting_for_environment_.empty()) {
        WebviewId id = waiting_for_environment_.front();
        waiting_for_environment_.pop_front();
        if (auto* window = find(id)) create_view(*window);
    }
}

void Backend::create_view(NativeWindow& window) {
    WebviewId id = window.id;
    auto handler =
        make_callback<webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            [this, id](HRESULT result, webview2::ICoreWebView2Controller* controller) {
                view_created(id, result, controller);
                return S_OK;
            });
    HRESULT result = environment_->CreateCoreWebView2Controller(window.hwnd, handler.Get());
    if (FAILED(result)) view_created(id, result, nullptr);
}

void Backend::view_created(WebviewId id, HRESULT result,
                           webview2::ICoreWebView2Controller* controller) {
    auto* window = find(id);
    if (window == nullptr) {
        // Its window closed while the view was being made.
        if (controller) controller->Close();
        return;
    }
    if (FAILED(result) || controller == nullptr ||
        FAILED(controller->get_CoreWebView2(window->view.GetAddressOf())) || !window->view) {
        std::fprintf(stderr, "kestrawind: the web view of a window could not be created: %s\n",
                     hresult_text(FAILED(result) ? result : E_POINTER).c_str());
        if (controller) controller->Close();
        window->view.Reset();
        return;
    }
    window->controller = controller;
    configure_view(*window);
    fit_view(*window);
    window->controller->put_IsVisible(TRUE);
    add_page_scripts(*window);
}

void Backend::configure_view(NativeWindow& window) {
    ComPtr<webview2::ICoreWebView2Settings> settings;
    if (SUCCEEDED(window.view->get_Settings(&settings)) && settings) {
        // No object of ours is ever reachable from a page's scripts.
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        // As the GTK backend has them: the engine's context menu, no developer tools.
        settings->put_AreDefaultContextMenusEnabled(TRUE);
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_IsWebMessageEnabled(TRUE);
    }

    WebviewId id = window.id;
    auto* view = window.view.Get();
    // The engine holds every handler until the controller closes; tokens are not kept.
    EventRegistrationToken token;
    view->add_WebMessageReceived(
        make_callback<webview2::ICoreWebView2WebMessageReceivedEventHandler>(
            [this, id](webview2::ICoreWebView2*,
                       webview2::ICoreWebView2WebMessageReceivedEventArgs* args) {
                on_message(id, args);
                return S_OK;
            })
            .Get(),
        &token);
    // ContentLoading, not NavigationStarting: a navigation that starts may still be cancelled,
    // turn into a download or answer 204, and the old page then stays and keeps calling. The
    // engine raises ContentLoading once a new document has replaced the old one (and never for
    // a navigation within the same document), before the new page's scripts run.
    view->add_ContentLoading(
        make_callback<webview2::ICoreWebView2ContentLoadingEventHandler>(
            [this, id](webview2::ICoreWebView2*, webview2::ICoreWebView2ContentLoadingEventArgs*) {
                host_.page_replaced(id);
                return S_OK;
            })
            .Get(),
        &token);
    view->add_NavigationStarting(
        make_callback<webview2::ICoreWebView2NavigationStartingEventHandler>(
            [this](webview2::ICoreWebView2* sender,
                   webview2::ICoreWebView2NavigationStartingEventArgs* args) {
                // A link to the framework's protocol goes to the address the engine serves it at.
                LPWSTR raw = nullptr;
                if (FAILED(args->get_Uri(&raw))) return S_OK;
                std::string uri = taken(raw);
                std::string served = engine_address(uri);
                if (served != uri) {
                    args->put_Cancel(TRUE);
                    sender->Navigate(text::to_wide(served).c_str());
                }
                return S_OK;
            })
            .Get(),
        &token);
    view->add_NewWindowRequested(
        make_callback<webview2::ICoreWebView2NewWindowRequestedEventHandler>(
            [this, id](webview2::ICoreWebView2*,
                       webview2::ICoreWebView2NewWindowRequestedEventArgs* args) {
                on_new_window(id, args);
                return S_OK;
            })
            .Get(),
        &token);
    view->add_ProcessFailed(make_callback<webview2::ICoreWebView2ProcessFailedEventHandler>(
                                [this, id](webview2::ICoreWebView2*,
                                           webview2::ICoreWebView2ProcessFailedEventArgs* args) {
                                    on_process_failed(id, args);
                                    return S_OK;
                                })
                                .Get(),
                            &token);
    view->add_WebResourceRequested(
        make_callback<webview2::ICoreWebView2WebResourceRequestedEventHandler>(
            [this](webview2::ICoreWebView2*,
                   webview2::ICoreWebView2WebResourceRequestedEventArgs* args) {
                on_resource(args);
                return S_OK;
            })
            .Get(),
        &token);
    std::wstring filter = std::wstring(kProtocolOrigin) + L"/*";
    view->AddWebResourceRequestedFilter(filter.c_str(),
                                        webview2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

void Backend::add_page_scripts(NativeWindow& window) {
    // The page scripts, then the transport. Each is in place only once the engine has answered
    // for it: the view is sent to its page after the last answer.
    std::vector<const std::string*> scripts;
    for (const auto& script : host_.page_scripts())
        scripts.push_back(&script);
    scripts.push_back(&transport_script_);
    window.scripts_pending = scripts.size();
    WebviewId id = window.id;
    for (const auto* script : scripts) {
        auto added = [this, id](HRESULT result, LPCWSTR) {
            auto* w = find(id);
            if (w == nullptr) return S_OK;
            if (FAILED(result)) {
                std::fprintf(stderr, "kestrawind: a page script could not be added: %s\n",
                             hresult_text(result).c_str());
            }
            if (--w->scripts_pending == 0) view_ready(*w);
            return S_OK;
        };
        auto handler = make_callback<
            webview2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(added);
        HRESULT result = window.view->AddScriptToExecuteOnDocumentCreated(
            text::to_wide(*script).c_str(), handler.Get());
        if (FAILED(result)) added(result, nullptr);
    }
}

void Backend::view_ready(NativeWindow& window) {
    window.ready = true;
    window.view->Navigate(text::to_wide(window.address).c_str());
    auto pending = std::move(window.pending_evals);
    window.pending_evals.clear();
    for (const auto& script : pending)
        run_script(window, script);
}

void Backend::eval(WebviewId id, const std::string& script) {
    auto* window = find(id);
    if (window == nullptr) return;
    // Kept in order until the view exists and has its page scripts.
    if (!window->ready) {
        window->pending_evals.push_back(script);
        return;
    }
    run_script(*window, script);
}

void Backend::run_script(NativeWindow& window, const std::string& script) {
    window.view->ExecuteScript(text::to_wide(script).c_str(), ignore_result_.Get());
}

void Backend::on_new_window(WebviewId id,
                            webview2::ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Never a window of the engine's own: the host sends the address where the shell's open
    // would, if the page that asked may call it.
    args->put_Handled(TRUE);
    LPWSTR raw = nullptr;
    if (FAILED(args->get_Uri(&raw))) return;
    std::string uri = taken(raw);
    // Judged by the view's top-level page: the engine does not say which frame asked.
    auto* window = find(id);
    LPWSTR source = nullptr;
    if (window == nullptr || !window->view || FAILED(window->view->get_Source(&source))) return;
    host_.open_link(id, host_address(taken(source)), std::move(uri));
}

void Backend::on_process_failed(WebviewId id, webview2::ICoreWebView2ProcessFailedEventArgs* args) {
    webview2::COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    args->get_ProcessFailedKind(&kind);
    std::fprintf(stderr, "kestrawind: a web view's engine process failed (kind %d)\n",
                 static_cast<int>(kind));
    auto* window = find(id);
    // The page's renderer ended: the engine shows an error page until the page loads again.
    if (window && window->view &&
        kind == webview2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
        std::fprintf(stderr, "kestrawind: reloading the page of the window\n");
        window->view->Reload();
    }
}

}  // namespace kestrawind::framework::win32
