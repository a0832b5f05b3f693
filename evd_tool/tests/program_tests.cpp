// The program's own decisions: the command line, and where the marker of an unfinished
// extraction goes.

#include <gtest/gtest.h>

#include "karstkit/evd_extraction.hpp"
#include "karstkit/host.hpp"
#include "karstkit/member_writer.hpp"
#include "program.hpp"

using namespace karstkit::evd_tool;
using karstkit::Mode;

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

// The extraction writes the marker where its plan says; the repack looks for it beside
// the index file (UnfinishedMarkerFor): they must be one file, also for a stem that
// holds a folder.
TEST(ExtractionMarker, ThePlannedMarkerIsTheOneTheRepackLooksFor) {
    for (const char* indexPath : {"st01.idx", "a\\b.idx", "a/b/c.d.idx"}) {
        const auto index = karstkit::ToHostPath(indexPath);
        const auto marker = karstkit::ToHostPath(karstkit::UnfinishedMarkerPath(indexPath));
        ASSERT_TRUE(index && marker) << indexPath;
        EXPECT_EQ(*marker, karstkit::UnfinishedMarkerFor(*index)) << indexPath;
    }
}
