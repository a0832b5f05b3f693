#pragma once

// What the registry of cleanup.hpp asks of the host: one file per host
// (cleanup_posix.cpp, cleanup_windows.cpp) defines these.

#include "karstkit/cleanup.hpp"

namespace karstkit::cleanup_host {

// The program's registry itself, without installing the handlers (for the handlers).
TempRegistry& Registry();

// Installs the handlers that empty the program's registry; called once.
bool InstallHandlers();

// Removes the registered file (from a handler: nothing but system calls).
void RemoveFile(const TempRegistry::Entry& entry);

// A short pause while the handler waits for a Step to end.
void PauseBriefly();

// The program's thread after a take-over: waits until the handler ends the program.
[[noreturn]] void WaitForTheEnd();

// Ends the program as `signal` would have ended it, once a Step that deferred it ends.
[[noreturn]] void EndBySignal(int signal);

}  // namespace karstkit::cleanup_host
