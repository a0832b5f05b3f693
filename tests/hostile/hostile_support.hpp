#pragma once

// Hostile inputs against the built programs. Every case runs in a working folder
// nested inside an outer scratch folder that also holds two bait files, so that a
// path that climbs out of the working folder, or an absolute one, lands on something
// real. After a refused run:
//   - the program ended with exit code 1 and one message beginning with "Error:";
//   - the outer folder holds the working folder and the untouched baits, nothing else;
//   - nothing whose name begins with the case's probe name appeared in /tmp;
//   - everything the good runs wrote before is still there, byte for byte, and the
//     refused input left nothing new behind (Packwright excepted: a refused extraction
//     may keep the entries before the damaged one in its own folder).
// Every run is time-boxed, and a sanitizer report gives an exit code of its own, so a
// hang or a fault cannot pass for a refusal.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "karstkit_test.hpp"

namespace karstkit::hostile {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// How a program shows an error.
struct Tool {
    std::string program;  // path of the built program
    std::string lead;     // what stands right before "Error:" ("" : the start of a line)
    std::string ending;   // what follows the message at the end of the output
};

// The outer scratch folder, the working folder "work" inside it and the baits
// "bait.hdr" and "bait.bin" beside the working folder.
class Arena {
public:
    Arena();

    const fs::path& Work() const { return work_; }
    const fs::path& Outer() const { return outer_.path(); }
    // The outer folder's absolute path with '\' between folders, as an index names it.
    std::string OuterBackslashed() const;
    // "/tmp/<name>": a path no run may create (nor anything in /tmp beginning with it).
    std::string Probe() const { return "/tmp/" + probeName_; }
    std::string ProbeBackslashed() const { return "\\tmp\\" + probeName_; }
    bool ProbeAppeared() const;

    void Put(const std::string& relative, const Bytes& bytes) const;
    void PutText(const std::string& relative, const std::string& text) const;
    // A named pipe: a program that opened it for reading would wait for ever.
    void PutPipe(const std::string& relative) const;
    // A link to the outer folder, standing where a program would make a folder.
    void PutLinkOutside(const std::string& relative) const;

    // Runs the program in the working folder with empty standard input, killed after
    // 20 seconds; a sanitizer report ends it with kSanitizerExit.
    karstkit::test::RunResult Run(const Tool& tool, const std::vector<std::string>& args) const;

    // Path (relative, '/') to content: file bytes, "<dir>", "<link>target" or "<other>".
    std::map<std::string, std::string> WorkFiles() const;
    // The same for the outer folder, the working folder standing as one "<dir>".
    std::map<std::string, std::string> OuterFiles() const;

private:
    karstkit::test::ScratchDir outer_;
    fs::path work_;
    std::string probeName_;
};

inline constexpr int kSanitizerExit = 86;

// One hostile case: what to put into the working folder, the command line, a part of
// the message it must give, and (Packwright) the folder a refused extraction may fill.
// A case that a program still gets wrong names the fault and is skipped until it is mended.
struct Case {
    std::string name;  // names the test
    std::function<void(const Arena&)> plant;
    std::vector<std::string> args;
    std::string why;
    std::string spill = {};
    std::string skip = {};  // set on a host where the case cannot exist: the reason
};
// Why a case cannot be set up on Windows.
inline const std::string kNoPipesOnWindows = "Windows folders hold no named pipes";
inline const std::string kNoLinksOnWindows = "links in a Windows folder need rights a user seldom has, and wine makes none";
inline const std::string kNoBackslashInWindowsNames = "a Windows file name cannot hold a backslash";
// A case that cannot be set up on Windows (named pipes, POSIX links): skipped there.
Case PosixOnly(Case c, std::string reason);
// A name that is hostile only on Windows (a device name, a trailing dot): skipped on
// Linux, where the same name is an ordinary file.
Case WindowsOnly(Case c, std::string reason);
inline void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
inline std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// Member names that Windows gives a meaning of its own (device names, a trailing dot
// or space, wildcard and other reserved characters), with a label for the test name.
// Refused on Windows; on Linux they are ordinary files.
std::vector<std::pair<std::string, std::string>> WindowsSpecialNames();
inline const std::string kOrdinaryOnLinux = "an ordinary file name on Linux";
// Names that differ only in letter case are one file on Windows, two on Linux.
inline const std::string kCaseCountsOnLinux = "names differing in letter case are two files on Linux";
// UNC, device and long-path forms: refused on every host.
std::vector<std::pair<std::string, std::string>> WindowsRootedPaths();

// How the arena's absolute paths begin when written with `separator` between folders:
// "/" or "\\" on Linux, the drive ("C:") on Windows.
std::string AbsoluteStart(char separator);

// A plant that writes one file into the working folder and puts a link to the outer
// folder at `link`.
std::function<void(const Arena&)> FileAndLinkOutside(std::string name, Bytes bytes, std::string link);

// A plant that writes one file into the working folder.
std::function<void(const Arena&)> File(std::string name, Bytes bytes);
std::function<void(const Arena&)> Text(std::string name, std::string text);

// Sets up an arena with `good` (which plants and runs well-formed inputs), plants the
// case and runs it, then checks everything listed at the top of this file.
void ExpectRefusedHarmlessly(const Tool& tool, const std::function<void(const Arena&)>& good, const Case& c);

// Runs a good command and asserts that it succeeded.
void RunGood(const Arena& arena, const Tool& tool, const std::vector<std::string>& args);

// ---- Byte builders ----

using karstkit::test::Concat;
using karstkit::test::Le32s;
Bytes Patched(Bytes bytes, std::size_t at, std::uint32_t value);

// Where the DataOffset of table entry i of an EVD archive with an 80-byte header block
// (as karstkit::test::LaidOutEvdArchive writes them) lies.
constexpr std::size_t EvdOffsetField(std::size_t i) { return 80 + 64 * i + 48; }

}  // namespace karstkit::hostile
