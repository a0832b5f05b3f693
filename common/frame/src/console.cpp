/*
 * Gathers facts about the program's console and writes notices and progress lines to standard
 * error. HostConsoleFacts probes the three standard streams and, on Windows, how many processes
 * share the console; WaitsBeforeClosing and ShowsProgress decide from those facts. A Console
 * writes through a single write function. Each ProgressLine it hands out draws through that
 * function, throttled by DrawsProgressNow and clipped by ProgressText, and blanks itself when
 * cleared or destroyed.
 */
#include "karstkit/console.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "karstkit/text.hpp"

#if defined(_WIN32)
#include <conio.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace karstkit {

#if defined(_WIN32)

bool HostIsWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

ConsoleFacts HostConsoleFacts() {
    const auto isConsole = [](DWORD which) {
        DWORD mode = 0;
        // GetConsoleMode fails for a handle that is a file or a pipe, so success means the stream
        // is a console.
        return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
    };
    ConsoleFacts facts;
    facts.inputIsConsole = isConsole(STD_INPUT_HANDLE);
    facts.outputIsConsole = isConsole(STD_OUTPUT_HANDLE);
    facts.errorIsConsole = isConsole(STD_ERROR_HANDLE);
    // Too small a list still gives the count.
    DWORD ids[2] = {};
    facts.processesOnConsole = ::GetConsoleProcessList(ids, 2);
    facts.underWine = HostIsWine();
    return facts;
}

void WaitForKeyInConsole(const Console& console, std::string_view prompt) {
    console.WriteError(prompt);
    (void)::_getch();
}

#else

bool HostIsWine() { return false; }

ConsoleFacts HostConsoleFacts() {
    ConsoleFacts facts;
    facts.inputIsConsole = ::isatty(STDIN_FILENO) == 1;
    facts.outputIsConsole = ::isatty(STDOUT_FILENO) == 1;
    facts.errorIsConsole = ::isatty(STDERR_FILENO) == 1;
    // A terminal is shared with the shell that started the program: never its own.
    facts.processesOnConsole = 0;
    return facts;
}

void WaitForKeyInConsole(const Console& console, std::string_view prompt) {
    console.WriteError(prompt);
    (void)std::getchar();
}

#endif

bool WaitsBeforeClosing(const ConsoleFacts& facts) {
    // A count of 1 means no other process, such as a shell, shares the console, so its window goes
    // away when the program ends. The wait needs console input to read the key, and it is skipped
    // under Wine.
    return facts.processesOnConsole == 1 && facts.inputIsConsole && !facts.underWine;
}

bool ShowsProgress(const ConsoleFacts& facts, bool outputNamesEachUnit) {
    // Progress stays off when standard output on the same console names each unit, so the two
    // cannot interleave there.
    return facts.errorIsConsole && !(outputNamesEachUnit && facts.outputIsConsole);
}

bool DrawsProgressNow(Duration sinceStart, std::optional<Duration> sinceDrawn) {
    // Nothing is drawn during the first kProgressDelay. After that, the first draw happens at once
    // and later ones come at least kProgressInterval apart.
    if (sinceStart < kProgressDelay) return false;
    return !sinceDrawn || *sinceDrawn >= kProgressInterval;
}

std::string ProgressText(std::string_view what, std::uint64_t done, std::uint64_t total, std::string_view unit) {
    std::string counts = ": ";
    AppendDecimal(counts, done);
    counts += " of ";
    AppendDecimal(counts, total);
    counts += " ";
    counts += unit;
    constexpr std::string_view kCut = "...";
    // A line that is too long keeps the end of `what` behind "...". With counts ": 3 of 10
    // members" (17 characters), kept is kProgressWidth - 20, so the line is exactly kProgressWidth
    // long. When the counts leave no room, kept is 0 and the line is "..." plus the counts, longer
    // than the width.
    if (what.size() + counts.size() > kProgressWidth) {
        const std::size_t kept =
            kProgressWidth > counts.size() + kCut.size() ? kProgressWidth - counts.size() - kCut.size() : 0;
        return std::string(kCut) + std::string(what.substr(what.size() - std::min(kept, what.size()))) + counts;
    }
    return std::string(what) + counts;
}

Console::Console(std::string_view program, const ConsoleFacts& facts, Write write, Clock clock)
    : program_(program), facts_(facts), write_(std::move(write)), clock_(std::move(clock)) {
    if (!write_) {
        write_ = [](std::string_view text) {
            // After what standard output holds, so that the two read in order in a console.
            std::fflush(stdout);
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
        };
    }
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

// Every write is dropped, so notices and progress from this console go nowhere.
Console Console::Silent(std::string_view program) {
    return Console(program, ConsoleFacts{}, [](std::string_view) {});
}

void Console::Notice(std::string_view text) const {
    std::string line = program_ + ": ";
    line += text;
    line += '\n';
    write_(line);
}

ProgressLine Console::Progress(std::string what, std::uint64_t total, std::string_view unit,
                               bool outputNamesEachUnit) const {
    // A null console makes the ProgressLine do nothing in Done and Clear.
    return ProgressLine(ShowsProgress(facts_, outputNamesEachUnit) ? this : nullptr, std::move(what), total, unit);
}

ProgressLine::ProgressLine(const Console* console, std::string what, std::uint64_t total, std::string_view unit)
    : console_(console), what_(std::move(what)), total_(total), unit_(unit) {
    if (console_) start_ = console_->clock_();
}

// The moved-from line loses its console and drawn state, so only the new line can draw or clear.
ProgressLine::ProgressLine(ProgressLine&& other) noexcept
    : console_(std::exchange(other.console_, nullptr)),
      what_(std::move(other.what_)),
      total_(other.total_),
      unit_(std::move(other.unit_)),
      start_(other.start_),
      drawn_(std::exchange(other.drawn_, std::nullopt)),
      width_(std::exchange(other.width_, 0)) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Done(std::uint64_t done) {
    if (!console_) return;
    const auto now = console_->clock_();
    if (!DrawsProgressNow(now - start_, drawn_ ? std::optional<Duration>(now - *drawn_) : std::nullopt)) return;
    const std::string text = ProgressText(what_, done, total_, unit_);
    // The first time on a line of its own, below what standard output left unfinished
    // on the console; then over itself, blanking what a longer text left.
    std::string line = drawn_ ? "\r" : (console_->facts_.outputIsConsole ? "\n" : "");
    line += text;
    // After an earlier 30-character text, a 26-character one gets four trailing spaces.
    if (text.size() < width_) line.append(width_ - text.size(), ' ');
    width_ = std::max(width_, text.size());
    console_->write_(line);
    drawn_ = now;
}

void ProgressLine::Clear() {
    // Clear runs from the destructor and must not throw. Resetting drawn_ makes the next Done
    // start over as a first draw.
    if (!console_ || !drawn_) return;
    std::string blank = "\r";
    blank.append(width_, ' ');
    blank += '\r';
    try {
        console_->write_(blank);
    } catch (...) {
        // Nothing more can be done about a console that cannot be written.
    }
    drawn_.reset();
}

}  // namespace karstkit
