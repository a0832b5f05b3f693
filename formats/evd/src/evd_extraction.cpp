#include "karstkit/evd_extraction.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"

namespace karstkit::evd {

std::string IndexFilePath(std::string_view stem) { return std::string(stem) + ".idx"; }

Error NoSafeFolderName(const std::string& archiveName) {
    return Error(ErrorKind::kUnsafeName, archiveName, Sprintf("No safe folder name for EVD file %s", archiveName.c_str()));
}

std::string HeaderFilePath(std::string_view stem) {
    std::string path(stem);
    path += '\\';
    path += stem;
    path += ".hdr";
    return path;
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether two paths are the same but for which separators they use.
bool SameButForSeparators(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k] != b[k] && !(IsSeparator(a[k]) && IsSeparator(b[k]))) return false;
    }
    return true;
}

}  // namespace

std::optional<PathCollision> FirstPathCollision(std::span<const std::string> paths, std::size_t firstMember,
                                               NameCase rule) {
    // Each path as the rule compares it, made once: every separator alike, letters
    // folded when the rule says so. Two paths are one file when their keys are equal; a
    // path's folders are the keys' parts before each separator.
    std::vector<std::string> keys;
    keys.reserve(paths.size());
    for (const std::string& path : paths) {
        std::string& key = keys.emplace_back(NameKey(path, rule));
        std::replace_if(key.begin(), key.end(), IsSeparator, '/');
    }

    std::optional<PathCollision> first;
    const auto consider = [&](PathCollision found) {
        if (!first || std::tie(found.later, found.earlier) < std::tie(first->later, first->earlier)) first = found;
    };
    // The paths of one key, in writing order: the first written of them (the head), and
    // whether they have given their collision yet.
    struct Run {
        std::size_t head;
        bool found;
    };
    std::unordered_map<std::string_view, Run> runs;
    runs.reserve(keys.size());
    // One file under two names: the run's head and the next path of the run, when the
    // head is not a member; else the first member whose path differs from the head's
    // by more than its separators (a.bin and A.BIN where case does not count).
    for (std::size_t position = 0; position < keys.size(); ++position) {
        const auto [run, isNew] = runs.try_emplace(keys[position], Run{position, false});
        if (isNew || run->second.found) continue;
        const std::size_t head = run->second.head;
        if (head < firstMember || !SameButForSeparators(paths[position], paths[head])) {
            consider({head, position, Collision::kSameFile});
            run->second.found = true;
        }
    }
    // A file where another path needs a folder: every folder on a path, looked up
    // among the paths, the first written of them. Of the paths on which one folder
    // lies, the first written decides (it gives the smallest pair), so each folder is
    // looked up once.
    std::unordered_set<std::string_view> lookedUp;
    for (std::size_t position = 0; position < keys.size(); ++position) {
        const std::string_view key = keys[position];
        for (std::size_t k = 0; k < key.size(); ++k) {
            if (key[k] != '/') continue;
            const std::string_view folder = key.substr(0, k);
            if (!lookedUp.insert(folder).second) continue;
            const auto found = runs.find(folder);
            if (found == runs.end()) continue;
            const std::size_t head = found->second.head;
            if (head < position) {
                consider({head, position, Collision::kLaterInEarlier});
            } else {
                consider({position, head, Collision::kEarlierInLater});
            }
        }
    }
    return first;
}

std::optional<Error> CollisionRefusal(const std::string& archiveName, std::string_view stem,
                                      std::span<const std::string> memberNames, NameCase rule) {
    // The extraction's own files first. They cannot meet each other (the index file
    // lies beside the member folder, the header file inside it), so the later of two
    // colliding files is always a member.
    constexpr std::size_t kMembers = 2;
    std::vector<std::string> paths{IndexFilePath(stem), HeaderFilePath(stem)};
    paths.reserve(kMembers + memberNames.size());
    for (const auto& name : memberNames) paths.push_back(MemberPathText(stem, name));
    const auto collision = FirstPathCollision(paths, kMembers, rule);
    if (!collision) return std::nullopt;

    const std::size_t earlier = collision->earlier;
    const std::string other = earlier == 0   ? "the index file " + paths[0]
                              : earlier == 1 ? "the header file " + paths[1]
                                             : "member " + memberNames[earlier - kMembers];
    const std::string& member = memberNames[collision->later - kMembers];
    std::string message = "Member " + member + " in EVD file " + archiveName;
    switch (collision->how) {
        case Collision::kSameFile: message += " would be written to the same file as " + other; break;
        case Collision::kLaterInEarlier: message += " would need a folder where " + other + " is a file"; break;
        case Collision::kEarlierInLater: message += " would be a file where " + other + " needs a folder"; break;
    }
    return Error(ErrorKind::kSameFile, member, message);
}

Error UnsafeMemberName(std::string_view archiveName, const std::string& memberName) {
    return Error(ErrorKind::kUnsafeName, memberName,
                 Sprintf("Unsafe member name %s in EVD file %.*s", memberName.c_str(), static_cast<int>(archiveName.size()),
                         archiveName.data()));
}

}  // namespace karstkit::evd
