// Karstvale_EVD_Tool: extracts every EVD cutscene archive of the current folder (-x,
// optionally replacing models and the textures of replaced texture lists), or repacks
// every index file (-p).

#include "karstkit/program.hpp"
#include "program.hpp"

int main(int argc, char** argv) {
    return karstkit::RunProgram(argc, argv, {karstkit::kEvdToolName, &karstkit::evd_tool::Run, karstkit::evd_tool::kErrorScreen});
}
