/*
 * Builds the console texts of the EVD archive tool and connects its two commands to the shared
 * archive-tool driver. Run packs the following into an ArchiveTool: the usage and closing screens,
 * the archive letters, the wording for a folder that cannot be listed, and two lambdas. It then
 * hands that tool and the mode DecideMode picks from the arguments to RunArchiveTool. The lambdas
 * pass each archive name to ExtractArchive and each index name to RepackArchive.
 */
#include "program.hpp"

#include "karstkit/archive_tool.hpp"
#include "karstkit/text.hpp"

namespace karstkit::evd_archive_tool {

namespace {

constexpr Banner kBanner{
    "Karstvale EVD Archive Tool",
    "General edition: extracts and repacks any EVD archive",
    "Karstvale EVD Tool",
    "Karstvale modding toolkit",
    "September 2014",
};

}  // namespace

std::string UsageScreen() {
    return BannerText(kBanner) +
           "\n\nThis program extracts and repacks EVD archive files of"
           "\nKarstvale"
           "\n\nUsage for extract : Karstvale_EVD_Tool.exe -x"
           "\nUsage for repack : Karstvale_EVD_Tool.exe -p";
}

// Tests expect exactly this text at the end of every successful run, including a run that selects
// no command.
std::string ClosingScreen() { return "\n\n" + BannerText(kBanner) + "\n\n\nAll done successfully!!!"; }

std::string ErrorText(const Error& error) { return "\nError: " + std::string(error.what()); }

int Run(std::span<const std::string> args, Disk& disk, const Console& console) {
    // The lambdas capture disk and console by reference, so this tool is only valid for the
    // duration of this call.
    const ArchiveTool tool{
        .usageScreen = UsageScreen(),
        .closingScreen = ClosingScreen(),
        .archiveLetters = "EVD",
        .listFailure = "Couldn't list the current folder",
        .extract = [&](const std::string& archiveName) { ExtractArchive(disk, console, archiveName); },
        .repack = [&](const std::string& indexName) { RepackArchive(disk, console, indexName); },
        .archivesWhat = "EVD archives",
    };
    return RunArchiveTool(disk, console, args, DecideMode(args), tool);
}

}  // namespace karstkit::evd_archive_tool
