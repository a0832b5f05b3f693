// Any text as a folder name, relative path, file name or pack path: the pack id, the
// entry type, the entry number, the output folder and the listing order never fault,
// the order is a strict weak ordering (irreflexive and asymmetric on the pairs tried),
// and an extraction planned for the text as pack path writes beside the pack, into a
// folder named by the start of the pack's own file name. The text's lines as a
// folder's files: creation refuses them exactly when a numbered file would move.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/pack_layout.hpp"
#include "karstkit/pack_plan.hpp"
#include "karstkit/pack_queue.hpp"
#include "karstkit/paths.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karstkit::pack;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)PackIdFromName(text);
    const std::uint32_t type = EntryTypeFor(text);
    if (type > 2) std::abort();
    const auto number = EntryNumberOf(text);
    if (number && (number->empty() || number->size() > text.size())) std::abort();
    const std::size_t half = size / 2;
    const std::string_view a = text.substr(0, half), b = text.substr(half);
    if (ListingLess(a, a) || (ListingLess(a, b) && ListingLess(b, a))) std::abort();

    // The text's lines as the files of a folder: creation refuses it exactly when the
    // files up to the last numbered one are not the files of 0, 1, 2, ..., one each.
    std::vector<ListedEntry> listing;
    for (std::size_t start = 0; start <= text.size() && listing.size() < 64;) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        listing.push_back({std::string(text.substr(start, end - start)), false, 1});
        start = end + 1;
    }
    FileQueue queue;
    if (!queue.AddListing(std::move(listing))) {
        const auto& files = queue.Files();
        std::size_t numberedEnd = 0;
        for (std::size_t i = 0; i < files.size(); ++i) numberedEnd = EntryNumberOf(files[i].relativePath) ? i + 1 : numberedEnd;
        bool misplaced = false;
        for (std::size_t i = 0; i < numberedEnd; ++i) {
            misplaced = misplaced || EntryNumberOf(files[i].relativePath) != std::to_string(i);
        }
        const auto found = FindMisnumbering(files);
        if (found.has_value() != misplaced) std::abort();
        if (found && (found->file.empty() || found->number >= files.size())) std::abort();
    }

    static constexpr std::uint8_t kEmptyPack[8] = {0xA0, 0, 0, 0, 0, 0, 0, 0};
    const ExtractionPlan plan = PlanExtraction(text, sizeof kEmptyPack, karstkit::ReadAtBytes(kEmptyPack));
    const std::string_view folder = plan.folder;
    if (!text.starts_with(folder)) std::abort();
    const std::string_view ownName = karstkit::LastComponent(text);
    if (!ownName.empty() && folder.size() <= text.size() - ownName.size()) std::abort();
    if (!plan.unfinishedPath.starts_with(std::string(folder) + "\\")) std::abort();
    return 0;
}
