#include "karst/program.hpp"
#include "program.hpp"

int main(int argc, char** argv) { return karst::RunProgram(argc, argv, &karst::evd_tool::Run, karst::evd_tool::kErrorScreen); }
