#pragma once

#include <span>
#include <string>

namespace karst::udas {

// The whole program after its own name: picks the mode from the arguments, extracts
// or repacks every matching file of the current folder and prints the screens.
// Returns the exit code; throws karst::Error carrying the message that ends a run.
int RunTool(std::span<const std::string> args);

}  // namespace karst::udas
