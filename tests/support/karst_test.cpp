/*
 * Test helpers for running the tools as real processes. ScratchDir owns a fresh temporary folder
 * for the life of the object and reads and writes files relative to it. Run starts a program in a
 * given folder with given standard input and captures its standard output and exit code. A few
 * builders make byte strings.
 */
#include "karst_test.hpp"

#include "karst/le.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace karst::test {

ScratchDir::ScratchDir() {
    std::random_device random;
    const auto base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id and a random number keep names apart; create_directory returns false when
        // the folder already exists, so another name is tried, up to 100 times.
        auto candidate = base / ("karst-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        if (fs::create_directory(candidate)) {
            // canonical resolves any symbolic links in the temporary path before it is stored.
            path_ = fs::canonical(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Errors are collected into `ignored` rather than thrown, since this runs in a destructor.
    fs::remove_all(path_, ignored);
}

void ScratchDir::Write(const fs::path& relative, const Bytes& bytes) const {
    const auto full = path_ / relative;
    // Writing a nested path creates its missing parent folders first.
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full.string());
}

void ScratchDir::WriteText(const fs::path& relative, const std::string& text) const { Write(relative, ToBytes(text)); }

Bytes ScratchDir::Read(const fs::path& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + (path_ / relative).string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ScratchDir::ReadText(const fs::path& relative) const {
    const Bytes bytes = Read(relative);
    return std::string(bytes.begin(), bytes.end());
}

bool ScratchDir::Exists(const fs::path& relative) const { return fs::exists(path_ / relative); }

std::vector<std::string> ScratchDir::Tree() const {
    std::vector<std::string> paths;
    // Folders and files both appear, as forward-slash paths relative to the scratch folder,
    // sorted.
    for (const auto& entry : fs::recursive_directory_iterator(path_)) {
        paths.push_back(fs::relative(entry.path(), path_).generic_string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

RunResult Run(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
              const std::string& input) {
    // Standard input comes from a file so that the program sees its end.
    static std::atomic<unsigned> counter{0};
    // The counter gives each call's input file a distinct name within the process.
    const fs::path inputFile =
        fs::temp_directory_path() / ("karst-stdin-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    {
        std::ofstream in(inputFile, std::ios::binary);
        in << input;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    // In the child, stdout goes to the pipe and stdin to the input file; 127 is the exit code when
    // chdir or execv fails.
    if (child == 0) {
        ::close(pipeFds[0]);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[1]);
        // If the input file cannot be opened, the child keeps the parent's stdin.
        const int in = ::open(inputFile.c_str(), O_RDONLY);
        if (in >= 0) ::dup2(in, STDIN_FILENO);
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        std::vector<std::string> argvStrings{program.string()};
        argvStrings.insert(argvStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : argvStrings) argv.push_back(s.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    RunResult result;
    // The parent drains the pipe until end of file before waiting, so a child that writes more
    // than the pipe holds is not left blocked.
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    fs::remove(inputFile);
    // A child ended by a signal reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Each word becomes four little-endian bytes, in the order given.
Bytes Le32s(std::initializer_list<std::uint32_t> words) {
    Bytes bytes;
    for (const auto word : words) karst::AppendLe32(bytes, word);
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

std::string FourDigits(unsigned number) {
    std::string text = std::to_string(number);
    // Zero-pads to four digits: 7 gives 0007, and numbers of five or more digits come back
    // unchanged.
    return std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
}

}  // namespace karst::test
