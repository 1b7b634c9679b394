/*
 * Runs a body on a POSIX thread with a chosen stack size and waits for it. Start sits on the
 * caller's stack, and thread_main reads it through a pointer; it stays valid because the caller
 * joins the thread before returning.
 */
#include <pthread.h>

#include <cstring>

#include "platform/fs/fs.hpp"
#include "platform/runtime/stack_thread.hpp"

namespace kestrawind::platform::runtime {

namespace {

struct Start {
    std::string name;
    std::move_only_function<void()> body;
};

void* thread_main(void* data) {
    auto* start = static_cast<Start*>(data);
    // Linux shows at most 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->body();
    return nullptr;
}

}  // namespace

Result<void> run_on_stack_thread(const std::string& name, std::size_t stack_size,
                                 std::move_only_function<void()> body) {
    Start start{name, std::move(body)};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread;
    // An error from setting the stack size skips thread creation. pthread_attr_destroy runs on
    // both paths, and either error code becomes the failure text.
    if (error == 0) error = pthread_create(&thread, &attributes, thread_main, &start);
    pthread_attr_destroy(&attributes);
    if (error != 0) return fail(fs::OsError{error, {}}.text());
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace kestrawind::platform::runtime
