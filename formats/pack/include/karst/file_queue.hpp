#pragma once

// The FileQueue: the list of files that creation packs, in pack order. A scan lists
// the unpacked folder and every folder below it; this class holds the order logic
// only and is fed the listings, so it never touches the disk.
//
// The queue has kSlots slots. The scanned folder starts in slot 0; every entry that a
// listing adds takes the lowest free slot; a file keeps its slot, a folder waits in its
// slot until it is listed and then frees it. The folder listed next is the one waiting
// in the lowest slot, so a freed slot lets a deeper folder go before a shallower one:
// with F holding sub1 (holding x) and sub2, the files come as F's, sub1's, sub1\x's,
// then sub2's.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace karst::pack {

struct ListedEntry {
    std::string name;
    bool isFolder = false;
    std::uint64_t size = 0;
};

struct QueuedFile {
    std::string relativePath;  // components joined by "\"
    std::uint64_t size = 0;
};

// The order of the entries inside one folder: case-insensitive character by character
// (lower-case letters count as upper-case ones), except that two names that both begin
// with a digit first compare by the value of their leading digits, so 10000.bin
// follows 9999.dds. Names equal under these rules fall back to their bytes.
bool ListingLess(std::string_view a, std::string_view b);

class FileQueue {
public:
    static constexpr std::uint32_t kSlots = 20000;

    FileQueue();

    // The relative path of the folder to list next ("" for the scanned folder itself),
    // or nullopt when the scan is complete.
    std::optional<std::string> NextFolder() const;

    // Queues the listing of the folder that NextFolder() names (in any order: it is
    // sorted here; names beginning with "." are left out) and frees that folder's slot.
    // When the slots run out, returns the relative path of the first entry that did not
    // fit; the queue is then incomplete and must not be packed.
    std::optional<std::string> AddListing(std::vector<ListedEntry> listing);

    const std::vector<QueuedFile>& Files() const { return files_; }

private:
    std::optional<std::uint32_t> TakeSlot();

    std::uint32_t slotsTaken_ = 0;         // slots 0 .. slotsTaken_-1 have been used at least once
    std::set<std::uint32_t> freedSlots_;   // freed slots below slotsTaken_
    std::map<std::uint32_t, std::string> waiting_;  // folders still to be listed, by slot
    std::vector<QueuedFile> files_;
};

}  // namespace karst::pack
