/*
 * Parses the pack tool's arguments and gives its usage text. Leading words that start with a dash
 * are read as options, with the last of -x, -c or -l deciding the command and any other dash word
 * ignored. The first word without a dash, or an empty word, becomes the operand and ends the scan.
 */
#include "command_line.hpp"

namespace karst::pack {

namespace {

bool IsOption(std::string_view word, char letter) {
    // Either case matches: for 'x', letter - 'a' + 'A' is 'X'. A longer word such as "-xv" matches
    // no letter.
    return word.size() == 2 && word[0] == '-' && (word[1] == letter || word[1] == letter - 'a' + 'A');
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> args) {
    CommandLine line;
    for (const auto& word : args) {
        if (word.empty() || word[0] != '-') {
            line.operand = word;
            break;
        }
        if (IsOption(word, 'x')) line.command = Command::kExtract;
        if (IsOption(word, 'c')) line.command = Command::kCreate;
        if (IsOption(word, 'l')) line.command = Command::kNone;
    }
    return line;
}

std::string UsageText() {
    std::string text = "The Karstvale modding team's Karstvale texture pack extract/repack tool. v0.1.1\n\n";
    text += "-x extracting all files from archive.\n";
    text += "Ex. packwright.exe -x 000000a0.pack.yz2\n\n";
    text += "-c for creating archive from folder.\n";
    text += "Ex. packwright.exe -c 000000a0\n\n";
    return text;
}

}  // namespace karst::pack
