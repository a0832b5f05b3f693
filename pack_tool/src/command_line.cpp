/*
 * Reads the arguments left to right into a CommandLine, stopping early at a help or version
 * request or at the first operand; Decided then picks the mode.
 */
#include "command_line.hpp"

#include <string_view>

#include "karstkit/program.hpp"

namespace karstkit::pack_tool {

namespace {

bool IsOption(std::string_view word, char letter) {
    // letter - 'a' + 'A' gives the uppercase form, so callers pass lowercase letters, and "-X" and
    // "-x" both match.
    return word.size() == 2 && word[0] == '-' && (word[1] == letter || word[1] == letter - 'a' + 'A');
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> args) {
    CommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // This check comes before the operand test, so a request word ends the reading even where
        // an operand would stand.
        if (const Request request = RequestOf(word); request != Request::kNone) {
            line.mode = request == Request::kHelp ? Mode::kHelp : Mode::kVersion;
            return line;
        }
        if (word.empty() || word[0] != '-') {
            line.operand = word;
            line.afterOperand.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (IsOption(word, 'x')) {
            line.mode = Mode::kExtract;
        } else if (IsOption(word, 'c')) {
            line.mode = Mode::kCreate;
        } else if (IsOption(word, 'l')) {
            line.mode = Mode::kUsage;
        } else {
            line.unknownOptions.push_back(word);
            continue;
        }
        line.commandGiven = true;
    }
    return line;
}

}  // namespace karstkit::pack_tool
