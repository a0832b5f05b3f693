// Karstvale_EVD_Archive_Tool: extracts every EVD archive of the current folder (-x)
// or rebuilds archives from their index files (-p), treating members as opaque bytes.

#include "karst/program.hpp"
#include "program.hpp"

int main(int argc, char** argv) {
    return karst::RunProgram(argc, argv, {karst::kEvdArchiveToolName, &karst::evd_archive_tool::Run, karst::evd_archive_tool::kErrorScreen});
}
