#include "command_line.hpp"

#include <string_view>

namespace karst::pack_tool {

namespace {

bool IsOption(std::string_view word, char letter) {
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
        if (IsOption(word, 'x')) line.mode = Mode::kExtract;
        if (IsOption(word, 'c')) line.mode = Mode::kCreate;
        if (IsOption(word, 'l')) line.mode = Mode::kUsage;
    }
    return line;
}

}  // namespace karst::pack_tool
