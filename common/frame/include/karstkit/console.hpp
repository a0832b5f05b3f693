#pragma once

// What a run tells besides its own output on standard output: one-line notices on
// standard error (an argument it ignores, a folder without anything to do), the
// progress line of long work, and the pause before a window that Explorer opened
// closes. The decisions are pure functions of the host's facts (ConsoleFacts), which
// the frame asks the host for once (HostConsoleFacts).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace karstkit {

// What the host says about the program's standard streams and its console window.
struct ConsoleFacts {
    bool inputIsConsole = false;
    bool outputIsConsole = false;
    bool errorIsConsole = false;
    // How many processes share the console window: 1 when the program has it to itself
    // (Explorer started it: a double-click, or a file dropped on it), more from a prompt
    // or a batch file (the command interpreter shares it), 0 where the host has no such
    // window or cannot tell.
    unsigned processesOnConsole = 0;
    // The program runs under wine, whose console may be a Unix terminal shared with a
    // shell that the count above does not see.
    bool underWine = false;
};

// The facts of this process (host code).
ConsoleFacts HostConsoleFacts();
// True when this Windows program runs under wine (host code; false elsewhere).
bool HostIsWine();

// Whether the program waits for a key before it ends, so that the window Explorer
// opened for it stays until the user has read it: only when the console is the
// program's alone and its input is that console (and not under wine, where the count
// of processes cannot say so).
bool WaitsBeforeClosing(const ConsoleFacts& facts);

// Whether a run shows a progress line: when standard error is a console, unless
// standard output is a console too and already names every unit as it is done.
bool ShowsProgress(const ConsoleFacts& facts, bool outputNamesEachUnit);

using Duration = std::chrono::steady_clock::duration;
// The line appears once a piece of work has taken this long ...
inline constexpr std::chrono::milliseconds kProgressDelay{1000};
// ... and is drawn again at most this often.
inline constexpr std::chrono::milliseconds kProgressInterval{100};
// The longest progress line, so that it never wraps in a console of 80 columns.
inline constexpr std::size_t kProgressWidth = 79;

// Whether the progress line is drawn now: `sinceStart` after the work began, and
// `sinceDrawn` after it was last drawn (nullopt: not yet).
bool DrawsProgressNow(Duration sinceStart, std::optional<Duration> sinceDrawn);

// "WHAT: DONE of TOTAL UNIT" ("st01.evd: 1200 of 20000 members"), at most kProgressWidth
// characters: a longer WHAT keeps its end, after "...".
std::string ProgressText(std::string_view what, std::uint64_t done, std::uint64_t total, std::string_view unit);

class ProgressLine;

// The run's standard error as the programs tell things on it, and the host facts it
// was made with.
class Console {
public:
    using Write = std::function<void(std::string_view text)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `program`: the name notices begin with. `write` puts text on standard error (by
    // default the process's own, after standard output is flushed); `clock` tells the
    // time (by default the steady clock).
    Console(std::string_view program, const ConsoleFacts& facts, Write write = {}, Clock clock = {});
    // A console that shows nothing: for runs inside tests.
    static Console Silent(std::string_view program = "test");

    std::string_view Program() const { return program_; }
    const ConsoleFacts& Facts() const { return facts_; }

    // "PROGRAM: TEXT" and a line end, on standard error.
    void Notice(std::string_view text) const;
    // Puts `text` on standard error as it is.
    void WriteError(std::string_view text) const { write_(text); }

    // The progress line of one piece of work (an archive, a pack) of `total` units: a
    // line on standard error, drawn in place while the work goes on once it has taken
    // longer than kProgressDelay, and cleared when the object goes. Nothing is shown
    // unless ShowsProgress says so.
    ProgressLine Progress(std::string what, std::uint64_t total, std::string_view unit,
                          bool outputNamesEachUnit = false) const;

private:
    friend class ProgressLine;
    std::string program_;
    ConsoleFacts facts_;
    Write write_;
    Clock clock_;
};

class ProgressLine {
public:
    ProgressLine(ProgressLine&& other) noexcept;
    ProgressLine& operator=(ProgressLine&&) = delete;
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine();

    // `done` units of the total are done: the line is drawn when DrawsProgressNow says so.
    void Done(std::uint64_t done);

private:
    friend class Console;
    ProgressLine(const Console* console, std::string what, std::uint64_t total, std::string_view unit);
    void Clear();

    const Console* console_ = nullptr;  // null: nothing is shown
    std::string what_;
    std::uint64_t total_ = 0;
    std::string unit_;
    std::chrono::steady_clock::time_point start_;
    std::optional<std::chrono::steady_clock::time_point> drawn_;
    std::size_t width_ = 0;  // of the line as last drawn
};

// Waits for one key in the console (host code), after `prompt` on standard error.
void WaitForKeyInConsole(const Console& console, std::string_view prompt);

}  // namespace karstkit
