/*
 * Builds the names an extraction gives to members, writes the index text that lists them, and
 * reads such a text back for repack. MemberNumberDigits sets the width that MemberPath pads to,
 * IndexText joins the paths in listed order, and ParseIndex reads that text back: it accepts loose
 * spacing and line ends, but the keys must come in order.
 */
#include "karstkit/udas_index.hpp"

#include <optional>

#include "karstkit/error.hpp"
#include "karstkit/text.hpp"

namespace karstkit::udas {

// Counts the decimal digits of memberCount itself, not of the largest table number, because the
// sound block takes number M: 10 members give rest 1, so 2 digits.
int MemberNumberDigits(std::size_t memberCount) {
    int digits = 1;
    for (std::size_t rest = memberCount / 10; rest > 0; rest /= 10) ++digits;
    return digits;
}

std::string MemberPath(std::string_view stem, std::size_t number, int digits, std::string_view extension) {
    std::string path(stem);
    path += '\\';
    path += stem;
    path += '_';
    AppendDecimal(path, number, digits);
    path += '.';
    path += extension;
    return path;
}

std::string IndexText(std::int32_t soundFlag, std::span<const std::string> paths) {
    // Each later line starts with its own line break, so the text never ends with one.
    std::string text = Sprintf("FileCount = %zu", paths.size());
    text += Sprintf("\nSoundFlag = %d", soundFlag);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        text += "\nFile_";
        AppendDecimal(text, i);
        text += " = ";
        text += paths[i];
    }
    return text;
}

namespace {

// "%u" followed by the literal 'd': a number that may carry a sign, taken as 32 bits.
std::optional<std::int32_t> ScanFlag(TextScanner& scan) {
    // The signed read runs on a copy and is kept only when it succeeds, so the unsigned read
    // starts from the same place; 4294967295 is then cast and comes back as -1.
    TextScanner signedScan = scan;
    std::optional<std::int32_t> value = signedScan.Signed();
    if (value) {
        scan = signedScan;
    } else if (const auto unsignedValue = scan.Unsigned()) {
        value = static_cast<std::int32_t>(*unsignedValue);
    } else {
        return std::nullopt;
    }
    scan.Optional('d');
    return value;
}

}  // namespace

Index ParseIndex(std::string_view text) {
    TextScanner scan(text);
    if (!scan.Literal("FileCount = ")) throw Error("no FileCount");
    const auto count = scan.Unsigned();
    if (!count) throw Error("unreadable FileCount");
    scan.Optional('d');
    if (!scan.Literal("\nSoundFlag = ")) throw Error("no SoundFlag");
    const auto soundFlag = ScanFlag(scan);
    if (!soundFlag) throw Error("unreadable SoundFlag");

    Index index;
    index.soundFlag = *soundFlag;
    // The count is not trusted for an allocation: the list grows with the lines read.
    for (std::uint32_t i = 0; i < *count; ++i) {
        if (!scan.Literal("\nFile_")) throw Error(Sprintf("%u File_ lines for a FileCount of %u", i, *count));
        // The number after File_ is read only to pass over it; paths are kept in the order their
        // lines come.
        if (!scan.Signed() || !scan.Literal(" = ")) throw Error(Sprintf("unreadable File_ line %u", i + 1));
        auto path = scan.Word();
        if (!path) throw Error(Sprintf("File_ line %u has no path", i + 1));
        index.paths.push_back(std::move(*path));
    }
    return index;
}

}  // namespace karstkit::udas
