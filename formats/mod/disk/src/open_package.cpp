#include "karstkit/package_files.hpp"

#include "folder_package.hpp"
#include "zip_package.hpp"
#include "karstkit/error.hpp"
#include "karstkit/host.hpp"
#include "karstkit/text.hpp"

namespace karstkit::mod {

std::unique_ptr<PackageFiles> OpenPackage(Disk& disk, const fs::path& package) {
    const fs::path path = WithoutTrailingSeparators(package);
    const std::string shown = ShownPath(path);
    std::error_code error;
    std::vector<DirEntry> entries = disk.List(path, Sizes::kWanted, error);
    if (!error) return OpenPackageFolder(disk, path, std::move(entries));
    if (HasDotExtension(NameBytes(path.filename()), "zip")) {
        return OpenPackageZip(disk, path);
    }
    throw Error(ErrorKind::kCannotOpen, shown,
                Sprintf("Couldn't open mod package %s (not a folder or a .zip file)", shown.c_str()));
}

}  // namespace karstkit::mod
