// kvpowerd: the power-management daemon.
//
// One polling loop feeds the state machine: regulator events, the mode
// timer, the RTC wake alarm, the request socket (whose wait is the loop's
// only one) and the wake-button flag. An optional thread reads the wake
// button's input device. SIGTERM ends the loop.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#include "api.h"
#include "config.h"
#include "debug.h"
#include "event.h"
#include "kvpowerd-t5/kvpowerd-t5.h"
#include "regulator.h"
#include "timer.h"

namespace {

const char kVersion[] = "1907.0";
const unsigned kApiWaitMs = 200;

typedef enum {
    APP_STATE_TERM = 0,
    APP_STATE_RUN = 1
} AppState_t;

// Written only by the signal handler.
volatile sig_atomic_t AppState = APP_STATE_RUN;

pthread_t check_button_thread;
// The thread that runs the loop; set before the handler is installed.
pthread_t main_thread;

void SignalHandler(int p_Signal)
{
    if (p_Signal != SIGTERM)
        return;  // SIGPIPE: a send to a vanished client fails instead
    // Only async-signal-safe calls here, and errno as it was.
    const int saved_errno = errno;
    if (!pthread_equal(pthread_self(), main_thread)) {
        // A SIGTERM that reached the button thread (the kernel hands a
        // process's signal to any thread, and one may be aimed at that
        // thread alone) is the loop's: passed on, it ends the loop's wait
        // at once and the daemon ends as for one sent to the process. The
        // button thread's read goes on (SA_RESTART) until the loop cancels it.
        pthread_kill(main_thread, SIGTERM);
        errno = saved_errno;
        return;
    }
    static const char message[] = "kvpowerd: SIGTERM received, terminating app\n";
    ssize_t ignored = write(STDOUT_FILENO, message, sizeof message - 1);
    (void)ignored;
    AppState = APP_STATE_TERM;
    errno = saved_errno;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "--version") == 0) {
        printf("kvpowerd %s, compiled on %s %s \n", kVersion, __DATE__, __TIME__);
        return 0;
    }
    // Lines reach a log or a pipe as they are printed.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    AppConfig_t config;
    if (ReadConfig(&config) != 0)
        return 1;

    struct PlatformOps ops;
    memset(&ops, 0, sizeof ops);
    if (PlatformInit(&config, &ops) != 0) {
        ClearDevices(&config.Device);
        return 1;
    }

    RegulatorInfo_t regulators;
    memset(&regulators, 0, sizeof regulators);
    regulators.NotifyFd = -1;
    if (ConnectRegulatorNotifier(&config, &regulators) != 0) {
        ClearDevices(&config.Device);
        return 1;
    }
    if (InitializeApi() != 0) {
        DisconnectRegulatorNotifier(&regulators);
        ClearDevices(&config.Device);
        return 1;
    }
    if (InitTimer() != 0) {
        ReleaseApi();
        DisconnectRegulatorNotifier(&regulators);
        ClearDevices(&config.Device);
        return 1;
    }

    main_thread = pthread_self();
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SignalHandler;
    sigemptyset(&action.sa_mask);
    // Restarted calls: the button thread's blocking read is not broken by a
    // SIGTERM it passes on. The loop's socket wait (select) is never
    // restarted, so a SIGTERM still ends it at once; its other calls do not
    // block.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    action.sa_flags = 0;
    sigaction(SIGPIPE, &action, nullptr);

    CheckRegulatorState(&config, &ops);

    if (ButtonExist()) {
        int error = pthread_create(&check_button_thread, nullptr, check_button_event, nullptr);
        if (error != 0) {
            if (debug)
                printf("kvpowerd[debug]: Error - pthread_create() issue: %d \n", error);
            exit(1);
        }
    }

    while (AppState == APP_STATE_RUN) {
        CheckRegulatorEvent(&config, &regulators);
        CheckTimer(&config);
        CheckRtcTimer(&config);
        CheckApi(&config, kApiWaitMs);
        if (ButtonExist())
            CheckButton(&config);
    }

    if (ButtonExist()) {
        pthread_cancel(check_button_thread);
        pthread_join(check_button_thread, nullptr);
    }
    StopRtcTimer(&config);
    StopTimer();
    ReleaseApi();
    DisconnectRegulatorNotifier(&regulators);
    ClearDevices(&config.Device);
    return 0;
}
