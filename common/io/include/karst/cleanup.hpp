#pragma once

// Temporary files removed when the program is ended by a signal.
//
// The registry behind TempRegistration is the toolkit's one piece of global mutable
// state, and deliberately so: a signal handler has no other way to learn which
// temporary files exist. It is a fixed table of slots, each holding a pointer to a
// path that its registration owns; slots are claimed and cleared atomically, so the
// handler only ever sees a complete path or none.
//
// On SIGINT, SIGTERM and SIGHUP (unless the program was started with the signal
// ignored) the handler removes every registered file, restores the signal's default
// action and raises it again, so the program ends exactly as the signal would have
// ended it. On Windows, Ctrl-C, Ctrl-Break and closing the console remove the files
// the same way before the default handling ends the program.

#include <filesystem>
#include <memory>

namespace karst {

class TempRegistration {
public:
    TempRegistration() = default;
    // Registers `path` (the handlers are installed on first use). When every slot is
    // taken the path is not registered; the file is then only removed by its owner.
    explicit TempRegistration(const std::filesystem::path& path);
    TempRegistration(TempRegistration&& other) noexcept;
    TempRegistration& operator=(TempRegistration&&) = delete;
    TempRegistration(const TempRegistration&) = delete;
    TempRegistration& operator=(const TempRegistration&) = delete;
    ~TempRegistration() { Release(); }
    // Stops removing the path on a signal (its file has taken its final name).
    void Release();

private:
    int slot_ = -1;
    std::unique_ptr<std::filesystem::path::value_type[]> text_;
};

}  // namespace karst
