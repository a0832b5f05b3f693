// Karstvale_UDAS_Tool: extracts every UDAS archive of the current folder (-x) or
// rebuilds every archive from its index file (-p).

#include <exception>
#include <string>
#include <vector>

#include "karst/error.hpp"
#include "karst/host.hpp"
#include "karst/text.hpp"
#include "program.hpp"

int main(int argc, char** argv) {
    try {
        return karst::udas::RunTool(karst::HostArguments(argc, argv));
    } catch (const karst::Error& error) {
        karst::Print(error.what());
    } catch (const std::exception& error) {
        karst::Print(karst::Sprintf("\nError: %s", error.what()));
    }
    return 1;
}
