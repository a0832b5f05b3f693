// The program's own decisions: the command line.

#include <gtest/gtest.h>

#include "program.hpp"

using namespace karst::evd_tool;
using karst::Mode;

TEST(CommandLine, DecidesTheCommandFromTheArguments) {
    struct Case { std::vector<std::string> args; Mode mode; const char* models; const char* packs; };
    const std::vector<Case> cases{
        {{}, Mode::kUsage, nullptr, nullptr},
        {{"-X"}, Mode::kExtract, nullptr, nullptr},
        {{"-p2"}, Mode::kRepack, nullptr, nullptr},
        {{"x"}, Mode::kUsage, nullptr, nullptr},
        {{"-q"}, Mode::kUsage, nullptr, nullptr},
        {{"-"}, Mode::kUsage, nullptr, nullptr},
        {{"foo", "bar"}, Mode::kNothing, nullptr, nullptr},
        {{"ax", "models"}, Mode::kExtract, "models", nullptr},
        {{"-x", "models", "packs", "more"}, Mode::kExtract, "models", "packs"},
        {{"-P", "ignored", "ignored"}, Mode::kRepack, nullptr, nullptr},
        {{"x", "y"}, Mode::kNothing, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const Command command = DecideCommand(c.args);
        EXPECT_EQ(command.mode, c.mode) << ::testing::PrintToString(c.args);
        EXPECT_EQ(command.modelsDir.value_or("-"), c.models ? c.models : "-");
        EXPECT_EQ(command.packsDir.value_or("-"), c.packs ? c.packs : "-");
    }
}
