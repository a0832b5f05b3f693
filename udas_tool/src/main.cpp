// Karstvale_UDAS_Tool: extracts every UDAS archive of the current folder (-x) or
// rebuilds every archive from its index file (-p).

#include "karst/program.hpp"
#include "program.hpp"

int main(int argc, char** argv) {
    return karst::RunProgram(argc, argv, {karst::kUdasToolName, &karst::udas_tool::Run, karst::udas_tool::kErrorScreen});
}
