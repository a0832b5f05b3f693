// The clean-up's Windows half: the console handler, on a thread of its own.

#include <windows.h>

#include <cstdlib>

#include "cleanup_host.hpp"

namespace karstkit::cleanup_host {

namespace {

BOOL WINAPI OnConsoleEvent(DWORD) {
    Registry().TakeOver();
    return FALSE;  // the default handling ends the program
}

}  // namespace

bool InstallHandlers() { return SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0; }

void RemoveFile(const TempRegistry::Entry& entry) { DeleteFileW(entry.text.get()); }

void PauseBriefly() { Sleep(1); }

void WaitForTheEnd() {
    while (true) Sleep(INFINITE);
}

void EndBySignal(int) {
    // No signal is ever noted on Windows: the console handler waits for the step instead.
    std::abort();
}

}  // namespace karstkit::cleanup_host
