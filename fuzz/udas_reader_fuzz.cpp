// Any bytes as a UDAS archive, planned for extraction as Karstvale_UDAS_Tool plans it:
// refused with one of the program's own messages, or a plan that keeps its promises.
// The table members come first and in number order, the sound block last; every file
// lies inside the archive; no two outputs are one file, in either letter case, and
// each stays in the archive's folder; and the index text reads back to the planned
// paths and flag, unless a path holds a blank (which the index cannot carry).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "karstkit/error.hpp"
#include "karstkit/read_at.hpp"
#include "karstkit/text.hpp"
#include "karstkit/udas_plan.hpp"

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = karstkit::AsciiUpper(c);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karstkit;
    std::optional<udas::ExtractionPlan> planned;
    try {
        planned = udas::PlanExtraction("a.udas", "a", size, ReadAtBytes(std::span<const std::uint8_t>(data, size)));
    } catch (const Error& error) {
        if (error.Kind() != ErrorKind::kMalformed && error.Kind() != ErrorKind::kUnsafeName) std::abort();
        return 0;
    }
    const udas::ExtractionPlan& plan = *planned;
    const std::size_t memberCount = plan.layout.MemberCount();

    const bool soundBlock = plan.layout.soundBlockSize != 0;
    if (plan.members.size() != memberCount + (soundBlock ? 1 : 0)) std::abort();
    std::set<std::string> outputs{Upper(plan.indexPath), Upper(plan.markerPath)};
    udas::Index written{plan.layout.soundFlag, {}};
    bool blank = false;
    for (std::size_t i = 0; i < plan.members.size(); ++i) {
        const udas::PlannedMember& member = plan.members[i];
        if (member.soundBlock != (i == memberCount)) std::abort();
        if (member.offset > size || member.size > size - member.offset) std::abort();
        if (member.path.rfind("a\\a_", 0) != 0 || member.path.find_first_of("\\/", 2) != std::string::npos) {
            std::abort();
        }
        if (!outputs.insert(Upper(member.path)).second) std::abort();
        blank = blank || member.path.find(' ') != std::string::npos;
        written.paths.push_back(member.path);
    }

    std::optional<udas::Index> readBack;
    try {
        readBack = udas::ParseIndex(plan.indexText);
    } catch (const Error&) {
        if (!blank) std::abort();
    }
    if (!blank && readBack != written) std::abort();
    return 0;
}
