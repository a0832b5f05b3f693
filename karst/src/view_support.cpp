#include "view_support.hpp"

namespace karstkit::view {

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

}  // namespace karstkit::view
