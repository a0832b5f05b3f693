/*
 * Writes and reads back the index text that joins an extraction to its repack. IndexText emits
 * FileCount, HeaderFile and HeaderPaddingSize, then one File_ line per member in table order, each
 * path built by MemberPath. ParseIndex walks the same text with a TextScanner in the same key
 * order, refusing the first part that is missing or unreadable. Each member path is passed through
 * MemberNameField while parsing, so an index that parses can also be turned into name fields at
 * repack time.
 */
#include "karstkit/evd_archive_index.hpp"

#include "karstkit/error.hpp"
#include "karstkit/evd_extraction.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"

namespace karstkit::evd_archive {

std::string MemberPath(std::string_view stem, std::string_view memberName) { return MemberPathText(stem, memberName); }

std::string IndexText(const Layout& layout, std::string_view stem) {
    const std::string headerFile = evd::HeaderFilePath(stem);
    std::string text = Sprintf("FileCount = %d", layout.fileCount);
    text += Sprintf("\nHeaderFile = %s", headerFile.c_str());
    text += Sprintf("\nHeaderPaddingSize = %d", layout.headerPaddingSize);
    for (std::size_t i = 0; i < layout.members.size(); ++i) {
        text += "\nFile_";
        // Lines are numbered from 0 in table order, so the third member is written as File_2.
        AppendDecimal(text, i);
        text += " = ";
        text += MemberPath(stem, layout.members[i].name);
    }
    return text;
}

Index ParseIndex(std::string_view text) {
    TextScanner scan(text);
    Index index;

    if (!scan.Literal("FileCount = ")) throw Error("no FileCount line");
    const auto fileCount = scan.Unsigned();
    if (!fileCount) throw Error("unreadable FileCount");
    index.fileCount = *fileCount;
    scan.Optional('d');

    if (!scan.Literal("\nHeaderFile = ")) throw Error("no HeaderFile line");
    auto headerFile = scan.Word();
    if (!headerFile) throw Error("no header file path");
    index.headerFile = std::move(*headerFile);

    if (!scan.Literal("\nHeaderPaddingSize = ")) throw Error("no HeaderPaddingSize line");
    const auto padding = scan.Signed();
    if (!padding) throw Error("unreadable HeaderPaddingSize");
    // A negative value is refused here because PlanRepack casts the padding to an unsigned 64-bit
    // count.
    if (*padding < 0) throw Error("negative HeaderPaddingSize");
    index.headerPaddingSize = *padding;

    // Lines are taken as they come; the count grows only with the text itself.
    for (std::uint64_t i = 0; i < index.fileCount; ++i) {
        const std::string line = "File_ line " + std::to_string(i + 1);
        if (!scan.Literal("\nFile_")) {
            throw Error(Sprintf("only %u File_ lines for FileCount %u", static_cast<unsigned>(i), index.fileCount));
        }
        // The number after File_ is read only to be skipped; order comes from the line's position.
        if (!scan.Signed()) throw Error("unreadable number in " + line);
        if (!scan.Literal(" =")) throw Error("no '=' in " + line);
        auto path = scan.Word();
        if (!path) throw Error("no path in " + line);
        MemberNameField(*path);  // refuses paths that give no name
        index.memberPaths.push_back(std::move(*path));
    }
    return index;
}

}  // namespace karstkit::evd_archive
