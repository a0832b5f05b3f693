// The run lock that keeps two runs off the same outputs, and the agreement between the
// program's thread and a console handler that runs on a thread of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "fault_disk.hpp"
#include "karst/cleanup.hpp"
#include "karst/files.hpp"
#include "karst/lock.hpp"
#include "karst_test.hpp"

namespace {

namespace fs = std::filesystem;
using karst::Locked;
using karst::RunLock;

TEST(RunLock, OneHolderAtATimeAndNothingLeftWhenItEnds) {
    const karst::test::ScratchDir dir;
    const fs::path path = dir / ".karstvale.lock";
    {
        const RunLock first(karst::RealDisk(), path);
        ASSERT_TRUE(first.Held());
        const RunLock second(karst::RealDisk(), path);  // another open of the file: refused at once
        EXPECT_EQ(second.Outcome(), Locked::kBusy);
        EXPECT_TRUE(first.Held());
    }
    EXPECT_TRUE(dir.Tree().empty()) << "the lock file stays after its holder ended";

    // What a killed run leaves: the lock file, unlocked. The next run takes it over.
    dir.WriteText(".karstvale.lock", "");
    {
        const RunLock next(karst::RealDisk(), path);
        EXPECT_TRUE(next.Held());
    }
    EXPECT_TRUE(dir.Tree().empty());

    // A lock that cannot be taken at all is no lock: the caller refuses to go on.
    karst::testing::FaultDisk failing(karst::testing::Fault::kLock);
    EXPECT_EQ(RunLock(failing, path).Outcome(), Locked::kFailed);
    fs::create_directory(path);  // a folder where the lock file goes
    EXPECT_EQ(RunLock(karst::RealDisk(), path).Outcome(), Locked::kFailed);
}

TEST(RunLock, APackFolderIsLockedBesideItWhateverItsSpelling) {
    EXPECT_EQ(karst::FolderLockPath("000000a0"), fs::path(".000000a0.lock"));
    EXPECT_EQ(karst::FolderLockPath(fs::path("packs") / "000000a0"), fs::path("packs") / ".000000a0.lock");
    EXPECT_EQ(karst::FolderLockPath("packs/000000a0/"), fs::path("packs") / ".000000a0.lock");
    // "." is the current folder, locked beside it under its own name.
    const fs::path here = fs::current_path();
    fs::path lock = ".";
    lock += here.filename();
    lock += ".lock";
    EXPECT_EQ(karst::FolderLockPath("."), here.parent_path() / lock);
}

// The protocol of cleanup.hpp, on a registry of the test's own. A worker thread plays
// the program's thread, the test's thread the console handler. The worker ends blocked
// for good in a step begun after the take-over, as the program's thread does until the
// program ends; its registration stays alive on its stack.
TEST(ConsoleTakeOver, WaitsForTheStepInHandThenRemovesTheFilesAndLetsNoStepBegin) {
    static karst::TempRegistry registry;  // outlives the blocked worker
    const karst::test::ScratchDir dir;
    const fs::path temp = dir / ".out.bin.tmp";
    std::atomic<bool> inStep{false};
    std::atomic<bool> leaveStep{false};
    std::atomic<bool> laterStepBegun{false};
    std::thread worker([&] {
        std::optional<karst::TempRegistration> registration;
        {
            // Register and create in one step, as AtomicOutput does.
            const karst::TempRegistry::Step step(registry);
            registration.emplace(karst::TempPlace{karst::TempPlace::kWholePath, temp}, step);
            dir.WriteText(".out.bin.tmp", "half");
        }
        {
            const karst::TempRegistry::Step step(registry);  // a step in hand, say a move
            inStep = true;
            while (!leaveStep) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const karst::TempRegistry::Step later(registry);  // begun after the take-over: waits for the end
        laterStepBegun = true;
    });
    while (!inStep) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::atomic<bool> handled{false};
    std::thread handler([&] {
        registry.TakeOver();
        handled = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(handled) << "the handler went on while the program's thread was inside a step";
    EXPECT_TRUE(fs::exists(temp));

    leaveStep = true;
    handler.join();
    EXPECT_TRUE(handled);
    EXPECT_FALSE(fs::exists(temp)) << "the registered temporary file was not removed";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(laterStepBegun) << "a step began after the take-over";
    worker.detach();
}

}  // namespace
