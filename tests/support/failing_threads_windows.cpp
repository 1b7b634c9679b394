// Everything is linked statically on Windows, so the program's calls of pthread_create (the
// standard library's threads among them) are sent here at its link (--wrap=pthread_create), and
// handed on to the real one unless refusals are asked for.
#include <pthread.h>

#include <cerrno>

#include "support/failing_threads.hpp"

extern "C" int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                     void* (*start)(void*), void* argument);

extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                     void* (*start)(void*), void* argument) {
    if (kestrawind::testing::thread_creation_refused()) return EAGAIN;
    return __real_pthread_create(thread, attributes, start, argument);
}
