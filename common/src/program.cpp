/*
 * Runs an entry point with the host's arguments and turns any exception it throws into a printed
 * error screen and exit status 1.
 */
#include "karst/program.hpp"

#include <exception>
#include <vector>

#include "karst/host.hpp"
#include "karst/text.hpp"

namespace karst {

Error MalformedFile(std::string_view what, const std::string& name, const Error& reason) {
    return Error(ErrorKind::kMalformed, name,
                 Sprintf("Malformed %.*s %s (%s)", static_cast<int>(what.size()), what.data(), name.c_str(),
                         reason.what()));
}

int RunProgram(int argc, char** argv, EntryPoint run, const ErrorScreen& screen) {
    try {
        try {
            // An Error passes through unchanged, so its kind and subject reach the screen. Other
            // standard exceptions become kOther with an empty subject, so the outer catch handles
            // one type.
            return run(HostArguments(argc, argv));
        } catch (const Error&) {
            throw;
        } catch (const std::exception& other) {
            throw Error(ErrorKind::kOther, "", other.what());
        }
    } catch (const Error& error) {
        Print(screen.text(error));
        if (screen.waitForKey) WaitForKey();
        return 1;
    }
}

}  // namespace karst
