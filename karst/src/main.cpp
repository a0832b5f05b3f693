// karst: looks inside the game's archives without writing a byte.

#include "karst/program.hpp"
#include "program.hpp"

int main(int argc, char** argv) {
    return karst::RunProgram(argc, argv, {karst::kKarstName, &karst::cli::Run, karst::cli::kErrorScreen});
}
