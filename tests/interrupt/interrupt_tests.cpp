// Interrupted and failed runs of the four programs: a repack ended by a signal or
// SIGKILL part-way through writing leaves the old archive and at most one temporary
// file (none after a signal it can handle, none after the next complete run), an
// input that grows while it is copied is refused, and the half-written files of a
// failed extraction are refused by the repack until -x has run again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "karstkit_test.hpp"
#include "pack_samples.hpp"
#include "programs.hpp"

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using karstkit::interrupt::Tool;
using karstkit::test::Bytes;
using karstkit::test::ScratchDir;
using namespace karstkit::interrupt;

class Interrupted : public ::testing::TestWithParam<Tool> {};

TEST_P(Interrupted, RepackLeavesTheOldArchiveAndAtMostOneLeftover) {
#ifdef _WIN32
    GTEST_SKIP() << "signals are a POSIX matter; console close is handled by the console handler";
#else
    const Tool& tool = GetParam();
    ScratchDir dir;
    const fs::path member = Extracted(dir, tool);
    ASSERT_FALSE(member.empty());
    // One large member, so that the repack is caught while it writes.
    dir.Write(fs::relative(member, dir.path()), Bytes(std::size_t{96} << 20, 0x5A));
    const Bytes old = dir.Read(tool.archive);
    const fs::path temp = dir / ("." + tool.archive + ".tmp");

    // Ctrl-C, Ctrl-\\ (its default action dumps core, so it must clean up as well), and
    // the one signal no program can handle.
    for (const int signal : {SIGINT, SIGQUIT, SIGKILL}) {
        const pid_t pid = Start(tool, tool.repack, dir.path());
        ASSERT_GT(pid, 0);
        const bool caught = WaitForGrowth(temp, std::uintmax_t{1} << 20, pid);
        if (caught) kill(pid, signal);
        const int status = Finish(pid);
        ASSERT_TRUE(caught) << "the repack ended before it could be interrupted";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal);
        EXPECT_TRUE(dir.Read(tool.archive) == old) << strsignal(signal);
        const bool handled = signal != SIGKILL;
        EXPECT_EQ(Leftovers(dir).size(), handled ? 0u : 1u) << strsignal(signal);
        EXPECT_EQ(fs::exists(dir / tool.lock), !handled) << strsignal(signal);
    }

    // Neither the temporary file nor the lock file that SIGKILL left stands in the way.
    const auto complete = karstkit::test::Run(tool.program, tool.repack, dir.path());
    EXPECT_EQ(complete.exitCode, 0) << complete.output;
    EXPECT_GT(fs::file_size(dir / tool.archive), std::uintmax_t{96} << 20);
    EXPECT_TRUE(Leftovers(dir).empty());
    EXPECT_FALSE(fs::exists(dir / tool.lock));
#endif
}

TEST_P(Interrupted, KilledExtractionIsRefusedByTheRepackUntilExtractedAgain) {
#ifdef _WIN32
    GTEST_SKIP() << "signals are a POSIX matter";
#else
    const Tool& tool = GetParam();
    ScratchDir dir;
    ASSERT_FALSE(Extracted(dir, tool).empty());  // an earlier, complete extraction
    dir.Write(tool.archive, tool.make(std::uint64_t{16} << 20));
    const Bytes archive = dir.Read(tool.archive);

    const pid_t pid = Start(tool, tool.extract, dir.path());
    ASSERT_GT(pid, 0);
    const bool caught = WaitForGrowth(dir / tool.marker, 1, pid);
    if (caught) kill(pid, SIGKILL);
    Finish(pid);
    ASSERT_TRUE(caught) << "the extraction ended before it could be interrupted";
    EXPECT_LE(Leftovers(dir).size(), 1u);
    // The killed run's lock file stays; the system let its lock go with the process.
    EXPECT_TRUE(fs::exists(dir / tool.lock));

    const auto refused = karstkit::test::Run(tool.program, tool.repack, dir.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("did not finish"), std::string::npos) << refused.output;
    EXPECT_TRUE(dir.Read(tool.archive) == archive);

    // A complete extraction replaces every leftover, and its repack gives the archive back.
    ASSERT_EQ(karstkit::test::Run(tool.program, tool.extract, dir.path()).exitCode, 0);
    EXPECT_TRUE(Leftovers(dir).empty());
    EXPECT_FALSE(fs::exists(dir / tool.marker));
    EXPECT_FALSE(fs::exists(dir / tool.lock));
    const auto repacked = karstkit::test::Run(tool.program, tool.repack, dir.path());
    EXPECT_EQ(repacked.exitCode, 0) << repacked.output;
    EXPECT_TRUE(dir.Read(tool.archive) == archive);
#endif
}

// Ctrl-C, SIGTERM or SIGHUP while a member file is being written: the file goes with
// the run, so that every member file is absent or complete, and the extraction's
// marker stays for the repack to refuse.
TEST_P(Interrupted, ASignalDuringTheExtractionLeavesEachMemberFileCompleteOrAbsent) {
#ifdef _WIN32
    GTEST_SKIP() << "signals are a POSIX matter; the console handler takes the same registry";
#else
    const Tool& tool = GetParam();
    const Bytes archive = tool.make(std::uint64_t{32} << 20);
    ScratchDir reference;
    reference.Write(tool.archive, archive);
    ASSERT_EQ(karstkit::test::Run(tool.program, tool.extract, reference.path()).exitCode, 0);
    const auto complete = MemberFiles(reference, tool);
    // The largest member: the one most easily caught while it is written.
    const auto largest = std::max_element(complete.begin(), complete.end(), [](const auto& a, const auto& b) {
        return a.second.size() < b.second.size();
    });
    ASSERT_GT(largest->second.size(), std::size_t{512} << 10);

    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // The run is held still once the largest member's file has begun to fill, and
        // signalled only when the file is part-written; a machine too busy to hold it
        // there in time gets another try.
        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            ScratchDir dir;
            dir.Write(tool.archive, archive);
            const fs::path member = dir / largest->first;
            const pid_t pid = Start(tool, tool.extract, dir.path());
            ASSERT_GT(pid, 0);
            if (WaitForGrowth(member, 1, pid)) {
                kill(pid, SIGSTOP);
                std::error_code sizeError;
                caught = fs::file_size(member, sizeError) < largest->second.size() && !sizeError;
                if (caught) kill(pid, signal);
                kill(pid, SIGCONT);
            }
            const int status = Finish(pid);
            if (!caught) continue;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal);
            EXPECT_FALSE(fs::exists(member)) << strsignal(signal) << ": the file being written stayed";
            for (const auto& [path, bytes] : MemberFiles(dir, tool)) {
                EXPECT_TRUE(complete.contains(path) && complete.at(path) == bytes)
                    << strsignal(signal) << ": " << path << " is cut short (" << bytes.size() << " bytes)";
            }
            EXPECT_TRUE(fs::exists(dir / tool.marker)) << strsignal(signal);
            EXPECT_FALSE(fs::exists(dir / tool.lock)) << strsignal(signal);
            EXPECT_TRUE(Leftovers(dir).empty()) << strsignal(signal);
        }
        EXPECT_TRUE(caught) << strsignal(signal) << ": the extraction could not be held inside its largest member";
    }
#endif
}

// A member file appended to while the repack copies it: the repack refuses it (naming
// it, in the program's own words for a changed input) rather than cutting it short.
TEST_P(Interrupted, AnInputThatGrowsWhileItIsCopiedIsRefusedAndTheOldArchiveKept) {
#ifdef _WIN32
    GTEST_SKIP() << "the repack is held still with SIGSTOP, a POSIX signal";
#else
    const Tool& tool = GetParam();
    ScratchDir dir;
    const fs::path member = Extracted(dir, tool);
    ASSERT_FALSE(member.empty());
    const fs::path temp = dir / ("." + tool.archive + ".tmp");
    const std::size_t size = std::size_t{96} << 20;
    const ScratchDir outside;  // the program's output, kept out of the working folder
    const std::string log = (outside / "output.txt").string();
    // The repack is stopped inside the large member's copy; a machine too busy to stop it
    // there in time gets another try.
    for (int attempt = 0; attempt < 3; ++attempt) {
        dir.Write(fs::relative(member, dir.path()), Bytes(size, 0x5A));
        const Bytes old = dir.Read(tool.archive);
        const pid_t pid = Start(tool, tool.repack, dir.path(), log.c_str());
        ASSERT_GT(pid, 0);
        const bool caught = WaitForGrowth(temp, std::uintmax_t{1} << 20, pid);
        if (caught) kill(pid, SIGSTOP);
        std::error_code sizeError;
        if (!caught || fs::file_size(temp, sizeError) > size / 2) {
            kill(pid, SIGCONT);
            Finish(pid);
            continue;
        }
        std::ofstream(member, std::ios::binary | std::ios::app) << "appended";
        kill(pid, SIGCONT);
        const int status = Finish(pid);
        const std::string output = outside.ReadText("output.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the grown input was not noticed\n" << output;
        const auto error = output.find("Error: ");
        ASSERT_NE(error, std::string::npos) << output;
        EXPECT_NE(output.find(member.filename().string(), error), std::string::npos) << output;
        EXPECT_TRUE(dir.Read(tool.archive) == old);
        EXPECT_TRUE(Leftovers(dir).empty());
        return;
    }
    FAIL() << "the repack could not be stopped inside the copy of its large member";
#endif
}

// Ended by a pipe whose reader went away (`Packwright -c F | head -c1`): Packwright
// prints a line per entry, so its output fills the pipe while it still writes.
TEST(InterruptedPackwright, APipeClosedByItsReaderEndsTheRunWithoutLeftovers) {
#ifdef _WIN32
    GTEST_SKIP() << "SIGPIPE is a POSIX signal";
#else
    const Tool tool = Tools().back();
    ASSERT_EQ(tool.label, "Packwright");
    ScratchDir dir;
    karstkit::samples::PackSampleOptions options;
    options.entries = 400;
    for (const auto& command : {tool.repack, tool.extract}) {
        dir.Write(tool.archive, karstkit::samples::MakePackSample(options));
        ASSERT_EQ(karstkit::test::Run(tool.program, tool.extract, dir.path()).exitCode, 0);
        const auto before = dir.Tree();
        const Bytes old = dir.Read(tool.archive);
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        close(pipeFds[0]);  // the reader is gone before the first line
        const pid_t pid = Start(tool, command, dir.path(), nullptr, RLIM_INFINITY, pipeFds[1]);
        close(pipeFds[1]);
        const int status = Finish(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << command[0];
        EXPECT_TRUE(dir.Read(tool.archive) == old) << command[0];
        EXPECT_TRUE(Leftovers(dir).empty()) << command[0];
        EXPECT_FALSE(fs::exists(dir / tool.lock)) << command[0];
        if (command == tool.repack) {
            EXPECT_EQ(dir.Tree(), before);
        }
    }
#endif
}

TEST_P(Interrupted, FullDiskNamesTheArchiveAndKeepsTheOldOne) {
#ifdef _WIN32
    GTEST_SKIP() << "a file size limit stands in for the full disk, and Windows has none";
#else
    const Tool& tool = GetParam();
    ScratchDir dir;
    const fs::path member = Extracted(dir, tool);
    ASSERT_FALSE(member.empty());
    const Bytes old = dir.Read(tool.archive);
    dir.Write(fs::relative(member, dir.path()), Bytes(std::size_t{4} << 20, 0x5A));

    const ScratchDir outside;  // the program's output, kept out of the working folder
    const std::string log = (outside / "output.txt").string();
    const pid_t pid = Start(tool, tool.repack, dir.path(), log.c_str(), rlim_t{1} << 20);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string output = outside.ReadText("output.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
    // The message names the archive that could not be written, not one of its inputs.
    const auto error = output.find("Error: Couldn't write");
    ASSERT_NE(error, std::string::npos) << output;
    EXPECT_NE(output.find(tool.archive, error), std::string::npos) << output;
    EXPECT_TRUE(dir.Read(tool.archive) == old);
    EXPECT_TRUE(Leftovers(dir).empty());
#endif
}

TEST_P(Interrupted, FailedExtractionIsRefusedByTheRepackUntilExtractedAgain) {
    const Tool& tool = GetParam();
    ScratchDir dir;
    const fs::path member = Extracted(dir, tool);
    ASSERT_FALSE(member.empty());
    const Bytes old = dir.Read(tool.archive);

    // A folder where a member file goes: the extraction stops there.
    fs::remove(member);
    fs::create_directory(member);
    EXPECT_EQ(karstkit::test::Run(tool.program, tool.extract, dir.path()).exitCode, 1);

    const auto refused = karstkit::test::Run(tool.program, tool.repack, dir.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("Error: The extraction "), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("did not finish"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("run -x again"), std::string::npos) << refused.output;
    EXPECT_TRUE(dir.Read(tool.archive) == old);

    fs::remove(member);
    ASSERT_EQ(karstkit::test::Run(tool.program, tool.extract, dir.path()).exitCode, 0);
    const auto repacked = karstkit::test::Run(tool.program, tool.repack, dir.path());
    EXPECT_EQ(repacked.exitCode, 0) << repacked.output;
    EXPECT_TRUE(dir.Read(tool.archive) == old);
    EXPECT_TRUE(Leftovers(dir).empty());
}

TEST_P(Interrupted, ReadOnlyArchiveIsNotReplaced) {
#ifdef _WIN32
    GTEST_SKIP() << "the read-only attribute is checked by the disk layer's own tests";
#else
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may overwrite a read-only file";
    const Tool& tool = GetParam();
    ScratchDir dir;
    ASSERT_FALSE(Extracted(dir, tool).empty());
    const Bytes old = dir.Read(tool.archive);
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(dir / tool.archive, readOnly);

    const auto run = karstkit::test::Run(tool.program, tool.repack, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("Error: Couldn't"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(tool.archive), std::string::npos) << run.output;
    EXPECT_TRUE(dir.Read(tool.archive) == old);
    EXPECT_EQ(fs::status(dir / tool.archive).permissions(), readOnly);
    EXPECT_TRUE(Leftovers(dir).empty());
#endif
}

INSTANTIATE_TEST_SUITE_P(Programs, Interrupted, ::testing::ValuesIn(Tools()), ToolName);

}  // namespace
