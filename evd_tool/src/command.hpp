#pragma once

#include <optional>
#include <span>
#include <string>

namespace karst::evdtool {

enum class Mode { Usage, Extract, Repack, Nothing };

struct Command {
    Mode mode = Mode::Usage;
    std::optional<std::string> modelsDir;  // extract: updated-models directory
    std::optional<std::string> packsDir;   // extract: texture packs directory
};

// Decides the run's command from the arguments after the program name.
Command DecideCommand(std::span<const std::string> args);

std::string UsageText();
std::string SuccessText();

}  // namespace karst::evdtool
