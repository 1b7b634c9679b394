// Our WebView2 declarations against the engine's binary interface: every declared method sits in
// the slot the engine's table gives it, and every IID is the engine's. A slot off by one compiles
// and then calls the wrong method on a user's machine, so each slot is checked twice: by the
// member pointer's encoding (Itanium ABI: 1 + the byte offset in the table) and by a call through
// the declaration into a table of stubs that each record their own index.

#include <objbase.h>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "framework/win32/webview2.hpp"

namespace kestrawind::framework::webview2 {
namespace {

// Types that cross the binary interface must have the engine's sizes: the token is one 8-byte
// value aligned to 8, each enum takes 4 bytes, and RECT and BOOL have the platform's sizes.
static_assert(sizeof(EventRegistrationToken) == 8 && alignof(EventRegistrationToken) == 8);
static_assert(sizeof(COREWEBVIEW2_WEB_RESOURCE_CONTEXT) == 4);
static_assert(sizeof(COREWEBVIEW2_PROCESS_FAILED_KIND) == 4);
static_assert(sizeof(COREWEBVIEW2_WEB_ERROR_STATUS) == 4);
static_assert(sizeof(COREWEBVIEW2_MOVE_FOCUS_REASON) == 4);
static_assert(sizeof(RECT) == 16);
static_assert(sizeof(BOOL) == 4);

// The highest slot checked is 60, ICoreWebView2::remove_WindowCloseRequested, so 64 stubs cover
// every declared method. A slot of 64 or more would lie past the table.
constexpr std::size_t kStubs = 64;
// Set by whichever stub ran. SIZE_MAX means no stub ran, and slot() resets it before each call.
std::size_t called_slot = SIZE_MAX;

using Stub = HRESULT(STDMETHODCALLTYPE*)(void*);

// Each instantiation records its own N, so the value left in called_slot tells which table entry a
// call reached.
template <std::size_t N>
HRESULT STDMETHODCALLTYPE record_slot(void*) {
    called_slot = N;
    return S_OK;
}

template <std::size_t... N>
std::array<Stub, kStubs> make_table(std::index_sequence<N...>) {
    return {&record_slot<N>...};
}

// An object whose table holds the stubs, as the engine's objects hold their methods.
struct StubObject {
    // Sits where a COM object keeps its table pointer, in its first word. A virtual call through
    // an interface pointer cast onto this object therefore loads table[i] for slot i.
    const Stub* table;
};

template <class Member>
std::size_t encoded_slot(Member member) {
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    };
    // Stops the build wherever a member function pointer is not exactly these two words, since the
    // reading below depends on that layout.
    static_assert(sizeof(Member) == sizeof(Representation));
    Representation r;
    std::memcpy(&r, &member, sizeof r);
    if (r.pointer % 2 != 1 || r.adjustment != 0) return SIZE_MAX;  // not a virtual call
    return (r.pointer - 1) / sizeof(void*);
}

// One method's three numbers: the slot the list expects, the one read from its member pointer, and
// the one its call reached. The test passes only when all three agree.
struct Slot {
    std::string method;
    std::size_t expected;
    std::size_t encoded;
    std::size_t called;
};

template <class I, class... A>
Slot slot(const char* name, HRESULT (I::*member)(A...), std::size_t expected) {
    // A function-local static is built once per instantiation of slot() and reused. Each call
    // points a fresh StubObject at it.
    static const std::array<Stub, kStubs> table = make_table(std::make_index_sequence<kStubs>{});
    StubObject object{table.data()};
    // Reset so that a call reaching no stub shows SIZE_MAX, not the previous method's slot.
    called_slot = SIZE_MAX;
    I* target = reinterpret_cast<I*>(static_cast<void*>(&object));
    (target->*member)(A{}...);
    return {name, expected, encoded_slot(member), called_slot};
}

// Stringizes the interface and method as I::method, so failure messages name the method checked.
#define SLOT(I, method, expected) slot(#I "::" #method, &I::method, expected)

// If a declaration above a method is missing, added or reordered, that method and those after it
// in the same interface shift. Each shifted method then fails both checks.
TEST(WebView2Abi, EveryDeclaredMethodSitsInTheEnginesSlot) {
    // Slot numbers as the engine's tables give them (slots 0-2 are IUnknown's).
    const std::vector<Slot> slots = {
        SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3),

        SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3),
        SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 4),
        SLOT(ICoreWebView2Environment, get_BrowserVersionString, 5),

        SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3),

        SLOT(ICoreWebView2Controller, get_IsVisible, 3),
        SLOT(ICoreWebView2Controller, put_IsVisible, 4),
        SLOT(ICoreWebView2Controller, get_Bounds, 5),
        SLOT(ICoreWebView2Controller, put_Bounds, 6),
        SLOT(ICoreWebView2Controller, get_ZoomFactor, 7),
        SLOT(ICoreWebView2Controller, put_ZoomFactor, 8),
        SLOT(ICoreWebView2Controller, add_ZoomFactorChanged, 9),
        SLOT(ICoreWebView2Controller, remove_ZoomFactorChanged, 10),
        SLOT(ICoreWebView2Controller, SetBoundsAndZoomFactor, 11),
        SLOT(ICoreWebView2Controller, MoveFocus, 12),
        SLOT(ICoreWebView2Controller, add_MoveFocusRequested, 13),
        SLOT(ICoreWebView2Controller, remove_MoveFocusRequested, 14),
        SLOT(ICoreWebView2Controller, add_GotFocus, 15),
        SLOT(ICoreWebView2Controller, remove_GotFocus, 16),
        SLOT(ICoreWebView2Controller, add_LostFocus, 17),
        SLOT(ICoreWebView2Controller, remove_LostFocus, 18),
        SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed, 19),
        SLOT(ICoreWebView2Controller, remove_AcceleratorKeyPressed, 20),
        SLOT(ICoreWebView2Controller, get_ParentWindow, 21),
        SLOT(ICoreWebView2Controller, put_ParentWindow, 22),
        SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
        SLOT(ICoreWebView2Controller, Close, 24),
        SLOT(ICoreWebView2Controller, get_CoreWebView2, 25),

        SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments, 3),
        SLOT(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments, 4),
        SLOT(ICoreWebView2EnvironmentOptions, get_Language, 5),
        SLOT(ICoreWebView2EnvironmentOptions, put_Language, 6),
        SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion, 7),
        SLOT(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion, 8),
        SLOT(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount, 9),
        SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, 10),

        SLOT(ICoreWebView2, get_Settings, 3),
        SLOT(ICoreWebView2, get_Source, 4),
        SLOT(ICoreWebView2, Navigate, 5),
        SLOT(ICoreWebView2, NavigateToString, 6),
        SLOT(ICoreWebView2, add_NavigationStarting, 7),
        SLOT(ICoreWebView2, remove_NavigationStarting, 8),
        SLOT(ICoreWebView2, add_ContentLoading, 9),
        SLOT(ICoreWebView2, remove_ContentLoading, 10),
        SLOT(ICoreWebView2, add_SourceChanged, 11),
        SLOT(ICoreWebView2, remove_SourceChanged, 12),
        SLOT(ICoreWebView2, add_HistoryChanged, 13),
        SLOT(ICoreWebView2, remove_HistoryChanged, 14),
        SLOT(ICoreWebView2, add_NavigationCompleted, 15),
        SLOT(ICoreWebView2, remove_NavigationCompleted, 16),
        SLOT(ICoreWebView2, add_FrameNavigationStarting, 17),
        SLOT(ICoreWebView2, remove_FrameNavigationStarting, 18),
        SLOT(ICoreWebView2, add_FrameNavigationCompleted, 19),
        SLOT(ICoreWebView2, remove_FrameNavigationCompleted, 20),
        SLOT(ICoreWebView2, add_ScriptDialogOpening, 21),
        SLOT(ICoreWebView2, remove_ScriptDialogOpening, 22),
        SLOT(ICoreWebView2, add_PermissionRequested, 23),
        SLOT(ICoreWebView2, remove_PermissionRequested, 24),
        SLOT(ICoreWebView2, add_ProcessFailed, 25),
        SLOT(ICoreWebView2, remove_ProcessFailed, 26),
        SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27),
        SLOT(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated, 28),
        SLOT(ICoreWebView2, ExecuteScript, 29),
        SLOT(ICoreWebView2, CapturePreview, 30),
        SLOT(ICoreWebView2, Reload, 31),
        SLOT(ICoreWebView2, PostWebMessageAsJson, 32),
        SLOT(ICoreWebView2, PostWebMessageAsString, 33),
        SLOT(ICoreWebView2, add_WebMessageReceived, 34),
        SLOT(ICoreWebView2, remove_WebMessageReceived, 35),
        SLOT(ICoreWebView2, CallDevToolsProtocolMethod, 36),
        SLOT(ICoreWebView2, get_BrowserProcessId, 37),
        SLOT(ICoreWebView2, get_CanGoBack, 38),
        SLOT(ICoreWebView2, get_CanGoForward, 39),
        SLOT(ICoreWebView2, GoBack, 40),
        SLOT(ICoreWebView2, GoForward, 41),
        SLOT(ICoreWebView2, GetDevToolsProtocolEventReceiver, 42),
        SLOT(ICoreWebView2, Stop, 43),
        SLOT(ICoreWebView2, add_NewWindowRequested, 44),
        SLOT(ICoreWebView2, remove_NewWindowRequested, 45),
        SLOT(ICoreWebView2, add_DocumentTitleChanged, 46),
        SLOT(ICoreWebView2, remove_DocumentTitleChanged, 47),
        SLOT(ICoreWebView2, get_DocumentTitle, 48),
        SLOT(ICoreWebView2, AddHostObjectToScript, 49),
        SLOT(ICoreWebView2, RemoveHostObjectFromScript, 50),
        SLOT(ICoreWebView2, OpenDevToolsWindow, 51),
        SLOT(ICoreWebView2, add_ContainsFullScreenElementChanged, 52),
        SLOT(ICoreWebView2, remove_ContainsFullScreenElementChanged, 53),
        SLOT(ICoreWebView2, get_ContainsFullScreenElement, 54),
        SLOT(ICoreWebView2, add_WebResourceRequested, 55),
        SLOT(ICoreWebView2, remove_WebResourceRequested, 56),
        SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 57),
        SLOT(ICoreWebView2, RemoveWebResourceRequestedFilter, 58),
        SLOT(ICoreWebView2, add_WindowCloseRequested, 59),
        SLOT(ICoreWebView2, remove_WindowCloseRequested, 60),

        SLOT(ICoreWebView2Settings, get_IsScriptEnabled, 3),
        SLOT(ICoreWebView2Settings, put_IsScriptEnabled, 4),
        SLOT(ICoreWebView2Settings, get_IsWebMessageEnabled, 5),
        SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled, 6),
        SLOT(ICoreWebView2Settings, get_AreDefaultScriptDialogsEnabled, 7),
        SLOT(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled, 8),
        SLOT(ICoreWebView2Settings, get_IsStatusBarEnabled, 9),
        SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled, 10),
        SLOT(ICoreWebView2Settings, get_AreDevToolsEnabled, 11),
        SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12),
        SLOT(ICoreWebView2Settings, get_AreDefaultContextMenusEnabled, 13),
        SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14),
        SLOT(ICoreWebView2Settings, get_AreHostObjectsAllowed, 15),
        SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed, 16),
        SLOT(ICoreWebView2Settings, get_IsZoomControlEnabled, 17),
        SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled, 18),
        SLOT(ICoreWebView2Settings, get_IsBuiltInErrorPageEnabled, 19),
        SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20),

        SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3),
        SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3),
        SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson, 4),
        SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5),

        SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke, 3),
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3),
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated, 4),
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected, 5),
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_RequestHeaders, 6),
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_Cancel, 7),
        SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8),
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId, 9),

        SLOT(ICoreWebView2ContentLoadingEventHandler, Invoke, 3),

        SLOT(ICoreWebView2SourceChangedEventHandler, Invoke, 3),
        SLOT(ICoreWebView2SourceChangedEventArgs, get_IsNewDocument, 3),

        SLOT(ICoreWebView2NavigationCompletedEventHandler, Invoke, 3),
        SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess, 3),
        SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus, 4),
        SLOT(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId, 5),

        SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke, 3),
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, 3),
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow, 4),
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_NewWindow, 5),
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6),
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Handled, 7),

        SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke, 3),
        SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3),

        SLOT(ICoreWebView2WindowCloseRequestedEventHandler, Invoke, 3),
        SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, 3),
        SLOT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke, 3),

        SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke, 3),
        SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3),
        SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Response, 4),
        SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5),

        SLOT(ICoreWebView2WebResourceRequest, get_Uri, 3),

        SLOT(ICoreWebView2WebResourceResponse, get_Content, 3),
        SLOT(ICoreWebView2WebResourceResponse, put_Content, 4),
        SLOT(ICoreWebView2WebResourceResponse, get_Headers, 5),
        SLOT(ICoreWebView2WebResourceResponse, get_StatusCode, 6),
        SLOT(ICoreWebView2WebResourceResponse, put_StatusCode, 7),
        SLOT(ICoreWebView2WebResourceResponse, get_ReasonPhrase, 8),
        SLOT(ICoreWebView2WebResourceResponse, put_ReasonPhrase, 9),

        SLOT(ICoreWebView2HttpResponseHeaders, AppendHeader, 3),
        SLOT(ICoreWebView2HttpResponseHeaders, Contains, 4),
        SLOT(ICoreWebView2HttpResponseHeaders, GetHeader, 5),
    };
    // The two checks are independent, and each failure message names the method and the route that
    // disagreed.
    for (const auto& s : slots) {
        EXPECT_EQ(s.encoded, s.expected) << s.method << ": member pointer";
        EXPECT_EQ(s.called, s.expected) << s.method << ": call through the declaration";
    }
}

// A control for the method above: a table one slot short is caught.
struct ShortTable : IUnknown {
    // After IUnknown's three slots, first takes slot 3 and second takes slot 4.
    virtual HRESULT STDMETHODCALLTYPE first() = 0;
    virtual HRESULT STDMETHODCALLTYPE second() = 0;
};

TEST(WebView2Abi, TheSlotCheckSeesAShiftedMethod) {
    // Given a wrong expected slot of 5, both routes report the true slot 4, which the main test
    // would compare against 5 and flag.
    Slot s = SLOT(ShortTable, second, 5);
    EXPECT_EQ(s.encoded, 4u);
    EXPECT_EQ(s.called, 4u);
}

// expected is the IID as text, in lowercase and without braces. declared is the IID the
// declaration carries.
struct Iid {
    const char* name;
    const IID& declared;
    const wchar_t* expected;
};

std::wstring text_of(const IID& iid) {
    wchar_t text[40] = {};
    // StringFromGUID2 writes the braced, uppercase form: 38 characters and a terminator, so 40
    // fits. Its result is unchecked, and a failure leaves text empty, which matches no expected
    // value.
    StringFromGUID2(iid, text, 40);
    return text;
}

// Pairs the interface's name and its __uuidof IID with the engine's text.
#define IID_CASE(I, text)     \
    Iid {                     \
#I, __uuidof(I), text \
    }

// Compares each declared IID as text, so a mismatch shows both forms in the failure message.
TEST(WebView2Abi, EveryIidIsTheEngines) {
    // The engine's IIDs, as its tables write them.
    const std::vector<Iid> iids = {
        IID_CASE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                 L"4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d"),
        IID_CASE(ICoreWebView2Environment, L"b96d755e-0319-4e92-a296-23436f46a1fc"),
        IID_CASE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                 L"6c4819f3-c9b7-4260-8127-c9f5bde7f68c"),
        IID_CASE(ICoreWebView2Controller, L"4d00c0d1-9434-4eb6-8078-8697a560334f"),
        IID_CASE(ICoreWebView2EnvironmentOptions, L"2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5"),
        IID_CASE(ICoreWebView2, L"76eceacb-0462-4d94-ac83-423a6793775e"),
        IID_CASE(ICoreWebView2Settings, L"e562e4f0-d7fa-43ac-8d71-c05150499f00"),
        IID_CASE(ICoreWebView2WebMessageReceivedEventHandler,
                 L"57213f19-00e6-49fa-8e07-898ea01ecbd2"),
        IID_CASE(ICoreWebView2NavigationStartingEventHandler,
                 L"9adbe429-f36d-432b-9ddc-f8881fbd76e3"),
        IID_CASE(ICoreWebView2NavigationCompletedEventHandler,
                 L"d33a35bf-1c49-4f98-93ab-006e0533fe1c"),
        IID_CASE(ICoreWebView2SourceChangedEventHandler, L"3c067f9f-5388-4772-8b48-79f7ef1ab37c"),
        IID_CASE(ICoreWebView2ContentLoadingEventHandler, L"364471e7-f2be-4910-bdba-d72077d51c4b"),
        IID_CASE(ICoreWebView2NewWindowRequestedEventHandler,
                 L"d4c185fe-c81c-4989-97af-2d3fa7ab5651"),
        IID_CASE(ICoreWebView2ProcessFailedEventHandler, L"79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1"),
        IID_CASE(ICoreWebView2WindowCloseRequestedEventHandler,
                 L"5c19e9e0-092f-486b-affa-ca8231913039"),
        IID_CASE(ICoreWebView2WebResourceRequestedEventHandler,
                 L"ab00b74c-15f1-4646-80e8-e76341d25d71"),
        IID_CASE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                 L"b99369f3-9b11-47b5-bc6f-8e7895fcea17"),
        IID_CASE(ICoreWebView2ExecuteScriptCompletedHandler,
                 L"49511172-cc67-4bca-9923-137112f4c4cc"),
        IID_CASE(ICoreWebView2WebMessageReceivedEventArgs, L"0f99a40c-e962-4207-9e92-e3d542eff849"),
        IID_CASE(ICoreWebView2NavigationStartingEventArgs, L"5b495469-e119-438a-9b18-7604f25f2e49"),
        IID_CASE(ICoreWebView2NavigationCompletedEventArgs,
                 L"30d68b7d-20d9-4752-a9ca-ec8448fbb5c1"),
        IID_CASE(ICoreWebView2SourceChangedEventArgs, L"31e0e545-1dba-4266-8914-f63848a1f7d7"),
        IID_CASE(ICoreWebView2NewWindowRequestedEventArgs, L"34acb11c-fc37-4418-9132-f9c21d1eafb9"),
        IID_CASE(ICoreWebView2ProcessFailedEventArgs, L"8155a9a4-1474-4a86-8cae-151b0fa6b8ca"),
        IID_CASE(ICoreWebView2WebResourceRequestedEventArgs,
                 L"453e667f-12c7-49d4-be6d-ddbe7956f57a"),
        IID_CASE(ICoreWebView2WebResourceRequest, L"97055cd4-512c-4264-8b5f-e3f446cea6a5"),
        IID_CASE(ICoreWebView2WebResourceResponse, L"aafcc94f-fa27-48fd-97df-830ef75aaec9"),
        IID_CASE(ICoreWebView2HttpResponseHeaders, L"03c5ff5a-9b45-4a88-881c-89a9f328619c"),
    };
    for (const auto& c : iids) {
        // Braces are added and the text upper-cased to match StringFromGUID2's form, as in
        // {4E8A3389-...}. towupper leaves digits, hyphens and braces unchanged.
        std::wstring expected = L"{" + std::wstring(c.expected) + L"}";
        for (auto& ch : expected)
            ch = static_cast<wchar_t>(towupper(ch));
        // The interface's name identifies which IID differs.
        EXPECT_EQ(text_of(c.declared), expected) << c.name;
    }
}

}  // namespace
}  // namespace kestrawind::framework::webview2
