#pragma once

// The one way format readers take bytes: "read this many bytes at this offset". The
// programs hand in their archive file, the tests and fuzz targets bytes in memory,
// and the reader is the same code for all of them.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>

namespace karst {

// Fills `bytes` with the bytes at the absolute `offset`; false when that cannot be
// done (past the end, or the file could not be read). A callback may also throw a
// karst::Error of its own, which the readers pass through.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> bytes)>;

// Reads from bytes in memory.
inline ReadAt ReadAtBytes(std::span<const std::uint8_t> file) {
    return [file](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        if (offset > file.size() || bytes.size() > file.size() - offset) return false;
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), bytes.begin());
        return true;
    };
}

}  // namespace karst
