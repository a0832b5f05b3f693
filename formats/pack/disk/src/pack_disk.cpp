/*
 * Lists the folder and each folder below it in the order FileQueue hands them out, feeding every
 * listing back so the queue decides both the next folder and the final file order. An entry that
 * is not a folder and not reachable as a regular file goes to notFiles and the scan goes on; a
 * listing error or a full queue ends it, keeping what was queued so far.
 */
#include "karstkit/pack_disk.hpp"

#include <utility>

#include "karstkit/input.hpp"
#include "karstkit/host.hpp"
#include "karstkit/text.hpp"

namespace karstkit::pack {

FolderScan ScanFolder(Disk& disk, const fs::path& folder) {
    FolderScan scan;
    FileQueue queue;
    while (const auto relative = queue.NextFolder()) {
        const fs::path dir = relative->empty() ? folder : folder / ArgumentPath(*relative);
        std::error_code error;
        auto listing = disk.List(dir, Sizes::kWanted, error);
        if (error) {
            scan.unlisted = *relative;
            scan.listingError = error.value();
            break;
        }
        std::vector<ListedEntry> entries;
        entries.reserve(listing.size());
        for (auto& entry : listing) {
            // Dot names are skipped before the queue sees them, so they never reach notFiles
            // either.
            if (entry.name.empty() || entry.name[0] == '.') continue;
            ListedEntry item{entry.name, entry.isDirectory, entry.size};
            if (!entry.isDirectory && !entry.isRegularFile) {
                // A link to a file is packed as the file it points to; anything else
                // (a link to a folder, a device, a pipe) cannot be.
                const auto size = RegularFileSize(disk, dir / HostPathFromBytes(entry.name));
                if (!size) {
                    scan.notFiles.push_back(relative->empty() ? entry.name : *relative + "\\" + entry.name);
                    continue;
                }
                item.size = *size;
            }
            entries.push_back(std::move(item));
        }
        // A returned name is the entry the full queue refused; files queued before it still reach
        // scan.files.
        if (auto dropped = queue.AddListing(std::move(entries))) {
            scan.dropped = std::move(*dropped);
            break;
        }
    }
    scan.files = queue.Files();
    return scan;
}

std::string NeitherFileNorFolder(const std::string& path) {
    return Sprintf("Couldn't pack %s: it is neither a file nor a folder.", path.c_str());
}

}  // namespace karstkit::pack
