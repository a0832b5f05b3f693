// The view of UDAS archives, as Karstvale_UDAS_Tool extracts and repacks them: its
// own extraction plan, and the repack of the index that extraction writes.

#include <optional>

#include "karstkit/paths.hpp"
#include "karstkit/udas_plan.hpp"
#include "view_support.hpp"

namespace karstkit::view {

namespace {

// What the program's extraction of the archive does, or its refusal.
udas::ExtractionPlan PlanUdas(const Source& source) {
    return udas::PlanExtraction(source.Shown(), Stem(source.fileName), source.size, source.Reader());
}

// The index the extraction writes, as the repack reads it back; nullopt when the
// repack cannot read it.
std::optional<udas::Index> ReadBack(const std::string& indexText) {
    try {
        return udas::ParseIndex(indexText);
    } catch (const Error& error) {
        if (!error.IsReason()) throw;
        return std::nullopt;
    }
}

}  // namespace

Listing ListUdas(const Source& source) {
    Listing listing;
    listing.format = Format::Udas;
    listing.size = source.size;
    const udas::ExtractionPlan plan = PlanUdas(source);
    for (std::size_t i = 0; i < plan.members.size(); ++i) {
        const udas::PlannedMember& planned = plan.members[i];
        Member member;
        member.position = i;
        member.name = planned.path;
        member.offset = planned.offset;
        member.size = planned.size;
        member.soundBlock = planned.soundBlock;
        listing.members.push_back(std::move(member));
    }
    return listing;
}

void CheckUdas(const Source& source, Comparison& compare, CheckResult& result) {
    const udas::ExtractionPlan plan = PlanUdas(source);
    const std::string stem = Stem(source.fileName);
    udas::Index written{plan.layout.soundFlag, {}};
    std::vector<std::uint64_t> sizes;
    for (const auto& member : plan.members) {
        written.paths.push_back(member.path);
        sizes.push_back(member.size);
    }
    // The repack reads back the index that the extraction writes. A blank in a path
    // ends the path there, and the repack stops at it; the rest is compared as the
    // repack would write it if the paths came back whole.
    const std::optional<udas::Index> readBack = ReadBack(plan.indexText);
    const bool carries = readBack == written;
    const std::string rebuiltName = RepackedName(plan.indexPath, "udas");
    const udas::RepackPlan repack =
        ReadOrRefuse([&] { return udas::PlanRepack(carries ? *readBack : written, rebuiltName, sizes); },
                     CannotRebuild(source, "UDAS file %s cannot be repacked (%s)"));

    // The header and the directory, field by field.
    const std::span<const std::uint8_t> head(repack.head);
    const std::uint64_t present = std::min<std::uint64_t>(head.size(), source.size);
    const std::vector<std::uint8_t> actual = ReadRange(source, 0, present);
    const auto compareField = [&](const udas::Field& field, std::uint64_t base) {
        if (field.length == 0) return;
        const std::uint64_t start = base + field.offset;
        const std::uint64_t end = start + field.length;
        const auto original = start >= present ? std::span<const std::uint8_t>()
                                               : std::span<const std::uint8_t>(actual).subspan(start, std::min(end, present) - start);
        compare.Bytes([&] { return std::string(field.name); }, start, head.subspan(start, field.length), original);
    };
    for (const auto& field : udas::kHeaderFields) compareField(field, 0);
    for (const auto& field : udas::DirectoryFields(repack.memberCount).All()) compareField(field, udas::kDirectoryOffset);

    for (std::size_t i = 0; i < plan.members.size(); ++i) {
        const udas::PlannedMember& member = plan.members[i];
        compare.Copy([&] { return (member.soundBlock ? std::string("sound block") : "data of member " + std::to_string(i)) + " (" + member.path + ")"; },
                     member.offset, repack.starts[i], member.size);
    }
    if (!carries && stem.find(' ') == std::string::npos) {
        // Without a blank in the archive's name, an extension holds it.
        const std::size_t count = plan.layout.MemberCount();
        const std::uint64_t extensions = plan.layout.directoryOffset + udas::DirectoryFields(count).extensionTable.offset;
        for (std::size_t i = 0; i < count; ++i) {
            if (written.paths[i].find(' ') == std::string::npos) continue;
            compare.Add(MemberLabel("blank in the extension", i, written.paths[i]) +
                            ": the repack cannot read it back from the index",
                        extensions + 4 * i, 4, 4);
        }
    }
    CheckStemCarries(compare, stem, source.size);
    result.rebuiltName = rebuiltName;
    compare.Past(plan.layout.soundBlockSize != 0 ? "bytes past the sound block" : "bytes past the last member",
                 repack.size);
}

}  // namespace karstkit::view
