// What benchmarks switch on: the bare echo handler that the bridge's round trip is measured
// against, and the monitor that reports late turns of the main loop.

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "framework/gtk/backend.hpp"

namespace kestrawind::framework::gtk {

namespace {

constexpr const char* kEchoHandler = "kestrawind_echo";
// The answer of every echo: null, in the bridge's answer format.
constexpr char kNullAnswer[] = {wire::kOk, 'n', 'u', 'l', 'l', '\0'};

// How often the monitor's turn is due, and how late a turn must come to be reported.
constexpr guint kMonitorIntervalMs = 5;
constexpr gint64 kReportedLateUs = 20000;

gboolean on_echo_message(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer) {
    // Answered at once, on this thread.
    Ref<JSCValue> answer(jsc_value_new_string(jsc_value_get_context(message), kNullAnswer));
    webkit_script_message_reply_return_value(reply, answer.get());
    return TRUE;
}

}  // namespace

BenchmarkHooks::BenchmarkHooks()
    : echo_(std::getenv("KESTRAWIND_BRIDGE_ECHO") != nullptr),
      monitor_(std::getenv("KESTRAWIND_LOOP_MONITOR") != nullptr) {}

BenchmarkHooks::~BenchmarkHooks() {
    if (monitor_source_ != 0) g_source_remove(monitor_source_);
}

void BenchmarkHooks::add_echo(WebKitUserContentManager* content) {
    if (!echo_) return;
    // In the page's own world: benchmark pages post to it directly.
    if (webkit_user_content_manager_register_script_message_handler_with_reply(
            content, kEchoHandler, nullptr)) {
        std::string signal = std::string("script-message-with-reply-received::") + kEchoHandler;
        g_signal_connect(content, signal.c_str(), G_CALLBACK(on_echo_message), nullptr);
    }
}

void BenchmarkHooks::page_loaded() {
    // Start-up is measured apart: the monitor watches from the first loaded page on.
    if (!monitor_ || monitor_source_ != 0) return;
    monitor_source_ =
        g_timeout_add_full(G_PRIORITY_HIGH, kMonitorIntervalMs, monitor_turn, this, nullptr);
}

// Reports every turn that came more than 20 ms late, with the main thread's own CPU time in that
// span (busy, or waiting for a processor).
gboolean BenchmarkHooks::monitor_turn(gpointer data) {
    auto* self = static_cast<BenchmarkHooks*>(data);
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    gint64 now = g_get_monotonic_time();
    gint64 busy = cpu.tv_sec * 1000000 + cpu.tv_nsec / 1000;
    gint64 late = now - self->last_turn_ - gint64{kMonitorIntervalMs} * 1000;
    if (self->last_turn_ != 0 && late > kReportedLateUs) {
        std::fprintf(stderr, "kestrawind: main loop stalled %.1f ms (%.1f ms on the CPU)\n",
                     late / 1000.0, (busy - self->last_cpu_time_) / 1000.0);
    }
    self->last_turn_ = now;
    self->last_cpu_time_ = busy;
    return G_SOURCE_CONTINUE;
}

}  // namespace kestrawind::framework::gtk
