#pragma once

// The texture pack format's disk work: an unpacked folder scanned into the FileQueue,
// as Packwright -c packs it and as karst sheet shows it.

#include <optional>
#include <string>
#include <vector>

#include "karstkit/disk.hpp"
#include "karstkit/pack_queue.hpp"

namespace karstkit::pack {

// An unpacked folder and every folder below it, listed into the FileQueue. Paths are
// relative to the folder, their components joined by "\".
struct FolderScan {
    std::vector<QueuedFile> files;  // what creation packs, in FileQueue order
    // Entries that are neither a file nor a folder (a link to a folder, a device, a
    // pipe), in the order met: left out of `files`, and creation refuses the folder for
    // the first. A link to a file counts as the file it points to.
    std::vector<std::string> notFiles;
    // A folder that could not be listed ("" for the folder itself) and the host's error
    // code: the scan ended there.
    std::optional<std::string> unlisted;
    int listingError = 0;
    // The first entry that found the FileQueue full: the scan ended there.
    std::optional<std::string> dropped;
};

// Scans `folder` (names beginning with "." are left out, as the FileQueue leaves them).
FolderScan ScanFolder(Disk& disk, const fs::path& folder);

// "Couldn't pack PATH: it is neither a file nor a folder." for the entry `path` (the
// folder as shown, "\", and the entry's relative path).
std::string NeitherFileNorFolder(const std::string& path);

}  // namespace karstkit::pack
