// Packwright: extracts a texture pack into a folder of numbered files ("-x", the
// default) and creates a texture pack from such a folder ("-c").

#include <exception>
#include <string>
#include <vector>

#include "karst/error.hpp"
#include "karst/host.hpp"
#include "karst/text.hpp"
#include "packwright.hpp"

int main(int argc, char** argv) {
    try {
        return karst::pack::RunPackwright(karst::HostArguments(argc, argv));
    } catch (const karst::Error& error) {
        karst::Print(error.what());
        return 1;
    } catch (const std::exception& error) {
        karst::Print(std::string("Error: ") + error.what() + "\n");
        return 1;
    }
}
