/*
 * Gives the UDAS tool its usage, closing and error screens, and hands each run to the shared
 * archive-tool driver. Run fills an ArchiveTool with those screens, the archive letters and two
 * callbacks for extract and repack. It then passes the tool to RunArchiveTool together with the
 * mode that DecideMode reads from the same arguments.
 */
#include "program.hpp"

#include "karstkit/archive_tool.hpp"
#include "karstkit/text.hpp"

namespace karstkit::udas_tool {

namespace {

constexpr Banner kBanner{
    "Karstvale UDAS Tool",
    "Extracts and repacks the UDAS archives of Karstvale",
    "Karstvale UDAS Tool",
    "Made for the Karstvale modding community",
    "April 2014",
};

}  // namespace

std::string UsageScreen() {
    return BannerText(kBanner) +
           "\n\nThis program extracts and repacks UDAS archive files of"
           "\nKarstvale"
           "\n\nUsage for extract : Karstvale_udas_Tool.exe -x"
           "\nUsage for repack : Karstvale_udas_Tool.exe -p";
}

std::string ClosingScreen() { return "\n\n" + BannerText(kBanner) + "\n\n\nAll done successfully!!!"; }

std::string ErrorText(const Error& error) { return "\nError: " + std::string(error.what()); }

int Run(std::span<const std::string> args, Disk& disk, const Console& console) {
    // The extract and repack callbacks hold references to disk and console, so tool must not
    // outlive this call.
    const ArchiveTool tool{
        .usageScreen = UsageScreen(),
        .closingScreen = ClosingScreen(),
        .archiveLetters = "udas",
        .listFailure = "Couldn't open current directory",
        .extract = [&](const std::string& archiveName) { ExtractArchive(disk, console, archiveName); },
        .repack = [&](const std::string& indexName) { RepackArchive(disk, console, indexName); },
        .archivesWhat = "UDAS archives",
    };
    return RunArchiveTool(disk, console, args, DecideMode(args), tool);
}

}  // namespace karstkit::udas_tool
