// Any bytes as a cutscene archive, planned as the cutscene tool plans its extraction:
// refused with the tool's own message (never a reader's bare reason), or a plan that
// keeps its promises: every member file comes from inside the archive, a texture list
// written as the tool writes it (its tables, then its fill as zeros) is a texture list
// of the member's extent again, the index text reads back to the same table, and the
// repack of what was planned puts every member back at its offset.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "karstkit/cutscene_index.hpp"
#include "karstkit/cutscene_layout.hpp"
#include "karstkit/cutscene_plan.hpp"
#include "karstkit/error.hpp"
#include "karstkit/read_at.hpp"

namespace {

bool HasWhiteSpace(const std::string& name) {
    for (const char c : name) {
        if (c == ' ' || (c >= '\t' && c <= '\r')) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karstkit::cutscene;
    const std::span<const std::uint8_t> file(data, size);
    ExtractionPlan plan;
    try {
        plan = PlanExtraction("st01.evd", "st01", size, karstkit::ReadAtBytes(file), karstkit::NameCase::kExact);
    } catch (const karstkit::Error& error) {
        if (error.IsReason()) std::abort();
        return 0;
    }

    bool sharedPath = false;
    std::vector<std::vector<std::uint8_t>> files;
    for (std::size_t i = 0; i < plan.members.size(); ++i) {
        const PlannedMember& member = plan.members[i];
        if (member.offset > size || member.size > size - member.offset || member.copied > member.size) std::abort();
        if (member.path == plan.headerPath || member.path == plan.indexPath) std::abort();
        for (std::size_t k = 0; k < i; ++k) sharedPath = sharedPath || plan.members[k].path == member.path;
        std::vector<std::uint8_t>& written =
            files.emplace_back(file.begin() + member.offset, file.begin() + member.offset + member.copied);
        written.resize(member.size, 0);
        if (!member.textureList) continue;
        const TplMember tpl = ReadTplMember(written);
        if (WriteTplMember(tpl) != written || tpl.fill != member.ZeroFill()) std::abort();
    }

    for (const auto& member : plan.layout.members) {
        if (HasWhiteSpace(member.name)) return 0;  // a name the index cannot hold as one word
    }
    const Index index = ParseIndex(plan.indexText);
    if (index != plan.index || index.Placement() != plan.layout.placement) std::abort();
    for (std::size_t i = 0; i < index.lines.size(); ++i) {
        if (index.lines[i].name != plan.layout.members[i].name ||
            index.lines[i].nameTailByte != plan.layout.members[i].nameTailByte) {
            std::abort();
        }
    }

    // Two members of one file come back with the later one's bytes; all others in place.
    if (sharedPath) return 0;
    std::vector<RepackMember> members;
    for (std::size_t i = 0; i < files.size(); ++i) {
        members.push_back({plan.members[i].path, plan.members[i].size, karstkit::ReadAtBytes(files[i])});
    }
    const RepackPlan repack = PlanRepack(index, "st01.evd", plan.layout.headerLength, members);
    if (repack.size != size || repack.padding != static_cast<std::uint64_t>(plan.layout.headerPaddingSize)) std::abort();
    for (std::size_t i = 0; i < plan.members.size(); ++i) {
        if (repack.offsets[i] != plan.members[i].offset) std::abort();
    }
    return 0;
}
