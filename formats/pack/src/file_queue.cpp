/*
 * Orders the files that creation packs and recognises the file names that stand for entry numbers.
 * ListingLess sorts each folder's listing. FileQueue hands out slots through TakeSlot, queueing
 * files in files_ and parking folders in waiting_ until AddListing is called for the lowest
 * waiting one, so NextFolder and AddListing alternate until NextFolder returns nullopt.
 * EntryNumberOf and LeadingNumber give the number a name stands for, and NumberedFiles and
 * FindNumberClash group names by it, relying on ListingLess placing names of one number side by
 * side.
 */
#include "karst/file_queue.hpp"

#include <algorithm>

#include "karst/text.hpp"

namespace karst::pack {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

unsigned char Upper(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// The leading run of digits of `s` without its leading zeros ("0" for a run of
// zeros, "" when `s` does not begin with a digit).
std::string_view LeadingNumber(std::string_view s) {
    std::size_t end = 0;
    while (end < s.size() && IsDigit(s[end])) ++end;
    std::size_t start = 0;
    while (start + 1 < end && s[start] == '0') ++start;  // leading zeros do not count
    return s.substr(start, end - start);
}

// Compares two numbers written without leading zeros: -1, 0 or 1.
int CompareNumbers(std::string_view a, std::string_view b) {
    // Without leading zeros a longer run is a larger number, so lengths decide first and only
    // equal lengths compare digit by digit: "9999" sorts before "10000" with no conversion that
    // could overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// A file of a folder's listing that is packed as one of the folder's own files.
bool IsPackedFile(const ListedEntry& entry) { return !entry.isFolder && !entry.name.empty() && entry.name[0] != '.'; }

}  // namespace

bool ListingLess(std::string_view a, std::string_view b) {
    // Both names must begin with a digit: "9999.dds" against "10000.bin" compares 9999 with 10000
    // and returns true, while "a" against "1" goes straight to the character loop.
    if (!a.empty() && !b.empty() && IsDigit(a[0]) && IsDigit(b[0])) {
        const int numbers = CompareNumbers(LeadingNumber(a), LeadingNumber(b));
        if (numbers != 0) return numbers < 0;
    }
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto ca = Upper(a[i]);
        const auto cb = Upper(b[i]);
        if (ca != cb) return ca < cb;
    }
    // When one name is a case-insensitive prefix of the other, the shorter comes first; only names
    // equal but for letter case, such as "A.dds" and "a.dds", reach the byte comparison, which
    // keeps the order strict for std::sort.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

FileQueue::FileQueue() {
    // Slot 0 stands for the scanned folder itself.
    slotsTaken_ = 1;
    waiting_.emplace(0, std::string());
}

std::optional<std::string> FileQueue::NextFolder() const {
    if (waiting_.empty()) return std::nullopt;
    return waiting_.begin()->second;
}

std::optional<std::uint32_t> FileQueue::TakeSlot() {
    // Freed slots are reused lowest first before a new one is opened; only when none is free does
    // slotsTaken_ grow, and it stops at kSlots.
    if (!freedSlots_.empty()) {
        const auto slot = *freedSlots_.begin();
        freedSlots_.erase(freedSlots_.begin());
        return slot;
    }
    if (slotsTaken_ < kSlots) return slotsTaken_++;
    return std::nullopt;
}

std::optional<std::string> FileQueue::AddListing(std::vector<ListedEntry> listing) {
    // Without a waiting folder there is nothing to list and the listing is ignored.
    if (waiting_.empty()) return std::nullopt;
    const auto listed = waiting_.begin();
    const std::string folder = listed->second;
    std::sort(listing.begin(), listing.end(),
              [](const ListedEntry& a, const ListedEntry& b) { return ListingLess(a.name, b.name); });
    // The listed folder keeps its slot while its entries are added.
    for (auto& entry : listing) {
        // Empty names and names beginning with "." take no slot and are never queued.
        if (entry.name.empty() || entry.name[0] == '.') continue;
        std::string path = folder.empty() ? std::move(entry.name) : folder + "\\" + entry.name;
        const auto slot = TakeSlot();
        // Running out returns at once: the listed folder stays in waiting_ holding its slot, and
        // the entries after this one are not queued.
        if (!slot) return path;
        if (entry.isFolder) {
            waiting_.emplace(*slot, std::move(path));
        } else {
            files_.push_back({std::move(path), entry.size});
        }
    }
    // The slot is freed only after the loop, so none of this folder's own entries can reuse it;
    // the first entry of a later listing will.
    const auto slot = listed->first;
    waiting_.erase(listed);
    freedSlots_.insert(slot);
    return std::nullopt;
}

std::optional<std::string_view> EntryNumberOf(std::string_view name) {
    const std::string_view number = LeadingNumber(name);
    if (number.empty()) return std::nullopt;
    // The first non-digit must be the dot: "0003" has none and "0003x.dds" has the wrong one, so
    // both stand for no number; "a.dds" already failed above because its leading number is empty.
    const auto dot = name.find_first_not_of("0123456789");
    if (dot == std::string_view::npos || name[dot] != '.') return std::nullopt;
    // Everything after that first dot must be the extension, so "0003.dds.bak" stands for no
    // number.
    const auto extension = name.substr(dot + 1);
    if (!EqualsIgnoringCase(extension, "dds") && !EqualsIgnoringCase(extension, "tga") &&
        !EqualsIgnoringCase(extension, "bin")) {
        return std::nullopt;
    }
    return number;
}

NumberedFiles::NumberedFiles(std::vector<std::string> fileNames) : names_(std::move(fileNames)) {
    // Names that stand for no number are dropped before sorting, so names_ holds only numbered
    // files.
    std::erase_if(names_, [](const std::string& name) { return !EntryNumberOf(name); });
    // The listing order compares the numbers first, so the names of one number lie together.
    std::sort(names_.begin(), names_.end(), ListingLess);
}

std::vector<std::string> NumberedFiles::Others(std::uint32_t number, std::string_view own) const {
    // std::to_string writes no leading zeros, the same form LeadingNumber returns, so the key
    // compares directly with each name's number: entry 3 matches "0003.dds" and "3.TGA".
    const std::string key = std::to_string(number);
    auto it = std::lower_bound(names_.begin(), names_.end(), key, [](const std::string& name, const std::string& k) {
        return CompareNumbers(LeadingNumber(name), k) < 0;
    });
    std::vector<std::string> others;
    for (; it != names_.end() && LeadingNumber(*it) == key; ++it) {
        // A name that differs from own only in letter case is treated as own and left out.
        if (!EqualsIgnoringCase(*it, own)) others.push_back(*it);
    }
    return others;
}

std::optional<NumberClash> FindNumberClash(std::span<const ListedEntry> listing) {
    std::vector<std::string_view> names;
    for (const auto& entry : listing) {
        // Folders and names beginning with "." are left out, as AddListing leaves them out,
        // together with files that stand for no number.
        if (IsPackedFile(entry) && EntryNumberOf(entry.name)) names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end(), ListingLess);
    // After sorting, names of one number are neighbours, so checking adjacent pairs finds a clash;
    // the first such pair in listing order is reported, earlier name first.
    for (std::size_t i = 1; i < names.size(); ++i) {
        const auto number = LeadingNumber(names[i]);
        if (number == LeadingNumber(names[i - 1])) {
            return NumberClash{std::string(names[i - 1]), std::string(names[i]), std::string(number)};
        }
    }
    return std::nullopt;
}

}  // namespace karst::pack
