#include "karst/file_queue.hpp"

#include <algorithm>

namespace karst::pack {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

unsigned char Upper(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// Compares the values of the leading digit runs of two names: -1, 0 or 1.
int CompareLeadingNumbers(std::string_view a, std::string_view b) {
    const auto digits = [](std::string_view s) {
        std::size_t end = 0;
        while (end < s.size() && IsDigit(s[end])) ++end;
        std::size_t start = 0;
        while (start + 1 < end && s[start] == '0') ++start;  // leading zeros do not count
        return s.substr(start, end - start);
    };
    const auto da = digits(a);
    const auto db = digits(b);
    if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
    const int order = da.compare(db);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

bool ListingLess(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && IsDigit(a[0]) && IsDigit(b[0])) {
        const int numbers = CompareLeadingNumbers(a, b);
        if (numbers != 0) return numbers < 0;
    }
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto ca = Upper(a[i]);
        const auto cb = Upper(b[i]);
        if (ca != cb) return ca < cb;
    }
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
    if (!freedSlots_.empty()) {
        const auto slot = *freedSlots_.begin();
        freedSlots_.erase(freedSlots_.begin());
        return slot;
    }
    if (slotsTaken_ < kSlots) return slotsTaken_++;
    return std::nullopt;
}

std::optional<std::string> FileQueue::AddListing(std::vector<ListedEntry> listing) {
    if (waiting_.empty()) return std::nullopt;
    const auto listed = waiting_.begin();
    const std::string folder = listed->second;
    std::sort(listing.begin(), listing.end(),
              [](const ListedEntry& a, const ListedEntry& b) { return ListingLess(a.name, b.name); });
    // The listed folder keeps its slot while its entries are added.
    for (auto& entry : listing) {
        if (entry.name.empty() || entry.name[0] == '.') continue;
        std::string path = folder.empty() ? std::move(entry.name) : folder + "\\" + entry.name;
        const auto slot = TakeSlot();
        if (!slot) return path;
        if (entry.isFolder) {
            waiting_.emplace(*slot, std::move(path));
        } else {
            files_.push_back({std::move(path), entry.size});
        }
    }
    const auto slot = listed->first;
    waiting_.erase(listed);
    freedSlots_.insert(slot);
    return std::nullopt;
}

}  // namespace karst::pack
