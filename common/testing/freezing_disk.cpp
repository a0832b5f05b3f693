/*
 * Lets the host's disk take changes until the budget is spent. Each create, rename, move, removal,
 * new folder and Write call spends one change through Change, and once Frozen each of them fails
 * without reaching the host. Created files are wrapped, so their writes spend from the same budget
 * as the disk's own changes.
 */
#include "freezing_disk.hpp"

namespace karstkit::testing {

namespace {

// A new file whose writes count as changes.
class FreezingWriteHandle final : public WriteHandle {
public:
    FreezingWriteHandle(FreezingDisk& disk, std::unique_ptr<WriteHandle> real) : disk_(disk), real_(std::move(real)) {}
    // One Write call counts as one change, whatever its size. Change runs first, so a frozen disk
    // gets none of the bytes.
    bool Write(std::span<const std::uint8_t> bytes) override { return disk_.Change() && real_->Write(bytes); }
    bool Sync() override { return !disk_.Frozen() && real_->Sync(); }
    void TakeAccessOf(const FolderHandle& folder, const fs::path& model) override { real_->TakeAccessOf(folder, model); }
    // The real file is always closed. After freezing, Close and Sync report failure without
    // spending budget.
    bool Close() override {
        const bool closed = real_->Close();
        return !disk_.Frozen() && closed;
    }
    // Every byte goes through Write, so that each write counts.

private:
    FreezingDisk& disk_;
    std::unique_ptr<WriteHandle> real_;
};

}  // namespace

bool FreezingDisk::Change() {
    // used_ never passes budget_; a budget of 0 is frozen from the start.
    if (Frozen()) return false;
    ++used_;
    return true;
}

OpenedFolder FreezingDisk::MakeFolder(const std::shared_ptr<const FolderHandle>& parent, const fs::path& name) {
    // Only a free name spends a change. When something already occupies the name, the host's
    // MakeFolder is called even on a frozen disk.
    if (RealDisk().Inspect(*parent, name) == Occupant::kNothing && !Change()) return {};
    return RealDisk().MakeFolder(parent, name);
}

std::unique_ptr<WriteHandle> FreezingDisk::CreateFresh(const FolderHandle& folder, const fs::path& name) {
    if (!Change()) return nullptr;
    auto real = RealDisk().CreateFresh(folder, name);
    return real ? std::make_unique<FreezingWriteHandle>(*this, std::move(real)) : nullptr;
}

NewFile FreezingDisk::CreateInPlace(const FolderHandle& folder, const fs::path& name, Expect expect) {
    if (!Change()) return {};
    NewFile created = RealDisk().CreateInPlace(folder, name, expect);
    if (created.handle) created.handle = std::make_unique<FreezingWriteHandle>(*this, std::move(created.handle));
    return created;
}

}  // namespace karstkit::testing
