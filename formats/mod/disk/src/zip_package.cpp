#include "zip_package.hpp"

#include <optional>

#include "karstkit/input.hpp"
#include "karstkit/host.hpp"
#include "karstkit/text.hpp"
#include "karstkit/zip_reader.hpp"
#include "listed_package.hpp"
#include "package_names.hpp"

namespace karstkit::mod {

namespace {

// The top-level folder that every name lies below, if there is one.
std::optional<std::string> CommonRoot(const std::vector<zip::Entry>& entries) {
    std::optional<std::string> root;
    for (const zip::Entry& entry : entries) {
        const std::size_t slash = entry.name.find('/');
        // A folder entry for the root itself names it too.
        const std::string top = slash == std::string::npos ? entry.name : entry.name.substr(0, slash);
        if (slash == std::string::npos && !entry.folder) return std::nullopt;
        if (root && *root != top) return std::nullopt;
        root = top;
    }
    return root;
}

class ZipPackage final : public ListedPackage {
public:
    ZipPackage(const fs::path& path, InputFile file)
        : ListedPackage(ShownPath(path)), archive_(std::move(file)), readAt_(ReadThrough(archive_, CannotRead())) {
        entries_ = ReadOrRefuse([&] { return zip::ReadDirectory(readAt_, archive_.Size(), {kMaxPackageFiles, kMaxPackageFileSize}); },
                                [&](const Error& reason) { return Malformed(reason); });
        std::vector<std::string> folders;
        for (const zip::Entry& entry : entries_) {
            ReadOrRefuse([&] { CheckPackageName(entry.name); }, [&](const Error& reason) { return Malformed(reason); });
        }
        const std::optional<std::string> root = CommonRoot(entries_);
        for (std::size_t slot = 0; slot < entries_.size(); ++slot) {
            const zip::Entry& entry = entries_[slot];
            if (root && entry.folder && entry.name == *root) continue;
            std::string name = root ? entry.name.substr(root->size() + 1) : entry.name;
            if (entry.folder) {
                folders.push_back(std::move(name));
            } else {
                Add(std::move(name), entry.size, slot);
            }
        }
        Seal(folders);
    }

    std::vector<std::uint8_t> Read(const std::string& name) const override {
        const File& file = Find(name);
        return ReadOrRefuse([&] { return zip::ReadEntry(readAt_, entries_[file.slot]); },
                            [&](const Error& reason) {
                                return Malformed(Error(Sprintf("%s: %s", QuotedName(name).c_str(), reason.what())));
                            });
    }

private:
    // Reading moves the input's windows: a read of the package changes nothing else.
    mutable ArchiveInput archive_;
    ReadAt readAt_;
    std::vector<zip::Entry> entries_;
};

}  // namespace

std::unique_ptr<PackageFiles> OpenPackageZip(Disk& disk, const fs::path& path) {
    auto file = InputFile::Open(disk, path);
    const std::string shown = ShownPath(path);
    if (!file) throw Error(ErrorKind::kCannotOpen, shown, Sprintf("Couldn't open mod package %s", shown.c_str()));
    return std::make_unique<ZipPackage>(path, std::move(*file));
}

}  // namespace karstkit::mod
