/*
 * Reads and writes little-endian integers one byte at a time, so the result is the same whatever
 * the host's byte order and whatever the alignment of the offset. Readers index the span directly.
 * GetLe64 and GetLe32Signed are built on GetLe32. Writers either overwrite four bytes in place or
 * append them to a vector.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace karstkit {

// Little-endian fields (16, 32 and 64 bits). Readers expect the caller to have checked that
// the four bytes lie inside the span.
inline std::uint32_t GetLe32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // The lowest byte comes first: bytes 01 02 03 04 give 0x04030201.
    return static_cast<std::uint32_t>(bytes[offset]) |
           (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

inline std::uint16_t GetLe16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // The bytes become int before the shift, so nothing is lost before the cast keeps 16 bits.
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint64_t GetLe64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // This needs eight bytes: the low word is at `offset` and the high word at `offset + 4`.
    return GetLe32(bytes, offset) | (static_cast<std::uint64_t>(GetLe32(bytes, offset + 4)) << 32);
}

inline std::int32_t GetLe32Signed(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // The same bits read as two's complement: FF FF FF FF gives -1.
    return static_cast<std::int32_t>(GetLe32(bytes, offset));
}

inline void PutLe32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    // The span must already hold `offset + 3`; only AppendLe32 grows its buffer.
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 2] = static_cast<std::uint8_t>(value >> 16);
    bytes[offset + 3] = static_cast<std::uint8_t>(value >> 24);
}

inline void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 24));
}

}  // namespace karstkit
