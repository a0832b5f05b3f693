#pragma once

// Packwright's command line: option words, then one operand; nothing after the
// operand is examined.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace karst::pack {

enum class Command { kExtract, kCreate, kNone };

struct CommandLine {
    Command command = Command::kExtract;
    std::optional<std::string> operand;
};

// `args` are the arguments after the program name. Words beginning with "-" are
// compared with "-x", "-c" and "-l" in either case (the last recognised one wins,
// others are ignored) until the first word without "-", which is the operand.
CommandLine ParseCommandLine(std::span<const std::string> args);

// The usage text, printed when there is no operand or the command is "-l".
std::string UsageText();

}  // namespace karst::pack
