// A member folder swapped for a link while an extraction runs (a user's script, a sync
// tool, another program): each of the four programs either refuses the link when it
// meets it, or writes every file into the folder it opened, wherever that folder has
// gone meanwhile. Nothing is ever written through the link.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "karstkit_test.hpp"
#include "programs.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <stdio.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace karstkit::interrupt;

class SwappedFolder : public ::testing::TestWithParam<Tool> {};

TEST_P(SwappedFolder, NothingIsWrittenThroughALinkSwappedInWhileTheExtractionRuns) {
#ifdef _WIN32
    GTEST_SKIP() << "links in a Windows folder need rights a user seldom has, and wine makes none; "
                    "the disk layer's own tests show that an open folder cannot be moved away";
#else
    const Tool& tool = GetParam();
    ScratchDir dir;
    ASSERT_FALSE(Extracted(dir, tool).empty());
    // The link leads to a copy of the member folder's sub-folders, empty, so that a path
    // through it would lead somewhere at any depth.
    const ScratchDir outside;
    const fs::path folder = dir / tool.folder;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_directory()) fs::create_directories(outside / fs::relative(entry.path(), folder));
    }
    const fs::path link = dir / (tool.folder + ".link");
    fs::create_directory_symlink(outside.path(), link);

    // The folder and the link trade names, in one step each time, over and over.
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        while (!stop) {
            if (renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    int finished = 0;
    int refused = 0;
    for (int run = 0; run < 20; ++run) {
        const auto result = karstkit::test::Run(tool.program, tool.extract, dir.path());
        if (result.exitCode == 0) {
            ++finished;
            continue;
        }
        ++refused;
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find("Couldn't write into folder " + tool.folder + ": it is a link"),
                  std::string::npos)
            << result.output;
    }
    stop = true;
    swapper.join();
    if (fs::is_symlink(folder)) renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);

    std::vector<std::string> reached;
    for (const auto& entry : fs::recursive_directory_iterator(outside.path())) {
        if (!entry.is_directory()) reached.push_back(fs::relative(entry.path(), outside.path()).string());
    }
    EXPECT_TRUE(reached.empty()) << reached.size() << " files written through the link, the first "
                                 << reached.front();
    EXPECT_GT(swaps, 20);
    // Both outcomes are fine; the counts show what the runs met.
    RecordProperty("finished", finished);
    RecordProperty("refused", refused);
#endif
}

INSTANTIATE_TEST_SUITE_P(Programs, SwappedFolder, ::testing::ValuesIn(Tools()), ToolName);

}  // namespace
