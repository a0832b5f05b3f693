#include "program.hpp"

int main(int argc, char** argv) {
    return karst::RunProgram(argc, argv, &karst::udas_tool::Run, karst::udas_tool::kErrorScreen);
}
