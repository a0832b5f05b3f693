// Karstvale_EVD_Tool: extracts every EVD cutscene archive of the current folder (-x,
// optionally replacing models and the textures of replaced texture lists), or repacks
// every index file (-p).

#include "karst/program.hpp"
#include "program.hpp"

int main(int argc, char** argv) {
    return karst::RunProgram(argc, argv, {karst::kEvdToolName, &karst::evd_tool::Run, karst::evd_tool::kErrorScreen});
}
