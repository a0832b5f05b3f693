// Two runs of a program on the same files at once (a batch file started twice, a
// double click): the second refuses at once and touches nothing, the first finishes
// as if alone, and a lock that a killed run left never blocks the next run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "karstkit/lock.hpp"
#include "karstkit_test.hpp"
#include "programs.hpp"

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace karstkit::interrupt;

class TwoRuns : public ::testing::TestWithParam<Tool> {};

// The other run is this test, holding the same lock as a program would.
TEST_P(TwoRuns, ASecondRunRefusesAtOnceAndTouchesNothing) {
    const Tool& tool = GetParam();
    ScratchDir dir;
    ASSERT_FALSE(Extracted(dir, tool).empty());
    {
        const karstkit::RunLock held(karstkit::RealDisk(), dir / tool.lock);
        ASSERT_TRUE(held.Held());
        const auto before = Snapshot(dir, tool.lock);
        for (const auto& command : {tool.extract, tool.repack}) {
            const auto refused = karstkit::test::Run(tool.program, command, dir.path());
            EXPECT_EQ(refused.exitCode, 1) << command[0];
            EXPECT_EQ(refused.output, tool.busy) << command[0];
            EXPECT_EQ(Snapshot(dir, tool.lock), before) << command[0];
        }
    }
    // Once the other run has ended, both commands work and leave no lock file.
    ASSERT_EQ(karstkit::test::Run(tool.program, tool.repack, dir.path()).exitCode, 0);
    ASSERT_EQ(karstkit::test::Run(tool.program, tool.extract, dir.path()).exitCode, 0);
    EXPECT_FALSE(fs::exists(dir / tool.lock));
}

// A real first run, held still half-way (after its marker, then after its temporary
// file appeared) while a second run of either command tries its luck.
TEST_P(TwoRuns, ARunHeldHalfWayFinishesAsIfAloneWhileTheOtherRunRefuses) {
#ifdef _WIN32
    GTEST_SKIP() << "the first run is held still with SIGSTOP, a POSIX signal";
#else
    const Tool& tool = GetParam();
    ScratchDir dir;
    ASSERT_FALSE(Extracted(dir, tool).empty());  // an earlier extraction, to be overwritten
    dir.Write(tool.archive, tool.make(std::uint64_t{16} << 20));
    const Bytes archive = dir.Read(tool.archive);

    struct Phase {
        std::vector<std::string> first;
        fs::path sign;  // what shows the first run is under way
    };
    for (const Phase& phase : {Phase{tool.extract, dir / tool.marker}, Phase{tool.repack, dir / ("." + tool.archive + ".tmp")}}) {
        const pid_t pid = Start(tool, phase.first, dir.path());
        ASSERT_GT(pid, 0);
        const bool caught = WaitForGrowth(phase.sign, 1, pid);
        if (caught) kill(pid, SIGSTOP);
        if (caught) {
            for (const auto& command : {tool.extract, tool.repack}) {
                const auto refused = karstkit::test::Run(tool.program, command, dir.path());
                EXPECT_EQ(refused.exitCode, 1) << phase.first[0] << " then " << command[0];
                EXPECT_EQ(refused.output, tool.busy) << phase.first[0] << " then " << command[0];
            }
            kill(pid, SIGCONT);
        }
        const int status = Finish(pid);
        ASSERT_TRUE(caught) << phase.first[0] << " ended before it could be held";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << phase.first[0];
    }
    // The extraction is complete, and its repack gave the archive back byte for byte.
    EXPECT_FALSE(fs::exists(dir / tool.marker));
    EXPECT_FALSE(fs::exists(dir / tool.lock));
    EXPECT_TRUE(Leftovers(dir).empty());
    EXPECT_TRUE(dir.Read(tool.archive) == archive);
#endif
}

INSTANTIATE_TEST_SUITE_P(Programs, TwoRuns, ::testing::ValuesIn(Tools()), ToolName);

}  // namespace
