// The clean-up's POSIX half: signal handlers on the interrupted thread.

#include <csignal>

#include <unistd.h>

#include "cleanup_host.hpp"

namespace karstkit::cleanup_host {

namespace {

// Every signal whose default action ends the process, the fault signals left out (see
// cleanup.hpp).
sigset_t HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
                             SIGVTALRM, SIGPROF}) {
        sigaddset(&set, signal);
    }
#ifdef SIGPOLL
    sigaddset(&set, SIGPOLL);
#endif
#ifdef SIGPWR
    sigaddset(&set, SIGPWR);
#endif
#ifdef SIGSTKFLT
    sigaddset(&set, SIGSTKFLT);
#endif
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
#endif
    return set;
}

extern "C" void OnSignal(int signal) {
    // In the middle of a step the step ends the program, as soon as it is complete.
    if (!Registry().RemoveAllOrDefer(signal)) return;
    // The signal stays blocked until the handler returns; then its default action ends
    // the program as it would have without the handler.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

bool InstallHandlers() {
    const sigset_t handled = HandledSignals();
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&handled, signal) != 1) continue;
        struct sigaction old {};
        // Ignored at the start (nohup, a shell's background job) or handled by someone
        // else already: left as it is.
        if (sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = OnSignal;
        action.sa_mask = handled;  // one removal at a time, whichever signals come
        sigaction(signal, &action, nullptr);
    }
    return true;
}

void RemoveFile(const TempRegistry::Entry& entry) {
    if (entry.folder == TempPlace::kWholePath) {
        ::unlink(entry.text.get());
    } else {
        ::unlinkat(entry.folder, entry.text.get(), 0);
    }
}

void PauseBriefly() { ::usleep(1000); }

void WaitForTheEnd() {
    while (true) ::pause();
}

void EndBySignal(int signal) {
    // Outside the handler the signal is not blocked: its default action ends the
    // program at once, as it would have without the handler.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    ::_exit(128 + signal);  // not reached: every handled signal ends the process
}

}  // namespace karstkit::cleanup_host
