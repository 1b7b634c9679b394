// The address a web view's calls are judged by follows the page it shows: never the address of a
// load that has not replaced that page yet, always the page's own after a navigation within it.
// A real web view, under a virtual display.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/gtk/backend.hpp"

namespace kestrawind::framework::gtk {
namespace {

// The test's own pages. One whose path begins "/held" is answered only when the test says so,
// so that a load can be held between its start and its commit; every other one at once, with the
// page the test has put at that path, or an empty one.
constexpr const char* kScheme = "kestrawind-test";

class PageAddress : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

    void SetUp() override {
        context_ = webkit_web_context_new_ephemeral();
        webkit_web_context_register_uri_scheme(
            context_, kScheme,
            [](WebKitURISchemeRequest* request, gpointer data) {
                auto* test = static_cast<PageAddress*>(data);
                std::string path = webkit_uri_scheme_request_get_path(request);
                if (path.starts_with("/held")) {
                    test->held_.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
                } else {
                    auto page = test->pages_.find(path);
                    answer(request, page != test->pages_.end() ? page->second : "<p>page</p>");
                }
            },
            this, nullptr);
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
        follow_page_address(view_);
        g_signal_connect(view_, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             static_cast<PageAddress*>(data)->events_.push_back(event);
                         }),
                         this);
        // A failed load leaves the page as it was (no error page in its place).
        g_signal_connect(view_, "load-failed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*,
                                        gpointer) -> gboolean { return TRUE; }),
                         nullptr);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
    }

    void TearDown() override {
        for (auto* request : held_) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "test over");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            g_object_unref(request);
        }
        gtk_widget_destroy(window_);
        g_object_unref(context_);
    }

    // Runs the main loop until `done` holds; false after a generous while (a loaded machine
    // starts web processes slowly).
    static bool spin_until(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(1000);
        }
        return true;
    }

    bool saw(WebKitLoadEvent event) const {
        return std::find(events_.begin(), events_.end(), event) != events_.end();
    }

    static void answer(WebKitURISchemeRequest* request, const std::string& html) {
        GBytes* body = g_bytes_new(html.data(), html.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(html.size()),
                                         "text/html");
        g_object_unref(stream);
        g_bytes_unref(body);
    }

    // Loads `address` as the application loads a page, and waits until it is shown.
    void show(const char* address) {
        events_.clear();
        webkit_web_view_load_uri(view_, address);
        ASSERT_TRUE(spin_until([&] { return saw(WEBKIT_LOAD_FINISHED); })) << address;
        events_.clear();
    }

    // Starts a load whose answer is held, and waits until its request is.
    void start_held_load(const char* address) {
        std::size_t before = held_.size();
        webkit_web_view_load_uri(view_, address);
        ASSERT_TRUE(spin_until([&] { return held_.size() > before; })) << address;
    }

    // Runs `script` in the shown page and waits until it has run there.
    void run_script(const char* script) {
        int before = scripts_run_;
        webkit_web_view_evaluate_javascript(
            view_, script, -1, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view),
                                                                             result, nullptr);
                if (value) g_object_unref(value);
                ++static_cast<PageAddress*>(data)->scripts_run_;
            },
            this);
        ASSERT_TRUE(spin_until([&] { return scripts_run_ > before; })) << script;
    }

    std::string view_uri() const {
        const char* uri = webkit_web_view_get_uri(view_);
        return uri ? uri : "";
    }

    WebKitWebContext* context_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
    std::vector<WebKitURISchemeRequest*> held_;
    std::map<std::string, std::string> pages_;
    int scripts_run_ = 0;
    std::vector<WebKitLoadEvent> events_;
};

TEST_F(PageAddress, StaysWithTheShownPageUntilTheNextOneCommits) {
    EXPECT_EQ(page_address(view_), "");
    show("kestrawind-test://remote/page");
    EXPECT_EQ(page_address(view_), "kestrawind-test://remote/page");

    start_held_load("kestrawind-test://local/held-next");
    // The view already names the load it waits for; the old page is still the one shown.
    EXPECT_EQ(view_uri(), "kestrawind-test://local/held-next");
    EXPECT_EQ(page_address(view_), "kestrawind-test://remote/page");

    answer(held_.back(), "<p>local</p>");
    g_object_unref(held_.back());
    held_.pop_back();
    ASSERT_TRUE(spin_until([&] { return saw(WEBKIT_LOAD_COMMITTED); }));
    EXPECT_EQ(page_address(view_), "kestrawind-test://local/held-next");
}

TEST_F(PageAddress, ComesBackToTheShownPageWhenALoadFails) {
    show("kestrawind-test://remote/page");
    start_held_load("kestrawind-test://local/held-never");
    ASSERT_TRUE(spin_until([&] { return saw(WEBKIT_LOAD_STARTED); }));
    // The old page moves within itself while the load waits.
    run_script("history.pushState(null, '', '/moved')");
    EXPECT_EQ(page_address(view_), "kestrawind-test://remote/page");

    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "refused");
    webkit_uri_scheme_request_finish_error(held_.back(), error);
    g_error_free(error);
    g_object_unref(held_.back());
    held_.pop_back();
    ASSERT_TRUE(spin_until([&] { return saw(WEBKIT_LOAD_FINISHED); }));
    EXPECT_EQ(page_address(view_), "kestrawind-test://remote/moved");
    EXPECT_EQ(page_address(view_), view_uri());
}

TEST_F(PageAddress, FollowsNavigationsWithinThePage) {
    struct Case {
        const char* script;
        const char* address;
    };
    const Case cases[] = {
        {"history.pushState(null, '', '/b')", "kestrawind-test://local/b"},
        {"location.hash = 'part'", "kestrawind-test://local/b#part"},
        {"history.replaceState(null, '', '/c?q=1')", "kestrawind-test://local/c?q=1"},
        {"history.back()", "kestrawind-test://local/b"},
    };
    show("kestrawind-test://local/a");
    for (const auto& c : cases) {
        run_script(c.script);
        EXPECT_TRUE(spin_until([&] { return page_address(view_) == c.address; }))
            << c.script << ": " << page_address(view_);
    }
}

TEST_F(PageAddress, TakesUpANavigationMadeWhileThePageLoads) {
    pages_["/first"] = "<script>history.replaceState(null, '', '/settled')</script>";
    show("kestrawind-test://local/first");
    EXPECT_EQ(page_address(view_), "kestrawind-test://local/settled");
}

}  // namespace
}  // namespace kestrawind::framework::gtk
