#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "karstkit/disk.hpp"
#include "karstkit/package_files.hpp"

namespace karstkit::mod {

// The package as the folder `root`, whose own listing (`entries`) was just taken: every
// folder below it listed once through the disk, every file read when it is asked for.
// A link, or anything but a regular file or folder, anywhere in it is refused.
std::unique_ptr<PackageFiles> OpenPackageFolder(Disk& disk, const std::filesystem::path& root,
                                                std::vector<DirEntry> entries);

}  // namespace karstkit::mod
