// Any bytes as a zip, read as the zip reader reads it and as a mod package from a .zip:
// refused with a reason (the package: as malformed), or entries whose bytes are exactly
// their declared size, and package names that each keep the naming rules, sorted, once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "karstkit/error.hpp"
#include "karstkit/package_files.hpp"
#include "karstkit/zip_reader.hpp"
#include "memory_disk.hpp"
#include "package_names.hpp"
#include "zip_package.hpp"

namespace {

constexpr karstkit::zip::Limits kLimits{karstkit::mod::kMaxPackageFiles, karstkit::mod::kMaxPackageFileSize};

void ReadAsZip(std::span<const std::uint8_t> bytes) {
    const karstkit::ReadAt readAt = karstkit::ReadAtBytes(bytes);
    try {
        for (const auto& entry : karstkit::zip::ReadDirectory(readAt, bytes.size(), kLimits)) {
            if (entry.dataOffset > bytes.size() || entry.compressedSize > bytes.size() - entry.dataOffset) std::abort();
            try {
                if (karstkit::zip::ReadEntry(readAt, entry).size() != entry.size) std::abort();
            } catch (const karstkit::Error& error) {
                if (!error.IsReason()) std::abort();
            }
        }
    } catch (const karstkit::Error& error) {
        if (!error.IsReason()) std::abort();
    }
}

void ReadAsPackage(std::span<const std::uint8_t> bytes) {
    karstkit::testing::MemoryDisk disk;
    disk.Put("p.zip", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    std::unique_ptr<karstkit::mod::PackageFiles> package;
    try {
        package = karstkit::mod::OpenPackageZip(disk, "p.zip");
    } catch (const karstkit::Error& error) {
        if (error.Kind() != karstkit::ErrorKind::kMalformed) std::abort();
        return;
    }
    const auto& names = package->Names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0 && !(names[i - 1] < names[i])) std::abort();
        try {
            karstkit::mod::CheckPackageName(names[i]);
        } catch (const karstkit::Error&) {
            std::abort();
        }
        try {
            if (package->Read(names[i]).size() != package->SizeOf(names[i])) std::abort();
        } catch (const karstkit::Error& error) {
            if (error.Kind() != karstkit::ErrorKind::kMalformed) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    ReadAsZip(bytes);
    ReadAsPackage(bytes);
    return 0;
}
