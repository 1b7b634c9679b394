/*
 * Declares the WebView2 COM tables that the Windows backend calls or implements, as plain structs
 * over IUnknown, together with the enums and loader export types that those slots take. A call
 * through an engine pointer reaches the method at the same index in the engine's table, so every
 * struct keeps its slots in order, and removing one would move every later call onto the slot
 * before it. In view_webview2.cpp the flow runs through these types in order: the loader's export
 * takes a host-made options object and reports an ICoreWebView2Environment to its completed
 * handler. That environment makes one ICoreWebView2Controller per window, the controller yields
 * the ICoreWebView2, and the view's settings, event handlers, page scripts and resource filter are
 * then set on it. The handler interfaces are implemented on the host side through make_callback,
 * and each one captures the window's id and looks the window up again when it runs. The IID block
 * at the end ties each struct to its GUID for __uuidof.
 */
#pragma once

// The WebView2 COM interfaces the Windows backend speaks, declared by us from the engine's binary
// interface (mingw-w64 ships no WebView2 header). Only what the backend calls or implements is
// declared; an interface whose later slots we call lists every earlier slot too, because a
// method's place in the table is all the engine goes by. Interfaces that only appear as parameter
// types of slots we never call are left incomplete.
//
// Layout rules that keep these tables equal to the engine's: single inheritance from IUnknown,
// only pure virtual STDMETHODCALLTYPE methods in slot order, no virtual destructor, no overloads.
// tests/win32/webview2_abi_test.cpp checks every slot and every IID.

#include <windows.h>

#include <eventtoken.h>
#include <oaidl.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

namespace kestrawind::framework::webview2 {

// 32-bit enums, as the engine declares all of its enums. Values listed only where we use them.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : std::int32_t {
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
    // The underlying type is fixed, so any int32 the engine passes is a valid value of this enum
    // even where no name is declared for it.
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
};

// The engine may report kinds newer than these; a handler must tolerate them.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : std::int32_t {
    // Because the type is fixed as std::int32_t, a newer kind such as 5 stays a valid value;
    // on_process_failed prints it as a number and leaves the view alone.
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    // The only kind that on_process_failed answers, by calling Reload on the view; the window's
    // view must still exist for that.
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    // Only logged, as "kind 2"; the page is not reloaded.
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
};

// The type get_WebErrorStatus of the navigation-completed arguments writes.
enum COREWEBVIEW2_WEB_ERROR_STATUS : std::int32_t {
    COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
    // The statuses between 0 and 14 are left undeclared; the fixed int32 type still carries them.
    COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
};

// Taken by value by Controller::MoveFocus; it stays 32 bits wide, so the call's argument matches
// the engine's.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : std::int32_t {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// An opaque declaration is allowed because the underlying type is fixed. That is enough to spell
// CapturePreview's parameter at its true width without naming a single value.
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : std::int32_t;

// Parameter types of slots we never call: one pointer wide whatever they hold.
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
// Received by the ContentLoading handler, which never reads it, so no table for it is declared.
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
// Named by get_RequestHeaders, which sits before get_Cancel and put_Cancel; it must be declared
// there for put_Cancel to keep its index.
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;

// Forward declarations so that earlier interfaces can name later ones; each of these structs is
// fully defined further down in this header.
struct ICoreWebView2;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2Controller;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2Environment;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2Settings;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WindowCloseRequestedEventHandler;

// --- Environment and controller ---

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // view_webview2.cpp passes both arguments to environment_created. A failed errorCode or a null
    // environment is fatal there; otherwise the environment is kept, and views are built for the
    // windows that were waiting, in the order they waited.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2Environment* createdEnvironment) = 0;
};

struct ICoreWebView2Environment : IUnknown {
    // The controller arrives in the handler. If the call itself fails, create_view passes the
    // failure to view_created as if the handler had reported it, so both ways of failing are
    // handled the same way.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // `headers`: the raw header block, one header a line.
    virtual HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                              LPCWSTR headers, ICoreWebView2WebResourceResponse** response) = 0;
    // Like the other LPWSTR out-parameters of the engine, the string is allocated with
    // CoTaskMemAlloc and belongs to the caller. view_webview2.cpp's `taken` shows how such strings
    // are handled: wrapped, converted to UTF-8, and empty when null.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    // view_created looks the window up by id first. A window that closed in the meantime has its
    // new controller closed at once, so the controller is never kept.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2Controller* createdController) = 0;
};

struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
    // view_created turns the view visible only after configure_view and fit_view, so the view
    // first appears with its settings applied and its size fitted.
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    // RECT by value, as the engine takes it.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    // The zoom, focus and accelerator slots keep get_ParentWindow, Close and get_CoreWebView2 at
    // their indices.
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* eventHandler,
                          EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(
        ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(
        ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler,
                              EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
    // Declared for its place in the table, ahead of Close and get_CoreWebView2.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Synchronous; drops every handler the view holds.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // view_created fills `window->view` through this getter. A failed call or a null result counts
    // as a failed view: the controller is closed and the view is reset.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

// The host implements this one. String getters return a CoTaskMemAlloc copy (or null), which the
// engine frees.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    // The host implements these. A put_ gets a string the engine still owns, so an implementation
    // copies it; a get_ returns a fresh copy each time, because the engine frees what it receives.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    // BOOL getters and setters; the last two slots of the table.
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// --- The web view ---

struct ICoreWebView2 : IUnknown {
    // configure_view reads the settings once per view. A failed or null result leaves the engine's
    // defaults in place, and the event handlers are added anyway.
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    // on_new_window reads this to judge a new-window request by the top-level page; if the read
    // fails, the request is simply dropped.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Called in two places. view_ready sends the view to `window.address` once every page script
    // has answered. The NavigationStarting handler cancels a navigation and calls Navigate again
    // with the served address; that raises NavigationStarting once more, and the chain ends when
    // engine_address returns the address unchanged.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
    // configure_view's handler here cancels a navigation only when engine_address rewrites its
    // address.
    virtual HRESULT STDMETHODCALLTYPE
    add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
    // The handler calls `host_.page_replaced(id)`; arguments are not read.
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(
        ICoreWebView2ContentLoadingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
    // The source, history and navigation-completed slots are declared for slot order ahead of the
    // frame, dialog and permission events.
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(
        ICoreWebView2SourceChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(
        ICoreWebView2HistoryChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
    // This takes the same handler type as NavigationStarting. configure_view adds a handler only
    // to the top-level event, so the address rewrite covers top-level navigations.
    virtual HRESULT STDMETHODCALLTYPE
    add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                                EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                                 EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
    // The dialog and permission event slots keep add_ProcessFailed at its index.
    virtual HRESULT STDMETHODCALLTYPE
    add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
    // The handler logs the failed kind and may reload the page through on_process_failed.
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
        ICoreWebView2ProcessFailedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
    // Runs in every later top-level document and child frame, before the page's own scripts;
    // active once `handler` has the script's id.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    // Takes the id that the add handler received. add_page_scripts ignores those ids, so the
    // scripts it adds stay in place for the life of the view.
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    // Top-level document only.
    virtual HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    // Takes the opaque capture-format enum declared above; its fixed width is all the slot needs.
    virtual HRESULT STDMETHODCALLTYPE
    CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream* imageStream,
                   ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
    // Called by on_process_failed after a renderer exit, so the engine's error page gives way to
    // the page loading again.
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    // The host-to-page direction, opposite to the messages that add_WebMessageReceived delivers.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
    // Raised for the top-level document's messages only.
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
    // From the DevTools protocol call through the navigation-history slots, these entries hold
    // places in the table before Stop and add_NewWindowRequested.
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR methodName, LPCWSTR parametersAsJson,
        ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
        LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    // on_new_window sets Handled to TRUE before anything else, so no engine window opens even when
    // reading the Uri or the source fails.
    virtual HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* eventHandler,
                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
    // Declared for its slot ahead of the host-object slots.
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
    // VARIANT comes from oaidl.h. configure_view sets AreHostObjectsAllowed to FALSE, so nothing
    // added here would be reachable from a page.
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
    // Developer tools are switched off in configure_view's settings.
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
    // The full-screen slots keep the web-resource slots at their indices.
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler* eventHandler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_ContainsFullScreenElement(BOOL* containsFullScreenElement) = 0;
    // Raised only for requests that match a filter added below.
    virtual HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
                             EventRegistrationToken* token) = 0;
    // configure_view does not keep its tokens, so the handler stays until the controller closes.
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
    // The last slot of the base table; nothing after it is reachable through this struct.
    virtual HRESULT STDMETHODCALLTYPE
    add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* eventHandler,
                             EventRegistrationToken* token) = 0;
    // Pairs with add_WindowCloseRequested through the token that add wrote.
    virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

struct ICoreWebView2Settings : IUnknown {
    // Left at the engine's default; configure_view does not touch it.
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* isScriptEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;
    // configure_view sets this to TRUE. Without it, the page's messages would not reach the
    // WebMessageReceived handler, and so would not reach on_message.
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* isWebMessageEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;
    // Left at the engine's default: the engine shows its own script dialogs.
    virtual HRESULT STDMETHODCALLTYPE
    get_AreDefaultScriptDialogsEnabled(BOOL* areDefaultScriptDialogsEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    put_AreDefaultScriptDialogsEnabled(BOOL areDefaultScriptDialogsEnabled) = 0;
    // Set to FALSE, so the engine shows no status line, such as a link target, over the page.
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* isStatusBarEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
    // Set to FALSE, matching the other backend.
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* areDevToolsEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;
    // Set to TRUE: the page's right-click menu is the engine's own.
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
    // TRUE by default: objects the host adds would be reachable from the page.
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
    // configure_view turns this off before the view is shown or navigated, because visibility and
    // navigation only come later in view_created and view_ready.
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
    // Zoom control and the built-in error page are left at the engine's defaults.
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
};

// --- Events and their arguments ---

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // The address of the document that sent the message, as the engine saw it.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    // The message serialized as JSON: a string posted as "hi" comes back here quoted, as "\"hi\"".
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;
    // Fails with E_INVALIDARG when the page posted something other than a string.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    // The handler passes the window's id and the arguments to on_message.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    // The NavigationStarting handler reads this first. If the read fails, the navigation goes on
    // untouched.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // The slots from IsUserInitiated through get_RequestHeaders keep get_Cancel and put_Cancel at
    // their indices.
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    // TRUE stops this navigation. The handler then starts a new one toward the served address
    // through sender->Navigate.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    // The same id appears again in the completed arguments of that navigation.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    // The handler captures no window id; it works through `sender` alone.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// Its arguments are never read, so their table is not declared.
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
    // Raised before the new page's scripts run. page_replaced therefore sees each replacement
    // before the new document can call the host.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2ContentLoadingEventArgs* args) = 0;
};

struct ICoreWebView2SourceChangedEventArgs : IUnknown {
    // The only slot of its table.
    virtual HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* isNewDocument) = 0;
};

struct ICoreWebView2SourceChangedEventHandler : IUnknown {
    // Declared so that add_SourceChanged keeps its exact parameter type.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2SourceChangedEventArgs* args) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    // FALSE for error pages and for cancelled or superseded navigations.
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
    // Uses the fixed-width error-status enum, so unnamed statuses still arrive intact.
    virtual HRESULT STDMETHODCALLTYPE
    get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;
    // Matches the id from NavigationStarting's arguments for the same navigation.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    // Shared by the top-level and frame navigation-completed events.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    // on_new_window returns early if this read fails; Handled is already TRUE by then.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // Never called by on_new_window, so Handled alone decides that no window opens.
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
    // TRUE without a NewWindow: no window opens.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    // The last slot of its table.
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    // The handler passes the window's id and the arguments to on_new_window.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    // on_process_failed starts `kind` at zero. If this getter fails, `kind` stays 0: it is logged
    // as kind 0 and the page is not reloaded.
    virtual HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* processFailedKind) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    // The handler passes the window's id and the arguments to on_process_failed.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// The page called window.close(); `args` carries nothing.
struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
    // Declared so that add_WindowCloseRequested has its exact parameter type.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    // add_page_scripts counts `scripts_pending` down once per answer. With two page scripts plus
    // the transport it starts at 3, and the third answer reaches 0 and calls view_ready, whether
    // that answer succeeded or failed; a failure is only logged.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    // run_script always passes `ignore_result_`. That is one handler, made in start_environment,
    // that returns S_OK, so the results and errors of eval scripts are dropped.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

// --- Web resources ---

struct ICoreWebView2WebResourceRequest : IUnknown {
    // The first slot of its table; nothing past it is declared.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};

struct ICoreWebView2HttpResponseHeaders : IUnknown {
    // The response-header slots as the host may use them; a response built from the environment's
    // header block can be adjusted here.
    virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
};

struct ICoreWebView2WebResourceResponse : IUnknown {
    // The content, status and reason slots are in table order, so all seven are reachable.
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    // The request is read for its Uri through get_Uri.
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    // Declared so that put_Response keeps its index.
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
    // Completes the request with a response made by ICoreWebView2Environment.
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    // The handler captures no window id and passes only the arguments to on_resource.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// --- Exports ---

// WebView2Loader.dll. A null `browserExecutableFolder` means an installed runtime; the environment
// arrives in the handler, and an error may come either as the result or in the handler.
using CreateCoreWebView2EnvironmentWithOptionsFunction = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);
using GetAvailableCoreWebView2BrowserVersionStringFunction =
    HRESULT(STDAPICALLTYPE*)(PCWSTR browserExecutableFolder, LPWSTR* versionInfo);

// The runtime's own EmbeddedBrowserWebView.dll; what WebView2Loader.dll calls in the end. Not
// documented by the engine's maker: the first flag's meaning is unknown (loaders pass true);
// `runtimeType` is 0 for an installed runtime, 1 for a Fixed Version folder.
using CreateWebViewEnvironmentWithOptionsInternalFunction = HRESULT(STDAPICALLTYPE*)(
    bool flag, std::int32_t runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

// Constants with exactly the type of `runtimeType`, one for each of the two kinds of runtime
// folder described above.
inline constexpr std::int32_t kRuntimeTypeInstalled = 0;
inline constexpr std::int32_t kRuntimeTypeFixedVersion = 1;

}  // namespace kestrawind::framework::webview2

// The IIDs, in the global namespace where mingw-w64's __uuidof emulation looks them up.
#define KESTRAWIND_WEBVIEW2_IID(type, ...) \
    __CRT_UUID_DECL(kestrawind::framework::webview2::type, __VA_ARGS__)

// clang-format off
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
    0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2Environment,
    0xb96d755e, 0x0319, 0x4e92, 0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
    0x6c4819f3, 0xc9b7, 0x4260, 0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2Controller,
    0x4d00c0d1, 0x9434, 0x4eb6, 0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions,
    0x2fde08a8, 0x1e9a, 0x4766, 0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2,
    0x76eceacb, 0x0462, 0x4d94, 0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2Settings,
    0xe562e4f0, 0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventHandler,
    0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventHandler,
    0x9adbe429, 0xf36d, 0x432b, 0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventHandler,
    0xd33a35bf, 0x1c49, 0x4f98, 0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2SourceChangedEventHandler,
    0x3c067f9f, 0x5388, 0x4772, 0x8b, 0x48, 0x79, 0xf7, 0xef, 0x1a, 0xb3, 0x7c)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2ContentLoadingEventHandler,
    0x364471e7, 0xf2be, 0x4910, 0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventHandler,
    0xd4c185fe, 0xc81c, 0x4989, 0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventHandler,
    0x79e0aea4, 0x990b, 0x42d9, 0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2WindowCloseRequestedEventHandler,
    0x5c19e9e0, 0x092f, 0x486b, 0xaf, 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventHandler,
    0xab00b74c, 0x15f1, 0x4646, 0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
    0xb99369f3, 0x9b11, 0x47b5, 0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2ExecuteScriptCompletedHandler,
    0x49511172, 0xcc67, 0x4bca, 0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventArgs,
    0x0f99a40c, 0xe962, 0x4207, 0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventArgs,
    0x5b495469, 0xe119, 0x438a, 0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventArgs,
    0x30d68b7d, 0x20d9, 0x4752, 0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2SourceChangedEventArgs,
    0x31e0e545, 0x1dba, 0x4266, 0x89, 0x14, 0xf6, 0x38, 0x48, 0xa1, 0xf7, 0xd7)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventArgs,
    0x34acb11c, 0xfc37, 0x4418, 0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2ProcessFailedEventArgs,
    0x8155a9a4, 0x1474, 0x4a86, 0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventArgs,
    0x453e667f, 0x12c7, 0x49d4, 0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2WebResourceRequest,
    0x97055cd4, 0x512c, 0x4264, 0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2WebResourceResponse,
    0xaafcc94f, 0xfa27, 0x48fd, 0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9)
KESTRAWIND_WEBVIEW2_IID(ICoreWebView2HttpResponseHeaders,
    0x03c5ff5a, 0x9b45, 0x4a88, 0x88, 0x1c, 0x89, 0xa9, 0xf3, 0x28, 0x61, 0x9c)
// clang-format on

#undef KESTRAWIND_WEBVIEW2_IID
