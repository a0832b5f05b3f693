/*
 * Checks ParseCommandLine against a table of argument lists: the mode it decides, the operand it
 * takes, whether a command word was seen, and which words it sets aside as unknown or as coming
 * after the operand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.hpp"

using namespace karstkit::pack_tool;

TEST(CommandLine, OptionWordsUntilTheOperand) {
    using Words = std::vector<std::string>;
    struct Case {
        Words args;
        Mode decided;
        const char* operand;
        bool commandGiven;
        Words unknown;
        Words after;
    };
    // The last of -x, -c and -l before the operand wins, in either letter case. Help and version
    // words decide at once and leave no operand, even when one follows.
    for (const auto& c : std::vector<Case>{
             {{}, Mode::kUsage, nullptr, false, {}, {}},
             {{"-x"}, Mode::kUsage, nullptr, true, {}, {}},
             {{"-l", "a.pack"}, Mode::kUsage, "a.pack", true, {}, {}},
             {{"-x", "-l", "a.pack"}, Mode::kUsage, "a.pack", true, {}, {}},
             {{"-l", "-X", "a.pack"}, Mode::kExtract, "a.pack", true, {}, {}},
             {{"-zz", "-", "a.pack"}, Mode::kExtract, "a.pack", false, {"-zz", "-"}, {}},
             {{"a.pack", "-c", "b"}, Mode::kExtract, "a.pack", false, {}, {"-c", "b"}},
             {{"-C", "000000a0", "-l"}, Mode::kCreate, "000000a0", true, {}, {"-l"}},
             {{"000000a0"}, Mode::kExtract, "000000a0", false, {}, {}},  // a folder: Run packs it
             // Help and version end the reading, also after other words.
             {{"-h"}, Mode::kHelp, nullptr, false, {}, {}},
             {{"-x", "--help", "a.pack"}, Mode::kHelp, nullptr, true, {}, {}},
             {{"/?"}, Mode::kHelp, nullptr, false, {}, {}},
             {{"--version", "a.pack"}, Mode::kVersion, nullptr, false, {}, {}},
         }) {
        const auto line = ParseCommandLine(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(line.Decided(), c.decided);
        // A missing operand and a null expectation both compare as "(none)".
        EXPECT_EQ(line.operand.value_or("(none)"), c.operand ? c.operand : "(none)");
        EXPECT_EQ(line.commandGiven, c.commandGiven);
        EXPECT_EQ(line.unknownOptions, c.unknown);
        EXPECT_EQ(line.afterOperand, c.after);
    }
}
