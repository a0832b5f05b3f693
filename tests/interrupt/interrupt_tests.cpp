// Interrupted and failed runs of the four programs: a repack ended by SIGINT or
// SIGKILL part-way through writing leaves the old archive and at most one temporary
// file (none after SIGINT, none after the next complete run), and the half-written
// files of a failed extraction are refused by the repack until -x has run again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "archive_evd_samples.hpp"
#include "evd_samples.hpp"
#include "karst_test.hpp"
#include "pack_samples.hpp"
#include "udas_samples.hpp"

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using karst::test::Bytes;
using karst::test::ScratchDir;

struct Tool {
    std::string label;
    std::string program;
    std::string archive;  // the archive, extracted by `extract` and rebuilt by `repack`
    std::function<Bytes(std::uint64_t)> make;  // an archive of about that many bytes (0: the sample's own)
    std::vector<std::string> extract;
    std::vector<std::string> repack;
    std::string folder;   // where the extraction puts the members
    std::string marker;   // the sign of an unfinished extraction
};

// The sample options `Options` with their data size set, when one is given.
template <typename Options, typename Make>
std::function<Bytes(std::uint64_t)> Maker(Make make) {
    return [make](std::uint64_t bytes) {
        Options options;
        if (bytes != 0) options.bytes = bytes;
        return make(options);
    };
}

void PrintTo(const Tool& tool, std::ostream* out) { *out << tool.label; }

std::vector<Tool> Tools() {
    namespace samples = karst::samples;
    return {
        {"CutsceneTool", EVD_TOOL_PATH, "cut.evd", Maker<samples::EvdSampleOptions>(samples::MakeEvdArchive), {"-x"},
         {"-p"}, "cut", ".cut.idx.unfinished"},
        {"ArchiveTool", EVD_ARCHIVE_TOOL_PATH, "gen.evd", Maker<samples::ArchiveEvdOptions>(samples::MakeArchiveEvd),
         {"-x"}, {"-p"}, "gen", ".gen.idx.unfinished"},
        {"UdasTool", UDAS_TOOL_PATH, "snd.udas", Maker<samples::UdasSampleOptions>(samples::MakeUdasSample), {"-x"},
         {"-p"}, "snd", ".snd.idx.unfinished"},
        {"Packwright", PACKWRIGHT_PATH, "000000a0.pack", Maker<samples::PackSampleOptions>(samples::MakePackSample),
         {"-x", "000000a0.pack"}, {"-c", "000000a0"}, "000000a0", "000000a0/.unfinished"},
    };
}

// A member file of the extraction that a repack copies as it is (not the header,
// not a texture list).
fs::path PlainMember(const ScratchDir& dir, const Tool& tool) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir / tool.folder)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && ext != ".hdr" && ext != ".tpl") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files.empty() ? fs::path() : files.front();
}

// Writes the archive into `dir` and extracts it; returns a member file of the
// extraction that a repack copies as it is, or an empty path when that failed.
fs::path Extracted(const ScratchDir& dir, const Tool& tool) {
    dir.Write(tool.archive, tool.make(0));
    if (karst::test::Run(tool.program, tool.extract, dir.path()).exitCode != 0) return {};
    return PlainMember(dir, tool);
}

// Temporary files anywhere in the folder.
std::vector<std::string> Leftovers(const ScratchDir& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 5 && name[0] == '.' && name.ends_with(".tmp")) found.push_back(name);
    }
    return found;
}

class Interrupted : public ::testing::TestWithParam<Tool> {};

#ifndef _WIN32
// Starts the program with `args` in `cwd` with no input, its output going to `output`
// (or nowhere), and the signals' default actions (a shell may have started the tests
// with SIGINT ignored). With `fileLimit`, no file it writes can grow past that many
// bytes: a write beyond fails as on a full disk.
pid_t Start(const Tool& tool, const std::vector<std::string>& args, const fs::path& cwd,
            const char* output = "/dev/null", rlim_t fileLimit = RLIM_INFINITY) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{fileLimit, fileLimit};
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || chdir(cwd.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv{const_cast<char*>(tool.program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(tool.program.c_str(), argv.data());
    _exit(127);
}

// Waits until `path` holds at least `bytes` (a folder: exists); false when the program
// ended first.
bool WaitForGrowth(const fs::path& path, std::uintmax_t bytes, pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        if (fs::is_directory(path, error) || (fs::file_size(path, error) >= bytes && !error)) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}
#endif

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

    for (const int signal : {SIGINT, SIGKILL}) {
        const pid_t pid = Start(tool, tool.repack, dir.path());
        ASSERT_GT(pid, 0);
        const bool caught = WaitForGrowth(temp, std::uintmax_t{1} << 20, pid);
        if (caught) kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(caught) << "the repack ended before it could be interrupted";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal);
        EXPECT_TRUE(dir.Read(tool.archive) == old) << strsignal(signal);
        EXPECT_EQ(Leftovers(dir).size(), signal == SIGINT ? 0u : 1u) << strsignal(signal);
    }

    const auto complete = karst::test::Run(tool.program, tool.repack, dir.path());
    EXPECT_EQ(complete.exitCode, 0) << complete.output;
    EXPECT_GT(fs::file_size(dir / tool.archive), std::uintmax_t{96} << 20);
    EXPECT_TRUE(Leftovers(dir).empty());
#endif
}

TEST_P(Interrupted, KilledExtractionIsRefusedByTheRepackUntilExtractedAgain) {
#ifdef _WIN32
    GTEST_SKIP() << "signals are a POSIX matter";
#else
    const Tool& tool = GetParam();
    ScratchDir dir;
    ASSERT_FALSE(Extracted(dir, tool).empty());  // an earlier, complete extraction
    dir.Write(tool.archive, tool.make(std::uint64_t{4} << 20));
    const Bytes archive = dir.Read(tool.archive);

    const pid_t pid = Start(tool, tool.extract, dir.path());
    ASSERT_GT(pid, 0);
    const bool caught = WaitForGrowth(dir / tool.marker, 1, pid);
    if (caught) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(caught) << "the extraction ended before it could be interrupted";
    EXPECT_LE(Leftovers(dir).size(), 1u);

    const auto refused = karst::test::Run(tool.program, tool.repack, dir.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("did not finish"), std::string::npos) << refused.output;
    EXPECT_TRUE(dir.Read(tool.archive) == archive);

    // A complete extraction replaces every leftover, and its repack gives the archive back.
    ASSERT_EQ(karst::test::Run(tool.program, tool.extract, dir.path()).exitCode, 0);
    EXPECT_TRUE(Leftovers(dir).empty());
    EXPECT_FALSE(fs::exists(dir / tool.marker));
    const auto repacked = karst::test::Run(tool.program, tool.repack, dir.path());
    EXPECT_EQ(repacked.exitCode, 0) << repacked.output;
    EXPECT_TRUE(dir.Read(tool.archive) == archive);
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
    EXPECT_EQ(karst::test::Run(tool.program, tool.extract, dir.path()).exitCode, 1);

    const auto refused = karst::test::Run(tool.program, tool.repack, dir.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("Error: The extraction "), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("did not finish"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("run -x again"), std::string::npos) << refused.output;
    EXPECT_TRUE(dir.Read(tool.archive) == old);

    fs::remove(member);
    ASSERT_EQ(karst::test::Run(tool.program, tool.extract, dir.path()).exitCode, 0);
    const auto repacked = karst::test::Run(tool.program, tool.repack, dir.path());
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

    const auto run = karst::test::Run(tool.program, tool.repack, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("Error: Couldn't"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(tool.archive), std::string::npos) << run.output;
    EXPECT_TRUE(dir.Read(tool.archive) == old);
    EXPECT_EQ(fs::status(dir / tool.archive).permissions(), readOnly);
    EXPECT_TRUE(Leftovers(dir).empty());
#endif
}

INSTANTIATE_TEST_SUITE_P(Programs, Interrupted, ::testing::ValuesIn(Tools()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
