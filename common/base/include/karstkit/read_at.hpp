#pragma once

// The one way format readers take bytes: "read this many bytes at this offset". The
// programs hand in their archive file, the tests and fuzz targets bytes in memory,
// and the reader is the same code for all of them.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "karstkit/error.hpp"

namespace karstkit {

// Fills `bytes` with the bytes at the absolute `offset`, or throws karstkit::Error: that
// is its one way to fail. A program's callback throws the program's own message for
// a file it cannot read through; readers pass such an error on unchanged.
using ReadAt = std::function<void(std::uint64_t offset, std::span<std::uint8_t> bytes)>;

// Reads from bytes in memory; a read past their end is refused with a reason.
inline ReadAt ReadAtBytes(std::span<const std::uint8_t> file) {
    return [file](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        if (offset > file.size() || bytes.size() > file.size() - offset) {
            throw Error("the file ends before the bytes that were asked for");
        }
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), bytes.begin());
    };
}

// Reads bytes.size() bytes at `offset` of a file of `fileSize` bytes; when they do not
// all lie inside the file, nothing is read and `reason` is the refusal.
inline void ReadExactly(const ReadAt& readAt, std::uint64_t fileSize, std::uint64_t offset,
                        std::span<std::uint8_t> bytes, std::string_view reason) {
    if (offset > fileSize || bytes.size() > fileSize - offset) throw Error(std::string(reason));
    if (!bytes.empty()) readAt(offset, bytes);
}

// The same into a new buffer of `count` bytes, allocated only once they are known to
// lie inside the file.
inline std::vector<std::uint8_t> ReadExactly(const ReadAt& readAt, std::uint64_t fileSize, std::uint64_t offset,
                                             std::uint64_t count, std::string_view reason) {
    if (offset > fileSize || count > fileSize - offset) throw Error(std::string(reason));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    if (!bytes.empty()) readAt(offset, bytes);
    return bytes;
}

}  // namespace karstkit
