// Karstvale_EVD_Archive_Tool: extracts every EVD archive of the current folder (-x)
// or rebuilds archives from their index files (-p), treating members as opaque bytes.

#include <string_view>
#include <vector>

#include "archive_tool.hpp"
#include "karst/error.hpp"
#include "karst/text.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        return karst::evd_archive::RunArchiveTool(args);
    } catch (const karst::Error& error) {
        karst::Print(error.what());
        return 1;
    }
}
