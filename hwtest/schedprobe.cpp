// schedprobe: runs two real-time (SCHED_FIFO) and two normal threads beside
// the main thread, each printing numbered lines between busy waits, so that
// the order of their lines shows the real-time priorities at work.
#include <cstdint>
#include <cstdio>
#include <pthread.h>
#include <sched.h>

namespace {

const size_t kStackSize = 16384;  // each thread's stack

const int kMessages = 100;
// Outer rounds of one wait: 250 times 50000 inner rounds make 12.5 million passes, so how long it
// lasts depends on the processor's speed.
const int kDelay = 250;

pthread_t g_fifo1, g_fifo2, g_other1, g_other2;
// Set by FIFO 1 once OTHER 1 runs; read after FIFO 1 was joined.
bool g_other1_started = false;

// A busy wait that never gives up the processor: only a thread of higher
// priority can take it meanwhile.
void delay(int p_N)
{
    for (int i = 0; i < p_N; ++i) {
        // The empty asm statement claims to touch memory, which keeps the compiler from dropping a
        // loop that computes nothing.
        for (int k = 0; k < 50000; ++k)
            __asm__ __volatile__("" ::: "memory");
    }
}

// Returns 0, or the error number of the first pthread call that failed, after printing which one
// it was. Policy and priority take effect only with PTHREAD_EXPLICIT_SCHED.
int threadStart(pthread_t *p_Thread, void *(*p_Function)(void *), int p_InheritSched, int p_Policy,
                int p_Priority)
{
    pthread_attr_t attr;
    int err = pthread_attr_init(&attr);
    // Nothing was initialised, so this is the one exit that skips pthread_attr_destroy().
    if (err != 0) {
        puts("pthread_attr_init() failed");
        return err;
    }
    err = pthread_attr_setstacksize(&attr, kStackSize);
    if (err != 0) {
        puts("pthread_attr_setstacksize() failed");
    } else if (p_InheritSched == PTHREAD_EXPLICIT_SCHED) {
        struct sched_param param;
        param.sched_priority = p_Priority;
        // The policy goes in first because glibc checks a priority against the policy already
        // stored: 50 would be refused under the default SCHED_OTHER, whose range is 0 to 0.
        // Without the last call of the chain glibc would ignore both and let the thread inherit
        // its creator's scheduling.
        if ((err = pthread_attr_setschedpolicy(&attr, p_Policy)) != 0)
            printf("pthread_attr_setschedpolicy(%d) failed\n", p_Policy);
        else if ((err = pthread_attr_setschedparam(&attr, &param)) != 0)
            printf("pthread_attr_setschedparam(priority=%d) failed\n", p_Priority);
        else if ((err = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED)) != 0)
            puts("pthread_attr_setinheritsched(PTHREAD_EXPLICIT_SCHED) failed");
    } else if ((err = pthread_attr_setinheritsched(&attr, PTHREAD_INHERIT_SCHED)) != 0) {
        puts("pthread_attr_setinheritsched(PTHREAD_INHERIT_SCHED) failed");
    }
    if (err == 0) {
        // The priority travels as the pointer's own value, only so that the thread can print it.
        err = pthread_create(p_Thread, &attr, p_Function, reinterpret_cast<void *>(static_cast<intptr_t>(p_Priority)));
        if (err != 0)
            puts("pthread_create() failed");
    }
    // A created thread no longer needs the attributes, so they are destroyed on success and
    // failure alike.
    pthread_attr_destroy(&attr);
    return err;
}

// Undoes the cast made in threadStart(); the pointer must never be dereferenced.
int priority_of(void *p_Priority) { return static_cast<int>(reinterpret_cast<intptr_t>(p_Priority)); }

// Body shared by all four threads. Its nullptr result is what main() takes as success for FIFO 1.
void *work(const char *p_Name, void *p_Priority)
{
    int priority = priority_of(p_Priority);
    for (int i = 1; i <= kMessages; ++i) {
        printf("%s Thread: message %d, priority %d\n", p_Name, i, priority);
        delay(kDelay);
    }
    return nullptr;
}

void *other1_thread(void *p_Priority) { return work("OTHER 1", p_Priority); }

void *other2_thread(void *p_Priority) { return work("OTHER 2", p_Priority); }

void *fifo2_thread(void *p_Priority) { return work("FIFO 2", p_Priority); }

// Starts OTHER 1 from inside a real-time thread; the explicit scheduling keeps OTHER 1 from
// inheriting FIFO 1's policy. Returns the start error as a pointer value, or nullptr.
void *fifo1_thread(void *p_Priority)
{
    int err = threadStart(&g_other1, other1_thread, PTHREAD_EXPLICIT_SCHED, SCHED_OTHER, 0);
    if (err != 0) {
        printf("Starting OTHER 1 thread failed with error %d\n", err);
        return reinterpret_cast<void *>(static_cast<intptr_t>(err));
    }
    g_other1_started = true;
    return work("FIFO 1", p_Priority);
}

bool join(pthread_t p_Thread, const char *p_Name, void **p_Result)
{
    int err = pthread_join(p_Thread, p_Result);
    if (err != 0) {
        printf("Joining %s thread failed with error %d\n", p_Name, err);
        return false;
    }
    return true;
}

}  // namespace

int main()
{
    printf("SCHED_FIFO min=%d, max=%d\n", sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
    printf("SCHED_OTHER min=%d, max=%d\n", sched_get_priority_min(SCHED_OTHER),
           sched_get_priority_max(SCHED_OTHER));

    int err = threadStart(&g_other2, other2_thread, PTHREAD_EXPLICIT_SCHED, SCHED_OTHER, 0);
    if (err != 0) {
        printf("Starting OTHER 2 thread failed with error %d\n", err);
        return err;
    }
    // Where both compete for one processor, FIFO 1 at 50 outranks FIFO 2 at 40, which then runs
    // only while FIFO 1 is blocked or done.
    err = threadStart(&g_fifo1, fifo1_thread, PTHREAD_EXPLICIT_SCHED, SCHED_FIFO, 50);
    if (err != 0) {
        printf("Starting FIFO 1 thread failed with error %d\n", err);
        return 1;
    }
    err = threadStart(&g_fifo2, fifo2_thread, PTHREAD_EXPLICIT_SCHED, SCHED_FIFO, 40);
    if (err != 0) {
        printf("Starting FIFO 2 thread failed with error %d\n", err);
        return 1;
    }

    for (int i = 1; i <= kMessages; ++i) {
        printf("main process: message %d\n", i);
        delay(kDelay);
    }

    void *fifo1_result = nullptr;
    // FIFO 1 writes g_other1 and its flag, so its join must come before either is read below;
    // pthread_join() makes those writes visible here.
    if (!join(g_fifo2, "FIFO 2", nullptr) || !join(g_other2, "OTHER 2", nullptr) ||
        !join(g_fifo1, "FIFO 1", &fifo1_result))
        return 1;
    // A thread that never started is never joined.
    if (g_other1_started && !join(g_other1, "OTHER 1", nullptr))
        return 1;
    if (fifo1_result != nullptr) {
        puts("FIFO 1 thread terminated with error");
        return 1;
    }
    return 0;
}
