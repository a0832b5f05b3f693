#pragma once

// The four programs as the interruption and two-run tests drive them: each with an
// archive of its own format, its extraction and repack command lines, and where the
// extraction puts its members, its marker and its lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "karstkit_test.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/types.h>
#endif

namespace karstkit::interrupt {

namespace fs = std::filesystem;
using karstkit::test::Bytes;
using karstkit::test::ScratchDir;

struct Tool {
    std::string label;
    std::string program;
    std::string archive;  // the archive, extracted by `extract` and rebuilt by `repack`
    std::function<Bytes(std::uint64_t)> make;  // an archive of about that many bytes (0: the sample's own)
    std::vector<std::string> extract;
    std::vector<std::string> repack;
    std::string folder;   // where the extraction puts the members
    std::string marker;   // the sign of an unfinished extraction
    std::string lock;     // the lock file that both commands hold
    std::string busy;     // the whole output of a run refused because another run holds the lock
};

inline void PrintTo(const Tool& tool, std::ostream* out) { *out << tool.label; }
inline std::string ToolName(const ::testing::TestParamInfo<Tool>& info) { return info.param.label; }

std::vector<Tool> Tools();

// A member file of the extraction that a repack copies as it is (not the header, not a
// texture list): the first in name order.
fs::path PlainMember(const ScratchDir& dir, const Tool& tool);

// Writes the archive into `dir` and extracts it; returns PlainMember, or an empty path
// when that failed.
fs::path Extracted(const ScratchDir& dir, const Tool& tool);

// The member files of the extraction in `dir` (its marker left out): path to bytes.
std::map<std::string, std::string> MemberFiles(const ScratchDir& dir, const Tool& tool);

// Temporary files anywhere in the folder.
std::vector<std::string> Leftovers(const ScratchDir& dir);

// Everything below the folder: relative path to the file's bytes ("<dir>" for a folder,
// "<held>" for `held`, a lock file that Windows lets no one else open while it is held).
std::map<std::string, std::string> Snapshot(const ScratchDir& dir, const std::string& held = {});

#ifndef _WIN32
// Starts the program with `args` in `cwd` with no input, its output going to `output`
// (or nowhere; with `outputFd`, to that descriptor instead), the default action for
// every signal that ends a run (a shell may have started the tests with some ignored)
// and no core files. With `fileLimit`, no file it writes can grow past that many
// bytes: a write beyond fails as on a full disk.
pid_t Start(const Tool& tool, const std::vector<std::string>& args, const fs::path& cwd,
            const char* output = "/dev/null", rlim_t fileLimit = RLIM_INFINITY, int outputFd = -1);

// Waits until `path` holds at least `bytes` (a folder: exists); false when the program
// ended first.
bool WaitForGrowth(const fs::path& path, std::uintmax_t bytes, pid_t pid);

// Waits for the program's end: its wait status.
int Finish(pid_t pid);
#endif

}  // namespace karstkit::interrupt
