#include "karst/cleanup.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace karst {

namespace {

using Char = std::filesystem::path::value_type;

// A program has at most a few outputs open at once (an archive, a member file, an
// index); the table is far larger than that.
constexpr int kSlots = 32;
std::array<std::atomic<const Char*>, kSlots> g_registered{};  // the documented exception

void RemoveRegistered() {
    for (auto& slot : g_registered) {
        const Char* path = slot.load();
        if (path == nullptr) continue;
#ifdef _WIN32
        DeleteFileW(path);
#else
        ::unlink(path);
#endif
    }
}

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD) {
    RemoveRegistered();
    return FALSE;  // the default handling ends the program
}

bool InstallHandlers() { return SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0; }
#else
extern "C" void OnSignal(int signal) {
    RemoveRegistered();
    // The signal stays blocked until the handler returns; then its default action ends
    // the program as it would have without the handler.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

bool InstallHandlers() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    return true;
}
#endif

}  // namespace

TempRegistration::TempRegistration(const std::filesystem::path& path) {
    [[maybe_unused]] static const bool installed = InstallHandlers();
    const auto& native = path.native();
    text_ = std::make_unique<Char[]>(native.size() + 1);
    std::copy(native.begin(), native.end(), text_.get());
    for (int i = 0; i < kSlots; ++i) {
        const Char* expected = nullptr;
        if (g_registered[static_cast<std::size_t>(i)].compare_exchange_strong(expected, text_.get())) {
            slot_ = i;
            return;
        }
    }
}

TempRegistration::TempRegistration(TempRegistration&& other) noexcept
    : slot_(other.slot_), text_(std::move(other.text_)) {
    other.slot_ = -1;  // the text did not move in memory, so the slot stays valid
}

void TempRegistration::Release() {
    // Cleared before the text is freed: the handler never sees a freed path.
    if (slot_ >= 0) g_registered[static_cast<std::size_t>(slot_)].store(nullptr);
    slot_ = -1;
}

}  // namespace karst
