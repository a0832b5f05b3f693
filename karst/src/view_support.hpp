#pragma once

// What the views of the four formats share (view_support.cpp): reading regions of an
// archive, the wording of what the programs refuse, and the comparison of what a round
// trip would write with what the archive holds. Internal to the views.

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/disk.hpp"
#include "karstkit/error.hpp"
#include "karstkit/evd_layout.hpp"
#include "karstkit/text.hpp"
#include "view_types.hpp"

namespace karstkit::view {

Error CannotRead(const Source& source);

// Raw bytes of a region that a shared reader has already checked (or that lies
// inside the file): what `check` compares with what a repack writes.
std::vector<std::uint8_t> ReadRange(const Source& source, std::uint64_t offset, std::uint64_t length);

// Compares what the repack would write with what the archive holds, place by place.
class Comparison {
public:
    Comparison(const Source& source, CheckResult& result) : source_(source), result_(result) {}

    // Bytes the repack writes at `offset`, against the archive's bytes already in memory
    // (`actual` is shorter when the archive ends first).
    template <typename Place>
    void Bytes(Place place, std::uint64_t offset, std::span<const std::uint8_t> expected,
               std::span<const std::uint8_t> actual) {
        std::uint64_t changed = expected.size() > actual.size() ? expected.size() - actual.size() : 0;
        const std::size_t common = std::min(expected.size(), actual.size());
        for (std::size_t k = 0; k < common; ++k) changed += expected[k] != actual[k] ? 1 : 0;
        if (changed > 0) Add(place(), offset, expected.size(), changed);
    }

    // Zero bytes the repack writes where the archive may hold others: read in pieces.
    template <typename Place>
    void Zeros(Place place, std::uint64_t offset, std::uint64_t length) {
        std::uint64_t changed = 0;
        std::vector<std::uint8_t> buffer;
        for (std::uint64_t done = 0; done < length;) {
            const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kChunkSize));
            buffer.resize(part);
            source_.Reader()(offset + done, buffer);
            changed += static_cast<std::uint64_t>(std::count_if(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b != 0; }));
            done += part;
        }
        if (changed > 0) Add(place(), offset, length, changed);
    }

    // Bytes the repack copies from `from` to `to`: a member that moves.
    template <typename Place>
    void Copy(Place place, std::uint64_t from, std::uint64_t to, std::uint64_t length) {
        if (from != to && length > 0) Add(place() + Sprintf(" (moves to offset %llu)", static_cast<unsigned long long>(to)), from, length, length);
    }

    // The archive's bytes from `rebuiltSize` on, which the repack does not write.
    void Past(std::string place, std::uint64_t rebuiltSize) {
        result_.rebuiltSize = rebuiltSize;
        if (source_.size > rebuiltSize) Add(std::move(place), rebuiltSize, source_.size - rebuiltSize, source_.size - rebuiltSize);
    }

    void Add(std::string place, std::uint64_t offset, std::uint64_t length, std::uint64_t changed) {
        result_.findings.push_back({std::move(place), offset, length, changed});
    }

private:
    const Source& source_;
    CheckResult& result_;
};

// A reason that the repack's own rules give (a name or a size the format cannot
// hold): the archive reads, but cannot come back. `wording` takes the shown name
// and the reason.
inline auto CannotRebuild(const Source& source, const char* wording) {
    return [&source, wording](const Error& reason) {
        return Error(ErrorKind::kTooLarge, source.Shown(), Sprintf(wording, source.Shown(), reason.what()));
    };
}

// The index holds the folder named after the archive in every path, as one word: a
// blank there leaves the repack unable to read its index back, so nothing comes back.
void CheckStemCarries(Comparison& compare, std::string_view stem, std::uint64_t size);

std::string MemberLabel(std::string_view what, std::size_t position, std::string_view name);

// True when the `length` bytes at `a` and at `b` are the same: read in pieces.
bool SameBytes(const Source& source, std::uint64_t a, std::uint64_t b, std::uint64_t length);

// The index that the EVD programs write holds each name as one word: a name with a
// blank cannot be read back. Two members of one path (`files`: each member's extracted
// file) share one extracted file, so the repack takes the later one's content for both:
// that changes the earlier one unless `sameFile(earlier, later)` says that the two
// members' files hold the same bytes.
template <typename Names, typename SameFile>
void CheckNamesCarry(Comparison& compare, const Names& names, const Names& files,
                     std::span<const std::uint64_t> tableOffsets, std::span<const std::uint64_t> dataOffsets,
                     std::span<const std::uint64_t> sizes, SameFile sameFile) {
    std::map<std::string, std::size_t> lastOf;
    for (std::size_t i = 0; i < files.size(); ++i) lastOf[files[i]] = i;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].find(' ') != std::string::npos) {
            compare.Add(MemberLabel("blank in the name", i, names[i]) + ": the repack cannot read it back from the index",
                        tableOffsets[i], evd::kNameFieldSize, evd::kNameFieldSize);
        }
        const std::size_t last = lastOf[files[i]];
        if (last != i && !sameFile(i, last)) {
            compare.Add(MemberLabel("data", i, names[i]) + ": shares its extracted file with member " + std::to_string(last),
                        dataOffsets[i], sizes[i], sizes[i]);
        }
    }
}

// ---- One view per format (view_<format>.cpp)

Listing ListCutscene(const Source& source);
void CheckCutscene(const Source& source, Comparison& compare, CheckResult& result);
Listing ListGeneral(const Source& source);
void CheckGeneral(const Source& source, Comparison& compare, CheckResult& result);
Listing ListUdas(const Source& source);
void CheckUdas(const Source& source, Comparison& compare, CheckResult& result);
Listing ListPack(const Source& source);
void CheckPack(const Source& source, Comparison& compare, CheckResult& result);

}  // namespace karstkit::view
