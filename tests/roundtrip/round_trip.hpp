#pragma once

// What the tools write reads back as written, as a property of all four programs:
//
//   For the three archive tools: whenever the repack takes a folder, a fresh extraction
//   of the archive it wrote gives back every file of that folder byte for byte under its
//   own name, with an index that lists the same members; where the archive cannot hold
//   what the folder holds, the repack refuses. For Packwright: whenever creation takes a
//   folder, entry N of the pack holds the bytes of the file whose name stands for N.
//
// A round takes one sample archive, extracts it as its program does, makes one to three
// edits a modder makes (empty a member, grow it, shrink it, give it another member's
// bytes, empty the sound block, delete a texture, add a file that stands for no number),
// builds the archive again as the program does and extracts that afresh. Every step is
// the programs' own pure code (the formats' plans and readers) over files held in
// memory, so the short form in the tests and the long form in the fuzz target run the
// same rounds: a generator of edits driven by Choices, and one checker.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/archive_members.hpp"
#include "karstkit/error.hpp"

namespace karstkit::roundtrip {

using members::Bytes;
using members::Folder;
using members::Format;
using members::FormatName;

struct Sample {
    Format format = Format::kCutscene;
    std::string name;  // the archive's file name, which its repack writes again
    Bytes bytes;
};

// The sample game folder's archives and packs, and more samples of each generator:
// cutscene archives with empty members sharing offsets and several texture lists, UDAS
// archives without a sound block, packs with empty and other entries.
const std::vector<Sample>& Samples();

// Where a round's choices come from: fuzz bytes, taken a few at a time (zeros once they
// run out), or a seeded sequence of numbers.
class Choices {
public:
    explicit Choices(std::span<const std::uint8_t> bytes) : bytes_(bytes), fromBytes_(true) {}
    explicit Choices(std::uint64_t seed) : state_(seed) {}
    // A number below `bound` (0 when `bound` is 0).
    std::uint64_t Below(std::uint64_t bound);

private:
    std::span<const std::uint8_t> bytes_;
    bool fromBytes_ = false;
    std::uint64_t state_ = 0;
};

enum class EditKind { kEmpty, kGrow, kShrink, kReplace, kEmptySoundBlock, kDeleteTexture, kAddStray };
inline constexpr std::array<EditKind, 7> kEditKinds{EditKind::kEmpty,           EditKind::kGrow,
                                                    EditKind::kShrink,          EditKind::kReplace,
                                                    EditKind::kEmptySoundBlock, EditKind::kDeleteTexture,
                                                    EditKind::kAddStray};
std::string_view EditName(EditKind kind);

struct Edit {
    EditKind kind = EditKind::kEmpty;
    std::string file;    // the file edited, deleted or added
    std::string detail;  // e.g. "to 12 bytes", "the bytes of st01\a.BIN"
};

struct Round {
    const Sample* sample = nullptr;
    std::vector<Edit> edits;
    std::optional<Error> refusal;          // the repack's (creation's) refusal
    std::optional<std::string> violation;  // what broke the property; nullopt when it held

    // The sample, the edits and the outcome, in words.
    std::string Describe() const;
};

// One round over `sample`, its edits drawn from `choices`.
Round RunRound(const Sample& sample, Choices& choices);

}  // namespace karstkit::roundtrip
