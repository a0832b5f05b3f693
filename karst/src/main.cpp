// karst: looks inside the game's archives without writing a byte.

#include "karstkit/program.hpp"
#include "program.hpp"

int main(int argc, char** argv) {
    return karstkit::RunProgram(argc, argv, {karstkit::kKarstName, &karstkit::cli::Run, karstkit::cli::kErrorScreen});
}
