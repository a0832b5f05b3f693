/*
 * Forwards each Disk operation to RealDisk() unchanged and keeps no state of its own. FaultDisk
 * and FreezingDisk override some operations and reach the host by calling RealDisk() directly, not
 * through this base. SyncFolder, Inspect and RegularFileSize are overridden by neither of them, so
 * these never fail or count there.
 */
#pragma once

// The host's disk behind a class of its own, for test doubles that change a few of its
// operations (FaultDisk, FreezingDisk): each overrides only what it changes, and every
// other operation reaches the host as it is.

#include "karstkit/disk.hpp"

namespace karstkit::testing {

class HostDisk : public Disk {
public:
    // The caller's error code goes to the host by reference, so the host's listing reports into
    // it.
    std::vector<DirEntry> List(const fs::path& dir, Sizes sizes, std::error_code& error) override {
        return RealDisk().List(dir, sizes, error);
    }
    std::unique_ptr<ReadHandle> OpenRead(const fs::path& path) override { return RealDisk().OpenRead(path); }
    std::unique_ptr<ReadHandle> OpenListed(const fs::path& path, std::uint64_t size) override {
        return RealDisk().OpenListed(path, size);
    }
    OpenedFolder OpenFolder(const fs::path& folder) override { return RealDisk().OpenFolder(folder); }
    OpenedFolder MakeFolder(const std::shared_ptr<const FolderHandle>& parent, const fs::path& name) override {
        return RealDisk().MakeFolder(parent, name);
    }
    std::unique_ptr<WriteHandle> CreateFresh(const FolderHandle& folder, const fs::path& name) override {
        return RealDisk().CreateFresh(folder, name);
    }
    NewFile CreateInPlace(const FolderHandle& folder, const fs::path& name, Expect expect) override {
        return RealDisk().CreateInPlace(folder, name, expect);
    }
    bool Rename(const FolderHandle& folder, const fs::path& from, const fs::path& to) override {
        return RealDisk().Rename(folder, from, to);
    }
    Placed RenameNew(const FolderHandle& folder, const fs::path& from, const fs::path& to) override {
        return RealDisk().RenameNew(folder, from, to);
    }
    bool MoveBetween(const FolderHandle& fromFolder, const fs::path& from, const FolderHandle& toFolder,
                     const fs::path& to) override {
        return RealDisk().MoveBetween(fromFolder, from, toFolder, to);
    }
    bool Remove(const FolderHandle& folder, const fs::path& name) override { return RealDisk().Remove(folder, name); }
    bool SyncFolder(const FolderHandle& folder) override { return RealDisk().SyncFolder(folder); }
    // Inspect comes in two forms: by name within an opened folder, as FreezingDisk::MakeFolder
    // uses it, or by full path.
    Occupant Inspect(const FolderHandle& folder, const fs::path& name) override {
        return RealDisk().Inspect(folder, name);
    }
    Occupant Inspect(const fs::path& path) override { return RealDisk().Inspect(path); }
    std::optional<std::uint64_t> RegularFileSize(const fs::path& path) override {
        return RealDisk().RegularFileSize(path);
    }
    // Lock is forwarded as is; FaultDisk replaces it so that it can fail with a default
    // LockResult.
    LockResult Lock(const fs::path& path) override { return RealDisk().Lock(path); }
};

}  // namespace karstkit::testing
