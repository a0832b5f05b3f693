// Packwright: extracts a texture pack into a folder of numbered files ("-x", the
// default) and creates a texture pack from such a folder ("-c").

#include "karst/program.hpp"
#include "program.hpp"

int main(int argc, char** argv) {
    return karst::RunProgram(argc, argv, {karst::kPackToolName, &karst::pack_tool::Run, karst::pack_tool::kErrorScreen});
}
