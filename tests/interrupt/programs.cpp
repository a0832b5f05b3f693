/*
 * Provides the four archive programs the interruption and two-run tests drive, and the helpers
 * those tests share. Each Tool entry pairs a program with a sample-archive maker, its command
 * lines, and the paths its extraction writes. Extracted must run before PlainMember or
 * MemberFiles, because both walk tool.folder, and the directory iterator throws when that folder
 * is missing. On POSIX, Start, WaitForGrowth and Finish share one pid: Start forks the program,
 * WaitForGrowth polls for a sign of progress, and Finish reaps it.
 */
#include "programs.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <thread>

#include "archive_evd_samples.hpp"
#include "evd_samples.hpp"
#include "pack_samples.hpp"
#include "udas_samples.hpp"

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace karstkit::interrupt {

namespace {

// The sample options `Options` with their data size set, when one is given.
template <typename Options, typename Make>
std::function<Bytes(std::uint64_t)> Maker(Make make) {
    return [make](std::uint64_t bytes) {
        Options options;
        // A size of 0 keeps the options' own default, so make(0) yields the sample's standard
        // archive.
        if (bytes != 0) options.bytes = bytes;
        return make(options);
    };
}

}  // namespace

std::vector<Tool> Tools() {
    namespace samples = karstkit::samples;
    // The three single-archive tools share this message; CutsceneTool adds a key prompt, and
    // Packwright has its own text naming the pack.
    const std::string busy = "Error: Another run is already working in this folder; nothing was written";
    return {
        {"CutsceneTool", EVD_TOOL_PATH, "cut.evd", Maker<samples::EvdSampleOptions>(samples::MakeEvdArchive), {"-x"},
         {"-p"}, "cut", ".cut.idx.unfinished", ".karstvale.lock", "\n " + busy + "\n\n Press any key..."},
        {"ArchiveTool", EVD_ARCHIVE_TOOL_PATH, "gen.evd", Maker<samples::ArchiveEvdOptions>(samples::MakeArchiveEvd),
         {"-x"}, {"-p"}, "gen", ".gen.idx.unfinished", ".karstvale.lock", "\n" + busy},
        {"UdasTool", UDAS_TOOL_PATH, "snd.udas", Maker<samples::UdasSampleOptions>(samples::MakeUdasSample), {"-x"},
         {"-p"}, "snd", ".snd.idx.unfinished", ".karstvale.lock", "\n" + busy},
        {"Packwright", PACKWRIGHT_PATH, "000000a0.pack", Maker<samples::PackSampleOptions>(samples::MakePackSample),
         {"-x", "000000a0.pack"}, {"-c", "000000a0"}, "000000a0", "000000a0/.unfinished", ".000000a0.lock",
         "Error: Another run is already working on 000000a0; nothing was written.\n"},
    };
}

fs::path PlainMember(const ScratchDir& dir, const Tool& tool) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir / tool.folder)) {
        std::string ext = entry.path().extension().string();
        // The extension is lowercased so that ".HDR" is skipped just like ".hdr".
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && ext != ".hdr" && ext != ".tpl") files.push_back(entry.path());
    }
    // Sorting makes the choice independent of directory order; an empty path results when only
    // .hdr or .tpl files exist.
    std::sort(files.begin(), files.end());
    return files.empty() ? fs::path() : files.front();
}

fs::path Extracted(const ScratchDir& dir, const Tool& tool) {
    dir.Write(tool.archive, tool.make(0));
    // A failed extraction returns an empty path, which the tests assert against.
    if (karstkit::test::Run(tool.program, tool.extract, dir.path()).exitCode != 0) return {};
    return PlainMember(dir, tool);
}

std::map<std::string, std::string> MemberFiles(const ScratchDir& dir, const Tool& tool) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir / tool.folder)) {
        // Paths are relative and use forward slashes so they can match tool.marker, such as
        // "000000a0/.unfinished".
        const std::string path = fs::relative(entry.path(), dir.path()).generic_string();
        if (!entry.is_regular_file() || path == tool.marker) continue;
        // Read in one piece: these files are large.
        std::string& bytes = files[path];
        bytes.resize(static_cast<std::size_t>(entry.file_size()));
        std::ifstream(entry.path(), std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return files;
}

std::vector<std::string> Leftovers(const ScratchDir& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        // The length check needs a name beyond the suffix: ".gen.evd.tmp" matches, but "..tmp"
        // does not.
        if (name.size() > 5 && name[0] == '.' && name.ends_with(".tmp")) found.push_back(name);
    }
    return found;
}

std::map<std::string, std::string> Snapshot(const ScratchDir& dir, const std::string& held) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string path = fs::relative(entry.path(), dir.path()).generic_string();
        // The held lock is not read because Windows refuses to open it; folders are recorded so
        // that an empty one still shows up.
        files[path] = entry.is_directory() ? "<dir>" : path == held ? "<held>" : dir.ReadText(path);
    }
    return files;
}

#ifndef _WIN32
pid_t Start(const Tool& tool, const std::vector<std::string>& args, const fs::path& cwd, const char* output,
            rlim_t fileLimit, int outputFd) {
    // The parent gets the child's pid, or -1 if fork failed, and returns at once; everything after
    // this runs only in the child.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(signal, SIG_DFL);
    // With SIGXFSZ ignored, a write past fileLimit fails with EFBIG instead of killing the
    // program.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{fileLimit, fileLimit};
    const rlimit noCore{0, 0};
    const int in = open("/dev/null", O_RDONLY);
    const int out = outputFd >= 0 ? outputFd : open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Any setup failure exits with 127, the same code a failed execv gives.
    if (in < 0 || out < 0 || chdir(cwd.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
        setrlimit(RLIMIT_CORE, &noCore) != 0) {
        _exit(127);
    }
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // argv[0] is the program path itself, and the list is null-terminated for execv.
    std::vector<char*> argv{const_cast<char*>(tool.program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(tool.program.c_str(), argv.data());
    _exit(127);
}

bool WaitForGrowth(const fs::path& path, std::uintmax_t bytes, pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        // The !error test is needed because a failing file_size returns the largest uintmax_t,
        // which would pass any size check.
        if (fs::is_directory(path, error) || (fs::file_size(path, error) >= bytes && !error)) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        // Polls every 200 µs for at most 60 seconds.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

int Finish(pid_t pid) {
    int status = 0;
    // Retries only when a signal interrupts the wait; it returns the raw status for WIFEXITED and
    // WEXITSTATUS.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}
#endif

}  // namespace karstkit::interrupt
