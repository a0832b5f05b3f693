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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/paths.hpp"

namespace karstkit::pack {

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

// ---- Entry numbers ----
//
// Extraction names entry i by its number ("%04u" and ".dds", ".tga" or ".bin"), and
// creation packs a folder's own files in the order of their numbers. A file directly
// in the unpacked folder stands for an entry number when its name is decimal digits,
// ".", and "dds", "tga" or "bin" in either letter case: the names extraction writes,
// up to letter case and leading zeros (0003.dds, 0003.TGA and 3.bin all stand for
// entry 3). Any other name stands for none (0003.dds.bak, 0003.png, 0003, a.dds).

// The entry number that the file name `name` stands for, as its digits without leading
// zeros ("0" for 0000.dds); nullopt when it stands for none.
std::optional<std::string_view> EntryNumberOf(std::string_view name);

// The files of one folder that stand for entry numbers, for an extraction into that
// folder: the file it writes for an entry replaces every other file of the entry's
// number.
class NumberedFiles {
public:
    NumberedFiles() = default;
    // `fileNames`: the names of the folder's entries that are not folders, in any order.
    explicit NumberedFiles(std::vector<std::string> fileNames);

    // The names of the files that stand for entry `number`, except `own` itself. A name
    // that differs from `own` only in letter case is another file where names are told
    // apart byte for byte (`rule` kExact), and `own` itself where they are not.
    std::vector<std::string> Others(std::uint32_t number, std::string_view own, NameCase rule) const;

private:
    std::vector<std::string> names_;  // by number, names of one number in listing order
    // The number of each name, where it fits in 64 bits (else the largest value, past
    // every entry number): what Others() looks up.
    std::vector<std::uint64_t> numbers_;
};

// Creation packs the queued files in queue order, the i-th as entry i, so a file that
// stands for number N is packed as entry N only when it is the N-th file of the queue.
// The folder's own files come first, in listing order, and only they stand for numbers.
// A file that stands for no number is packed where it falls: after every numbered file
// that is harmless, but among them it moves every numbered file behind it one entry on,
// as a second file of one number does, and a missing number moves them one entry back.
// So the files up to the last numbered one must be the files of 0, 1, 2, ..., one each.
struct Misnumbering {
    enum class Kind {
        kClash,  // `file` stands for `number`, as the file before it (`other`) does
        kGap,    // no file stands for `number`, and `file` (of a later number, or of none)
                 // would be packed as entry `number`
        kStray,  // `file` stands for no number but would be packed as entry `number`, which
                 // `other`, queued after it, stands for
    };
    Kind kind = Kind::kClash;
    std::string file;   // relative paths, as queued
    std::string other;  // empty for a gap
    std::uint32_t number = 0;
};

// The first place, in queue order, where the files up to the last numbered one are not
// the files of 0, 1, 2, ..., one each; nullopt when they are, so that every file that
// stands for a number N is packed as entry N.
std::optional<Misnumbering> FindMisnumbering(std::span<const QueuedFile> files);

}  // namespace karstkit::pack
