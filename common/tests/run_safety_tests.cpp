// The run lock that keeps two runs off the same outputs, and the agreement between the
// program's thread and a console handler that runs on a thread of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "fault_disk.hpp"
#include "karstkit/cleanup.hpp"
#include "karstkit/lock.hpp"
#include "karstkit/output.hpp"
#include "karstkit_test.hpp"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#endif

namespace {

namespace fs = std::filesystem;
using karstkit::Locked;
using karstkit::RunLock;

TEST(RunLock, OneHolderAtATimeAndNothingLeftWhenItEnds) {
    const karstkit::test::ScratchDir dir;
    const fs::path path = dir / ".karstvale.lock";
    {
        const RunLock first(karstkit::RealDisk(), path);
        ASSERT_TRUE(first.Held());
        const RunLock second(karstkit::RealDisk(), path);  // another open of the file: refused at once
        EXPECT_EQ(second.Outcome(), Locked::kBusy);
        EXPECT_TRUE(first.Held());
    }
    EXPECT_TRUE(dir.Tree().empty()) << "the lock file stays after its holder ended";

    // What a killed run leaves: the lock file, unlocked. The next run takes it over.
    dir.WriteText(".karstvale.lock", "");
    {
        const RunLock next(karstkit::RealDisk(), path);
        EXPECT_TRUE(next.Held());
    }
    EXPECT_TRUE(dir.Tree().empty());

    // A lock that cannot be taken at all is no lock: the caller refuses to go on.
    karstkit::testing::FaultDisk failing(karstkit::testing::Fault::kLock);
    EXPECT_EQ(RunLock(failing, path).Outcome(), Locked::kFailed);
    fs::create_directory(path);  // a folder where the lock file goes
    EXPECT_EQ(RunLock(karstkit::RealDisk(), path).Outcome(), Locked::kFailed);
}

TEST(RunLock, APackFolderIsLockedBesideItWhateverItsSpelling) {
    EXPECT_EQ(karstkit::FolderLockPath("000000a0"), fs::path(".000000a0.lock"));
    EXPECT_EQ(karstkit::FolderLockPath(fs::path("packs") / "000000a0"), fs::path("packs") / ".000000a0.lock");
    EXPECT_EQ(karstkit::FolderLockPath("packs/000000a0/"), fs::path("packs") / ".000000a0.lock");
    // "." is the current folder, locked beside it under its own name.
    const fs::path here = fs::current_path();
    fs::path lock = ".";
    lock += here.filename();
    lock += ".lock";
    EXPECT_EQ(karstkit::FolderLockPath("."), here.parent_path() / lock);
}

// The protocol of cleanup.hpp, on a registry of the test's own. A worker thread plays
// the program's thread, the test's thread the console handler. The worker ends blocked
// for good in a step begun after the take-over, as the program's thread does until the
// program ends; its registration stays alive on its stack.
TEST(ConsoleTakeOver, WaitsForTheStepInHandThenRemovesTheFilesAndLetsNoStepBegin) {
    static karstkit::TempRegistry registry;  // outlives the blocked worker
    const karstkit::test::ScratchDir dir;
    const fs::path temp = dir / ".out.bin.tmp";
    std::atomic<bool> inStep{false};
    std::atomic<bool> leaveStep{false};
    std::atomic<bool> laterStepBegun{false};
    std::thread worker([&] {
        std::optional<karstkit::TempRegistration> registration;
        {
            // Register and create in one step, as AtomicOutput does.
            const karstkit::TempRegistry::Step step(registry);
            registration.emplace(karstkit::TempPlace{karstkit::TempPlace::kWholePath, temp}, step);
            dir.WriteText(".out.bin.tmp", "half");
        }
        {
            const karstkit::TempRegistry::Step step(registry);  // a step in hand, say a move
            inStep = true;
            while (!leaveStep) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const karstkit::TempRegistry::Step later(registry);  // begun after the take-over: waits for the end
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

#ifndef _WIN32
// Runs `body` in a child process, with SIGINT's default action as a program starts
// with it; returns the child's wait status.
template <typename Body>
int InChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGINT, SIG_DFL);
        body();
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// POSIX: a signal that comes in the middle of a step is held until the step ends (a
// file is created and registered in one step), then the file is removed and the
// program ends by that signal.
TEST(SignalCleanup, ASignalInTheMiddleOfAStepActsWhenTheStepEnds) {
    const karstkit::test::ScratchDir dir;
    const int status = InChild([&] {
        std::optional<karstkit::TempRegistration> registration;
        const karstkit::TempRegistry::Step step;
        registration.emplace(karstkit::TempPlace{karstkit::TempPlace::kWholePath, dir / "member.bin"}, step);
        std::raise(SIGINT);
        std::ofstream(dir / "member.bin") << "created after the signal came";
        std::ofstream(dir / "step went on") << "";
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(dir.Exists("step went on"));
    EXPECT_FALSE(dir.Exists("member.bin"));
}

// A file registered in an open folder is removed from that folder, wherever the folder
// has gone since, and not at its old path, where another file now stands.
TEST(SignalCleanup, AFileIsRemovedFromItsOpenFolderNotFromWhatItsPathNowLeadsTo) {
    const karstkit::test::ScratchDir dir;
    const int status = InChild([&] {
        karstkit::Disk& disk = karstkit::RealDisk();
        const auto root = disk.OpenFolder(dir.path()).handle;
        const auto folder = disk.MakeFolder(root, "st01").handle;
        if (!folder) _exit(2);
        std::optional<karstkit::MemberFile> member =
            karstkit::MemberFile::Create(disk, folder, "a.bin", karstkit::Expect::kNothing);
        if (!member || !member->Write(std::vector<std::uint8_t>(100, 1))) _exit(3);
        std::filesystem::rename(dir / "st01", dir / "moved");
        std::filesystem::create_directory(dir / "st01");
        std::ofstream(dir / "st01" / "a.bin") << "another file";
        std::raise(SIGINT);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_FALSE(dir.Exists("moved/a.bin"));
    EXPECT_EQ(dir.ReadText("st01/a.bin"), "another file");
}
#endif

}  // namespace
