#pragma once

// The frame of every program's `main`: arguments in, exit code out, the error that
// ends a run shown in the program's own style, and what every program answers alike
// (help and version words, the pause before a window Explorer opened closes).

#include <span>
#include <string>
#include <string_view>

#include "karstkit/console.hpp"
#include "karstkit/disk.hpp"
#include "karstkit/error.hpp"

namespace karstkit {

// The programs' names, as a modder types them.
inline constexpr std::string_view kEvdToolName = "Karstvale_EVD_Tool";
inline constexpr std::string_view kEvdArchiveToolName = "Karstvale_EVD_Archive_Tool";
inline constexpr std::string_view kUdasToolName = "Karstvale_UDAS_Tool";
inline constexpr std::string_view kPackToolName = "Packwright";
inline constexpr std::string_view kKarstName = "karst";
inline constexpr std::string_view kKarstmodName = "karstmod";

// A program's entry point: the arguments after the program name, the disk and the
// console in, the exit code of a run that ended without an error out. An error that
// ends the run is thrown. Every file the run touches goes through `disk` (tests hand
// in one that fails on demand); notices and progress go through `console`.
using EntryPoint = int (*)(std::span<const std::string> args, Disk& disk, const Console& console);

// How a program shows the error that ends its run.
struct ErrorScreen {
    // The whole text printed for an error (the program's lead, the message, its ending).
    std::string (*text)(const Error& error);
    // Whether the program then waits for a key before it ends.
    bool waitForKey = false;
    // The exit code of a run that an error ended.
    int exitCode = 1;
    // Whether the text goes to standard error rather than standard output.
    bool toErrorStream = false;
};

struct Program {
    std::string_view name;  // one of the names above
    EntryPoint run;
    ErrorScreen errorScreen;
};

// Runs the program on the host's arguments. An error that ends the run, or any other
// exception (its text becomes an error of kind kOther), is printed through the error
// screen and gives its exit code; its next step, when it has one, follows on standard
// error. When Explorer opened the program's window (WaitsBeforeClosing), the run ends
// with a prompt and a wait for a key, unless the error screen has waited already.
int RunProgram(int argc, char** argv, const Program& program);

// ---- Words every program answers alike ----

enum class Request { kNone, kHelp, kVersion };
// "--help", "-h" and "/?" ask for the usage screen, "--version" for the version.
Request RequestOf(std::string_view argument);

// The toolkit's version, one for every program, from the build.
std::string_view ToolkitVersion();
// "NAME (Karstvale modding toolkit) VERSION" and a line end.
std::string VersionLine(std::string_view program);

// Whether the shell that starts a program has already expanded '*' and '?' in its
// arguments: POSIX shells do; on Windows a program expands them itself.
bool HostShellExpandsWildcards();

// ---- Names in what the programs tell the user ----

// The current folder as the host writes it, or "." when the host cannot say.
std::string ShownCurrentFolder();
// NAME in FOLDER as a user types it on this host's command line: FOLDER, the host's
// folder separator, NAME ("packs\000000a0.pack" on Windows, "packs/000000a0.pack" elsewhere).
std::string TypedPath(std::string_view folder, std::string_view name);

}  // namespace karstkit
