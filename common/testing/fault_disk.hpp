#pragma once

// A disk for tests: the host's file system, except that one chosen operation fails on
// its n-th use, the way a full disk, a failing device or a racing user would make it
// fail. A failing write puts half of its bytes on disk first, as a disk that fills up
// mid-write does; a failing read reads half of what was asked. A refused copy inside
// the system (kCopy) copies half of what was asked first, so that the caller's reading
// and writing takes over in the middle of a file; while reads or writes are to fail,
// no copy goes inside the system, so that those faults meet the bytes.

#include <memory>
#include <string_view>

#include "karst/disk.hpp"

namespace karst::testing {

enum class Fault { kNone, kList, kOpenRead, kRead, kCreate, kWrite, kSync, kClose, kRename, kMakeFolder, kLock, kCopy };

std::string_view FaultName(Fault fault);

class FaultDisk final : public Disk {
public:
    // `fault` fails on its (skip + 1)-th use, and on every use after it.
    explicit FaultDisk(Fault fault, int skip = 0) : fault_(fault), skip_(skip) {}

    // True when the chosen operation fails this time (counts the use).
    bool Fails(Fault operation);
    bool Failed() const { return failed_; }
    Fault Chosen() const { return fault_; }

    std::vector<DirEntry> List(const fs::path& dir, Sizes sizes, std::error_code& error) override;
    std::unique_ptr<ReadHandle> OpenRead(const fs::path& path) override;
    std::unique_ptr<ReadHandle> OpenListed(const fs::path& path, std::uint64_t size) override;
    std::unique_ptr<WriteHandle> CreateFresh(const fs::path& path) override;
    NewFile CreateInPlace(const fs::path& path, Expect expect) override;
    bool Rename(const fs::path& from, const fs::path& to) override;
    bool Remove(const fs::path& path) override { return RealDisk().Remove(path); }
    Placed RenameNew(const fs::path& from, const fs::path& to) override;
    Folder MakeFolder(const fs::path& folder) override;
    bool SyncFolder(const fs::path& folder) override { return RealDisk().SyncFolder(folder); }
    Occupant Inspect(const fs::path& path) override { return RealDisk().Inspect(path); }
    std::optional<std::uint64_t> RegularFileSize(const fs::path& path) override {
        return RealDisk().RegularFileSize(path);
    }
    LockResult Lock(const fs::path& path) override;

private:
    Fault fault_;
    int skip_;
    bool failed_ = false;
};

}  // namespace karst::testing
