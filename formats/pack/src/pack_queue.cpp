#include "karstkit/pack_queue.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "karstkit/text.hpp"

namespace karstkit::pack {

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

// What the listing order compares of a name, worked out once, so that sorting a folder
// of thousands of files does not work it out again in every comparison.
struct ListingKey {
    std::string_view name;
    std::string_view number;  // LeadingNumber(name)
    std::uint64_t value = 0;  // the number's value, when it has at most 19 digits
    std::string upper;        // the name with its ASCII letters in capitals
};

constexpr std::size_t kValueDigits = 19;  // below 10^19, every value fits in 64 bits

ListingKey KeyOf(std::string_view name) {
    ListingKey key{name, LeadingNumber(name), 0, std::string(name)};
    if (key.number.size() <= kValueDigits) {
        for (const char c : key.number) key.value = key.value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    for (char& c : key.upper) c = static_cast<char>(Upper(c));
    return key;
}

// The listing order (ListingLess) on the keys.
bool KeyLess(const ListingKey& a, const ListingKey& b) {
    if (!a.number.empty() && !b.number.empty()) {
        // Numbers without leading zeros: the shorter is the smaller, else their values decide.
        if (a.number.size() != b.number.size()) return a.number.size() < b.number.size();
        if (a.number.size() <= kValueDigits) {
            if (a.value != b.value) return a.value < b.value;
        } else if (const int numbers = a.number.compare(b.number); numbers != 0) {
            return numbers < 0;
        }
    }
    // Byte by byte as unsigned values, then the shorter first.
    const int letters = a.upper.compare(b.upper);
    if (letters != 0) return letters < 0;
    return a.name < b.name;
}

// The keys of `names`, which they point into.
template <class Name>
std::vector<ListingKey> KeysOf(const std::vector<Name>& names) {
    std::vector<ListingKey> keys;
    keys.reserve(names.size());
    for (const auto& name : names) keys.push_back(KeyOf(name));
    return keys;
}

// The positions of `keys` in the listing order (equal names in any order).
std::vector<std::size_t> ListingOrder(const std::vector<ListingKey>& keys) {
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return KeyLess(keys[a], keys[b]); });
    return order;
}

}  // namespace

bool ListingLess(std::string_view a, std::string_view b) { return KeyLess(KeyOf(a), KeyOf(b)); }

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
    std::vector<std::string_view> names;
    names.reserve(listing.size());
    for (const auto& entry : listing) names.push_back(entry.name);
    const std::vector<std::size_t> order = ListingOrder(KeysOf(names));
    // The listed folder keeps its slot while its entries are added.
    for (const std::size_t position : order) {
        auto& entry = listing[position];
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

std::optional<std::string_view> EntryNumberOf(std::string_view name) {
    const std::string_view number = LeadingNumber(name);
    if (number.empty()) return std::nullopt;
    std::size_t dot = 0;
    while (dot < name.size() && IsDigit(name[dot])) ++dot;
    if (dot == name.size() || name[dot] != '.') return std::nullopt;
    const auto extension = name.substr(dot + 1);
    if (!EqualsIgnoringCase(extension, "dds") && !EqualsIgnoringCase(extension, "tga") &&
        !EqualsIgnoringCase(extension, "bin")) {
        return std::nullopt;
    }
    return number;
}

NumberedFiles::NumberedFiles(std::vector<std::string> fileNames) : names_(std::move(fileNames)) {
    std::erase_if(names_, [](const std::string& name) { return !EntryNumberOf(name); });
    // The listing order compares the numbers first, so the names of one number lie together.
    std::vector<std::string> sorted;
    sorted.reserve(names_.size());
    numbers_.reserve(names_.size());
    const std::vector<ListingKey> keys = KeysOf(names_);
    for (const std::size_t position : ListingOrder(keys)) {
        const ListingKey& key = keys[position];
        numbers_.push_back(key.number.size() <= kValueDigits ? key.value : ~std::uint64_t{0});
        sorted.push_back(std::move(names_[position]));  // its key is not used again
    }
    names_ = std::move(sorted);
}

std::vector<std::string> NumberedFiles::Others(std::uint32_t number, std::string_view own, NameCase rule) const {
    const auto [first, last] = std::equal_range(numbers_.begin(), numbers_.end(), std::uint64_t{number});
    std::vector<std::string> others;
    for (auto it = first; it != last; ++it) {
        const std::string& name = names_[static_cast<std::size_t>(it - numbers_.begin())];
        if (!SameName(name, own, rule)) others.push_back(name);
    }
    return others;
}

std::optional<Misnumbering> FindMisnumbering(std::span<const QueuedFile> files) {
    // Files after the last numbered one are packed last, as they should be.
    std::size_t end = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (EntryNumberOf(files[i].relativePath)) end = i + 1;
    }
    // Each file before `end` stands for its own place in the queue, or is the first that does not.
    for (std::size_t i = 0; i < end; ++i) {
        const auto place = static_cast<std::uint32_t>(i);  // a queue has fewer places than 32 bits count
        const auto number = EntryNumberOf(files[i].relativePath);
        const std::string placeDigits = std::to_string(place);
        if (!number) {
            // It takes the entry from the file of this number, or the place of a number
            // that has none.
            for (std::size_t later = i + 1; later < end; ++later) {
                if (EntryNumberOf(files[later].relativePath) == placeDigits) {
                    return Misnumbering{Misnumbering::Kind::kStray, files[i].relativePath, files[later].relativePath, place};
                }
            }
            return Misnumbering{Misnumbering::Kind::kGap, files[i].relativePath, {}, place};
        }
        const int order = number->size() != placeDigits.size() ? (number->size() < placeDigits.size() ? -1 : 1)
                                                                 : number->compare(placeDigits);
        // Numbered files are queued in the order of their numbers, and every one before
        // this stood for its place: a greater number leaves `place` without a file, a
        // smaller one is the number of the file before, `place` - 1.
        if (order > 0) return Misnumbering{Misnumbering::Kind::kGap, files[i].relativePath, {}, place};
        if (order < 0) {
            return Misnumbering{Misnumbering::Kind::kClash, files[i].relativePath, files[i - 1].relativePath, place - 1};
        }
    }
    return std::nullopt;
}

}  // namespace karstkit::pack
