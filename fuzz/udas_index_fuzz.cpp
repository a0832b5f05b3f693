// Any text as a UDAS index: refused with a reason, or read into paths whose index text
// reads back the same; and the archive that a repack builds from it (a few zero bytes
// per file; refused only for an empty sound block) is one that the extraction plans
// without complaint, but for an extension that cannot name a file, giving back the flag
// and every byte, with an index text that reads back to the planned paths and flag.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/read_at.hpp"
#include "karstkit/udas_plan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karstkit;
    std::optional<udas::Index> parsed;
    try {
        parsed = udas::ParseIndex(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Error& error) {
        if (!error.IsReason()) std::abort();
        return 0;
    }
    const udas::Index& index = *parsed;
    // A path is a word of the index: it holds no white space, so it always reads back.
    if (udas::ParseIndex(udas::IndexText(index.soundFlag, index.paths)) != index) std::abort();

    std::vector<std::uint64_t> sizes;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < index.paths.size(); ++i) {
        sizes.push_back(i % 3);
        total += i % 3;
    }
    std::optional<udas::RepackPlan> repacked;
    try {
        repacked = udas::PlanRepack(index, "a.udas", sizes);
    } catch (const Error& error) {
        // Only an empty sound block is refused.
        if (error.Kind() != ErrorKind::kTooLarge || index.soundFlag <= 0 || sizes.empty() || sizes.back() != 0) {
            std::abort();
        }
        return 0;
    }
    const udas::RepackPlan& repack = *repacked;
    if (repack.size != repack.head.size() + total) std::abort();
    std::vector<std::uint8_t> archive = repack.head;
    archive.resize(repack.size, 0);

    std::optional<udas::ExtractionPlan> planned;
    try {
        planned = udas::PlanExtraction("a.udas", "a", archive.size(), ReadAtBytes(archive));
    } catch (const Error& error) {
        if (error.Kind() != ErrorKind::kUnsafeName) std::abort();  // the repack's archives always read
        return 0;
    }
    const udas::ExtractionPlan& plan = *planned;
    if (plan.layout.soundFlag != index.soundFlag) std::abort();
    udas::Index written{plan.layout.soundFlag, {}};
    std::uint64_t extracted = 0;
    for (const auto& member : plan.members) {
        written.paths.push_back(member.path);
        extracted += member.size;
    }
    if (extracted != total) std::abort();
    // The extensions come from words of the index, so the paths hold no blank either.
    if (udas::ParseIndex(plan.indexText) != written) std::abort();
    return 0;
}
