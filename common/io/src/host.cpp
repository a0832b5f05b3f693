#include "karstkit/host.hpp"

#include <algorithm>

#include "karstkit/error.hpp"
#include "karstkit/paths.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace karstkit {

#if defined(_WIN32)

// One rule for every narrow string that names a file: it is text in the active code
// page (ANSI), as the C runtime's narrow functions take it, and becomes the wide path
// the system uses. Listing, opening, creating and renaming all go through here, so a
// name read from a folder or an archive opens the same file again.

namespace {

// Narrow text of a wide string in the active code page; `lost` is set when a character
// has no exact form there (it then stands as '?', which no file name may hold).
std::string NarrowFromWide(std::wstring_view wide, bool& lost) {
    lost = false;
    if (wide.empty()) return {};
    BOOL usedDefault = FALSE;
    const int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, "?", &usedDefault);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                          length, "?", &usedDefault);
    lost = usedDefault != FALSE;
    return narrow;
}

// The arguments after the program's name, split as the C runtime splits them: white
// space separates them outside quotes, 2n backslashes before '"' give n and the quote
// opens or closes, 2n + 1 give n and a literal '"', "" inside quotes is a literal '"'.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    std::size_t i = 0;
    const std::size_t n = line.size();
    if (i < n && line[i] == L'"') {  // the program's name: no escapes in it
        for (++i; i < n && line[i] != L'"'; ++i) {
        }
        if (i < n) ++i;
    } else {
        while (i < n && !blank(line[i])) ++i;
    }
    std::vector<std::wstring> args;
    while (true) {
        while (i < n && blank(line[i])) ++i;
        if (i >= n) return args;
        std::wstring arg;
        bool quoted = false;
        while (i < n && (quoted || !blank(line[i]))) {
            if (line[i] == L'\\') {
                std::size_t count = 0;
                for (; i < n && line[i] == L'\\'; ++i) ++count;
                const bool beforeQuote = i < n && line[i] == L'"';
                arg.append(beforeQuote ? count / 2 : count, L'\\');
                if (beforeQuote && count % 2 == 1) {
                    arg += L'"';
                    ++i;
                }
            } else if (line[i] == L'"') {
                if (quoted && i + 1 < n && line[i + 1] == L'"') {
                    arg += L'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        args.push_back(std::move(arg));
    }
}

}  // namespace

std::filesystem::path HostPathFromBytes(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int length = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                             nullptr, 0);
    if (length <= 0) {
        throw Error(ErrorKind::kUnsafeName, std::string(bytes),
                    "The name " + std::string(bytes) + " is not valid text in the system's code page");
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                          length);
    return std::filesystem::path(std::move(wide));
}

std::string BytesFromHostPath(const std::filesystem::path& path) {
    bool lost = false;
    return NarrowFromWide(path.native(), lost);
}

std::vector<std::string> HostArguments(int argc, char** argv) {
    // The C runtime's own argv turns what the code page lacks into look-alikes or '?';
    // the wide command line is converted here by the rule above instead.
    const std::vector<std::wstring> wide = SplitCommandLine(::GetCommandLineW());
    if (argc < 1 || wide.size() != static_cast<std::size_t>(argc - 1)) {
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    }
    std::vector<std::string> args;
    std::string bad;
    for (const auto& arg : wide) {
        bool lost = false;
        args.push_back(NarrowFromWide(arg, lost));
        if (lost && bad.empty()) bad = args.back();
    }
    if (!bad.empty()) {
        throw Error(ErrorKind::kUnsafeName, bad,
                    "The argument " + bad + " holds characters that the system's code page cannot show ('?' stands for them)");
    }
    return args;
}

#else

std::filesystem::path HostPathFromBytes(std::string_view bytes) {
    // On POSIX a path is its bytes.
    return std::filesystem::path(bytes);
}

std::string BytesFromHostPath(const std::filesystem::path& path) { return path.native(); }

std::vector<std::string> HostArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

#endif

std::optional<std::filesystem::path> ToHostPath(std::string_view path) {
    if (!IsSafeRelativePath(path)) return std::nullopt;
#ifndef _WIN32
    // A path is its bytes, '/' between folders: made in one piece.
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return std::filesystem::path(std::move(native));
#else
    std::filesystem::path result;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find_first_of("\\/", start);
        result /= HostPathFromBytes(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return result;
        start = end + 1;
    }
#endif
}

std::string NameBytes(const std::filesystem::path& component) { return BytesFromHostPath(component); }

std::string ShownPath(const std::filesystem::path& path) {
    std::string text = BytesFromHostPath(path);
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    return text;
}

std::filesystem::path WithoutTrailingSeparators(std::filesystem::path path) {
    while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

std::filesystem::path ArgumentPath(std::string_view argument) {
    std::string path(argument);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
#ifdef _WIN32
    return HostPathFromBytes(path);
#else
    return std::filesystem::path(std::move(path));  // its bytes, made once
#endif
}

}  // namespace karstkit
