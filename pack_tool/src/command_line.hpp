#pragma once

// Packwright's command line: option words, then one operand; nothing after the
// operand is examined.

#include <optional>
#include <span>
#include <string>

namespace karst::pack_tool {

enum class Mode { kUsage, kExtract, kCreate };

struct CommandLine {
    Mode mode = Mode::kExtract;  // as the option words chose it
    std::optional<std::string> operand;
    // The usage screen is shown for "-l" and when there is no operand.
    Mode Decided() const { return operand ? mode : Mode::kUsage; }
};

// `args` are the arguments after the program name. Words beginning with "-" are
// compared with "-x" (extract), "-c" (create) and "-l" (usage) in either case (the
// last recognised one wins, others are ignored) until the first word without "-",
// which is the operand.
CommandLine ParseCommandLine(std::span<const std::string> args);

}  // namespace karst::pack_tool
