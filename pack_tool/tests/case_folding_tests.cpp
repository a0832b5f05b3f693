// Extraction into a folder that takes names in either letter case as one, as Linux
// meets one on a FAT stick or on a Windows drive under WSL: the earlier file of an
// entry's number under another letter case is the file just written, not a second one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "karstkit/disk.hpp"
#include "karstkit/pack_layout.hpp"
#include "karstkit_test.hpp"
#include "program.hpp"

namespace fs = std::filesystem;
using karstkit::test::Bytes;
using karstkit::test::Concat;
using karstkit::test::ScratchDir;

namespace {

// The host's file system, seen through a folder that ignores letter case but keeps the
// case a name was created with: every file is stored under its name in lower case, and
// listed under the name it was last created or shown with.
class CaseFoldingDisk final : public karstkit::Disk {
public:
    // Lists the stored file `path` (its name in lower case) as `shown`.
    void Show(const fs::path& path, const std::string& shown) { shown_[Fold(path)] = shown; }

    std::vector<karstkit::DirEntry> List(const fs::path& dir, karstkit::Sizes sizes, std::error_code& error) override {
        auto entries = Real().List(dir, sizes, error);
        for (auto& entry : entries) {
            const auto found = shown_.find(dir / entry.name);
            if (found != shown_.end()) entry.name = found->second;
        }
        return entries;
    }
    std::unique_ptr<karstkit::ReadHandle> OpenRead(const fs::path& path) override { return Real().OpenRead(Fold(path)); }
    std::unique_ptr<karstkit::ReadHandle> OpenListed(const fs::path& path, std::uint64_t size) override {
        return Real().OpenListed(Fold(path), size);
    }
    karstkit::OpenedFolder OpenFolder(const fs::path& folder) override { return Known(Real().OpenFolder(folder), folder); }
    karstkit::OpenedFolder MakeFolder(const std::shared_ptr<const karstkit::FolderHandle>& parent,
                                   const fs::path& name) override {
        return Known(Real().MakeFolder(parent, Fold(name)), Fold(PathOf(*parent) / name));
    }
    std::unique_ptr<karstkit::WriteHandle> CreateFresh(const karstkit::FolderHandle& folder, const fs::path& name) override {
        Show(PathOf(folder) / name, name.string());
        return Real().CreateFresh(folder, Fold(name));
    }
    karstkit::NewFile CreateInPlace(const karstkit::FolderHandle& folder, const fs::path& name,
                                 karstkit::Expect expect) override {
        Show(PathOf(folder) / name, name.string());
        return Real().CreateInPlace(folder, Fold(name), expect);
    }
    bool Rename(const karstkit::FolderHandle& folder, const fs::path& from, const fs::path& to) override {
        Show(PathOf(folder) / to, to.string());
        return Real().Rename(folder, Fold(from), Fold(to));
    }
    karstkit::Placed RenameNew(const karstkit::FolderHandle& folder, const fs::path& from, const fs::path& to) override {
        Show(PathOf(folder) / to, to.string());
        return Real().RenameNew(folder, Fold(from), Fold(to));
    }
    bool Remove(const karstkit::FolderHandle& folder, const fs::path& name) override {
        shown_.erase(Fold(PathOf(folder) / name));
        return Real().Remove(folder, Fold(name));
    }
    bool SyncFolder(const karstkit::FolderHandle& folder) override { return Real().SyncFolder(folder); }
    karstkit::Occupant Inspect(const karstkit::FolderHandle& folder, const fs::path& name) override {
        return Real().Inspect(folder, Fold(name));
    }
    karstkit::Occupant Inspect(const fs::path& path) override { return Real().Inspect(Fold(path)); }
    std::optional<std::uint64_t> RegularFileSize(const fs::path& path) override {
        return Real().RegularFileSize(Fold(path));
    }
    karstkit::LockResult Lock(const fs::path& path) override { return Real().Lock(Fold(path)); }

private:
    static karstkit::Disk& Real() { return karstkit::RealDisk(); }
    // The path of each folder opened through this disk.
    karstkit::OpenedFolder Known(karstkit::OpenedFolder opened, const fs::path& path) {
        if (opened.handle) paths_[opened.handle.get()] = path;
        return opened;
    }
    fs::path PathOf(const karstkit::FolderHandle& folder) const { return paths_.at(&folder); }
    static fs::path Fold(const fs::path& path) {
        std::string name = path.filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return path.parent_path() / name;
    }
    std::map<fs::path, std::string> shown_;  // by stored path
    std::map<const karstkit::FolderHandle*, fs::path> paths_;
};

}  // namespace

TEST(PackwrightCaseFolding, TheEarlierFileInAnotherCaseIsTheFileJustWritten) {
    ScratchDir dir;
    const Bytes tga{0, 0, 2, 0, 7};
    std::vector<std::uint64_t> sizes{tga.size()};
    Bytes pack = karstkit::pack::BuildHeader(0xB1, sizes);
    const auto record = karstkit::pack::EntryRecord(static_cast<std::uint32_t>(tga.size()), 0xB1, karstkit::pack::kTypeTga);
    pack = Concat({pack, Bytes(record.begin(), record.end()), tga});
    dir.Write("000000b1.pack", pack);
    dir.WriteText("000000b1/0000.tga", "earlier");
    CaseFoldingDisk disk;
    disk.Show(dir / "000000b1" / "0000.tga", "0000.TGA");

    karstkit::pack_tool::ExtractPack(disk, karstkit::Console::Silent(), (dir / "000000b1.pack").string());
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"000000b1", "000000b1.pack", "000000b1/0000.tga"}));
    EXPECT_EQ(dir.Read("000000b1/0000.tga"), tga);
}
