#pragma once

// Helpers for the end-to-end tests: a scratch folder per test and a way to run a
// built program inside it.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace karst::test {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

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
    int exitCode = -1;    // the exit code, or -1 when the program did not exit normally
    std::string output;   // everything written to standard output
};

// Runs `program` with `args` in the folder `cwd`, with `input` as standard input.
RunResult Run(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
              const std::string& input = "");

Bytes ToBytes(const std::string& text);

// Byte builders: 32-bit little-endian words, and pieces joined in order.
Bytes Le32s(std::initializer_list<std::uint32_t> words);
Bytes Concat(std::initializer_list<Bytes> parts);

// A number as at least four decimal digits with leading zeros (0003, 12345).
std::string FourDigits(unsigned number);

}  // namespace karst::test
