/*
 * Runs a program's main function inside one error boundary. RunProgram builds the Console and
 * calls the program with the host's arguments and disk. It turns a thrown Error or standard
 * exception into the program's error screen and exit code. A console the program has to itself is
 * held open by one key prompt, never two. The smaller functions answer argument requests and build
 * version and path text.
 */
#include "karstkit/program.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "karstkit/host.hpp"
#include "karstkit/text.hpp"

#ifndef KARSTKIT_VERSION
#error "KARSTKIT_VERSION is set by the build (the project's version)"
#endif

namespace karstkit {

namespace {

// Waits until one character has been read from standard input, or input ends.
void WaitForKey() {
    // Flushing first puts buffered standard output on screen before the wait blocks.
    std::fflush(stdout);
    (void)std::getchar();
}

// Shows the error; true when the screen then waited for a key.
bool ShowError(const ErrorScreen& screen, const Console& console, const Error& error) {
    const std::string text = screen.text(error);
    if (screen.toErrorStream) {
        console.WriteError(text);
    } else {
        Print(text);
    }
    if (!error.NextStep().empty()) {
        // On a line of its own, also where the message leaves its line open.
        if (!text.ends_with('\n')) console.WriteError("\n");
        // Notice prefixes the program's name to the next step.
        console.Notice(error.NextStep());
    }
    if (screen.waitForKey) WaitForKey();
    return screen.waitForKey;
}

}  // namespace

int RunProgram(int argc, char** argv, const Program& program) {
    Console console(program.name, HostConsoleFacts());
    int code = 0;
    bool waited = false;
    // Only Error and std::exception are caught here; after either one, the exit code comes from
    // the error screen rather than from run.
    try {
        code = program.run(HostArguments(argc, argv), RealDisk(), console);
    } catch (const Error& error) {
        waited = ShowError(program.errorScreen, console, error);
        code = program.errorScreen.exitCode;
    } catch (const std::exception& other) {
        waited = ShowError(program.errorScreen, console, Error(ErrorKind::kOther, "", other.what()));
        code = program.errorScreen.exitCode;
    }
    std::fflush(stdout);
    // When the error screen already waited for a key, the closing prompt is skipped so the user
    // presses only once.
    if (!waited && WaitsBeforeClosing(console.Facts())) {
        WaitForKeyInConsole(console, "\n\nPress any key to close this window.");
    }
    return code;
}

Request RequestOf(std::string_view argument) {
    if (argument == "--help" || argument == "-h" || argument == "/?") return Request::kHelp;
    if (argument == "--version") return Request::kVersion;
    return Request::kNone;
}

std::string_view ToolkitVersion() { return KARSTKIT_VERSION; }

// POSIX shells expand wildcards before the program starts; on Windows the program receives them as
// typed.
bool HostShellExpandsWildcards() {
#if defined(_WIN32)
    return false;
#else
    return true;
#endif
}

std::string ShownCurrentFolder() {
    std::error_code error;
    const auto here = std::filesystem::current_path(error);
    // When the current folder cannot be read, messages show "." instead.
    return error ? std::string(".") : BytesFromHostPath(here);
}

std::string TypedPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // A separator goes only between a non-empty folder and the name. TypedPath("out", "a.bin")
    // gives "out\a.bin" on Windows and "out/a.bin" elsewhere, and an empty folder gives the name
    // alone.
    if (!path.empty() && path.back() != '/' && path.back() != '\\') {
        path += static_cast<char>(std::filesystem::path::preferred_separator);
    }
    return path + std::string(name);
}

std::string VersionLine(std::string_view program) {
    return std::string(program) + " (Karstvale modding toolkit) " + std::string(ToolkitVersion()) + "\n";
}

}  // namespace karstkit
