#pragma once

// A disk for tests: the host's file system, except that one chosen operation fails on
// its n-th use, the way a full disk, a failing device or a racing user would make it
// fail. A failing write puts half of its bytes on disk first, as a disk that fills up
// mid-write does; a failing read reads half of what was asked. A refused copy inside
// the system (kCopy) copies half of what was asked first, so that the caller's reading
// and writing takes over in the middle of a file; while reads or writes are to fail,
// no copy goes inside the system, so that those faults meet the bytes.
//
// A hook (After) runs right after each use of an operation, as a user or another
// program acting between two calls would: it may change the disk under the caller.

#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "host_disk.hpp"
#include "karstkit/disk.hpp"

namespace karstkit::testing {

enum class Fault {
    kNone,
    kList,
    kOpenRead,
    kRead,
    kCreate,
    kWrite,
    kSync,
    kClose,
    kRename,
    kMakeFolder,
    kLock,
    kCopy,
    kOpenFolder,
    kRemove,
};

std::string_view FaultName(Fault fault);

class FaultDisk final : public HostDisk {
public:
    // `fault` fails on its (skip + 1)-th use, and on every use after it.
    explicit FaultDisk(Fault fault, int skip = 0) : fault_(fault), skip_(skip) {}

    // True when the chosen operation fails this time (counts the use).
    bool Fails(Fault operation);
    bool Failed() const { return failed_; }
    // How often the chosen operation was used, the uses made to fail included.
    int Uses() const { return uses_; }
    Fault Chosen() const { return fault_; }
    // Runs `hook` after every use of `operation` (the uses made to fail excepted), with
    // the name (in its folder) or the path it was used on.
    void After(Fault operation, std::function<void(const fs::path&)> hook) { hooks_[operation] = std::move(hook); }

    std::vector<DirEntry> List(const fs::path& dir, Sizes sizes, std::error_code& error) override;
    std::unique_ptr<ReadHandle> OpenRead(const fs::path& path) override;
    std::unique_ptr<ReadHandle> OpenListed(const fs::path& path, std::uint64_t size) override;
    OpenedFolder OpenFolder(const fs::path& folder) override;
    OpenedFolder MakeFolder(const std::shared_ptr<const FolderHandle>& parent, const fs::path& name) override;
    std::unique_ptr<WriteHandle> CreateFresh(const FolderHandle& folder, const fs::path& name) override;
    NewFile CreateInPlace(const FolderHandle& folder, const fs::path& name, Expect expect) override;
    bool Rename(const FolderHandle& folder, const fs::path& from, const fs::path& to) override;
    Placed RenameNew(const FolderHandle& folder, const fs::path& from, const fs::path& to) override;
    bool MoveBetween(const FolderHandle& fromFolder, const fs::path& from, const FolderHandle& toFolder,
                     const fs::path& to) override;
    bool Remove(const FolderHandle& folder, const fs::path& name) override;
    LockResult Lock(const fs::path& path) override;

private:
    // Runs the hook of `operation`, if any, and passes `result` on.
    template <typename Result>
    Result Used(Fault operation, const fs::path& name, Result result) {
        if (const auto hook = hooks_.find(operation); hook != hooks_.end()) hook->second(name);
        return result;
    }

    Fault fault_;
    int skip_;
    bool failed_ = false;
    int uses_ = 0;
    std::map<Fault, std::function<void(const fs::path&)>> hooks_;
};

}  // namespace karstkit::testing
