#include "folder_package.hpp"

#include "karstkit/input.hpp"
#include "karstkit/host.hpp"
#include "karstkit/text.hpp"
#include "listed_package.hpp"
#include "package_names.hpp"

namespace karstkit::mod {

namespace {

class FolderPackage final : public ListedPackage {
public:
    FolderPackage(Disk& disk, const fs::path& root, std::vector<DirEntry> entries)
        : ListedPackage(ShownPath(root)), disk_(disk) {
        Walk(root, {}, std::move(entries), 0);
        Seal(folders_);
    }

    std::vector<std::uint8_t> Read(const std::string& name) const override {
        const File& file = Find(name);
        const fs::path& path = paths_[file.slot];
        auto input = InputFile::OpenListed(disk_, path, file.size);
        if (!input) throw CannotRead(name);
        // One byte more than the listed size is asked for, to find a file that grew since it was listed.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size) + 1);
        if (!input->ReadLast(bytes, static_cast<std::size_t>(file.size))) throw CannotRead(name);
        if (!input->AtEnd()) {
            throw Error(ErrorKind::kChanged, Shown(),
                        Sprintf("Mod package %s changed while it was read (its file %s)", Shown().c_str(),
                                QuotedName(name).c_str()));
        }
        bytes.pop_back();
        return bytes;
    }

private:
    // Adds the files of the folder `dir` (listed as `entries`), named below `prefix`.
    void Walk(const fs::path& dir, const std::string& prefix, std::vector<DirEntry> entries, std::size_t depth) {
        for (DirEntry& entry : entries) {
            const fs::path path = dir / HostPathFromBytes(entry.name);
            // The name as UTF-8 text: the host's bytes on POSIX, the code page's text on Windows.
            const std::u8string text = HostPathFromBytes(entry.name).u8string();
            const std::string name = prefix + std::string(text.begin(), text.end());
            if (entry.isRegularFile) {
                Add(name, entry.size, paths_.size());
                paths_.push_back(path);
            } else if (entry.isDirectory) {
                ReadOrRefuse([&] { CheckPackageName(name); }, [&](const Error& reason) { return Malformed(reason); });
                if (depth + 1 >= kMaxPackageDepth) {
                    throw Malformed(Error(Sprintf("the folder %s lies too many folders deep", QuotedName(name).c_str())));
                }
                std::error_code error;
                std::vector<DirEntry> inner = disk_.List(path, Sizes::kWanted, error);
                if (error) throw CannotRead(name);
                Walk(path, name + "/", std::move(inner), depth + 1);
                folders_.push_back(name);
            } else {
                throw Malformed(Error(Sprintf("%s is a link or a special file, not a file or a folder",
                                              QuotedName(name).c_str())));
            }
        }
    }

    Disk& disk_;
    std::vector<fs::path> paths_;  // each file's host path, by its slot
    std::vector<std::string> folders_;
};

}  // namespace

std::unique_ptr<PackageFiles> OpenPackageFolder(Disk& disk, const fs::path& root, std::vector<DirEntry> entries) {
    return std::make_unique<FolderPackage>(disk, root, std::move(entries));
}

}  // namespace karstkit::mod
