// Karstvale_UDAS_Tool: extracts every UDAS archive of the current folder (-x) or
// rebuilds every archive from its index file (-p).

#include "karstkit/program.hpp"
#include "program.hpp"

int main(int argc, char** argv) {
    return karstkit::RunProgram(argc, argv, {karstkit::kUdasToolName, &karstkit::udas_tool::Run, karstkit::udas_tool::kErrorScreen});
}
