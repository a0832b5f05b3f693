#pragma once

// The files of a mod package, read the same way whether the player has the folder that
// `karstmod make -o` wrote or a .zip of it. A package is hostile input: everything that
// could name a file outside it, or could not be unpacked as a folder on both Windows and
// POSIX, is refused when it is opened, before any of its bytes are used.
//
// Names are UTF-8 text (a package is shared between hosts), package-relative, with '/'
// between folders. Each component is refused when it is empty, "." or "..", holds a
// control character or '\', or is a name Windows gives a meaning of its own (paths.hpp:
// IsWindowsSpecialName), whatever the host. Two names that are one under ASCII letter
// case (a file beside another file, or a file in place of a folder) are refused too.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "karstkit/disk.hpp"

namespace karstkit::mod {

// Sane limits of a package: at most this many files, each at most this large. Read
// gives a file's bytes whole, so a file past the limit is refused rather than read.
inline constexpr std::size_t kMaxPackageFiles = 100000;
inline constexpr std::uint64_t kMaxPackageFileSize = std::uint64_t{4} << 30;

// The files of a mod package as `karstmod make -o` writes it: its folder, or a .zip of that
// folder (the folder at the zip's root, as Explorer's "Compressed (zipped) folder" makes it, or
// its files at the zip's root).
class PackageFiles {
public:
    virtual ~PackageFiles() = default;
    // Package-relative file names, '/' between folders, sorted; folders themselves not listed.
    virtual const std::vector<std::string>& Names() const = 0;
    virtual std::uint64_t SizeOf(const std::string& name) const = 0;  // throws if absent
    // The file's bytes. Throws karstkit::Error when the name is absent or the bytes cannot be
    // read back whole (size past the data, bad CRC, unsupported method...).
    virtual std::vector<std::uint8_t> Read(const std::string& name) const = 0;
};

// Opens PACKAGE through the disk layer: a folder, or a file whose name ends in ".zip" (any
// letter case). Refuses, before anything is read further: links, absolute names, "..", names a
// Windows or POSIX folder cannot take, the same name twice (also in another letter case),
// encrypted entries, unsupported compression, entry sizes past the data or past sane limits.
std::unique_ptr<PackageFiles> OpenPackage(Disk& disk, const std::filesystem::path& package);

}  // namespace karstkit::mod
