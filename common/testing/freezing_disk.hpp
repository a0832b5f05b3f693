#pragma once

// A disk for tests of "killed at any point": the host's file system until a chosen
// number of changes have reached it, after which nothing more does. Every change (a
// file created, a write, a move, a removal, a folder made) counts as one operation;
// once `budget` of them are done, each further change fails and leaves the disk as it
// is, as if the run had been killed right after operation `budget`. Reads, questions
// and locks go on working, so that the run ends as it would on a failing disk and a
// following run on the host's disk finds what a kill would have left.

#include <cstdint>

#include "host_disk.hpp"

namespace karstkit::testing {

class FreezingDisk final : public HostDisk {
public:
    explicit FreezingDisk(std::uint64_t budget) : budget_(budget) {}

    // Counts one change: true while the budget lasts.
    bool Change();
    bool Frozen() const { return used_ >= budget_; }
    std::uint64_t Used() const { return used_; }

    OpenedFolder MakeFolder(const std::shared_ptr<const FolderHandle>& parent, const fs::path& name) override;
    std::unique_ptr<WriteHandle> CreateFresh(const FolderHandle& folder, const fs::path& name) override;
    NewFile CreateInPlace(const FolderHandle& folder, const fs::path& name, Expect expect) override;
    bool Rename(const FolderHandle& folder, const fs::path& from, const fs::path& to) override {
        return Change() && RealDisk().Rename(folder, from, to);
    }
    Placed RenameNew(const FolderHandle& folder, const fs::path& from, const fs::path& to) override {
        return Change() ? RealDisk().RenameNew(folder, from, to) : Placed::kFailed;
    }
    bool MoveBetween(const FolderHandle& fromFolder, const fs::path& from, const FolderHandle& toFolder,
                     const fs::path& to) override {
        return Change() && RealDisk().MoveBetween(fromFolder, from, toFolder, to);
    }
    bool Remove(const FolderHandle& folder, const fs::path& name) override {
        return Change() && RealDisk().Remove(folder, name);
    }

private:
    std::uint64_t budget_;
    std::uint64_t used_ = 0;
};

}  // namespace karstkit::testing
