/*
 * Test support that gives each end-to-end test a scratch folder and runs a built program there on
 * Windows or POSIX hosts. Run hands the work to RunOnHost, which writes the standard input to a
 * temporary InputFile and starts the program with standard output and standard error on two pipes.
 * It drains both pipes until they close or the time limit passes, then reaps the program. On
 * Windows, Run then checks that every line break in both outputs is CR LF and gives each one back
 * as "\n". The remaining helpers build byte strings, names and paths for the tests' expected
 * values.
 */
#include "karstkit_test.hpp"

#include <gtest/gtest.h>

#include "karstkit/console.hpp"
#include "karstkit/le.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

namespace karstkit::test {

namespace {

// A file holding the standard input of one run, removed with the object.
class InputFile {
public:
    // The name joins the process id and a counter shared by every instance, so runs on several
    // threads, or in several test processes, never pick the same file.
    explicit InputFile(const std::string& input) {
        static std::atomic<unsigned> counter{0};
        path_ = fs::temp_directory_path() /
                ("karst-stdin-" + std::to_string(ProcessId()) + "-" + std::to_string(counter++));
        // Binary mode keeps the bytes as given, so no "\n" becomes CR LF on Windows.
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << input;
        if (!out) throw std::runtime_error("cannot write " + path_.string());
    }
    ~InputFile() {
        // The error code overload keeps the destructor from throwing when the file is already
        // gone.
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

#if defined(_WIN32)

std::wstring Wide(std::string_view utf8) {
    // An empty input returns at once instead of calling the converter with a zero length.
    if (utf8.empty()) return {};
    // The first call only measures the wide length and the second fills a string of exactly that
    // size.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

// One argument quoted so that the C runtime's command-line parser gives it back as it is.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
    // An argument with no blank, tab, newline, vertical tab or quote passes bare. An empty one
    // falls through so that it becomes "" and is not lost.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            // Backslashes are only counted here, because how many to write depends on what follows
            // them.
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n+1: 2n give back n literal ones and the last
        // escapes the quote. For a\"b the loop writes a\\\"b.
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The test's environment with `extra` set, as a block for CreateProcessW.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        // The block is a run of NUL-terminated "name=value" strings that ends with an empty one,
        // so the walk stops at the first empty string.
        for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) entries.emplace_back(p);
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : extra) {
        const std::wstring key = Wide(name) + L"=";
        // Any entry that starts with "name=" is dropped first, so an extra variable replaces the
        // inherited value instead of appearing twice.
        std::erase_if(entries, [&](const std::wstring& e) { return e.starts_with(key); });
        entries.push_back(key + Wide(value));
    }
    std::wstring result;
    for (const auto& e : entries) result += e + L'\0';
    // The second NUL ends the block. CreateProcessW needs it after the last entry's own
    // terminator.
    result += L'\0';
    return result;
}

class Handle {
public:
    Handle() = default;
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, and that is stored as null, so one null
    // check covers both failure forms and Close never passes it on.
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    // CreatePipe writes straight into the held handle through this pointer.
    HANDLE* out() { return &h_; }
    void Close() {
        if (h_ != nullptr) ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

#endif

}  // namespace

unsigned long ProcessId() {
#if defined(_WIN32)
    return ::GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

ScratchDir::ScratchDir() {
    // The name adds a random number to the process id and counter, so that a folder left behind by
    // an earlier process with the same id cannot block every attempt.
    std::random_device random;
    static std::atomic<unsigned> counter{0};
    const auto base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("karst-test-" + std::to_string(ProcessId()) + "-" + std::to_string(counter++) + "-" +
                                 std::to_string(random()));
        // create_directory returns false when the name already exists, and the loop then tries a
        // new name. After 100 such collisions the constructor throws.
        if (fs::create_directory(candidate)) {
            // canonical makes path_ absolute with any symbolic links in the temp path resolved.
            path_ = fs::canonical(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Errors are ignored so that the destructor never throws, even when a test left files it
    // cannot remove.
    fs::remove_all(path_, ignored);
}

void ScratchDir::Write(const fs::path& relative, const Bytes& bytes) const {
    const auto full = path_ / relative;
    // Missing parent folders are created, so a test can write "a/b/c" in one call. trunc replaces
    // any file already there.
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full.string());
}

void ScratchDir::WriteText(const fs::path& relative, const std::string& text) const { Write(relative, ToBytes(text)); }

Bytes ScratchDir::Read(const fs::path& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + (path_ / relative).string());
    // The istreambuf iterators copy every byte up to the end of the file unchanged.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ScratchDir::ReadText(const fs::path& relative) const {
    const Bytes bytes = Read(relative);
    return std::string(bytes.begin(), bytes.end());
}

bool ScratchDir::Exists(const fs::path& relative) const { return fs::exists(path_ / relative); }

std::vector<std::string> ScratchDir::Tree() const {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(path_)) {
        // generic_u8string gives "/" separators on every host, so expected trees read alike on
        // Linux and Windows. The char8_t text is copied byte for byte into a std::string.
        const auto relative = fs::relative(entry.path(), path_).generic_u8string();
        paths.emplace_back(relative.begin(), relative.end());
    }
    // Sorting makes the list independent of the order in which the directory iterator visits
    // entries.
    std::sort(paths.begin(), paths.end());
    return paths;
}

#if defined(_WIN32)

static RunResult RunOnHost(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                           const RunOptions& options) {
    // Standard input comes from a file, so the child reads it at its own pace and meets end of
    // file after it, with no writer thread to keep alive.
    const InputFile inputFile(options.input);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle readEnd;
    Handle writeEnd;
    // The pipes are created inheritable. Clearing the flag on the read end keeps the child from
    // holding it, since the child only writes.
    if (!::CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    Handle errorReadEnd;
    Handle errorWriteEnd;
    if (!::CreatePipe(errorReadEnd.out(), errorWriteEnd.out(), &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    ::SetHandleInformation(errorReadEnd.get(), HANDLE_FLAG_INHERIT, 0);
    // The input handle is opened with the inheritable attributes so that the child can use it as
    // its standard input.
    Handle in(::CreateFileW(inputFile.path().c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (in.get() == nullptr) throw std::runtime_error("cannot open the standard input file");

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = errorWriteEnd.get();

    std::wstring line;
    AppendQuoted(line, program.wstring());
    for (const auto& arg : args) {
        line += L' ';
        AppendQuoted(line, Wide(arg));
    }
    std::wstring environment = EnvironmentBlock(options.environment);
    PROCESS_INFORMATION info{};
    // The command line buffer is passed as writable data because CreateProcessW may modify it.
    // bInheritHandles must be TRUE for the three standard handles to reach the child.
    // CREATE_UNICODE_ENVIRONMENT matches the wide environment block.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                          environment.data(), cwd.c_str(), &startup, &info)) {
        throw std::runtime_error("cannot start " + program.string());
    }
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    // The parent's copies of the write ends are closed here. Without this, ReadFile would never
    // see the pipe end when the child exits, and the reader threads would block.
    writeEnd.Close();
    errorWriteEnd.Close();
    in.Close();

    // The output is drained beside the wait, so that a full pipe cannot stall the program.
    RunResult result;
    const auto drain = [](HANDLE from, std::string& into) {
        char buffer[65536];
        DWORD n = 0;
        while (::ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
    };
    // Both threads write into result by reference. They are joined before result is returned.
    std::thread reader([&] { drain(readEnd.get(), result.output); });
    std::thread errorReader([&] { drain(errorReadEnd.get(), result.errors); });
    // The limit is in milliseconds, as WaitForSingleObject expects. The default two minutes gives
    // 120000.
    const auto limit = static_cast<DWORD>(options.limit.count());
    if (::WaitForSingleObject(process.get(), limit) == WAIT_TIMEOUT) {
        // After TerminateProcess, the infinite wait lets the process finish dying, so its pipe
        // ends close and the readers can finish.
        result.timedOut = true;
        ::TerminateProcess(process.get(), 1);
        ::WaitForSingleObject(process.get(), INFINITE);
    }
    reader.join();
    errorReader.join();
    DWORD code = 0;
    // A run that timed out keeps exitCode at -1 instead of the code that TerminateProcess set.
    if (!result.timedOut && ::GetExitCodeProcess(process.get(), &code)) result.exitCode = static_cast<int>(code);
    return result;
}

#else

static RunResult RunOnHost(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                           const RunOptions& options) {
    // The input file outlives the child's use of it because it is destroyed only when RunOnHost
    // returns, after waitpid.
    const InputFile inputFile(options.input);
    // Everything the child needs is prepared before the fork.
    std::vector<std::string> argvStrings{program.string()};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    int errorFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    if (::pipe(errorFds) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    // After the write ends are put on descriptors 1 and 2, the child closes the original
    // descriptors, so that only 1 and 2 keep those pipe ends open.
    if (child == 0) {
        ::close(pipeFds[0]);
        ::close(errorFds[0]);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(errorFds[1], STDERR_FILENO);
        ::close(pipeFds[1]);
        ::close(errorFds[1]);
        // If the input file cannot be opened, the child keeps the parent's standard input.
        const int in = ::open(inputFile.path().c_str(), O_RDONLY);
        if (in >= 0) ::dup2(in, STDIN_FILENO);
        for (const auto& [name, value] : options.environment) ::setenv(name.c_str(), value.c_str(), 1);
        // A failed chdir exits with the same 127 as a failed execv. _exit skips destructors and
        // stdio flushing, so the child never removes the parent's scratch or input files.
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ::close(errorFds[1]);

    // Both streams are drained as they come, so that neither full pipe can stall the program.
    RunResult result;
    // A fixed deadline on the steady clock makes the limit cover the whole run, however many times
    // poll wakes up.
    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    char buffer[65536];
    pollfd polls[2] = {{pipeFds[0], POLLIN, 0}, {errorFds[0], POLLIN, 0}};
    std::string* into[2] = {&result.output, &result.errors};
    while (polls[0].fd >= 0 || polls[1].fd >= 0) {
        // The remaining time is cut to whole milliseconds, so under 1 ms left counts as none.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = left.count() > 0 ? ::poll(polls, 2, static_cast<int>(left.count())) : 0;
        // An interrupted poll retries with the time still left.
        if (ready < 0 && errno == EINTR) continue;
        // A poll error other than EINTR is handled the same way as running out of time: the child
        // is killed and reading stops.
        if (ready <= 0) {
            result.timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
        // Each ready stream gets one read per wake. POLLHUP also shows in revents, and the read of
        // 0 bytes that follows it closes that stream.
        for (int k = 0; k < 2; ++k) {
            if (polls[k].fd < 0 || polls[k].revents == 0) continue;
            const ssize_t n = ::read(polls[k].fd, buffer, sizeof buffer);
            // Only this stream is skipped on EINTR. It stays open and is polled again.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(polls[k].fd);
                polls[k].fd = -1;  // poll passes it over from now on
                continue;
            }
            into[k]->append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Only after a timeout can a descriptor still be open here.
    for (const pollfd& open : polls) {
        if (open.fd >= 0) ::close(open.fd);
    }
    int status = 0;
    // The loop ends when both pipes close, not when the process exits. waitpid then reaps the
    // child, retrying if a signal interrupts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A run killed by a signal or by the limit reports -1.
    result.exitCode = !result.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

#endif

RunResult Run(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
              const RunOptions& options) {
    RunResult result = RunOnHost(program, args, cwd, options);
    // Example: "a\r\nb\n" comes back as "a\nb\n" with one failure for the last, bare line feed. A
    // CR that is not followed by LF is kept as it is.
    if (kWindows) {
        // Console output is text: every line break must come out as CR LF. Checked here
        // for every run, then given back with '\n' so that expected texts read alike.
        for (std::string* text : {&result.output, &result.errors}) {
            std::string lines;
            for (std::size_t i = 0; i < text->size(); ++i) {
                const char c = (*text)[i];
                // For a CR LF pair, the index moves onto the LF, and the LF is the only character
                // appended.
                if (c == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') {
                    ++i;
                } else if (c == '\n') {
                    // ADD_FAILURE marks the test failed but lets it go on, and the bare line feed
                    // is still kept in the text.
                    ADD_FAILURE() << program.filename().string() << " wrote a line break without CR";
                }
                lines += (*text)[i];
            }
            *text = std::move(lines);
        }
    }
    return result;
}

RunResult Run(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
              const std::string& input) {
    // The default options apply: no extra environment and the two-minute limit.
    RunOptions options;
    options.input = input;
    return Run(program, args, cwd, options);
}

bool UnderWine() { return karstkit::HostIsWine(); }

std::string HostLines(std::string_view text) {
    // On Windows "a\nb\n" becomes "a\r\nb\r\n". Elsewhere the text comes back unchanged.
    if (!kWindows) return std::string(text);
    std::string result;
    for (const char c : text) {
        if (c == '\n') result += '\r';
        result += c;
    }
    return result;
}

std::string NarrowName(std::string_view utf8) {
#if defined(_WIN32)
    const std::wstring wide = Wide(utf8);
    if (wide.empty()) return {};
    BOOL lost = FALSE;
    // WC_NO_BEST_FIT_CHARS stops characters missing from the code page from being swapped for
    // look-alikes. Such characters set lost, and then the result is empty instead of a wrong name.
    const int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, &lost);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                          length, nullptr, &lost);
    return lost ? std::string() : narrow;
#else
    return std::string(utf8);
#endif
}

// A path built from a u8string reads the bytes as UTF-8 whatever the locale.
fs::path Utf8Path(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Le32s(std::initializer_list<std::uint32_t> words) {
    Bytes bytes;
    // Each word adds its bytes in the order given, so {1, 2} gives eight bytes.
    for (const auto word : words) karstkit::AppendLe32(bytes, word);
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

std::string FourDigits(unsigned number) {
    std::string text = std::to_string(number);
    // Padding is only added below four digits: 3 gives "0003" and 12345 stays "12345".
    return std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
}

}  // namespace karstkit::test
