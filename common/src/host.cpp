#include "karst/host.hpp"

#include <cstdio>

#include "karst/error.hpp"

#if defined(_WIN32)
#include <windows.h>
// After windows.h: the command-line splitter.
#include <shellapi.h>
#endif

namespace karst {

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

}  // namespace

std::filesystem::path HostPathFromBytes(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int length = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                             nullptr, 0);
    if (length <= 0) {
        throw Error("\nError: The name " + std::string(bytes) + " is not valid text in the system's code page");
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
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr || count != argc) {
        if (wide != nullptr) ::LocalFree(wide);
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    }
    std::vector<std::string> args;
    std::string bad;
    for (int i = 1; i < count; ++i) {
        bool lost = false;
        args.push_back(NarrowFromWide(wide[i], lost));
        if (lost && bad.empty()) bad = args.back();
    }
    ::LocalFree(wide);
    if (!bad.empty()) {
        throw Error("\nError: The argument " + bad +
                    " holds characters that the system's code page cannot show ('?' stands for them)");
    }
    return args;
}

#else

std::filesystem::path HostPathFromBytes(std::string_view bytes) {
    // On POSIX a path is its bytes.
    return std::filesystem::path(std::string(bytes));
}

std::string BytesFromHostPath(const std::filesystem::path& path) { return path.native(); }

std::vector<std::string> HostArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

#endif

void WaitForKey() {
    std::fflush(stdout);
    (void)std::getchar();
}

}  // namespace karst
