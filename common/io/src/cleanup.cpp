#include "karst/cleanup.hpp"

#include <algorithm>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace karst {

namespace {

constinit TempRegistry g_program;  // the documented exception

void RemoveFile(const TempRegistry::Char* path) {
#ifdef _WIN32
    DeleteFileW(path);
#else
    ::unlink(path);
#endif
}

void PauseBriefly() {
#ifdef _WIN32
    Sleep(1);
#else
    ::usleep(1000);
#endif
}

// The thread of a program whose registry was taken over: the handler ends the program.
[[noreturn]] void WaitForTheEnd() {
    while (true) {
#ifdef _WIN32
        Sleep(INFINITE);
#else
        ::pause();
#endif
    }
}

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD) {
    g_program.TakeOver();
    return FALSE;  // the default handling ends the program
}

bool InstallHandlers() { return SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0; }
#else
// Every signal whose default action ends the process, the fault signals left out (see
// the header).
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
    g_program.RemoveAll();
    // The signal stays blocked until the handler returns; then its default action ends
    // the program as it would have without the handler.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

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
#endif

}  // namespace

TempRegistry& TempRegistry::Program() {
    [[maybe_unused]] static const bool installed = InstallHandlers();
    return g_program;
}

TempRegistry::Step::Step(TempRegistry& registry) : registry_(registry) {
    // Busy first, then the look at the flag; the handler sets the flag first, then looks
    // at busy: one of the two always sees the other.
    registry_.busy_.fetch_add(1);
    if (registry_.takenOver_.load()) {
        registry_.busy_.fetch_sub(1);
        WaitForTheEnd();
    }
}

TempRegistry::Step::~Step() { registry_.busy_.fetch_sub(1); }

void TempRegistry::TakeOver() {
    takenOver_.store(true);
    while (busy_.load() != 0) PauseBriefly();
    RemoveAll();
}

void TempRegistry::RemoveAll() {
    for (auto& slot : slots_) {
        if (const Char* path = slot.load()) RemoveFile(path);
    }
}

int TempRegistry::Add(const Char* path) {
    for (int i = 0; i < kSlots; ++i) {
        const Char* expected = nullptr;
        if (slots_[static_cast<std::size_t>(i)].compare_exchange_strong(expected, path)) return i;
    }
    return -1;
}

void TempRegistry::Clear(int slot) { slots_[static_cast<std::size_t>(slot)].store(nullptr); }

TempRegistration::TempRegistration(const std::filesystem::path& path, const TempRegistry::Step& step)
    : registry_(&step.Registry()) {
    const auto& native = path.native();
    text_ = std::make_unique<TempRegistry::Char[]>(native.size() + 1);
    std::copy(native.begin(), native.end(), text_.get());
    slot_ = registry_->Add(text_.get());
}

TempRegistration::TempRegistration(TempRegistration&& other) noexcept
    : registry_(other.registry_), slot_(other.slot_), text_(std::move(other.text_)) {
    other.slot_ = -1;  // the text did not move in memory, so the slot stays valid
}

TempRegistration::~TempRegistration() {
    if (slot_ < 0) return;
    const TempRegistry::Step step(*registry_);
    Release(step);
}

void TempRegistration::Release(const TempRegistry::Step&) {
    // Cleared before the text is freed, and both inside the step: no handler sees a
    // freed path.
    if (slot_ >= 0) registry_->Clear(slot_);
    slot_ = -1;
    text_.reset();
}

}  // namespace karst
