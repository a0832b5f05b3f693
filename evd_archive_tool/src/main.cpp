// Karstvale_EVD_Archive_Tool: extracts every EVD archive of the current folder (-x)
// or rebuilds archives from their index files (-p), treating members as opaque bytes.

#include "karstkit/program.hpp"
#include "program.hpp"

int main(int argc, char** argv) {
    return karstkit::RunProgram(argc, argv, {karstkit::kEvdArchiveToolName, &karstkit::evd_archive_tool::Run, karstkit::evd_archive_tool::kErrorScreen});
}
