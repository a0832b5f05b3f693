/*
 * Wraps the host's disk so that the one operation chosen at construction fails, and wraps the read
 * and write handles it opens so that reads, writes, syncs, closes and copies ask the same disk
 * whether to fail. Each disk operation calls Fails first. On failure it returns that operation's
 * empty result (null, {}, false or Placed::kFailed) without reaching the host; otherwise the
 * host's result passes through Used, which runs the test's hook. Handles hold a reference to the
 * disk, so the disk must outlive every handle it gave out.
 */
#include "fault_disk.hpp"

namespace karstkit::testing {

namespace {

class FaultReadHandle final : public ReadHandle {
public:
    FaultReadHandle(FaultDisk& disk, std::unique_ptr<ReadHandle> real) : disk_(disk), real_(std::move(real)) {}
    std::uint64_t Size() const override { return real_->Size(); }
    bool Read(std::span<std::uint8_t> bytes) override {
        // A failing Read still reads the first half of the span, e.g. 5 of 10 bytes, so the real
        // position moves as a short read would move it; the real result is discarded.
        if (disk_.Fails(Fault::kRead)) {
            real_->Read(bytes.first(bytes.size() / 2));
            return false;
        }
        return real_->Read(bytes);
    }
    std::optional<std::size_t> ReadUpTo(std::span<std::uint8_t> bytes, std::size_t wanted) override {
        if (disk_.Fails(Fault::kRead)) {
            // ReadUpTo halves `wanted` the same way and reads that many leading bytes before
            // reporting failure with nullopt.
            real_->ReadUpTo(bytes.first(wanted / 2), wanted / 2);
            return std::nullopt;
        }
        return real_->ReadUpTo(bytes, wanted);
    }
    bool Seek(std::uint64_t offset) override { return real_->Seek(offset); }
    // Gives CopyFrom the host's own handle from under the wrapper.
    ReadHandle& Real() { return *real_; }

private:
    FaultDisk& disk_;
    std::unique_ptr<ReadHandle> real_;
};

class FaultWriteHandle final : public WriteHandle {
public:
    FaultWriteHandle(FaultDisk& disk, std::unique_ptr<WriteHandle> real) : disk_(disk), real_(std::move(real)) {}
    bool Write(std::span<const std::uint8_t> bytes) override {
        if (disk_.Fails(Fault::kWrite)) {
            real_->Write(bytes.first(bytes.size() / 2));
            return false;
        }
        return real_->Write(bytes);
    }
    // On the fault the host's Sync is not called at all, since && stops at the failure.
    bool Sync() override { return !disk_.Fails(Fault::kSync) && real_->Sync(); }
    void TakeAccessOf(const FolderHandle& folder, const fs::path& model) override {
        real_->TakeAccessOf(folder, model);
    }
    bool Close() override {
        // The real close runs first, so the file is closed even when the fault reports failure.
        const bool closed = real_->Close();
        return !disk_.Fails(Fault::kClose) && closed;
    }
    std::uint64_t CopyFrom(ReadHandle& source, std::uint64_t count) override {
        // While reads or writes are to fail, nothing is copied (0 bytes), so the bytes have to
        // pass through the wrapped Read and Write, where those faults fire.
        if (disk_.Chosen() == Fault::kRead || disk_.Chosen() == Fault::kWrite) return 0;
        // The source may be a FaultReadHandle from this disk. The host's CopyFrom is handed the
        // real handle under it, and any other handle as it is.
        auto* const wrapped = dynamic_cast<FaultReadHandle*>(&source);
        ReadHandle& real = wrapped != nullptr ? wrapped->Real() : source;
        // A kCopy failure copies half the count, e.g. 2048 of 4096, and returns what the host
        // copied, leaving the rest to the caller.
        if (disk_.Fails(Fault::kCopy)) return real_->CopyFrom(real, count / 2);
        return real_->CopyFrom(real, count);
    }

private:
    FaultDisk& disk_;
    std::unique_ptr<WriteHandle> real_;
};

}  // namespace

std::string_view FaultName(Fault fault) {
    switch (fault) {
        case Fault::kNone: return "none";
        case Fault::kList: return "list a folder";
        case Fault::kOpenRead: return "open for reading";
        case Fault::kRead: return "short read";
        case Fault::kCreate: return "create";
        case Fault::kWrite: return "write on a full disk";
        case Fault::kSync: return "flush to the device";
        case Fault::kClose: return "close";
        case Fault::kRename: return "rename";
        case Fault::kMakeFolder: return "make a folder";
        case Fault::kLock: return "lock";
        case Fault::kCopy: return "copy inside the system";
        case Fault::kOpenFolder: return "open a folder";
        case Fault::kRemove: return "remove a file";
    }
    // Reached only for a value outside the enumerators, which the switch covers in full.
    return "?";
}

bool FaultDisk::Fails(Fault operation) {
    // Only the chosen operation is counted. With skip 2, uses one and two pass and decrement
    // skip_; from the third use on skip_ stays 0 and each use fails.
    if (operation != fault_) return false;
    ++uses_;
    if (skip_ > 0) {
        --skip_;
        return false;
    }
    // Stays true once set, so Failed tells a test that the fault was reached at least once.
    failed_ = true;
    return true;
}

std::vector<DirEntry> FaultDisk::List(const fs::path& dir, Sizes sizes, std::error_code& error) {
    if (Fails(Fault::kList)) {
        // A failed listing reports an I/O error code and no entries.
        error = std::make_error_code(std::errc::io_error);
        return {};
    }
    return RealDisk().List(dir, sizes, error);
}

std::unique_ptr<ReadHandle> FaultDisk::OpenRead(const fs::path& path) {
    if (Fails(Fault::kOpenRead)) return nullptr;
    auto real = RealDisk().OpenRead(path);
    // A host failure stays null; only a handle that opened is wrapped.
    return real ? std::make_unique<FaultReadHandle>(*this, std::move(real)) : nullptr;
}

std::unique_ptr<ReadHandle> FaultDisk::OpenListed(const fs::path& path, std::uint64_t size) {
    if (Fails(Fault::kOpenRead)) return nullptr;
    auto real = RealDisk().OpenListed(path, size);
    return real ? std::make_unique<FaultReadHandle>(*this, std::move(real)) : nullptr;
}

OpenedFolder FaultDisk::OpenFolder(const fs::path& folder) {
    if (Fails(Fault::kOpenFolder)) return {};
    // The hook gets the folder's path here and the new name for MakeFolder. It runs only when
    // Fails said no, whether or not the host call then succeeded.
    return Used(Fault::kOpenFolder, folder, RealDisk().OpenFolder(folder));
}

OpenedFolder FaultDisk::MakeFolder(const std::shared_ptr<const FolderHandle>& parent, const fs::path& name) {
    if (Fails(Fault::kMakeFolder)) return {};
    return Used(Fault::kMakeFolder, name, RealDisk().MakeFolder(parent, name));
}

std::unique_ptr<WriteHandle> FaultDisk::CreateFresh(const FolderHandle& folder, const fs::path& name) {
    if (Fails(Fault::kCreate)) return nullptr;
    auto real = RealDisk().CreateFresh(folder, name);
    if (real) real = std::make_unique<FaultWriteHandle>(*this, std::move(real));
    // The handle is wrapped before the hook runs, so a hook that changes the disk acts right after
    // the host's create.
    return Used(Fault::kCreate, name, std::move(real));
}

NewFile FaultDisk::CreateInPlace(const FolderHandle& folder, const fs::path& name, Expect expect) {
    if (Fails(Fault::kCreate)) return {};
    NewFile created = RealDisk().CreateInPlace(folder, name, expect);
    if (created.handle) created.handle = std::make_unique<FaultWriteHandle>(*this, std::move(created.handle));
    return Used(Fault::kCreate, name, std::move(created));
}

bool FaultDisk::Rename(const FolderHandle& folder, const fs::path& from, const fs::path& to) {
    // A failing rename never reaches the host and skips the hook. Otherwise the hook gets the
    // target name after the real rename, whatever that returned.
    return !Fails(Fault::kRename) && Used(Fault::kRename, to, RealDisk().Rename(folder, from, to));
}

bool FaultDisk::MoveBetween(const FolderHandle& fromFolder, const fs::path& from, const FolderHandle& toFolder,
                            const fs::path& to) {
    // A move between folders counts as kRename too, so it shares one skip count and one use count
    // with Rename and RenameNew.
    return !Fails(Fault::kRename) && Used(Fault::kRename, to, RealDisk().MoveBetween(fromFolder, from, toFolder, to));
}

Placed FaultDisk::RenameNew(const FolderHandle& folder, const fs::path& from, const fs::path& to) {
    return Fails(Fault::kRename) ? Placed::kFailed : Used(Fault::kRename, to, RealDisk().RenameNew(folder, from, to));
}

bool FaultDisk::Remove(const FolderHandle& folder, const fs::path& name) {
    return !Fails(Fault::kRemove) && Used(Fault::kRemove, name, RealDisk().Remove(folder, name));
}

LockResult FaultDisk::Lock(const fs::path& path) {
    // Lock has no hook; a failure returns a default LockResult.
    return Fails(Fault::kLock) ? LockResult{} : RealDisk().Lock(path);
}

}  // namespace karstkit::testing
