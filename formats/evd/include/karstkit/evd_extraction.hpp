#pragma once

// The files that both EVD programs write when they extract an archive of stem S, named
// as their index files name them ('\' between folders): the index file S.idx beside
// the archive, the header file S\S.hdr and one file per member, S\ followed by the
// member's name with every '/' turned into '\'. Pure code: names in, names out.
//
// Member names come from the archive, so two of these files can turn out to be one
// (a member named S.hdr, or on Windows a.bin beside A.BIN), or one may have to be a
// folder of the other (a member a beside a member a/b). Either way the extraction
// could not keep both, and its repack would build an archive from the wrong bytes, so
// the programs refuse such an archive before they write anything for it.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "karstkit/error.hpp"
#include "karstkit/paths.hpp"

namespace karstkit::evd {

// S.idx
std::string IndexFilePath(std::string_view stem);

// S\S.hdr
std::string HeaderFilePath(std::string_view stem);

// The refusal of an extraction of EVD file `archiveName` whose stem cannot name the
// folder the members go to: kind kUnsafeName, about the archive, the message body
// without the program's lead, "No safe folder name for EVD file ARCHIVE".
Error NoSafeFolderName(const std::string& archiveName);

// How two paths of one extraction meet.
enum class Collision {
    kSameFile,        // they are one file
    kLaterInEarlier,  // the later one needs the earlier one's file as a folder
    kEarlierInLater,  // the later one is a file where the earlier one needs a folder
};

// Two paths, by their positions in the list given; earlier < later.
struct PathCollision {
    std::size_t earlier = 0;
    std::size_t later = 0;
    Collision how = Collision::kSameFile;
};

// The first two of `paths` (in writing order, '\' or '/' between folders) that cannot
// both be written on a host that compares names by `rule`: the pair whose later path
// comes first, and of those the one whose earlier path does. The paths from
// `firstMember` on are the members': two members of the same path, byte for byte ('/'
// and '\' alike), are one member file written twice (the later bytes stay), not a
// collision; the paths before are the extraction's own files, which no other may repeat.
// Takes O(n log n) comparisons of paths and memory for n positions.
std::optional<PathCollision> FirstPathCollision(std::span<const std::string> paths, std::size_t firstMember,
                                               NameCase rule);

// The refusal of the extraction of EVD file `archiveName`, of stem `stem`, whose
// members' names (as stored, in table order) are `memberNames`, when two of its files
// would collide (FirstPathCollision over the index file, the header file and the
// members, by `rule`): kind kSameFile, the message without the program's lead, e.g.
// "Member st01.hdr in EVD file st01.evd would be written to the same file as the
// header file st01\st01.hdr". nullopt when all of them can be written.
std::optional<Error> CollisionRefusal(const std::string& archiveName, std::string_view stem,
                                      std::span<const std::string> memberNames, NameCase rule);

// The refusal of the extraction of EVD file `archiveName` for a member whose name
// would leave the member folder or cannot name a file (paths.hpp): kind kUnsafeName,
// the message without the program's lead, "Unsafe member name NAME in EVD file ARCHIVE".
Error UnsafeMemberName(std::string_view archiveName, const std::string& memberName);

}  // namespace karstkit::evd
