#pragma once

// A disk of files held in memory, for tests and fuzz targets that drive the disk layer's
// readers (InputFile, ArchiveInput) over bytes of their choosing. Read-only: it holds
// the files it was given; every operation that would change it fails, as on a medium
// that cannot be written. Header-only, so that fuzz targets build it without the tests.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "karstkit/disk.hpp"

namespace karstkit::testing {

class MemoryDisk final : public Disk {
public:
    void Put(const fs::path& path, std::vector<std::uint8_t> bytes) { files_[path] = std::move(bytes); }

    std::vector<DirEntry> List(const fs::path& dir, Sizes, std::error_code& error) override {
        error.clear();
        std::vector<DirEntry> entries;
        for (const auto& [path, bytes] : files_) {
            if (path.parent_path() == dir) entries.push_back({path.filename().string(), true, false, bytes.size()});
        }
        return entries;
    }
    std::unique_ptr<ReadHandle> OpenRead(const fs::path& path) override {
        const auto found = files_.find(path);
        return found == files_.end() ? nullptr : std::make_unique<Reader>(found->second);
    }
    // No folder opens for writing, so no file is ever created, moved or removed.
    OpenedFolder OpenFolder(const fs::path&) override { return {}; }
    OpenedFolder MakeFolder(const std::shared_ptr<const FolderHandle>&, const fs::path&) override { return {}; }
    std::unique_ptr<WriteHandle> CreateFresh(const FolderHandle&, const fs::path&) override { return nullptr; }
    NewFile CreateInPlace(const FolderHandle&, const fs::path&, Expect) override { return {}; }
    bool Rename(const FolderHandle&, const fs::path&, const fs::path&) override { return false; }
    Placed RenameNew(const FolderHandle&, const fs::path&, const fs::path&) override { return Placed::kFailed; }
    bool Remove(const FolderHandle&, const fs::path&) override { return false; }
    bool SyncFolder(const FolderHandle&) override { return false; }
    Occupant Inspect(const FolderHandle&, const fs::path&) override { return Occupant::kProtected; }
    Occupant Inspect(const fs::path& path) override {
        return files_.contains(path) ? Occupant::kProtected : Occupant::kNothing;
    }
    std::optional<std::uint64_t> RegularFileSize(const fs::path& path) override {
        const auto found = files_.find(path);
        if (found == files_.end()) return std::nullopt;
        return found->second.size();
    }
    LockResult Lock(const fs::path&) override { return {}; }

private:
    class Reader final : public ReadHandle {
    public:
        explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
        std::uint64_t Size() const override { return bytes_.size(); }
        bool Read(std::span<std::uint8_t> out) override {
            if (position_ > bytes_.size() || out.size() > bytes_.size() - position_) return false;
            std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), out.size(), out.begin());
            position_ += out.size();
            return true;
        }
        std::optional<std::size_t> ReadUpTo(std::span<std::uint8_t> out, std::size_t /*wanted*/) override {
            const std::size_t count = static_cast<std::size_t>(
                std::min<std::uint64_t>(out.size(), bytes_.size() - std::min<std::uint64_t>(position_, bytes_.size())));
            if (count > 0) std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, out.begin());
            position_ += count;
            return count;
        }
        bool Seek(std::uint64_t offset) override {
            position_ = offset;
            return true;
        }

    private:
        std::span<const std::uint8_t> bytes_;
        std::uint64_t position_ = 0;
    };

    std::map<fs::path, std::vector<std::uint8_t>> files_;
};

}  // namespace karstkit::testing
