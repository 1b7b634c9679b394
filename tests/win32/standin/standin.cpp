// The stand-in engine: a WebView2Loader.dll (and, copied, a runtime's EmbeddedBrowserWebView.dll)
// of our own for tests, built on our declarations. It makes real child windows, records every
// call the backend makes and lets the test play the page's side (README.md). Nothing of it ships.

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control.hpp"
#include "framework/win32/com.hpp"
#include "framework/win32/webview2.hpp"
#include "protocol.hpp"

namespace kestrawind::testing::standin {
namespace {

using namespace framework::webview2;
using framework::win32::co_task_mem_copy;
using framework::win32::ComObject;
using framework::win32::ComPtr;
using framework::win32::CoTaskMemString;
using framework::win32::make_com;

// The version that every environment and the exported version query report.
constexpr wchar_t kVersion[] = L"120.0.2210.55";
// What calls on a closed view fail with; enter lets only Close through.
constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Short name for starting an argument array for a record.
JsonArray J() {
    return JsonArray();
}

// Converts UTF-8 to UTF-16 in two passes, first measuring the length and then filling the buffer.
std::wstring wide(const std::string& utf8) {
    int length =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                          length);
    return out;
}

// Hands out a CoTaskMem copy that the caller frees. A null copy is reported as out of memory.
HRESULT copy_out(std::wstring_view text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = co_task_mem_copy(text);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Shared getter shape: a null out-pointer gives E_POINTER; otherwise the value is written and S_OK
// returned.
template <class T>
HRESULT value_out(T value, T* out) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
}

// The returned interface gets its own reference, as COM getters require. A null object is handed
// out as null with S_OK.
template <class I>
HRESULT object_out(I* object, I** out) {
    if (out == nullptr) return E_POINTER;
    *out = object;
    if (object != nullptr) object->AddRef();
    return S_OK;
}

// One counter serves all views and events, so every registration token in the process is distinct.
std::int64_t next_token = 0;

// The handlers of one event, in the order they were added.
template <class I>
class Handlers {
  public:
    void add(std::int64_t token, I* handler) { list_.emplace_back(token, handler); }
    // Tokens come from next_token, so at most one entry matches. An unknown token is ignored.
    void remove(std::int64_t token) {
        std::erase_if(list_, [&](const auto& entry) { return entry.first == token; });
    }
    // A handler may remove itself or others while the event runs.
    std::vector<ComPtr<I>> snapshot() const {
        // The copies hold references, so a handler removed mid-event stays alive until the loop is
        // done.
        std::vector<ComPtr<I>> out;
        for (const auto& entry : list_)
            out.push_back(entry.second);
        return out;
    }
    void clear() { list_.clear(); }

  private:
    std::vector<std::pair<std::int64_t, ComPtr<I>>> list_;
};

// A document-created script, known by its id. active turns true only when its completion task
// runs, and navigate reports only active scripts as run.
struct Script {
    std::wstring id;
    bool active = false;
};

// A resource filter as it was added. request_resource matches uri as a wildcard pattern, and
// context either exactly or through the ALL context.
struct Filter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
};

// Everything one web view has, shared by its Controller, WebView and Settings objects, by queued
// tasks and by the views() registry. number is the id that the test's commands and the records
// use.
struct ViewState {
    std::uint64_t number = 0;
    HWND parent = nullptr;
    HWND child = nullptr;
    bool closed = false;
    RECT bounds{};
    double zoom = 1.0;
    std::wstring source = L"about:blank";
    ICoreWebView2* webview = nullptr;  // lives as long as the controller

    std::map<std::string, BOOL> settings;
    std::vector<Script> scripts;
    // Script ids are counted per view, starting at 1, and handed out as text.
    std::uint64_t next_script = 0;
    std::vector<Filter> filters;

    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
    Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading;
    Handlers<ICoreWebView2SourceChangedEventHandler> source_changed;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
    Handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> frame_navigation_completed;
    Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_received;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested;
    Handlers<ICoreWebView2WindowCloseRequestedEventHandler> window_close_requested;

    // Unset settings read as TRUE, so every setting starts on.
    BOOL setting(const std::string& name) const {
        auto found = settings.find(name);
        return found == settings.end() ? TRUE : found->second;
    }
    // Does its work only once: it destroys the child window and clears every handler list, which
    // releases the references they hold. Later calls through the objects fail in enter with
    // kClosed. The view stays in views(), where run_command refuses it.
    void close() {
        if (closed) return;
        closed = true;
        if (child != nullptr) ::DestroyWindow(child);
        child = nullptr;
        navigation_starting.clear();
        content_loading.clear();
        source_changed.clear();
        navigation_completed.clear();
        frame_navigation_starting.clear();
        frame_navigation_completed.clear();
        process_failed.clear();
        web_message_received.clear();
        new_window_requested.clear();
        web_resource_requested.clear();
        window_close_requested.clear();
    }
};

// Every view ever created, keyed by number. The map is heap-allocated and never freed, so it is
// never destroyed during static destruction.
std::map<std::uint64_t, std::shared_ptr<ViewState>>& views() {
    static auto* instance = new std::map<std::uint64_t, std::shared_ptr<ViewState>>;
    return *instance;
}

// Records a call; says whether it may go on. Objects of the engine are bound to the thread that
// created the environment, and a closed view refuses everything but Close.
HRESULT enter(const ViewState* view, const char* name, const JsonArray& arguments) {
    // Every call is recorded first, even one that is then refused, so the test also sees calls
    // from the wrong thread and calls on closed views. Environment-level calls pass no view and
    // are recorded as view 0.
    std::uint64_t number = view != nullptr ? view->number : 0;
    emit("call", number, name, arguments);
    if (!on_main_thread()) {
        emit("error", number, name,
             J().text(L"called off the thread that created the environment"));
        return RPC_E_WRONG_THREAD;
    }
    if (view != nullptr && view->closed && std::string_view(name) != "Close") return kClosed;
    return S_OK;
}

// Records the call and returns its failure from the enclosing method. The if-with-initializer
// keeps `entered` local, so the macro can appear several times in one scope.
#define ENTER(view, name, arguments) \
    if (HRESULT entered = enter(view, name, arguments); FAILED(entered)) return entered

template <class I>
HRESULT add_handler(ViewState& view, const char* name, Handlers<I>& handlers, I* handler,
                    EventRegistrationToken* token) {
    // The token is drawn and recorded before the argument checks, so a rejected registration still
    // shows its number in the record.
    std::int64_t value = ++next_token;
    ENTER(&view, name, J().number(value));
    if (handler == nullptr || token == nullptr) return E_INVALIDARG;
    handlers.add(value, handler);
    token->value = value;
    return S_OK;
}

// Events the stand-in never raises: the registration is recorded and answered.
HRESULT add_unraised(ViewState& view, const char* name, void* handler,
                     EventRegistrationToken* token) {
    std::int64_t value = ++next_token;
    ENTER(&view, name, J().number(value));
    // The handler is only checked for null; nothing keeps it, so it is never called.
    if (handler == nullptr || token == nullptr) return E_INVALIDARG;
    token->value = value;
    return S_OK;
}

template <class I>
HRESULT remove_handler(ViewState& view, const char* name, Handlers<I>* handlers,
                       EventRegistrationToken token) {
    ENTER(&view, name, J().number(token.value));
    // Unraised events pass a null list and only record the removal. An unknown token still
    // succeeds.
    if (handlers != nullptr) handlers->remove(token.value);
    return S_OK;
}

// A rect as [left, top, right, bottom] for call records.
JsonArray rect_array(const RECT& r) {
    return J().number(r.left).number(r.top).number(r.right).number(r.bottom);
}

// --- Event arguments ---

class Unknown final : public ComObject<IUnknown> {};

// source is the URI the message claims to come from, and json is the message as JSON. text is set
// only for string messages, so TryGetWebMessageAsString fails with E_INVALIDARG for a messagejson
// delivery.
class WebMessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
  public:
    WebMessageArgs(std::wstring source, std::wstring json, std::optional<std::wstring> text)
        : source_(std::move(source)), json_(std::move(json)), text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        return copy_out(source_, source);
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        return copy_out(json_, json);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        if (text == nullptr) return E_POINTER;
        *text = nullptr;
        if (!text_) return E_INVALIDARG;
        return copy_out(*text_, text);
    }

  private:
    std::wstring source_;
    std::wstring json_;
    std::optional<std::wstring> text_;
};

// Carries one navigation's id and the cancel flag that handlers may set. navigate reads cancelled
// only after every handler has run, so the last put_Cancel wins.
class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
  public:
    NavigationStartingArgs(std::wstring uri, BOOL user, UINT64 id)
        : uri_(std::move(uri)), user_(user), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        return value_out(user_, user);
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
        return value_out(BOOL{FALSE}, redirected);
    }
    // Request headers are not modelled, so asking for them gives E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        return value_out(cancel_, cancel);
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return value_out(id_, id); }
    bool cancelled() const { return cancel_ != FALSE; }

  private:
    std::wstring uri_;
    BOOL user_;
    UINT64 id_;
    BOOL cancel_ = FALSE;
};

// Every source change is reported as a new document.
class SourceChangedArgs final : public ComObject<ICoreWebView2SourceChangedEventArgs> {
  public:
    HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* is_new) override {
        return value_out(BOOL{TRUE}, is_new);
    }
};

class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
  public:
    NavigationCompletedArgs(BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
        : success_(success), status_(status), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
        return value_out(success_, success);
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
        return value_out(status_, status);
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return value_out(id_, id); }

  private:
    BOOL success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
    UINT64 id_;
};

// Records what handlers did with the request, whether they marked it handled and whether they
// supplied a web view, which the newwindow command reports back.
class NewWindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
  public:
    explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
        window_ = window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
        return object_out(window_.Get(), window);
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        return value_out(handled_, handled);
    }
    bool handled() const { return handled_ != FALSE; }
    bool has_window() const { return window_ != nullptr; }

  private:
    std::wstring uri_;
    ComPtr<ICoreWebView2> window_;
    BOOL handled_ = FALSE;
};

// Every crash the test triggers is reported as the render process having exited.
class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
  public:
    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        return value_out(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, kind);
    }
};

// --- Web resources ---

class ResponseHeaders final : public ComObject<ICoreWebView2HttpResponseHeaders> {
  public:
    // Duplicate names are kept, in the order they were added.
    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
        if (name == nullptr || value == nullptr) return E_INVALIDARG;
        headers.emplace_back(name, value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
        return value_out(BOOL{find(name) != nullptr}, contains);
    }
    // The name lookup ignores case and returns the first match. A missing header gives
    // ERROR_NOT_FOUND as an HRESULT.
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        const std::wstring* found = find(name);
        if (found == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return copy_out(*found, value);
    }

    // Public so that Response::describe can list the headers in order.
    std::vector<std::pair<std::wstring, std::wstring>> headers;

  private:
    const std::wstring* find(LPCWSTR name) const {
        if (name == nullptr) return nullptr;
        for (const auto& header : headers) {
            if (::lstrcmpiW(header.first.c_str(), name) == 0) return &header.second;
        }
        return nullptr;
    }
};

// Built by CreateWebResourceResponse from a raw header block. describe reports the status, reason
// and headers to the test.
class Response final : public ComObject<ICoreWebView2WebResourceResponse> {
  public:
    Response(IStream* content, int status, std::wstring reason, std::wstring_view block)
        : content_(content), status_(status), reason_(std::move(reason)) {
        headers_ = make_com<ICoreWebView2HttpResponseHeaders, ResponseHeaders>();
        // Splits the block at LF, drops a trailing CR, skips lines without a colon and strips
        // spaces after the colon. For example, `Content-Type: text/html\r\nX` gives one header,
        // Content-Type = text/html, and X is skipped.
        while (!block.empty()) {
            auto end = block.find(L'\n');
            std::wstring_view line = block.substr(0, end);
            block = end == std::wstring_view::npos ? std::wstring_view() : block.substr(end + 1);
            if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
            auto colon = line.find(L':');
            if (line.empty() || colon == std::wstring_view::npos) continue;
            std::wstring_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == L' ')
                value.remove_prefix(1);
            headers_->AppendHeader(std::wstring(line.substr(0, colon)).c_str(),
                                   std::wstring(value).c_str());
        }
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        return object_out(content_.Get(), content);
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
        content_ = content;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
        return object_out(headers_.Get(), headers);
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
        return value_out(status_, status);
    }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
        status_ = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
        return copy_out(reason_, reason);
    }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
        reason_ = reason != nullptr ? reason : L"";
        return S_OK;
    }

    // [status, reason, [[name, value], ...]]
    void describe(JsonArray& out) const {
        JsonArray headers;
        // The cast holds because headers_ is set only in the constructor, to a ResponseHeaders.
        for (const auto& [name, value] : static_cast<ResponseHeaders*>(headers_.Get())->headers)
            headers.raw(J().text(name).text(value).str());
        out.number(status_).text(reason_).raw(headers.str());
    }

  private:
    ComPtr<IStream> content_;
    int status_;
    std::wstring reason_;
    ComPtr<ICoreWebView2HttpResponseHeaders> headers_;
};

class Request final : public ComObject<ICoreWebView2WebResourceRequest> {
  public:
    // Only the request's URI is given.
    explicit Request(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }

  private:
    std::wstring uri_;
};

class WebResourceArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
  public:
    // The response starts empty; request_resource reads whatever a handler put there.
    explicit WebResourceArgs(std::wstring uri)
        : request_(make_com<ICoreWebView2WebResourceRequest, Request>(std::move(uri))) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        return object_out(request_.Get(), request);
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
        return object_out(response_.Get(), response);
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        response_ = response;
        return S_OK;
    }
    // A raw pointer without a reference; the args object keeps the response alive while the caller
    // uses it.
    ICoreWebView2WebResourceResponse* response() const { return response_.Get(); }

  private:
    ComPtr<ICoreWebView2WebResourceRequest> request_;
    ComPtr<ICoreWebView2WebResourceResponse> response_;
};

// --- The page's side ---

UINT64 next_navigation = 0;

// Calls the handlers from a snapshot, in the order they were added. It stops as soon as one of
// them closes the view, so no handler runs on a closed view.
template <class I, class Args>
void raise(Handlers<I>& handlers, ViewState& view, Args* args) {
    for (const auto& handler : handlers.snapshot()) {
        if (view.closed) return;
        handler->Invoke(view.webview, args);
    }
}

// Moves the view to `uri` with the events the engine raises, in its order. True when a handler
// cancelled the navigation.
bool navigate(ViewState& view, const std::wstring& uri, bool user_initiated) {
    // The order is NavigationStarting; then, unless cancelled, SourceChanged, ContentLoading and
    // one ScriptRun record per active script; and always NavigationCompleted with the same id.
    // Each record is emitted after its handlers ran, so the NavigationStarting record carries the
    // final cancel flag.
    UINT64 id = ++next_navigation;
    auto starting = make_com<ICoreWebView2NavigationStartingEventArgs, NavigationStartingArgs>(
        uri, user_initiated ? TRUE : FALSE, id);
    raise(view.navigation_starting, view, starting.Get());
    bool cancelled = static_cast<NavigationStartingArgs*>(starting.Get())->cancelled();
    emit("event", view.number, "NavigationStarting",
         J().text(uri).number(static_cast<std::int64_t>(id)).boolean(cancelled));
    if (!cancelled) {
        view.source = uri;
        auto changed = make_com<ICoreWebView2SourceChangedEventArgs, SourceChangedArgs>();
        raise(view.source_changed, view, changed.Get());
        emit("event", view.number, "SourceChanged", J().text(uri));
        auto loading = make_com<IUnknown, Unknown>();
        raise(view.content_loading, view,
              reinterpret_cast<ICoreWebView2ContentLoadingEventArgs*>(loading.Get()));
        emit("event", view.number, "ContentLoading", J().text(uri));
        for (const auto& script : view.scripts) {
            if (script.active)
                emit("event", view.number, "ScriptRun", J().text(script.id).text(uri));
        }
    }
    // A cancelled navigation completes unsuccessfully with the cancelled status. One that went on
    // completes successfully with the unknown status.
    auto completed = make_com<ICoreWebView2NavigationCompletedEventArgs, NavigationCompletedArgs>(
        cancelled ? FALSE : TRUE,
        cancelled ? COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED
                  : COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
        id);
    raise(view.navigation_completed, view, completed.Get());
    emit("event", view.number, "NavigationCompleted",
         J().text(uri).number(static_cast<std::int64_t>(id)).boolean(!cancelled));
    return cancelled;
}

// The navigation is queued rather than run, so Navigate returns before any event fires. The
// shared_ptr keeps the state alive until then, and a view closed in the meantime gets no events.
// Navigations started this way are marked user initiated.
void post_navigation(std::shared_ptr<ViewState> view, std::wstring uri) {
    post_to_main([view, uri] {
        if (!view->closed) navigate(*view, uri, true);
    });
}

// --- Settings, web view, controller, environment ---

class Settings final : public ComObject<ICoreWebView2Settings> {
  public:
    // get_Settings makes a new Settings object on each call, but all of them write the view's one
    // settings map, so values carry over between objects.
    explicit Settings(std::shared_ptr<ViewState> view) : view_(std::move(view)) {}

// Gives each setting a recorded getter and setter keyed by its name. Unset names read as TRUE
// through ViewState::setting.
#define KESTRAWIND_SETTING(Name)                                       \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {       \
        ENTER(view_.get(), "get_" #Name, J());                         \
        return value_out(view_->setting(#Name), value);                \
    }                                                                  \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {        \
        ENTER(view_.get(), "put_" #Name, J().boolean(value != FALSE)); \
        view_->settings[#Name] = value;                                \
        return S_OK;                                                   \
    }
    KESTRAWIND_SETTING(IsScriptEnabled)
    KESTRAWIND_SETTING(IsWebMessageEnabled)
    KESTRAWIND_SETTING(AreDefaultScriptDialogsEnabled)
    KESTRAWIND_SETTING(IsStatusBarEnabled)
    KESTRAWIND_SETTING(AreDevToolsEnabled)
    KESTRAWIND_SETTING(AreDefaultContextMenusEnabled)
    KESTRAWIND_SETTING(AreHostObjectsAllowed)
    KESTRAWIND_SETTING(IsZoomControlEnabled)
    KESTRAWIND_SETTING(IsBuiltInErrorPageEnabled)
#undef KESTRAWIND_SETTING

  private:
    std::shared_ptr<ViewState> view_;
};

// An event the stand-in never raises, on an object with a `view_`.
#define KESTRAWIND_UNRAISED(Name, Interface)                                                \
    HRESULT STDMETHODCALLTYPE add_##Name(Interface* handler, EventRegistrationToken* token) \
        override {                                                                          \
        return add_unraised(*view_, "add_" #Name, handler, token);                          \
    }                                                                                       \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {        \
        return remove_handler<IUnknown>(*view_, "remove_" #Name, nullptr, token);           \
    }

// The view's ICoreWebView2, owned by its Controller. It points the state back at itself so that
// raise can pass it as the sender, and clears that pointer on destruction, after which run_command
// refuses the view.
class WebView final : public ComObject<ICoreWebView2> {
  public:
    explicit WebView(std::shared_ptr<ViewState> view) : view_(std::move(view)) {
        // The back pointer holds no reference, so the WebView and its Controller do not keep each
        // other alive through the state.
        view_->webview = this;
    }
    ~WebView() override { view_->webview = nullptr; }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        ENTER(view_.get(), "get_Settings", J());
        if (settings == nullptr) return E_POINTER;
        *settings = make_com<ICoreWebView2Settings, Settings>(view_).Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        ENTER(view_.get(), "get_Source", J());
        return copy_out(view_->source, uri);
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        // text_or_null records a null URI as null before the argument check rejects it.
        ENTER(view_.get(), "Navigate", J().text_or_null(uri));
        if (uri == nullptr) return E_INVALIDARG;
        post_navigation(view_, uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        ENTER(view_.get(), "NavigateToString", J().text_or_null(html));
        if (html == nullptr) return E_INVALIDARG;
        // The HTML is recorded but not loaded; the navigation that follows goes to about:blank.
        post_navigation(view_, L"about:blank");
        return S_OK;
    }
#define KESTRAWIND_EVENT(Name, Interface, list)                                             \
    HRESULT STDMETHODCALLTYPE add_##Name(Interface* handler, EventRegistrationToken* token) \
        override {                                                                          \
        return add_handler(*view_, "add_" #Name, view_->list, handler, token);              \
    }                                                                                       \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {        \
        return remove_handler(*view_, "remove_" #Name, &view_->list, token);                \
    }
    KESTRAWIND_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                     navigation_starting)
    KESTRAWIND_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading)
    KESTRAWIND_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler, source_changed)
    KESTRAWIND_UNRAISED(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
    KESTRAWIND_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler,
                     navigation_completed)
    KESTRAWIND_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                     frame_navigation_starting)
    KESTRAWIND_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler,
                     frame_navigation_completed)
    KESTRAWIND_UNRAISED(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
    KESTRAWIND_UNRAISED(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
    KESTRAWIND_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed)

    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        ENTER(view_.get(), "AddScriptToExecuteOnDocumentCreated", J().text_or_null(script));
        if (script == nullptr) return E_INVALIDARG;
        // Ids are per-view counters, so a view's first script gets 1.
        std::wstring id = std::to_wstring(++view_->next_script);
        view_->scripts.push_back({id, false});
        // keep holds a reference until the posted task has run. A null handler is allowed, and
        // then only the record goes out.
        ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> keep(handler);
        post_to_main([view = view_, id, keep] {
            // The script applies once its id is out.
            for (auto& s : view->scripts) {
                if (s.id == id) s.active = true;
            }
            // The record and the handler's id come in the same task, after active is set, so a
            // navigation posted after the add reports the script as run.
            emit("event", view->number, "ScriptAdded", J().text(id));
            if (keep) keep->Invoke(S_OK, id.c_str());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
        ENTER(view_.get(), "RemoveScriptToExecuteOnDocumentCreated", J().text_or_null(id));
        if (id == nullptr) return E_INVALIDARG;
        // Removal needs the exact id text, and an unknown id succeeds without effect.
        std::erase_if(view_->scripts, [&](const Script& s) { return s.id == id; });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        ENTER(view_.get(), "ExecuteScript", J().text_or_null(script));
        if (script == nullptr) return E_INVALIDARG;
        ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> keep(handler);
        // No page runs it: the result is what a statement without a value gives.
        if (keep) post_to_main([keep] { keep->Invoke(S_OK, L"null"); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                   ICoreWebView2CapturePreviewCompletedHandler*) override {
        ENTER(view_.get(), "CapturePreview", J());
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        ENTER(view_.get(), "Reload", J());
        // Reloading runs a full navigation to the current source, posted as Navigate does.
        post_navigation(view_, view_->source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        ENTER(view_.get(), "PostWebMessageAsJson", J().text_or_null(json));
        // Messages to the page go nowhere: post_message only checks the argument and the
        // IsWebMessageEnabled setting.
        return post_message(json);
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        ENTER(view_.get(), "PostWebMessageAsString", J().text_or_null(text));
        return post_message(text);
    }
    KESTRAWIND_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler,
                     web_message_received)
    HRESULT STDMETHODCALLTYPE
    CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR,
                               ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
        ENTER(view_.get(), "CallDevToolsProtocolMethod", J().text_or_null(method));
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
        ENTER(view_.get(), "get_BrowserProcessId", J());
        return value_out(static_cast<UINT32>(::GetCurrentProcessId()), id);
    }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) override {
        ENTER(view_.get(), "get_CanGoBack", J());
        return value_out(BOOL{FALSE}, can);
    }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) override {
        ENTER(view_.get(), "get_CanGoForward", J());
        return value_out(BOOL{FALSE}, can);
    }
    HRESULT STDMETHODCALLTYPE GoBack() override {
        // Going back and forward succeed without moving, in line with get_CanGoBack and
        // get_CanGoForward returning FALSE.
        ENTER(view_.get(), "GoBack", J());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GoForward() override {
        ENTER(view_.get(), "GoForward", J());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
        LPCWSTR name, ICoreWebView2DevToolsProtocolEventReceiver**) override {
        ENTER(view_.get(), "GetDevToolsProtocolEventReceiver", J().text_or_null(name));
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        ENTER(view_.get(), "Stop", J());
        return S_OK;
    }
    KESTRAWIND_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler,
                     new_window_requested)
    KESTRAWIND_UNRAISED(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
        ENTER(view_.get(), "get_DocumentTitle", J());
        // The document title is always empty.
        return copy_out(L"", title);
    }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT*) override {
        ENTER(view_.get(), "AddHostObjectToScript", J().text_or_null(name));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) override {
        ENTER(view_.get(), "RemoveHostObjectFromScript", J().text_or_null(name));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
        ENTER(view_.get(), "OpenDevToolsWindow", J());
        return S_OK;
    }
    KESTRAWIND_UNRAISED(ContainsFullScreenElementChanged,
                        ICoreWebView2ContainsFullScreenElementChangedEventHandler)
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) override {
        ENTER(view_.get(), "get_ContainsFullScreenElement", J());
        return value_out(BOOL{FALSE}, contains);
    }
    KESTRAWIND_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                     web_resource_requested)
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        ENTER(view_.get(), "AddWebResourceRequestedFilter", J().text_or_null(uri).number(context));
        // A null filter matches nothing.
        if (uri != nullptr) view_->filters.push_back({uri, context});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        ENTER(view_.get(), "RemoveWebResourceRequestedFilter",
              J().text_or_null(uri).number(context));
        // Removes only the first filter with the same text and context. No match, or a null URI,
        // gives E_INVALIDARG.
        for (auto at = view_->filters.begin(); at != view_->filters.end(); ++at) {
            if (uri != nullptr && at->uri == uri && at->context == context) {
                view_->filters.erase(at);
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    KESTRAWIND_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler,
                     window_close_requested)
#undef KESTRAWIND_EVENT

  private:
    // A null message is invalid, and with web messages turned off the call fails with
    // E_ACCESSDENIED.
    HRESULT post_message(LPCWSTR message) {
        if (message == nullptr) return E_INVALIDARG;
        return view_->setting("IsWebMessageEnabled") ? S_OK : E_ACCESSDENIED;
    }

    std::shared_ptr<ViewState> view_;
};

class Controller final : public ComObject<ICoreWebView2Controller> {
  public:
    // view is copied into view_ before it is moved into the WebView. view_ is declared before
    // webview_, and that declaration order makes the copy happen first.
    explicit Controller(std::shared_ptr<ViewState> view)
        : view_(view), webview_(make_com<ICoreWebView2, WebView>(std::move(view))) {}
    // The last reference closes the view, as the engine's does.
    ~Controller() override { view_->close(); }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
        ENTER(view_.get(), "get_IsVisible", J());
        return value_out(BOOL{::IsWindowVisible(view_->child)}, visible);
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        ENTER(view_.get(), "put_IsVisible", J().boolean(visible != FALSE));
        ::ShowWindow(view_->child, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
        ENTER(view_.get(), "get_Bounds", J());
        return value_out(view_->bounds, bounds);
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        ENTER(view_.get(), "put_Bounds", rect_array(bounds));
        place(bounds);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
        ENTER(view_.get(), "get_ZoomFactor", J());
        return value_out(view_->zoom, zoom);
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
        // The zoom is recorded as text from std::to_wstring with six decimals, so 1.25 shows as
        // 1.250000.
        ENTER(view_.get(), "put_ZoomFactor", J().text(std::to_wstring(zoom)));
        // Written as !(zoom > 0) so that NaN is rejected along with zero and negative values.
        if (!(zoom > 0)) return E_INVALIDARG;
        view_->zoom = zoom;
        return S_OK;
    }
    KESTRAWIND_UNRAISED(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override {
        ENTER(view_.get(), "SetBoundsAndZoomFactor",
              rect_array(bounds).text(std::to_wstring(zoom)));
        // Checked before place, so a bad zoom leaves the bounds unchanged as well.
        if (!(zoom > 0)) return E_INVALIDARG;
        place(bounds);
        view_->zoom = zoom;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        ENTER(view_.get(), "MoveFocus", J().number(reason));
        ::SetFocus(view_->child);
        return S_OK;
    }
    KESTRAWIND_UNRAISED(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
    KESTRAWIND_UNRAISED(GotFocus, ICoreWebView2FocusChangedEventHandler)
    KESTRAWIND_UNRAISED(LostFocus, ICoreWebView2FocusChangedEventHandler)
    KESTRAWIND_UNRAISED(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
        ENTER(view_.get(), "get_ParentWindow", J());
        return value_out(view_->parent, parent);
    }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
        ENTER(view_.get(), "put_ParentWindow",
              J().number(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(parent))));
        view_->parent = parent;
        ::SetParent(view_->child, parent);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        ENTER(view_.get(), "NotifyParentWindowPositionChanged", J());
        return S_OK;
    }
    // Close is the only call that enter lets through on a closed view, and close does nothing the
    // second time, so a repeated Close succeeds.
    HRESULT STDMETHODCALLTYPE Close() override {
        ENTER(view_.get(), "Close", J());
        view_->close();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
        ENTER(view_.get(), "get_CoreWebView2", J());
        return object_out(webview_.Get(), webview);
    }

#undef KESTRAWIND_UNRAISED

  private:
    // RECT's right and bottom are edges, so width is right - left. For example, {10, 20, 110, 70}
    // places a 100 by 50 window at (10, 20).
    void place(const RECT& bounds) {
        view_->bounds = bounds;
        ::SetWindowPos(view_->child, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                       bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    std::shared_ptr<ViewState> view_;
    ComPtr<ICoreWebView2> webview_;
};

// View numbers start at 1; records use 0 for calls that have no view.
std::uint64_t next_view = 0;

std::int64_t handle_number(HWND window) {
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(window));
}

// The class is registered once, by the static initializer on first use. The child starts visible
// at zero size until put_Bounds places it.
HWND create_view_window(HWND parent) {
    static const wchar_t* class_name = [] {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = ::DefWindowProcW;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
        window_class.lpszClassName = L"KestrawindStandinWebView";
        ::RegisterClassW(&window_class);
        return window_class.lpszClassName;
    }();
    return ::CreateWindowExW(0, class_name, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0,
                             0, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

// Each controller request makes a new view with its own number, state and child window.
class Environment final : public ComObject<ICoreWebView2Environment> {
  public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        // Recorded as view 0, because the view number is assigned only below.
        ENTER(nullptr, "CreateCoreWebView2Controller", J().number(handle_number(parent)));
        if (handler == nullptr) return E_INVALIDARG;
        ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> keep(handler);
        auto view = std::make_shared<ViewState>();
        view->number = ++next_view;
        view->parent = parent;
        // The view's window is in the tree before the call returns, as the engine's is.
        view->child = create_view_window(parent);
        // Registered now so that commands can find it by number, though run_command refuses it
        // until its WebView exists.
        views()[view->number] = view;
        // Completion is posted. If the parent window was destroyed in the meantime, or the child
        // could not be made, the view is marked closed and the handler gets E_ABORT with no
        // controller.
        post_to_main([view, keep] {
            if (!::IsWindow(view->parent) || view->child == nullptr) {
                view->closed = true;
                emit("event", view->number, "ControllerFailed", J().number(E_ABORT));
                keep->Invoke(E_ABORT, nullptr);
                return;
            }
            emit("event", view->number, "ControllerCreated",
                 J().number(handle_number(view->parent)).number(handle_number(view->child)));
            auto controller = make_com<ICoreWebView2Controller, Controller>(view);
            // If the handler keeps no reference, the Controller is released when this task ends,
            // and its destructor closes the view.
            keep->Invoke(S_OK, controller.Get());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        ENTER(nullptr, "CreateWebResourceResponse",
              J().number(status).text_or_null(reason).text_or_null(headers));
        // A null reason or a null header block becomes empty text.
        if (response == nullptr) return E_POINTER;
        *response = make_com<ICoreWebView2WebResourceResponse, Response>(
                        content, status, reason != nullptr ? reason : L"",
                        headers != nullptr ? headers : L"")
                        .Detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
        ENTER(nullptr, "get_BrowserVersionString", J());
        return copy_out(kVersion, version);
    }
};

// --- Commands from the test ---

void done(const Command& command, const JsonArray& results) {
    // A command's answer: a done record with the command's name and view, carrying the results.
    emit("done", command.view, command.name, results);
}

void refuse(const Command& command, std::wstring_view why) {
    // An error record tells the test why a command was not run; the command has no other effect.
    emit("error", command.view, command.name, J().text(why));
}

void deliver_message(ViewState& view, const Command& command, const std::wstring& json,
                     std::optional<std::wstring> text) {
    // With web messages off the page's postMessage throws and nothing reaches the host.
    if (!view.setting("IsWebMessageEnabled")) {
        done(command, J().boolean(false));
        return;
    }
    // arguments[0] is the source URI the test gives for the message, not the view's current
    // source.
    auto args = make_com<ICoreWebView2WebMessageReceivedEventArgs, WebMessageArgs>(
        command.arguments[0], json, std::move(text));
    raise(view.web_message_received, view, args.Get());
    done(command, J().boolean(true));
}

void request_resource(ViewState& view, const Command& command) {
    // The context defaults to document, and an optional second argument gives its number. Handlers
    // run only if some filter matches, meaning its context is ALL or equal and its pattern
    // wildcard-matches the URI. The results are [false] when no filter matched; otherwise [true,
    // status, reason, headers] from the response a handler set, or [true, null] when none set one.
    const std::wstring& uri = command.arguments[0];
    auto context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    if (command.arguments.size() > 1)
        context = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(std::stoi(command.arguments[1]));
    bool matched = false;
    for (const auto& filter : view.filters) {
        if ((filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
             filter.context == context) &&
            wildcard_match(filter.uri, uri))
            matched = true;
    }
    if (!matched) {
        done(command, J().boolean(false));
        return;
    }
    auto args = make_com<ICoreWebView2WebResourceRequestedEventArgs, WebResourceArgs>(uri);
    raise(view.web_resource_requested, view, args.Get());
    JsonArray results;
    results.boolean(true);
    // dynamic_cast yields null for a response that is not this module's Response, and that case is
    // reported as null.
    auto* response = dynamic_cast<Response*>(static_cast<WebResourceArgs*>(args.Get())->response());
    if (response != nullptr) {
        response->describe(results);
    } else {
        results.null();
    }
    done(command, results);
}

// The texts of the items of the process's open popup menu; nothing when none is open. Not the
// engine's doing: the program's menus can be read only from inside its process (wine lets no
// other process read a menu), and the stand-in is the test's only code there.
std::optional<std::vector<std::wstring>> open_menu_texts() {
    struct Search {
        HWND found = nullptr;
    } search;
    ::EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            wchar_t name[16] = {};
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            // Skips windows of other processes, hidden windows and any window whose class is not
            // the popup menu class. The first match stops the enumeration.
            if (process != ::GetCurrentProcessId() || !::IsWindowVisible(window) ||
                ::GetClassNameW(window, name, 16) == 0 || std::wstring_view(name) != L"#32768")
                return TRUE;
            reinterpret_cast<Search*>(context)->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return std::nullopt;
    // MN_GETHMENU asks the menu window for its menu handle. A missing handle or a failed item
    // count is treated as no menu.
    auto* menu = reinterpret_cast<HMENU>(::SendMessageW(search.found, MN_GETHMENU, 0, 0));
    const int count = menu != nullptr ? ::GetMenuItemCount(menu) : -1;
    if (count < 0) return std::nullopt;
    std::vector<std::wstring> texts;
    for (int item = 0; item < count; ++item) {
        // The buffer starts zeroed, so an item whose text cannot be read comes out as an empty
        // string.
        wchar_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STRING;
        info.dwTypeData = text;
        info.cch = static_cast<UINT>(std::size(text));
        ::GetMenuItemInfoW(menu, static_cast<UINT>(item), TRUE, &info);
        texts.emplace_back(text);
    }
    return texts;
}

// Answers null when no menu is open, and otherwise the item texts as a JSON array of strings.
void report_menu(const Command& command) {
    auto texts = open_menu_texts();
    if (!texts) return done(command, J().null());
    std::string items = "[";
    for (const auto& text : *texts) {
        if (items.size() > 1) items += ",";
        items += json_string(text);
    }
    done(command, J().raw(items + "]"));
}

// Runs on the main thread through the control channel. menu needs view 0 and no arguments. Every
// other command is checked against kShapes for its argument count and then needs a live view. Each
// path ends in exactly one done or error record.
void run_command(const Command& command) {
    if (command.name == "menu") {
        if (command.view != 0) return refuse(command, L"no such view");
        if (!command.arguments.empty()) return refuse(command, L"wrong number of arguments");
        return report_menu(command);
    }
    struct Shape {
        const char* name;
        std::size_t least;
        std::size_t most;
    };
    // Allowed argument counts per command: message and messagejson take a source and a message,
    // navigate and newwindow a URI, and resource a URI plus an optional context number.
    static constexpr Shape kShapes[] = {
        {"message", 2, 2},  {"messagejson", 2, 2}, {"navigate", 1, 1}, {"newwindow", 1, 1},
        {"resource", 1, 2}, {"crash", 0, 0},       {"close", 0, 0},
    };
    const Shape* shape = nullptr;
    for (const auto& s : kShapes) {
        if (command.name == s.name) shape = &s;
    }
    if (shape == nullptr) return refuse(command, L"unknown command");
    if (command.arguments.size() < shape->least || command.arguments.size() > shape->most)
        return refuse(command, L"wrong number of arguments");
    auto found = views().find(command.view);
    // A view counts as live only while it is registered, not closed and its WebView still exists.
    if (found == views().end() || found->second->closed || found->second->webview == nullptr)
        return refuse(command, L"no such view");
    ViewState& view = *found->second;
    const auto& name = command.name;

    if (name == "message") {
        // message sends text: its JSON form is the text quoted as a JSON string, and its string
        // form is the text itself. messagejson sends JSON only, so TryGetWebMessageAsString fails
        // for it.
        deliver_message(view, command, wide(json_string(command.arguments[1])),
                        command.arguments[1]);
    } else if (name == "messagejson") {
        deliver_message(view, command, command.arguments[1], std::nullopt);
    } else if (name == "navigate") {
        // A navigation from the test is not user initiated and runs at once rather than being
        // posted. The result says whether a handler cancelled it.
        done(command, J().boolean(navigate(view, command.arguments[0], false)));
    } else if (name == "newwindow") {
        auto args =
            make_com<ICoreWebView2NewWindowRequestedEventArgs, NewWindowArgs>(command.arguments[0]);
        raise(view.new_window_requested, view, args.Get());
        auto* result = static_cast<NewWindowArgs*>(args.Get());
        // Reports [handled, web view supplied].
        done(command, J().boolean(result->handled()).boolean(result->has_window()));
    } else if (name == "resource") {
        request_resource(view, command);
    } else if (name == "crash") {
        auto args = make_com<ICoreWebView2ProcessFailedEventArgs, ProcessFailedArgs>();
        raise(view.process_failed, view, args.Get());
        done(command, J());
    } else if (name == "close") {
        auto args = make_com<IUnknown, Unknown>();
        // Raising the event does not close the view; only a later Close or the release of the
        // Controller does.
        raise(view.window_close_requested, view, args.Get());
        done(command, J());
    }
}

// --- Creating the environment ---

std::string describe_options(IUnknown* options) {
    ComPtr<ICoreWebView2EnvironmentOptions> typed;
    // Gives JSON text for the call record: null for no options, a quoted note when the object
    // lacks the options interface or a getter fails, and otherwise an object with the three
    // strings and the sign-on flag.
    if (options == nullptr) return "null";
    if (FAILED(options->QueryInterface(IID_PPV_ARGS(&typed)))) return "\"no options interface\"";
    auto text = [&](HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
        LPWSTR raw = nullptr;
        if (FAILED((typed.Get()->*get)(&raw))) return std::string("\"failed\"");
        CoTaskMemString owned(raw);
        return raw != nullptr ? json_string(raw) : std::string("null");
    };
    BOOL sso = FALSE;
    // If the read fails, the flag stays FALSE.
    typed->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso);
    return "{\"AdditionalBrowserArguments\":" +
           text(&ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments) +
           ",\"Language\":" + text(&ICoreWebView2EnvironmentOptions::get_Language) +
           ",\"TargetCompatibleBrowserVersion\":" +
           text(&ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion) +
           ",\"AllowSingleSignOnUsingOSPrimaryAccount\":" + (sso ? "true" : "false") + "}";
}

// The engine needs a single-threaded apartment on the calling thread.
HRESULT apartment_state() {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    HRESULT result = ::CoGetApartmentType(&type, &qualifier);
    // A thread with no apartment reads as not initialized, and a multithreaded apartment as the
    // wrong mode.
    if (FAILED(result)) return CO_E_NOTINITIALIZED;
    if (type != APTTYPE_STA && type != APTTYPE_MAINSTA) return RPC_E_CHANGED_MODE;
    return S_OK;
}

HRESULT create_environment(const char* name, const JsonArray& arguments,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Starting control first makes the calling thread the main thread and opens the channel before
    // the call is recorded. Later calls keep the first thread.
    start_control(run_command);
    ENTER(nullptr, name, arguments);
    // The apartment and handler checks come after the record, so refused creations are visible to
    // the test too.
    if (HRESULT apartment = apartment_state(); FAILED(apartment)) return apartment;
    if (handler == nullptr) return E_INVALIDARG;
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> keep(handler);
    // The environment arrives later, from the main thread's message loop, so the caller gets S_OK
    // before its handler runs.
    post_to_main([keep] {
        auto environment = make_com<ICoreWebView2Environment, Environment>();
        keep->Invoke(S_OK, environment.Get());
    });
    return S_OK;
}

}  // namespace
}  // namespace kestrawind::testing::standin

using namespace kestrawind::framework::webview2;
using kestrawind::testing::standin::create_environment;
using kestrawind::testing::standin::describe_options;
using kestrawind::testing::standin::J;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
    // Loader entry point: records the browser folder, the data folder and the options, then
    // creates the environment through create_environment.
    return create_environment("CreateCoreWebView2EnvironmentWithOptions",
                              J().text_or_null(browserExecutableFolder)
                                  .text_or_null(userDataFolder)
                                  .raw(describe_options(environmentOptions)),
                              environmentCreatedHandler);
}

// What the runtime's own DLL exports, for tests of the loader-less path.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool flag, std::int32_t runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
    // Same path as the loader entry point, recorded under this export's name with its flag and
    // runtime type.
    return create_environment("CreateWebViewEnvironmentWithOptionsInternal",
                              J().boolean(flag)
                                  .number(runtimeType)
                                  .text_or_null(userDataFolder)
                                  .raw(describe_options(environmentOptions)),
                              environmentCreatedHandler);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder,
                                                 LPWSTR* versionInfo) {
    // Works without starting control: the record goes into the history and reaches a client only
    // once something starts the channel. The folder argument is only recorded.
    kestrawind::testing::standin::emit("call", 0, "GetAvailableCoreWebView2BrowserVersionString",
                                       J().text_or_null(browserExecutableFolder));
    if (versionInfo == nullptr) return E_POINTER;
    *versionInfo =
        kestrawind::framework::win32::co_task_mem_copy(kestrawind::testing::standin::kVersion);
    return S_OK;
}
