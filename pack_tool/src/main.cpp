// Packwright: extracts a texture pack into a folder of numbered files ("-x", the
// default) and creates a texture pack from such a folder ("-c").

#include "karstkit/program.hpp"
#include "program.hpp"

int main(int argc, char** argv) {
    return karstkit::RunProgram(argc, argv, {karstkit::kPackToolName, &karstkit::pack_tool::Run, karstkit::pack_tool::kErrorScreen});
}
