/*
 * Installs handlers for SIGINT and SIGTERM (console Ctrl-C and Ctrl-Break on Windows) that only
 * record the signal and set a shared atomic flag. InterruptWatch installs them on construction and
 * restores the earlier handling on destruction. The flag and signal number live at file scope, so
 * every watch shares them, and nothing here ever clears the flag once it is set.
 */
#include "Interrupt.h"

#include <csignal>

#ifdef _WIN32
#include <windows.h>
#endif

namespace instarc {

namespace {

std::atomic<bool> interrupted{false};
// Defaults to SIGINT, and Windows events store SIGINT too, so a console break exits with 130.
std::atomic<int> caughtSignal{SIGINT};
// Only lock-free atomics may be touched from a signal handler, so the build stops if they are not.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

#ifdef _WIN32
BOOL WINAPI onConsoleControl(DWORD event) {
    // Returning FALSE passes other events, such as closing the console, to the next handler.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    caughtSignal = SIGINT;
    interrupted = true;
    return TRUE;
}
#else
void onSignal(int signal) {
    caughtSignal = signal;
    interrupted = true;
}

// The actions in place before construction, one per entry of kSignals, which the destructor puts
// back.
struct sigaction previous[2];
constexpr int kSignals[2] = {SIGINT, SIGTERM};
#endif

}  // namespace

InterruptWatch::InterruptWatch() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 2; ++i)
        sigaction(kSignals[i], &action, &previous[i]);
#endif
}

InterruptWatch::~InterruptWatch() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
#else
    for (int i = 0; i < 2; ++i)
        sigaction(kSignals[i], &previous[i], nullptr);
#endif
}

const std::atomic<bool>& InterruptWatch::flag() const {
    return interrupted;
}

int InterruptWatch::exitStatus() const {
    // For example, SIGTERM (15) gives 143.
    return 128 + caughtSignal;
}

}  // namespace instarc
