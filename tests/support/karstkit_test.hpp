#pragma once

// Helpers for the end-to-end tests: a scratch folder per test and a way to run a
// built program inside it, on Linux and on Windows alike.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "karstkit/error.hpp"

namespace karstkit::test {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// What a refusal table compares with its reason column: the message of the
// karstkit::Error that `call` throws, or "(no error)" when it returns, so that a row
// cannot pass by being refused for another reason.
inline constexpr std::string_view kNoError = "(no error)";
template <typename Call>
std::string RefusalOf(Call&& call) {
    try {
        (void)call();
    } catch (const karstkit::Error& error) {
        return error.what();
    }
    return std::string(kNoError);
}

// A fresh, empty folder that is removed with everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& relative) const { return path_ / relative; }

    void Write(const fs::path& relative, const Bytes& bytes) const;
    void WriteText(const fs::path& relative, const std::string& text) const;
    Bytes Read(const fs::path& relative) const;
    std::string ReadText(const fs::path& relative) const;
    bool Exists(const fs::path& relative) const;
    // Every file and folder below the scratch folder, as sorted relative paths.
    std::vector<std::string> Tree() const;

private:
    fs::path path_;
};

struct RunResult {
    int exitCode = -1;      // the exit code, or -1 when the program did not exit normally
    bool timedOut = false;  // killed at the end of its time limit
    // Everything written to standard output. On Windows each CR LF is given back as
    // "\n" (and a bare line feed fails the test), so expected texts are the same on both.
    std::string output;
    // Everything written to standard error, in the same way.
    std::string errors;
};

struct RunOptions {
    std::string input;  // standard input; the program sees its end after it
    // Variables added to (or replacing those of) the test's own environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // The program is killed when it runs longer.
    std::chrono::milliseconds limit = std::chrono::minutes(2);
};

// Runs `program` with `args` in the folder `cwd`. Arguments are UTF-8 text, passed to
// the program as the host passes a typed command line.
RunResult Run(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
              const RunOptions& options);
RunResult Run(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
              const std::string& input = "");

// This test process's id (names scratch files apart from other test processes).
unsigned long ProcessId();

// True on Windows, where text-mode output ends its lines with CR LF.
#if defined(_WIN32)
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// True when this test runs under wine rather than on Windows itself.
bool UnderWine();

// `text` as a text-mode stream writes it on this host: each "\n" becomes the host's
// line end. Expected console output and index files are compared through it.
std::string HostLines(std::string_view text);

// A name given as UTF-8 text, as the bytes a program of this toolkit stores for it in
// archives and index files and prints: UTF-8 on Linux, the active code page on Windows.
// Empty when the host cannot represent the name that way.
std::string NarrowName(std::string_view utf8);
// The host path of such a UTF-8 name (for the test's own file operations).
fs::path Utf8Path(std::string_view utf8);

Bytes ToBytes(const std::string& text);

// Byte builders: 32-bit little-endian words, and pieces joined in order.
Bytes Le32s(std::initializer_list<std::uint32_t> words);
Bytes Concat(std::initializer_list<Bytes> parts);

// A number as at least four decimal digits with leading zeros (0003, 12345).
std::string FourDigits(unsigned number);

}  // namespace karstkit::test
