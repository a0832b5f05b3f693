#include "karst/evd_extraction.hpp"

#include <algorithm>
#include <numeric>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "karst/text.hpp"

namespace karst::evd {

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
    // Each path as the rule compares it, made once, so that two paths compare as plain
    // bytes: a separator becomes byte 0, below every other byte, and letters are folded
    // when the rule says so. A path that holds byte 0 itself (no member name can) would
    // meet the separators; then every comparison goes through Compare instead.
    std::vector<std::string> keys;
    keys.reserve(paths.size());
    bool keyed = true;
    for (const std::string& path : paths) {
        std::string& key = keys.emplace_back(path);
        for (char& c : key) {
            keyed = keyed && c != '\0';
            c = IsSeparator(c) ? '\0' : (rule == NameCase::kIgnoreAsciiCase ? AsciiUpper(c) : c);
        }
    }
    // <0, 0 or >0 as path `a`, or the first `length` bytes of it, sorts before, with or after path `b`.
    const auto compare = [&](std::size_t a, std::size_t length, std::size_t b) {
        if (keyed) return std::string_view(keys[a]).substr(0, length).compare(keys[b]);
        return Compare(std::string_view(paths[a]).substr(0, length), paths[b], rule);
    };
    constexpr std::size_t kWhole = std::string_view::npos;

    // Positions sorted by path under the rule, equal paths in writing order: the first
    // of a run of equal paths is the one written first.
    std::vector<std::size_t> order(paths.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compare(a, kWhole, b) < 0; });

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
        for (end = start + 1; end < order.size() && compare(order[end], kWhole, head) == 0; ++end) {
            if (!found && (head < firstMember || Compare(paths[order[end]], paths[head], NameCase::kExact) != 0)) {
                consider({head, order[end], Collision::kSameFile});
                found = true;
            }
        }
    }
    // A file where another path needs a folder: every folder on a path, looked up
    // among the paths, the first written of them. Of the paths on which one folder
    // lies, the first written decides (it gives the smallest pair), so each folder is
    // looked up once.
    std::unordered_set<std::string_view> lookedUp;
    for (std::size_t position = 0; position < paths.size(); ++position) {
        const std::string_view path = paths[position];
        for (std::size_t k = 0; k < path.size(); ++k) {
            if (!IsSeparator(path[k])) continue;
            if (keyed && !lookedUp.insert(std::string_view(keys[position]).substr(0, k)).second) continue;
            // The folder is the first k bytes of this path.
            const auto found = std::lower_bound(order.begin(), order.end(), position, [&](std::size_t a, std::size_t b) {
                return compare(b, k, a) > 0;
            });
            if (found == order.end() || compare(position, k, *found) != 0) continue;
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
    std::vector<std::string> paths{std::string(stem) + ".idx", HeaderFilePath(stem)};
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

}  // namespace karst::evd
