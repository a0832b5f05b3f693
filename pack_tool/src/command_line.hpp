#pragma once

// Packwright's command line: option words, then one operand; nothing after the
// operand is examined.

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace karstkit::pack_tool {

enum class Mode { kUsage, kExtract, kCreate, kHelp, kVersion };

struct CommandLine {
    Mode mode = Mode::kExtract;  // as the option words chose it
    bool commandGiven = false;   // an option word chose it (-x, -c or -l)
    std::optional<std::string> operand;
    std::vector<std::string> unknownOptions;  // words beginning with "-" that are no option
    std::vector<std::string> afterOperand;    // the words after the operand, unexamined
    // The usage screen is shown for "-l" and when there is no operand.
    Mode Decided() const {
        if (mode == Mode::kHelp || mode == Mode::kVersion) return mode;
        return operand ? mode : Mode::kUsage;
    }
};

// `args` are the arguments after the program name. Words beginning with "-" are
// compared with "-x" (extract), "-c" (create) and "-l" (usage) in either case (the
// last recognised one wins, others are ignored) until the first word without "-",
// which is the operand. A word that asks for help or the version (karstkit::RequestOf,
// "/?" also as the operand) ends the reading with that request.
CommandLine ParseCommandLine(std::span<const std::string> args);

}  // namespace karstkit::pack_tool
