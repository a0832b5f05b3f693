// The console decisions with the host's facts handed in: when a program waits for a
// key before its window closes, when it shows a progress line, and what the line
// looks like as the work goes on.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "karstkit/archive_tool.hpp"
#include "karstkit/console.hpp"
#include "karstkit/program.hpp"

namespace {

using karstkit::ConsoleFacts;
using std::chrono::milliseconds;

// Each row sets only the facts that WaitsBeforeClosing weighs; both output streams are set to the
// console in every row. Only the first row expects a wait: one process on the console, console
// input, and not under wine.
TEST(ConsoleFacts, WaitsForAKeyOnlyInAWindowOfItsOwn) {
    struct Case {
        const char* started;
        unsigned processes;
        bool inputIsConsole;
        bool underWine;
        bool waits;
    };
    for (const Case& c : {
             Case{"by a double-click or a drop in Explorer", 1, true, false, true},
             Case{"from a prompt", 2, true, false, false},
             Case{"from a batch file", 3, true, false, false},
             Case{"alone, its input redirected", 1, false, false, false},
             Case{"where the host has no such window", 0, true, false, false},
             Case{"under wine from a Unix terminal", 1, true, true, false},
         }) {
        // A fresh ConsoleFacts for each row, so no row's settings carry over into the next.
        ConsoleFacts facts;
        facts.processesOnConsole = c.processes;
        facts.inputIsConsole = c.inputIsConsole;
        facts.underWine = c.underWine;
        facts.outputIsConsole = facts.errorIsConsole = true;
        EXPECT_EQ(karstkit::WaitsBeforeClosing(facts), c.waits) << c.started;
    }
}

// Rows with standard error not a console never show progress. When the output names each unit,
// progress shows only if standard output is not the console.
TEST(ConsoleFacts, ShowsProgressOnlyOnAConsoleThatHasNothingBetter) {
    struct Case {
        bool errorIsConsole;
        bool outputIsConsole;
        bool outputNamesEachUnit;
        bool shows;
    };
    for (const Case& c : {
             Case{true, true, false, true},    // an archive tool in a console
             Case{true, false, false, true},   // its output in a file
             Case{false, true, false, false},  // standard error redirected
             Case{false, false, false, false},
             Case{true, true, true, false},    // Packwright names every entry on the console itself
             Case{true, false, true, true},    // ... unless its output goes to a file
         }) {
        ConsoleFacts facts;
        facts.errorIsConsole = c.errorIsConsole;
        facts.outputIsConsole = c.outputIsConsole;
        EXPECT_EQ(karstkit::ShowsProgress(facts, c.outputNamesEachUnit), c.shows)
            << c.errorIsConsole << c.outputIsConsole << c.outputNamesEachUnit;
    }
}

// Times are in milliseconds. With nothing drawn, 999 does not draw and 1000 does. After a draw, a
// gap of 99 is too short and a gap of 100 draws, so the bound is inclusive.
TEST(ConsoleFacts, ProgressIsDrawnAfterASecondAndThenAtMostTenTimesASecond) {
    struct Case {
        int sinceStart;
        int sinceDrawn;  // -1: not drawn yet
        bool draws;
    };
    for (const Case& c : {Case{0, -1, false}, Case{999, -1, false}, Case{1000, -1, true}, Case{5000, -1, true},
                          Case{1050, 50, false}, Case{1100, 99, false}, Case{1200, 100, true}}) {
        // A negative sinceDrawn becomes nullopt, the never-drawn case; any other value is wrapped
        // as a Duration.
        const auto drawn = c.sinceDrawn < 0 ? std::nullopt : std::optional<karstkit::Duration>(milliseconds(c.sinceDrawn));
        EXPECT_EQ(karstkit::DrawsProgressNow(milliseconds(c.sinceStart), drawn), c.draws) << c.sinceStart << " " << c.sinceDrawn;
    }
}

// A short name gives "name: done of total unit" unchanged. A 205-character name is cut from its
// front behind "...", so the text is exactly kProgressWidth long and keeps the name's end and the
// counts.
TEST(ConsoleFacts, ProgressTextFitsAConsoleLine) {
    EXPECT_EQ(karstkit::ProgressText("st01.evd", 1200, 20000, "members"), "st01.evd: 1200 of 20000 members");
    const std::string longName(200, 'a');
    const std::string text = karstkit::ProgressText(longName + "z.evd", 7, 20000, "members");
    EXPECT_EQ(text.size(), karstkit::kProgressWidth);
    EXPECT_TRUE(text.starts_with("...aaa")) << text;
    EXPECT_TRUE(text.ends_with("az.evd: 7 of 20000 members")) << text;
}

// A console whose standard error is a string and whose clock the test sets.
struct TestConsole {
    // Standard error always counts as a console here; each test chooses only whether standard
    // output does.
    explicit TestConsole(bool outputIsConsole) {
        facts.errorIsConsole = true;
        facts.outputIsConsole = outputIsConsole;
    }
    // The writer appends to `written` and the clock reads `now`, both through `this`. So the
    // TestConsole must outlive the Console, and a later change to `now` is seen by later calls.
    karstkit::Console Make() {
        return karstkit::Console("tool", facts, [this](std::string_view text) { written += text; },
                              [this] { return std::chrono::steady_clock::time_point(now); });
    }
    ConsoleFacts facts;
    std::string written;
    milliseconds now{0};
};

// Trace: 10 at 0 ms draws nothing. 9000 at 1000 ms is the first draw, after a newline. 9500 at
// 1050 ms comes 50 ms after that and is skipped. 20000 at 1200 ms redraws after "\r". Leaving the
// block blanks the last text with spaces and returns the cursor.
TEST(ProgressLine, IsDrawnInPlaceAndClearedAtTheEnd) {
    TestConsole test(true);
    const karstkit::Console console = test.Make();
    {
        karstkit::ProgressLine line = console.Progress("st01.evd", 20000, "members");
        line.Done(10);  // too early
        test.now = milliseconds(1000);
        line.Done(9000);
        test.now = milliseconds(1050);
        line.Done(9500);  // too soon after the last
        test.now = milliseconds(1200);
        line.Done(20000);
    }
    const std::string last = "st01.evd: 20000 of 20000 members";
    EXPECT_EQ(test.written, "\nst01.evd: 9000 of 20000 members"  // below what standard output left open
                            "\r" + last +                       // over itself
                                "\r" + std::string(last.size(), ' ') + "\r");  // blanked, the cursor at its start
}

// Standard output is not the console, so no newline comes first. The 22 spaces match the length of
// "a.pack: 2 of 3 entries". The true argument (outputNamesEachUnit) still allows progress here.
TEST(ProgressLine, ALineOfItsOwnWhenOutputGoesElsewhere) {
    TestConsole test(false);
    const karstkit::Console console = test.Make();
    {
        karstkit::ProgressLine line = console.Progress("a.pack", 3, "entries", true);
        test.now = milliseconds(2000);
        line.Done(2);
    }
    EXPECT_EQ(test.written, "a.pack: 2 of 3 entries\r" + std::string(22, ' ') + "\r");
}

// `redirected` moves its clock a second before each Done, yet writes nothing because standard
// error is not a console. `quick` keeps its clock at zero, so no draw ever comes due.
TEST(ProgressLine, NothingWhereNoneIsShownOrTheWorkIsQuick) {
    TestConsole redirected(true);
    redirected.facts.errorIsConsole = false;
    TestConsole quick(true);
    for (TestConsole* test : {&redirected, &quick}) {
        const karstkit::Console console = test->Make();
        karstkit::ProgressLine line = console.Progress("st01.evd", 3, "members");
        for (std::uint64_t done = 1; done <= 3; ++done) {
            if (test == &redirected) test->now += milliseconds(1000);
            line.Done(done);
        }
    }
    EXPECT_EQ(redirected.written, "");
    EXPECT_EQ(quick.written, "");
}

// Only the exact words "--help", "-h", "/?" and "--version" are recognised; other casings and
// prefixes give kNone.
TEST(ProgramWords, HelpAndVersion) {
    using karstkit::Request;
    for (const char* help : {"--help", "-h", "/?"}) EXPECT_EQ(karstkit::RequestOf(help), Request::kHelp) << help;
    EXPECT_EQ(karstkit::RequestOf("--version"), Request::kVersion);
    for (const char* other : {"-x", "-H", "--HELP", "/h", "-help", "help", ""}) {
        EXPECT_EQ(karstkit::RequestOf(other), Request::kNone) << other;
    }
    EXPECT_EQ(karstkit::VersionLine("Packwright"), "Packwright (Karstvale modding toolkit) " KARSTKIT_VERSION "\n");
    // TypedPath joins with the host's separator, but adds none after a folder that already ends in
    // '/'.
    EXPECT_EQ(karstkit::TypedPath("packs", "000000a0.pack"),
              std::string("packs") + static_cast<char>(std::filesystem::path::preferred_separator) + "000000a0.pack");
    EXPECT_EQ(karstkit::TypedPath("packs/", "000000a0.pack"), "packs/000000a0.pack");
}

}  // namespace
