// Karstvale_EVD_Tool: extracts every EVD cutscene archive of the current folder (-x,
// optionally replacing models and their textures), or repacks every index file (-p).

#include <string>
#include <system_error>
#include <vector>

#include "command.hpp"
#include "karst/dir.hpp"
#include "karst/error.hpp"
#include "karst/host.hpp"
#include "karst/text.hpp"
#include "run.hpp"

namespace {

using namespace karst;
using namespace karst::evdtool;

void RunCommand(const Command& command) {
    ExtractContext context;
    if (command.mode == Mode::Extract) {
        if (command.modelsDir) context.models = LoadUpdatedModels(*command.modelsDir);
        context.packsDir = command.packsDir;
    }
    if (command.mode == Mode::Extract || command.mode == Mode::Repack) {
        std::error_code error;
        const auto names = MatchingRegularFiles(".", command.mode == Mode::Extract ? "EVD" : "IDX", error);
        if (error) throw Error("\n Error: Couldn't open the current directory");
        for (const auto& name : names) {
            if (command.mode == Mode::Extract) {
                ExtractArchive(name, context);
            } else {
                RepackArchive(name);
            }
        }
    }
    Print(SuccessText());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Command command = DecideCommand(HostArguments(argc, argv));
        if (command.mode == Mode::Usage) {
            Print(UsageText());
            return 1;
        }
        RunCommand(command);
        return 0;
    } catch (const Error& error) {
        // The error ending: the message, then a wait for one key.
        Print(error.what());
        Print("\n\n Press any key...");
        WaitForKey();
        return 1;
    }
}
