#include "program.hpp"

int main(int argc, char** argv) { return karst::RunProgram(argc, argv, &karst::pack_tool::Run, karst::pack_tool::kErrorScreen); }
