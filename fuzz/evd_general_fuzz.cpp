// Any bytes as an archive of the general edition, planned as the program plans its
// extraction: refused with a complete message (never a reader's bare reason), or a plan
// whose hooks ran once each and in order, whose files are all safe relative paths and
// no two of them one file (checked pair by pair, the slow way, also for the archives
// refused as colliding), and whose index text reads back to its own paths exactly when
// the plan says the index can carry them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/evd_archive_index.hpp"
#include "karstkit/evd_archive_layout.hpp"
#include "karstkit/evd_archive_plan.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"

namespace {

using namespace karstkit::evd_archive;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// `a` and `b` name one file under the host's rule, '/' and '\' alike.
bool SameFile(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (IsSeparator(a[k]) && IsSeparator(b[k])) continue;
        if (!karstkit::SameName(a.substr(k, 1), b.substr(k, 1), karstkit::HostNameCase())) return false;
    }
    return true;
}

// `file` would have to be a folder for `path`.
bool FolderOf(std::string_view file, std::string_view path) {
    return path.size() > file.size() && IsSeparator(path[file.size()]) && SameFile(file, path.substr(0, file.size()));
}

// Two of the files (the index and the header file first, then the members) that cannot
// both be written. Two members of one path, byte for byte, are one file written twice.
bool AnyCollision(const std::vector<std::string>& paths) {
    constexpr std::size_t kMembers = 2;
    for (std::size_t a = 0; a < paths.size(); ++a) {
        for (std::size_t b = a + 1; b < paths.size(); ++b) {
            const bool twice = a >= kMembers && paths[a] == paths[b];
            if ((SameFile(paths[a], paths[b]) && !twice) || FolderOf(paths[a], paths[b]) || FolderOf(paths[b], paths[a])) {
                return true;
            }
        }
    }
    return false;
}

std::vector<std::string> Files(std::string_view stem, const Layout& layout) {
    std::vector<std::string> paths{std::string(stem) + ".idx", std::string(stem) + "\\" + std::string(stem) + ".hdr"};
    for (const auto& member : layout.members) paths.push_back(MemberPath(stem, member.name));
    return paths;
}

constexpr std::size_t kMostPathsCompared = 600;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    int headerChecked = 0;
    int tableRead = 0;
    const ExtractionHooks hooks{
        .headerChecked = [&] { ++headerChecked; },
        .tableRead = [&](const Layout&) {
            if (headerChecked != 1) std::abort();
            ++tableRead;
        },
    };
    ExtractionPlan plan;
    try {
        plan = PlanExtraction("st.evd", "st", size, karstkit::ReadAtBytes(bytes), hooks);
    } catch (const karstkit::Error& error) {
        if (error.IsReason()) std::abort();
        if (error.Kind() == karstkit::ErrorKind::kSameFile) {
            const auto paths = Files("st", ReadLayout(bytes));
            if (paths.size() <= kMostPathsCompared && !AnyCollision(paths)) std::abort();
        }
        return 0;
    }
    if (headerChecked != 1 || tableRead != 1) std::abort();

    std::vector<std::string> paths{plan.indexPath, plan.headerPath};
    for (const auto& member : plan.members) paths.push_back(member.path);
    if (paths != Files("st", plan.layout)) std::abort();
    if (!karstkit::IsSafeRelativePath(plan.markerPath)) std::abort();
    for (const auto& path : paths) {
        if (!karstkit::IsSafeRelativePath(path)) std::abort();
    }
    if (paths.size() <= kMostPathsCompared && AnyCollision(paths)) std::abort();

    // The index text reads back to the plan's paths exactly when the plan says so.
    std::optional<Index> back;
    try {
        back = ParseIndex(plan.indexText);
    } catch (const karstkit::Error& error) {
        if (!error.IsReason()) std::abort();
    }
    const std::vector<std::string> memberPaths(paths.begin() + 2, paths.end());
    const bool same = back && back->fileCount == plan.members.size() && back->headerFile == plan.headerPath &&
                      back->headerPaddingSize == plan.layout.headerPaddingSize && back->memberPaths == memberPaths;
    if (same != IndexReadsBack(plan)) std::abort();
    return 0;
}
