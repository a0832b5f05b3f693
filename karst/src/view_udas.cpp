// The view of UDAS archives, as Karstvale_UDAS_Tool extracts and repacks them.

#include <array>
#include <map>

#include "karst/archive_tool.hpp"
#include "karst/le.hpp"
#include "karst/udas_index.hpp"
#include "karst/udas_layout.hpp"
#include "view_support.hpp"

namespace karst::view {

namespace {

struct UdasView {
    udas::UdasLayout layout;
    std::string stem;
    std::vector<std::string> paths;  // per member, then the sound block's
};

UdasView ReadUdas(const Source& source) {
    UdasView view;
    view.stem = Stem(source.fileName);
    if (!udas::IsUsableStem(view.stem)) {
        throw Error(ErrorKind::kUnsafeName, source.Shown(),
                    Sprintf("Unsafe archive name %s (no usable folder name before the first dot)",
                            source.Shown()));
    }
    const ReadAt readAt = source.Reader();
    view.layout = ReadOrRefuse([&] { return udas::ReadLayout(source.size, readAt); }, Malformed(source, "UDAS file"));
    if (const auto unsafe = udas::FirstUnsafeExtension(view.layout)) {
        throw Error(ErrorKind::kUnsafeName, source.Shown(),
                    "Unsafe extension of member " + std::to_string(*unsafe) + " in UDAS file " + source.Shown());
    }
    view.paths = udas::MemberPaths(view.layout, view.stem);
    return view;
}

}  // namespace

Listing ListUdas(const Source& source) {
    Listing listing;
    listing.format = Format::Udas;
    listing.size = source.size;
    const UdasView view = ReadUdas(source);
    const std::size_t count = view.layout.MemberCount();
    for (std::size_t i = 0; i < view.paths.size(); ++i) {
        Member member;
        member.position = i;
        member.name = view.paths[i];
        if (i < count) {
            member.offset = view.layout.MemberStart(i);
            member.size = view.layout.MemberSize(i);
        } else {
            member.offset = view.layout.SoundBlockStart();
            member.size = view.layout.soundBlockSize;
            member.soundBlock = true;
        }
        listing.members.push_back(std::move(member));
    }
    return listing;
}

// The places of the UDAS header and directory, by their first byte.
struct UdasPlace {
    std::uint64_t start;
    const char* name;
};

void CheckUdas(const Source& source, Comparison& compare, CheckResult& result) {
    const UdasView view = ReadUdas(source);
    const auto& layout = view.layout;
    const std::size_t count = layout.MemberCount();
    std::vector<udas::FileToPack> files;
    std::vector<std::uint64_t> from;
    for (std::size_t i = 0; i < view.paths.size(); ++i) {
        const bool sound = i == count;
        files.push_back({sound ? layout.soundBlockSize : layout.MemberSize(i), udas::ExtensionEntryForPath(view.paths[i])});
        from.push_back(sound ? layout.SoundBlockStart() : layout.MemberStart(i));
    }
    const std::vector<std::uint8_t> head =
        ReadOrRefuse([&] { return udas::BuildHeaderAndDirectory(layout.soundFlag, files); },
                     CannotRebuild(source, "UDAS file %s cannot be repacked (%s)"));
    const std::uint64_t tables = GetLe32(head, udas::kDirectoryOffset);  // the rebuilt member count
    const std::uint64_t directory = udas::kDirectoryOffset;
    const std::array<UdasPlace, 19> places{{
        {0x00, "lead-in pattern"},
        {0x20, "reserved header bytes"},
        {0x24, "data end"},
        {0x28, "reserved header bytes"},
        {0x2C, "directory offset"},
        {0x30, "reserved header bytes"},
        {0x40, "sound flag"},
        {0x44, "sound block size"},
        {0x48, "reserved header bytes"},
        {0x4C, "sound block offset"},
        {0x50, "reserved header bytes"},
        {0x60, "sound marker"},
        {0x64, "reserved header bytes"},
        {directory, "member count"},
        {directory + 4, "reserved directory bytes"},
        {directory + 16, "offset table"},
        {directory + 16 + 4 * tables, "extension table"},
        {directory + 16 + 8 * tables, "directory padding"},
        {head.size(), ""},
    }};
    const std::uint64_t present = std::min<std::uint64_t>(head.size(), source.size);
    const auto actual = ReadRange(source, 0, present);
    for (std::size_t k = 0; k + 1 < places.size(); ++k) {
        const std::uint64_t start = places[k].start;
        const std::uint64_t end = places[k + 1].start;
        if (end <= start) continue;
        const auto expected = std::span<const std::uint8_t>(head).subspan(start, end - start);
        const auto original = start >= present ? std::span<const std::uint8_t>()
                                               : std::span<const std::uint8_t>(actual).subspan(start, std::min(end, present) - start);
        compare.Bytes([&] { return std::string(places[k].name); }, start, expected, original);
    }
    std::uint64_t at = head.size();
    for (std::size_t i = 0; i < files.size(); ++i) {
        compare.Copy([&] { return (i == count ? std::string("sound block") : "data of member " + std::to_string(i)) + " (" + view.paths[i] + ")"; },
                     from[i], at, files[i].size);
        at += files[i].size;
    }
    CheckStemCarries(compare, view.stem, source.size);
    result.rebuiltName = view.stem + ".udas";
    compare.Past(view.layout.soundBlockSize != 0 ? "bytes past the sound block" : "bytes past the last member", at);
}

}  // namespace karst::view
