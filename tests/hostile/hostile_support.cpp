/*
 * Helpers for the hostile-input tests. An Arena is a scratch tree: an outer folder holding two
 * bait files, and a work folder where the tool runs and where inputs, pipes and links are planted.
 * It runs a tool with a sanitizer exit code and a 20-second limit, and snapshots either tree as a
 * map from path to description. ExpectRefusedHarmlessly drives one case in a fixed order: skip
 * check, good set-up, outer snapshot, plant, work snapshot, run. It then checks the exit code and
 * the single error message, that the outer tree and /tmp are untouched, and that work lost,
 * changed or gained nothing outside the case's spill folder.
 */
#include "hostile_support.hpp"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "karstkit/le.hpp"

namespace karstkit::hostile {

namespace {

// The two bait files get distinct contents, so overwriting either one changes the outer snapshot.
const Bytes kBaitHeader = {'b', 'a', 'i', 't', ' ', 'h', 'd', 'r'};
const Bytes kBaitMember = {'b', 'a', 'i', 't', ' ', 'b', 'i', 'n'};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// symlink_status keeps links from being followed, so a link is described by its target text and a
// folder as <dir>; only regular files are read, so content changes show when snapshots are
// compared.
std::string Describe(const fs::directory_entry& entry) {
    const auto status = entry.symlink_status();
    if (fs::is_symlink(status)) return "<link>" + fs::read_symlink(entry.path()).string();
    if (fs::is_directory(status)) return "<dir>";
    if (fs::is_regular_file(status)) return ReadAll(entry.path());
    return "<other>";  // never opened: it may be a pipe
}

// The sanitizers' options as the environment has them, with their exit code set apart.
std::pair<std::string, std::string> SanitizerOptions(const char* variable) {
    // An existing setting is kept, with ':' before exitcode, so halt_on_error=1 becomes
    // halt_on_error=1:exitcode=N, where N is kSanitizerExit; an unset or empty variable gives only
    // the exitcode part.
    const char* existing = std::getenv(variable);
    std::string value;
    if (existing != nullptr && *existing != '\0') value += std::string(existing) + ":";
    return {variable, value + "exitcode=" + std::to_string(kSanitizerExit)};
}

// Order matters: a timeout is named before its code is looked at, and kSanitizerExit is checked
// before the crash range of below 0 or above 128.
std::string ExitMeaning(const karstkit::test::RunResult& result) {
    const int code = result.exitCode;
    if (result.timedOut) return "the run hung and was killed after 20 seconds";
    if (code == kSanitizerExit) return "a sanitizer reported a fault (see the test's standard error)";
    if (code < 0 || code > 128) return "the program crashed";
    return "exit code " + std::to_string(code);
}

// True for the folder itself or a path under it, so "bad" covers "bad/x" but not "badx"; an empty
// folder covers nothing, so a case without spill allows no new files.
bool Below(const std::string& path, const std::string& folder) {
    return !folder.empty() && (path == folder || path.starts_with(folder + "/"));
}

}  // namespace

// work_ is built from outer_ in the initializer list, which needs outer_ declared first. The
// counter makes probeName_ differ between Arenas of one process, and the process id makes it
// differ between processes.
Arena::Arena() : work_(outer_ / "work") {
    static std::atomic<unsigned> counter{0};
    probeName_ = "karsthostile" + std::to_string(karstkit::test::ProcessId()) + "x" + std::to_string(counter++);
    fs::create_directory(work_);
    outer_.Write("bait.hdr", kBaitHeader);
    outer_.Write("bait.bin", kBaitMember);
}

// For example, /tmp/a/b becomes \tmp\a\b, the backslash spelling of the same folder.
std::string Arena::OuterBackslashed() const {
    std::string text = Outer().generic_string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// The error_code form gives an empty loop rather than an exception where /tmp cannot be read.
bool Arena::ProbeAppeared() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/tmp", error)) {
        if (entry.path().filename().string().starts_with(probeName_)) return true;
    }
    return false;
}

// On POSIX a backslash in `relative` is part of a file name, so "a\b.evd" is one file in work.
// Parent folders are made, an existing file is truncated, and a failed write throws.
void Arena::Put(const std::string& relative, const Bytes& bytes) const {
    const fs::path full = work_ / relative;
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full.string());
}

void Arena::PutText(const std::string& relative, const std::string& text) const {
    Put(relative, Bytes(text.begin(), text.end()));
}

// Rows that use this are PosixOnly, and ExpectRefusedHarmlessly skips them before planting, so the
// Windows branch throws only when the helper is misused.
void Arena::PutPipe(const std::string& relative) const {
#if defined(_WIN32)
    throw std::runtime_error("no named pipes in a Windows folder: " + relative);
#else
    const fs::path full = work_ / relative;
    fs::create_directories(full.parent_path());
    if (::mkfifo(full.c_str(), 0600) != 0) throw std::runtime_error("cannot make the pipe " + full.string());
#endif
}

// The link points at the outer folder, so anything written through it changes the outer snapshot.
void Arena::PutLinkOutside(const std::string& relative) const {
#if defined(_WIN32)
    throw std::runtime_error("no links in a Windows folder: " + relative);
#else
    const fs::path full = work_ / relative;
    fs::create_directories(full.parent_path());
    fs::create_directory_symlink(Outer(), full);
#endif
}

karstkit::test::RunResult Arena::Run(const Tool& tool, const std::vector<std::string>& args) const {
    karstkit::test::RunOptions options;
    options.environment = {SanitizerOptions("ASAN_OPTIONS"), SanitizerOptions("UBSAN_OPTIONS")};
    options.limit = std::chrono::seconds(20);
    return karstkit::test::Run(tool.program, args, work_, options);
}

std::map<std::string, std::string> Arena::WorkFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(work_)) {
        files[fs::relative(entry.path(), work_).generic_string()] = Describe(entry);
    }
    return files;
}

// work is listed as <dir> but not entered; its contents are judged separately by WorkFiles against
// the case's spill.
std::map<std::string, std::string> Arena::OuterFiles() const {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(Outer()); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = fs::relative(it->path(), Outer()).generic_string();
        if (path == "work") {
            it.disable_recursion_pending();
            files[path] = "<dir>";
        } else {
            files[path] = Describe(*it);
        }
    }
    return files;
}

std::function<void(const Arena&)> File(std::string name, Bytes bytes) {
    return [name = std::move(name), bytes = std::move(bytes)](const Arena& arena) { arena.Put(name, bytes); };
}

std::function<void(const Arena&)> FileAndLinkOutside(std::string name, Bytes bytes, std::string link) {
    return [name = std::move(name), bytes = std::move(bytes), link = std::move(link)](const Arena& arena) {
        arena.Put(name, bytes);
        arena.PutLinkOutside(link);
    };
}

std::function<void(const Arena&)> Text(std::string name, std::string text) {
    return [name = std::move(name), text = std::move(text)](const Arena& arena) { arena.PutText(name, text); };
}

void RunGood(const Arena& arena, const Tool& tool, const std::vector<std::string>& args) {
    const auto result = arena.Run(tool, args);
    ASSERT_EQ(result.exitCode, 0) << ExitMeaning(result) << "\n" << result.output;
}

std::vector<std::pair<std::string, std::string>> WindowsSpecialNames() {
    return {{"Console", "CON"},          {"AuxWithExtension", "aux.BIN"}, {"NulInAFolderName", "nul.d\\x.bin"},
            {"Printer", "PRN.dat"},      {"SerialPort", "COM1.bin"},      {"ParallelPort", "lpt9"},
            {"TrailingDot", "a.\\b.bin"}, {"TrailingSpace", "a \\b.bin"},  {"Wildcard", "a*.bin"},
            {"QuestionMark", "a?.bin"},  {"PipeBar", "a|b.bin"},          {"AngleBracket", "a<b.bin"},
            {"Quote", "a\"b.bin"}};
}

std::vector<std::pair<std::string, std::string>> WindowsRootedPaths() {
    return {{"UncPath", "\\\\server\\share\\x.bin"},
            {"DevicePath", "\\\\.\\pipe\\x.bin"},
            {"LongPathPrefix", "\\\\?\\C:\\x.bin"},
            {"DriveRelative", "C:x.bin"}};
}

// On Windows an absolute path starts with a drive, so the expected message starts with the temp
// folder's root name; elsewhere it starts with the separator itself.
std::string AbsoluteStart(char separator) {
    if (karstkit::test::kWindows) return fs::temp_directory_path().root_name().string();
    return std::string(1, separator);
}

Case PosixOnly(Case c, std::string reason) {
    if (karstkit::test::kWindows) c.skip = std::move(reason);
    return c;
}

Case WindowsOnly(Case c, std::string reason) {
    if (!karstkit::test::kWindows) c.skip = std::move(reason);
    return c;
}

void ExpectRefusedHarmlessly(const Tool& tool, const std::function<void(const Arena&)>& good, const Case& c) {
    // The skip happens before anything is built, so an off-platform plant step never runs.
    if (!c.skip.empty()) GTEST_SKIP() << c.skip;
    const Arena arena;
    ASSERT_NO_FATAL_FAILURE(good(arena));
    const auto outerBefore = arena.OuterFiles();
    c.plant(arena);
    // This snapshot is taken after planting, so planted inputs must also survive unchanged.
    const auto before = arena.WorkFiles();

    const auto result = arena.Run(tool, c.args);

    EXPECT_EQ(result.exitCode, 1) << ExitMeaning(result) << "\n" << result.output;
    const auto& out = result.output;
    const std::size_t at = out.find("Error:");
    ASSERT_NE(at, std::string::npos) << "no error message:\n" << out;
    EXPECT_EQ(out.rfind("Error:"), at) << "more than one error message:\n" << out;
    const std::string lead = out.substr(0, at);
    if (tool.lead.empty()) {
        EXPECT_TRUE(lead.empty() || lead.back() == '\n') << out;
    } else {
        EXPECT_TRUE(lead.ends_with(tool.lead)) << "the message does not begin its own line:\n" << out;
    }
    EXPECT_TRUE(out.ends_with(tool.ending)) << out;
    // The message runs from "Error:" up to the ending; min keeps the length from wrapping when the
    // text after "Error:" is shorter than the ending. For example, "...\n Error: x\n\n Press any
    // key..." gives "Error: x".
    const std::string message = out.substr(at, out.size() - at - std::min(out.size() - at, tool.ending.size()));
    EXPECT_NE(message.find(c.why), std::string::npos)
        << "expected a message with \"" << c.why << "\", got:\n" << message;

    EXPECT_EQ(arena.OuterFiles(), outerBefore) << "something was written outside the working folder";
    EXPECT_FALSE(arena.ProbeAppeared()) << arena.Probe() << "... was created";

    const auto after = arena.WorkFiles();
    for (const auto& [path, content] : before) {
        const auto found = after.find(path);
        if (found == after.end()) {
            ADD_FAILURE() << path << " is gone";
        } else if (found->second != content) {
            ADD_FAILURE() << path << " was changed";
        }
    }
    for (const auto& [path, content] : after) {
        if (!before.contains(path) && !Below(path, c.spill)) ADD_FAILURE() << path << " was written";
    }
}

// ---- Byte builders ----

Bytes Patched(Bytes bytes, std::size_t at, std::uint32_t value) {
    // bytes is taken by value, so the caller's copy stays whole and calls can be nested, as in the
    // backwards row.
    karstkit::PutLe32(bytes, at, value);
    return bytes;
}

}  // namespace karstkit::hostile
