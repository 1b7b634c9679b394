// The program's own pthread_create, found before the C library's: the standard library's threads
// are created through it, and it hands each creation on to the next definition (the C library's,
// or a sanitizer's that stands in front of it) unless refusals are asked for.
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>

#include "support/failing_threads.hpp"

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) noexcept {
    if (kestrawind::testing::thread_creation_refused()) return EAGAIN;
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    return next(thread, attributes, start, argument);
}
