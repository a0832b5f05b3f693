/*
 * Turns an archive layout into the index text written beside the extracted members, and reads that
 * text back into an Index. IndexText and IndexOf take the same Layout and header path. ParseIndex
 * rebuilds the fields IndexOf fills: one line per member, in table order, each with its placement
 * index, name tail byte and name. Parsing refuses missing fields, a negative padding or placement,
 * names too long for the name field, and placement indexes that are not a permutation.
 */
#include "karstkit/cutscene_index.hpp"

#include "karstkit/error.hpp"
#include "karstkit/text.hpp"

namespace karstkit::cutscene {

// Placement indexes in table order, so entry i is the data slot of member i; ParseIndex checks
// this vector for a permutation.
std::vector<std::uint32_t> Index::Placement() const {
    std::vector<std::uint32_t> placement;
    placement.reserve(lines.size());
    for (const auto& line : lines) placement.push_back(line.placementIndex);
    return placement;
}

std::string IndexText(const cutscene::Layout& layout, std::string_view headerFile) {
    std::string text = Sprintf("FileCount = %d", layout.fileCount);
    text += "\nHeaderFile = ";
    text += headerFile;
    text += Sprintf("\nHeaderPaddingSize = %d", layout.headerPaddingSize);
    for (std::size_t i = 0; i < layout.members.size(); ++i) {
        const auto& member = layout.members[i];
        // The tail byte prints as a signed 8-bit number widened to 32 bits: 0x80 gives FFFFFF80.
        const auto tail = static_cast<unsigned>(static_cast<int>(static_cast<std::int8_t>(member.nameTailByte)));
        text += "\nFile_";
        // The placement index is written in decimal and the tail byte in hex, so line i reads like
        // File_2_1F = name.
        AppendDecimal(text, layout.placement[i]);
        text += '_';
        AppendHex(text, tail);
        text += " = ";
        text += member.name;
    }
    return text;
}

Index IndexOf(const cutscene::Layout& layout, std::string_view headerFile) {
    Index index;
    index.fileCount = static_cast<std::uint32_t>(layout.fileCount);
    index.headerFile = headerFile;
    index.headerPaddingSize = static_cast<std::uint32_t>(layout.headerPaddingSize);
    index.lines.reserve(layout.members.size());
    for (std::size_t i = 0; i < layout.members.size(); ++i) {
        index.lines.push_back({layout.placement[i], layout.members[i].nameTailByte, layout.members[i].name});
    }
    return index;
}

Index ParseIndex(std::string_view text) {
    TextScanner scan(text);
    Index index;

    const auto count = scan.Literal("FileCount = ") ? scan.Unsigned() : std::nullopt;
    if (!count) throw Error("no readable FileCount");
    // A stray 'd' after the count is skipped, so "FileCount = 3d" still parses as 3.
    scan.Optional('d');
    index.fileCount = *count;

    auto header = scan.Literal("\nHeaderFile = ") ? scan.Word() : std::nullopt;
    if (!header) throw Error("no readable HeaderFile");
    index.headerFile = std::move(*header);

    const auto padding = scan.Literal("\nHeaderPaddingSize = ") ? scan.Signed() : std::nullopt;
    if (!padding) throw Error("no readable HeaderPaddingSize");
    if (*padding < 0) throw Error("HeaderPaddingSize is negative");
    index.headerPaddingSize = static_cast<std::uint32_t>(*padding);

    // Exactly FileCount File_ lines are read, and fewer throws.
    for (std::uint32_t i = 0; i < index.fileCount; ++i) {
        const std::string where = " on File_ line " + std::to_string(i);
        if (!scan.Literal("\nFile_")) throw Error("fewer File_ lines than FileCount");
        const auto placement = scan.Signed();
        if (!placement || !scan.Literal("_")) throw Error("no readable placement index" + where);
        const auto tail = scan.Hex();
        if (!tail || !scan.Literal(" = ")) throw Error("no readable name tail byte" + where);
        auto name = scan.Word();
        if (!name) throw Error("no member name" + where);
        // The limit is one under the field size because MemberNameField stores the tail byte right
        // after the name.
        if (name->size() > evd::kNameFieldSize - 1) throw Error("member name " + *name + " is longer than 47 bytes");
        if (*placement < 0) throw Error("negative placement index" + where);
        // Only the low 8 bits of the hex value are kept, so FFFFFF80 written by IndexText gives
        // back 0x80.
        index.lines.push_back({static_cast<std::uint32_t>(*placement), static_cast<std::uint8_t>(*tail & 0xFF),
                               std::move(*name)});
    }
    // Each value 0 to n-1 must appear once: 2,0,1 passes, but 0,0,1 and 0,1,3 fail.
    if (!evd::IsPermutation(index.Placement(), index.lines.size())) {
        throw Error("the placement indexes are not each of 0 to FileCount - 1 once");
    }
    return index;
}

}  // namespace karstkit::cutscene
