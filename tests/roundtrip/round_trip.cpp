/*
 * Runs one round of the round-trip property. A sample archive is extracted into an in-memory
 * folder, and MakeEdits changes one to three of its files using numbers drawn from a Choices. The
 * folder is then repacked (for packs, created) with the members module's own code. A refusal is
 * judged by RefusalCalledFor. A written archive is extracted again and compared by Violation:
 * entry by entry for packs, and file by file plus the index listing for the other formats. Apart
 * from the sample list, which is built on first use and then shared, the only state carried
 * between rounds is the Choices passed in, so the same seed or fuzz bytes give the same rounds.
 */
#include "round_trip.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <tuple>
#include <utility>

#include "archive_evd_samples.hpp"
#include "evd_samples.hpp"
#include "game_samples.hpp"
#include "karstkit/archive_members.hpp"
#include "karstkit/cutscene_plan.hpp"
#include "karstkit/evd_archive_plan.hpp"
#include "karstkit/evd_layout.hpp"
#include "karstkit/evd_layout.hpp"
#include "karstkit/le.hpp"
#include "karstkit/pack_plan.hpp"
#include "karstkit/pack_queue.hpp"
#include "karstkit/pack_queue.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "karstkit/udas_plan.hpp"
#include "pack_samples.hpp"
#include "udas_samples.hpp"

namespace karstkit::roundtrip {

namespace {

// ---------------------------------------------------------------- extraction

using members::Create;
using members::Extract;
using members::Extraction;
using members::ListingOf;
using members::Rebuilt;
using members::Repack;

// ---------------------------------------------------------------- edits

// The files of the unpacked folder that stand for an entry number, by number.
std::map<std::uint64_t, std::string> NumberedFiles(const Folder& files, const std::string& folder) {
    // Keyed by the parsed number, so iteration runs in number order, which keeps AnyNumberedFile's
    // pick repeatable for the same choices.
    std::map<std::uint64_t, std::string> numbered;
    for (const auto& entry : ListingOf(files, folder)) {
        // Folders are skipped, and EntryNumberOf decides which names stand for a number; names it
        // rejects are left out.
        if (entry.isFolder) continue;
        const auto digits = pack::EntryNumberOf(entry.name);
        if (!digits) continue;
        // If from_chars stops without producing a value, the number stays at the largest 64-bit
        // value.
        std::uint64_t number = ~std::uint64_t{0};
        std::from_chars(digits->data(), digits->data() + digits->size(), number);
        // emplace keeps the first path seen for a number, so a later file with the same number is
        // not recorded; paths join folder and name with a backslash like the folder's other keys.
        numbered.emplace(number, folder + "\\" + entry.name);
    }
    return numbered;
}

// One of the files of the unpacked folder that stand for an entry number, if any.
std::optional<std::string> AnyNumberedFile(const Folder& files, const std::string& folder, Choices& choices) {
    const auto numbered = NumberedFiles(files, folder);
    // nullopt lets the delete and add edits skip their step when the folder holds no numbered
    // file.
    if (numbered.empty()) return std::nullopt;
    auto at = numbered.begin();
    // The pick is an index into number order; e.g. numbers {1, 4, 7} with Below(3) giving 2 pick
    // the file for 7.
    std::advance(at, static_cast<std::ptrdiff_t>(choices.Below(numbered.size())));
    return at->second;
}

// Names that stand for no number, as copies, backups and notes get them beside a texture
// file NNNN.EXT: some sort among the numbered files, others after all of them.
std::string StrayName(const std::string& fileName, std::uint64_t choice) {
    // Splits at the first dot: for 0003.dds the number is 0003 and the extension .dds; with no dot
    // the whole name is the number and the extension is empty.
    const auto dot = fileName.find('.');
    const std::string number = fileName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : fileName.substr(dot);
    const std::array<std::string, 8> names{number + " - Copy" + extension, number + " (copy)" + extension,
                                           fileName + ".bak",             fileName + "~",
                                           "notes.txt",                   "Thumbs.db",
                                           "sub\\" + fileName,            number + extension + ".png"};
    // The choice is taken modulo 8, so any value picks one of the eight names; 0003.dds with
    // choice 6 becomes sub\0003.dds.
    return names[choice % names.size()];
}

// Applies the edits to `files` in place and returns them in order for Describe. The sound block
// edit is on offer only when the extraction found one, and delete and add are on offer only for
// packs.
std::vector<Edit> MakeEdits(Format format, const Extraction& extraction, Folder& files, Choices& choices) {
    std::vector<EditKind> kinds{EditKind::kEmpty, EditKind::kGrow, EditKind::kShrink, EditKind::kReplace};
    if (extraction.soundBlock) kinds.push_back(EditKind::kEmptySoundBlock);
    if (format == Format::kPack) {
        kinds.push_back(EditKind::kDeleteTexture);
        kinds.push_back(EditKind::kAddStray);
    }
    std::vector<Edit> edits;
    // Between one and three edits are attempted; a delete or add that finds no numbered file is
    // dropped without a replacement, so fewer may come back.
    const std::uint64_t count = 1 + choices.Below(3);
    for (std::uint64_t e = 0; e < count; ++e) {
        // The member files as they stand now (a pack's folder changes with the edits).
        std::vector<std::string> candidates = extraction.members;
        // Packs take their candidates from the live folder because earlier delete and add edits
        // change which files exist; other formats keep the extracted member list.
        if (format == Format::kPack) {
            candidates.clear();
            for (const auto& [path, bytes] : files) {
                if (path.starts_with(extraction.folder + "\\")) candidates.push_back(path);
            }
        }
        // With no files left there is nothing to edit, so the loop stops early.
        if (candidates.empty()) break;
        Edit edit;
        edit.kind = kinds[choices.Below(kinds.size())];
        edit.file = candidates[choices.Below(candidates.size())];
        // The reference stays valid while other keys are inserted, since std::map does not move
        // its nodes.
        Bytes& file = files[edit.file];
        switch (edit.kind) {
            case EditKind::kEmpty:
                file.clear();
                break;
            case EditKind::kShrink:
                if (!file.empty()) {
                    // Below(size) gives a length from 0 to size-1, so a shrink always removes at
                    // least one byte.
                    file.resize(choices.Below(file.size()));
                    edit.detail = Sprintf("to %zu bytes", file.size());
                    break;
                }
                // An empty file cannot shrink, so the edit is recorded as a grow and falls through
                // to it.
                edit.kind = EditKind::kGrow;
                [[fallthrough]];
            case EditKind::kGrow: {
                // One time in four the growth is up to 4096 bytes, otherwise up to 64; the leading
                // 1 makes it at least one byte.
                const std::uint64_t added = 1 + choices.Below(choices.Below(4) == 0 ? 4096 : 64);
                // Half the time the padding byte is zero, otherwise any byte value.
                const auto value = static_cast<std::uint8_t>(choices.Below(2) == 0 ? 0 : choices.Below(256));
                file.resize(file.size() + added, value);
                edit.detail = Sprintf("by %llu bytes of %u", static_cast<unsigned long long>(added), value);
                break;
            }
            case EditKind::kReplace: {
                // The other member may be the file itself, in which case its bytes stay as they
                // were.
                const std::string& other = candidates[choices.Below(candidates.size())];
                file = files[other];
                edit.detail = "with the bytes of " + other;
                break;
            }
            case EditKind::kEmptySoundBlock:
                // This edit ignores the drawn candidate and empties the extraction's sound block
                // instead.
                edit.file = *extraction.soundBlock;
                files[edit.file].clear();
                break;
            case EditKind::kDeleteTexture: {
                const auto texture = AnyNumberedFile(files, extraction.folder, choices);
                // continue skips push_back, so the edit is dropped but still uses up one of the
                // count.
                if (!texture) continue;
                edit.file = *texture;
                // Removing a numbered file leaves its number without a file, which pack creation
                // may refuse as malformed.
                files.erase(edit.file);
                break;
            }
            case EditKind::kAddStray: {
                const auto texture = AnyNumberedFile(files, extraction.folder, choices);
                if (!texture) continue;
                // Copied before the insert below; the stray gets the texture's bytes under a name
                // built from the texture's last path component.
                const Bytes copy = files[*texture];
                edit.file = extraction.folder + "\\" + StrayName(std::string(LastComponent(*texture)), choices.Below(8));
                files[edit.file] = copy;
                break;
            }
        }
        edits.push_back(std::move(edit));
    }
    return edits;
}

// ---------------------------------------------------------------- the property

// Whether a refusal is one the archive's rules call for, so that a repack that refuses
// what it could write counts against the property too.
bool RefusalCalledFor(Format format, const Error& error, const Extraction& extraction, const Folder& files,
                      const std::vector<Edit>& edits) {
    // Only errors that name a subject can be called for; a whole-message reason always counts as
    // an unwarranted refusal.
    if (error.IsReason()) return false;  // a program's refusal is a whole message
    // The refused file as it stands after the edits, if the folder holds one under the error's
    // subject.
    const auto file = files.find(error.Subject());
    switch (format) {
        // Cutscene archives may refuse as too large only a name that cutscene::IsTplName accepts.
        case Format::kCutscene:
            return error.Kind() == ErrorKind::kTooLarge && cutscene::IsTplName(error.Subject());
        // General archives may refuse as too large only a file the edits left empty.
        case Format::kGeneral:
            return error.Kind() == ErrorKind::kTooLarge && file != files.end() && file->second.empty();
        // UDAS archives may refuse as too large only the sound block, and only when it is empty.
        case Format::kUdas:
            return error.Kind() == ErrorKind::kTooLarge && extraction.soundBlock == error.Subject() &&
                   file != files.end() && file->second.empty();
        case Format::kPack:
            // A file that stands for no number, or a missing number, would move entries.
            return error.Kind() == ErrorKind::kMalformed && std::any_of(edits.begin(), edits.end(), [](const Edit& edit) {
                       return edit.kind == EditKind::kDeleteTexture || edit.kind == EditKind::kAddStray;
                   });
    }
    // Reached only for a Format value outside the four cases.
    return false;
}

// The first file in which two folders differ, in words; nullopt when they are the same.
std::optional<std::string> FolderDifference(const Folder& expected, const Folder& actual) {
    // Missing and changed files are reported before extra ones; within each pass the first in the
    // folder's iteration order wins.
    for (const auto& [path, bytes] : expected) {
        const auto found = actual.find(path);
        if (found == actual.end()) return path + " does not come back";
        if (found->second != bytes) return path + " comes back with other bytes";
    }
    for (const auto& [path, bytes] : actual) {
        if (!expected.contains(path)) return path + " comes back, which the folder did not hold";
    }
    return std::nullopt;
}

// Checks in order: the written name, then that the written archive extracts at all, then its
// contents. The first failure is returned as text, and nullopt is returned when the property held.
std::optional<std::string> Violation(Format format, const Extraction& first, const Folder& edited, const Rebuilt& rebuilt,
                                     const std::string& expectedName) {
    if (rebuilt.name != expectedName) return "the archive is written as " + rebuilt.name;
    Extraction second;
    try {
        second = Extract(format, rebuilt.name, rebuilt.bytes);
    } catch (const Error& error) {
        return std::string("the archive written is refused: ") + error.what();
    }
    if (format == Format::kPack) {
        // For packs only numbered files are compared: entry N must exist and hold exactly the
        // bytes of the file for N; strays and extra entries are not checked.
        for (const auto& [number, path] : NumberedFiles(edited, first.folder)) {
            if (number >= second.entries.size()) return Sprintf("%s has no entry in the pack", path.c_str());
            if (second.entries[number] != edited.at(path)) {
                return Sprintf("entry %llu does not hold the bytes of %s", static_cast<unsigned long long>(number),
                               path.c_str());
            }
        }
        return std::nullopt;
    }
    // Other formats must give back the edited folder exactly, and the index must list the same
    // members as the first extraction.
    if (auto difference = FolderDifference(edited, second.files)) return difference;
    if (second.listed != first.listed) return std::string("the index lists other members");
    return std::nullopt;
}

// An archive of the general edition whose members, named `names`, hold a few bytes each,
// laid out in table order after an 80-byte header block.
Bytes OrdinaryThenTail(const std::vector<std::string>& names) {
    // Every header byte is 0x11 except the file count and header length, written little-endian at
    // their offsets.
    Bytes header(evd::kMinHeaderLength, 0x11);
    PutLe32(header, evd::kFileCountOffset, static_cast<std::uint32_t>(names.size()));
    PutLe32(header, evd::kHeaderLengthOffset, evd::kMinHeaderLength);
    std::vector<evd::EvdWriteEntry> entries;
    std::vector<Bytes> blocks;
    std::vector<std::uint32_t> placement;
    for (std::size_t i = 0; i < names.size(); ++i) {
        evd::EvdWriteEntry entry;
        std::copy(names[i].begin(), names[i].end(), entry.nameField.begin());
        // Member i gets 3 + 5i bytes of value 0x30 + i, so four names give distinct sizes 3, 8, 13
        // and 18.
        blocks.emplace_back(3 + 5 * i, static_cast<std::uint8_t>(0x30 + i));
        entry.size = static_cast<std::uint32_t>(blocks.back().size());
        entries.push_back(entry);
        // Identity placement keeps the data in table order.
        placement.push_back(static_cast<std::uint32_t>(i));
    }
    const std::vector<std::span<const std::uint8_t>> spans(blocks.begin(), blocks.end());
    return evd::WriteEvdArchive(header, entries, placement, 8, spans);
}

}  // namespace

// These are the names Describe prints; a kind outside the enumerators gives an empty name.
std::string_view EditName(EditKind kind) {
    switch (kind) {
        case EditKind::kEmpty: return "empty";
        case EditKind::kGrow: return "grow";
        case EditKind::kShrink: return "shrink";
        case EditKind::kReplace: return "replace";
        case EditKind::kEmptySoundBlock: return "empty the sound block";
        case EditKind::kDeleteTexture: return "delete";
        case EditKind::kAddStray: return "add";
    }
    return "";
}

std::uint64_t Choices::Below(std::uint64_t bound) {
    // Bounds 0 and 1 return 0 without consuming any byte or advancing the state.
    if (bound <= 1) return 0;
    std::uint64_t value = 0;
    if (fromBytes_) {
        // As many bytes as the bound needs.
        for (std::uint64_t room = bound - 1; room > 0 && !bytes_.empty(); room >>= 8) {
            value = (value << 8) | bytes_.front();
            bytes_ = bytes_.subspan(1);
        }
    } else {
        // The state advances by a fixed increment on each call and is mixed by xor-shifts and
        // multiplies, so a given seed always yields the same sequence.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        value = z ^ (z >> 31);
    }
    // The modulo keeps the result below bound even when the bytes read form a larger value.
    return value % bound;
}

const std::vector<Sample>& Samples() {
    // Built once by the lambda on first call, then shared by every later call and round.
    static const std::vector<Sample> samples = [] {
        std::vector<Sample> all;
        for (auto& file : samples::GameSampleFiles()) {
            // The file name is the part after the last slash; with no slash, rfind gives npos and
            // adding 1 wraps to 0, giving the whole path.
            const std::string name(file.path.substr(file.path.rfind('/') + 1));
            if (HasDotExtension(name, "EVD")) {
                // EVD files under archives/ are the general edition, and any other EVD is a
                // cutscene archive.
                const bool general = file.path.starts_with("archives/");
                all.push_back({general ? Format::kGeneral : Format::kCutscene, name, std::move(file.bytes)});
            } else if (HasDotExtension(name, "UDAS")) {
                all.push_back({Format::kUdas, name, std::move(file.bytes)});
            } else if (name.find(".pack") != std::string::npos) {
                all.push_back({Format::kPack, name, std::move(file.bytes)});
            }
        }
        // Empty members sharing offsets, several texture lists.
        for (const auto& [name, members, bytes, seed, lists, empty] :
             {std::tuple{"st11.evd", 30u, 20000u, 5u, 3u, 30u}, std::tuple{"st12.evd", 12u, 3000u, 6u, 1u, 60u}}) {
            // The tuple fields are name, member count, data bytes, seed, texture-list count and
            // percent of empty members.
            samples::EvdSampleOptions options;
            options.members = members;
            options.bytes = bytes;
            options.seed = seed;
            options.tplMembers = lists;
            options.emptyPercent = empty;
            all.push_back({Format::kCutscene, name, samples::MakeEvdArchive(options)});
        }
        for (const std::uint32_t members : {14u, 4u}) {
            samples::ArchiveEvdOptions general;
            general.members = members;
            // This gives cam14.evd and cam4.evd, each with 600 bytes per member and seeded by its
            // member count.
            general.bytes = members * 600;
            general.seed = members;
            all.push_back({Format::kGeneral, "cam" + std::to_string(members) + ".evd", samples::MakeArchiveEvd(general)});
        }
        // Ordinary members before every tail member in the table: the last of them, emptied,
        // would end where the tail data go.
        all.push_back({Format::kGeneral, "cam20.evd", OrdinaryThenTail({"cam/a.dat", "cam/b.mot", "fx/c.BIN", "d.eff"})});
        // A three-member archive with the same table-order layout.
        all.push_back({Format::kGeneral, "cam21.evd", OrdinaryThenTail({"a.dat", "t.bin", "u.TPL"})});
        // Flags 0, 4 and -3 give Stage13.udas, Stage17.udas and Stage10.udas; flag 4 has a single
        // member, the others six.
        for (const std::int32_t flag : {0, 4, -3}) {
            const samples::UdasSampleOptions udas{
                .members = flag == 4 ? 1u : 6u, .bytes = 3000, .soundFlag = flag, .soundBytes = 300, .seed = 7};
            all.push_back({Format::kUdas, "Stage1" + std::to_string(flag + 3) + ".udas", samples::MakeUdasSample(udas)});
        }
        all.push_back({Format::kPack, "000000d3.pack",
                       samples::MakePackSample({.entries = 8, .bytes = 6000, .packId = 0xD3, .other = 2, .empty = 2})});
        return all;
    }();
    return samples;
}

std::string Round::Describe() const {
    // Reads as format name and sample name, then each edit as kind, file and optional detail
    // ending in a semicolon, then the refusal and any breakage.
    std::string text = std::string(FormatName(sample->format)) + " " + sample->name + ":";
    for (const Edit& edit : edits) {
        // Appended piece by piece: MinGW's GCC takes a sum of strings here for an overlapping copy.
        text += ' ';
        text += EditName(edit.kind);
        text += ' ';
        text += edit.file;
        if (!edit.detail.empty()) {
            text += ' ';
            text += edit.detail;
        }
        text += ';';
    }
    if (refusal) text += std::string(" refused: ") + refusal->what();
    if (violation) text += " BROKEN: " + *violation;
    return text;
}

// Each step that throws ends the round: a sample that will not extract is itself a violation, and
// a refusal to rebuild is one only when RefusalCalledFor does not back it.
Round RunRound(const Sample& sample, Choices& choices) {
    Round round;
    round.sample = &sample;
    Extraction first;
    try {
        first = Extract(sample.format, sample.name, sample.bytes);
    } catch (const Error& error) {
        round.violation = std::string("the sample is refused: ") + error.what();
        return round;
    }
    // Edits go to a copy so that first.files still holds the sample's own contents.
    Folder edited = first.files;
    round.edits = MakeEdits(sample.format, first, edited, choices);
    Rebuilt rebuilt;
    try {
        // Packs are created from the extracted folder alone; the other formats are repacked
        // against the first extraction's index name and text.
        rebuilt = sample.format == Format::kPack ? Create(first.folder, edited)
                                                 : Repack(sample.format, first.indexName, first.indexText, edited);
    } catch (const Error& error) {
        round.refusal = error;
        if (!RefusalCalledFor(sample.format, error, first, edited, round.edits)) {
            round.violation = "refused what the archive can hold";
        }
        return round;
    }
    // The sample's own name is what the rebuilt archive must carry.
    round.violation = Violation(sample.format, first, edited, rebuilt, sample.name);
    return round;
}

}  // namespace karstkit::roundtrip
