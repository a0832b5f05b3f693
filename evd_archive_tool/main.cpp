// Karstvale_EVD_Archive_Tool: extracts every EVD archive of the current folder (-x)
// or rebuilds archives from their index files (-p), treating members as opaque bytes.

#include <string>
#include <string_view>
#include <vector>

#include "archive_tool.hpp"
#include "karst/error.hpp"
#include "karst/host.hpp"
#include "karst/text.hpp"

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> names = karst::HostArguments(argc, argv);
        const std::vector<std::string_view> args(names.begin(), names.end());
        return karst::evd_archive::RunArchiveTool(args);
    } catch (const karst::Error& error) {
        karst::Print(error.what());
        return 1;
    }
}
