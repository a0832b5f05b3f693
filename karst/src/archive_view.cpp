#include "archive_view.hpp"

#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "view_support.hpp"

namespace karstkit::view {

std::string_view FormatName(Format format) {
    switch (format) {
        case Format::Cutscene: return "EVD";
        case Format::GeneralEvd: return "EVD (general edition)";
        case Format::Udas: return "UDAS";
        case Format::Pack: return "pack";
    }
    return "";
}

std::string_view FormatKey(Format format) {
    switch (format) {
        case Format::Cutscene: return "evd";
        case Format::GeneralEvd: return "evd-general";
        case Format::Udas: return "udas";
        case Format::Pack: return "pack";
    }
    return "";
}

namespace {

// `letters` after a dot, with a name before it.
bool HasNamedExtension(std::string_view name, std::string_view letters) {
    return name.size() > letters.size() + 1 && HasDotExtension(name, letters);
}

}  // namespace

std::optional<Format> FormatOfName(std::string_view fileName, bool general) {
    if (HasDotExtension(fileName, "EVD")) return general ? Format::GeneralEvd : Format::Cutscene;
    if (HasNamedExtension(fileName, "UDAS")) return Format::Udas;
    if (HasNamedExtension(fileName, "PACK") || HasNamedExtension(fileName, "PACK.YZ2")) return Format::Pack;
    return std::nullopt;
}

Error CannotRead(const Source& source) {
    return Error(ErrorKind::kCannotRead, source.Shown(), Sprintf("Couldn't read %s", source.Shown()));
}

ReadAt Source::Reader() const {
    return [this](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        ReadOrRefuse([&] { readAt(offset, bytes); }, [this](const Error&) { return CannotRead(*this); });
    };
}

// Raw bytes of a region that a shared reader has already checked (or that lies
// inside the file): what `check` compares with what a repack writes.
std::vector<std::uint8_t> ReadRange(const Source& source, std::uint64_t offset, std::uint64_t length) {
    if (offset > source.size || length > source.size - offset) throw CannotRead(source);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (!bytes.empty()) source.Reader()(offset, bytes);
    return bytes;
}

bool SameBytes(const Source& source, std::uint64_t a, std::uint64_t b, std::uint64_t length) {
    if (a == b) return true;
    std::vector<std::uint8_t> first, second;
    for (std::uint64_t done = 0; done < length;) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kChunkSize));
        first.resize(part);
        second.resize(part);
        source.Reader()(a + done, first);
        source.Reader()(b + done, second);
        if (first != second) return false;
        done += part;
    }
    return true;
}

// The index holds the folder named after the archive in every path, as one word: a
// blank there leaves the repack unable to read its index back, so nothing comes back.
void CheckStemCarries(Comparison& compare, std::string_view stem, std::uint64_t size) {
    if (stem.find(' ') == std::string_view::npos) return;
    compare.Add("archive name: the blank in " + std::string(stem) + " leaves the index unreadable to the repack", 0,
                size, size);
}

std::string MemberLabel(std::string_view what, std::size_t position, std::string_view name) {
    return std::string(what) + " of member " + std::to_string(position) + " (" + std::string(name) + ")";
}

Listing ReadListing(Format format, const Source& source) {
    switch (format) {
        case Format::Cutscene: return ListCutscene(source);
        case Format::GeneralEvd: return ListGeneral(source);
        case Format::Udas: return ListUdas(source);
        case Format::Pack: return ListPack(source);
    }
    return {};
}

CheckResult CheckRoundTrip(Format format, const Source& source) {
    CheckResult result;
    result.rebuiltSize = source.size;
    Comparison compare(source, result);
    try {
        switch (format) {
            case Format::Cutscene: CheckCutscene(source, compare, result); break;
            case Format::GeneralEvd: CheckGeneral(source, compare, result); break;
            case Format::Udas: CheckUdas(source, compare, result); break;
            case Format::Pack: CheckPack(source, compare, result); break;
        }
    } catch (const Error& error) {
        // The archive reads, but its repack (creation) refuses what extracting it writes,
        // before any place is compared: nothing comes back.
        if (error.Kind() != ErrorKind::kTooLarge) throw;
        result.findings.clear();
        compare.Add(std::string("the repack refuses what extracting it writes: ") + error.what(), 0, source.size,
                    source.size);
    }
    return result;
}

}  // namespace karstkit::view
