#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.hpp"

using namespace karst::pack_tool;

TEST(CommandLine, OptionWordsUntilTheOperand) {
    
    struct Case { std::vector<std::string> args; Mode mode; const char* operand; };
    for (const auto& c : std::vector<Case>{{{}, Mode::kExtract, nullptr},
                                           {{"-x"}, Mode::kExtract, nullptr},
                                           {{"-l", "a.pack"}, Mode::kUsage, "a.pack"},
                                           {{"-x", "-l", "a.pack"}, Mode::kUsage, "a.pack"},
                                           {{"-l", "-X", "a.pack"}, Mode::kExtract, "a.pack"},
                                           {{"-zz", "-", "a.pack"}, Mode::kExtract, "a.pack"},
                                           {{"a.pack", "-c"}, Mode::kExtract, "a.pack"},
                                           {{"-C", "000000a0", "-l"}, Mode::kCreate, "000000a0"}}) {
        const auto line = ParseCommandLine(c.args);
        EXPECT_EQ(line.mode, c.mode) << ::testing::PrintToString(c.args);
        EXPECT_EQ(line.operand.value_or("(none)"), c.operand ? c.operand : "(none)") << ::testing::PrintToString(c.args);
    }
}
