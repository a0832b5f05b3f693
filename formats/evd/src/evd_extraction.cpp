#include "karst/evd_extraction.hpp"

#include <algorithm>
#include <numeric>
#include <tuple>
#include <vector>

#include "karst/text.hpp"

namespace karst::evd {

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

// A path's bytes as `rule` compares them: every separator alike and below every other
// byte, letters folded when the rule says so.
int Key(char c, NameCase rule) {
    if (IsSeparator(c)) return 0;
    return 1 + static_cast<unsigned char>(rule == NameCase::kIgnoreAsciiCase ? AsciiUpper(c) : c);
}

// <0, 0 or >0 as `a` sorts before, with or after `b` under `rule`.
int Compare(std::string_view a, std::string_view b, NameCase rule) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t k = 0; k < common; ++k) {
        const int difference = Key(a[k], rule) - Key(b[k], rule);
        if (difference != 0) return difference;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

std::optional<PathCollision> FirstPathCollision(std::span<const std::string> paths, std::size_t firstMember,
                                               NameCase rule) {
    // Positions sorted by path under the rule, equal paths in writing order: the first
    // of a run of equal paths is the one written first.
    std::vector<std::size_t> order(paths.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return Compare(paths[a], paths[b], rule) < 0; });

    std::optional<PathCollision> first;
    const auto consider = [&](PathCollision found) {
        if (!first || std::tie(found.later, found.earlier) < std::tie(first->later, first->earlier)) first = found;
    };
    // One file under two names: within a run of equal paths, the run's first and the
    // next one, when the first is not a member; else the first member whose path differs
    // from the first's by more than its separators (a.bin and A.BIN where case does not
    // count).
    for (std::size_t start = 0, end = 0; start < order.size(); start = end) {
        const std::size_t head = order[start];
        bool found = false;
        for (end = start + 1; end < order.size() && Compare(paths[order[end]], paths[head], rule) == 0; ++end) {
            if (!found && (head < firstMember || Compare(paths[order[end]], paths[head], NameCase::kExact) != 0)) {
                consider({head, order[end], Collision::kSameFile});
                found = true;
            }
        }
    }
    // A file where another path needs a folder: every folder on a path, looked up
    // among the paths, the first written of them.
    for (std::size_t position = 0; position < paths.size(); ++position) {
        const std::string_view path = paths[position];
        for (std::size_t k = 0; k < path.size(); ++k) {
            if (!IsSeparator(path[k])) continue;
            const std::string_view folder = path.substr(0, k);
            const auto found = std::lower_bound(order.begin(), order.end(), folder, [&](std::size_t a, std::string_view b) {
                return Compare(paths[a], b, rule) < 0;
            });
            if (found == order.end() || Compare(paths[*found], folder, rule) != 0) continue;
            if (*found < position) {
                consider({*found, position, Collision::kLaterInEarlier});
            } else {
                consider({position, *found, Collision::kEarlierInLater});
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

}  // namespace karst::evd
