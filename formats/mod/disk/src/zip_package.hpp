#pragma once

#include <filesystem>
#include <memory>

#include "karstkit/disk.hpp"
#include "karstkit/package_files.hpp"

namespace karstkit::mod {

// The package as the zip file `path`: its directory read and checked whole when it is
// opened, each file inflated when it is asked for. When every name lies below one
// top-level folder, as a zip of the package's folder has it, that folder is dropped.
std::unique_ptr<PackageFiles> OpenPackageZip(Disk& disk, const std::filesystem::path& path);

}  // namespace karstkit::mod
