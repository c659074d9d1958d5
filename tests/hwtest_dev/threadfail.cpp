// Loaded with LD_PRELOAD into a program under test: makes pthread_create
// fail with EAGAIN, creating nothing, for the calls named by THREADFAIL:
//   main:N   the N-th call made by the program's main thread
//   worker   every call made by any other thread
// Every other call creates the thread as usual.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

namespace {

using create_fn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

std::atomic<int> g_main_calls{0};

bool fails_now()
{
    const char *how = std::getenv("THREADFAIL");
    if (how == nullptr)
        return false;
    bool main_thread = gettid() == getpid();
    if (std::strcmp(how, "worker") == 0)
        return !main_thread;
    if (std::strncmp(how, "main:", 5) == 0 && main_thread)
        return ++g_main_calls == std::atoi(how + 5);
    return false;
}

}  // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg)
{
    static const auto real = reinterpret_cast<create_fn>(dlsym(RTLD_NEXT, "pthread_create"));
    if (fails_now())
        return EAGAIN;
    return real(thread, attr, start, arg);
}
