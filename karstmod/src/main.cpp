// karstmod: shares a mod as the members it changes, applies it and takes it off again.

#include "karstkit/program.hpp"
#include "program.hpp"

int main(int argc, char** argv) {
    return karstkit::RunProgram(argc, argv,
                                {karstkit::kKarstmodName, &karstkit::karstmod::Run, karstkit::karstmod::kErrorScreen});
}
