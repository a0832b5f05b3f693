// Any bytes as a texture pack, planned as Packwright plans its extraction: refused as
// not a valid pack, or a plan whose entry files are one per entry number, each inside
// the output folder, and whose folder creation takes back in table order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "karstkit/error.hpp"
#include "karstkit/pack_plan.hpp"
#include "karstkit/pack_queue.hpp"
#include "karstkit/paths.hpp"

namespace {

constexpr const char* kPackPath = "game.v2/000000a0.pack.yz2";
constexpr std::string_view kFolder = "game.v2/000000a0";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karstkit::pack;
    const std::span<const std::uint8_t> pack(data, size);
    std::optional<ExtractionPlan> planned;
    try {
        planned = PlanExtraction(kPackPath, size, karstkit::ReadAtBytes(pack));
    } catch (const karstkit::Error& error) {
        // The one refusal: the program's own message, never a bare reason.
        if (error.Kind() != karstkit::ErrorKind::kMalformed || error.Subject() != kPackPath) std::abort();
        if (!std::string_view(error.what()).starts_with(std::string(kPackPath) + " is not a valid pack: ")) std::abort();
        return 0;
    }
    const ExtractionPlan& plan = *planned;
    if (plan.folder != kFolder || !plan.writesMarker) std::abort();
    if (plan.stop && plan.stop->Kind() != karstkit::ErrorKind::kMalformed) std::abort();
    if (plan.entries.size() != plan.count && !plan.stop) std::abort();
    if (plan.entries.size() >= plan.count && plan.stop) std::abort();
    if (plan.limitNote.empty() == (plan.count == kEntryLimit)) std::abort();

    // Entry i's file lies directly inside the folder and stands for number i, so no two
    // entries share a file, and an extraction over an earlier one replaces the right file.
    const std::string prefix = std::string(kFolder) + "\\";
    for (std::uint32_t i = 0; i < plan.entries.size(); ++i) {
        const std::string path = plan.EntryPath(i);
        if (!path.starts_with(prefix)) std::abort();
        const std::string_view name = std::string_view(path).substr(prefix.size());
        if (!karstkit::IsSafeRelativePath(name) || karstkit::LastComponent(name) != name) std::abort();
        if (EntryNumberOf(name) != std::to_string(i)) std::abort();
    }
    if (plan.stop) return 0;

    // Creation from the extracted folder queues the files in table order, with their sizes,
    // and lays them out one after another behind the table.
    FileQueue queue;
    const auto dropped = queue.AddListing(ExtractedListing(plan));
    if (dropped.has_value() != (plan.count >= kEntryLimit)) std::abort();
    if (dropped) return 0;
    const auto& files = queue.Files();
    if (files.size() != plan.entries.size()) std::abort();
    if (FindMisnumbering(files)) std::abort();  // the extracted folder is created again as it is
    std::uint64_t total = 8 + 4 * std::uint64_t{plan.count};
    for (std::uint32_t i = 0; i < files.size(); ++i) {
        if (files[i].relativePath != karstkit::LastComponent(plan.EntryPath(i)) || files[i].size != plan.entries[i].entry.size) {
            std::abort();
        }
        total += kRecordSize + files[i].size;
    }
    std::optional<CreationPlan> creation;
    try {
        creation = PlanCreation(0xA0, files);
    } catch (const karstkit::Error& error) {
        // Only a pack that would reach 4 GiB (entries that share their bytes) is refused.
        if (!error.IsReason() || total <= 0xFFFFFFFFu) std::abort();
        return 0;
    }
    if (total > 0xFFFFFFFFu || creation->size != total) std::abort();
    if (creation->header.size() != 8 + 4 * std::size_t{plan.count}) std::abort();
    if (creation->records.size() != files.size()) std::abort();
    return 0;
}
