#include "karst/program.hpp"

#include <cstdio>
#include <exception>
#include <vector>

#include "karst/host.hpp"
#include "karst/text.hpp"

namespace karst {

namespace {

// Waits until one character has been read from standard input, or input ends.
void WaitForKey() {
    std::fflush(stdout);
    (void)std::getchar();
}

int ShowError(const ErrorScreen& screen, const Error& error) {
    const std::string text = screen.text(error);
    if (screen.toErrorStream) {
        std::fflush(stdout);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    } else {
        Print(text);
    }
    if (screen.waitForKey) WaitForKey();
    return screen.exitCode;
}

}  // namespace

int RunProgram(int argc, char** argv, EntryPoint run, const ErrorScreen& screen) {
    try {
        return run(HostArguments(argc, argv), RealDisk());
    } catch (const Error& error) {
        return ShowError(screen, error);
    } catch (const std::exception& other) {
        return ShowError(screen, Error(ErrorKind::kOther, "", other.what()));
    }
}

}  // namespace karst
