/*
 * Reads and writes loop over the host's ReadFd and WriteFd until the request is served, asking
 * again after EINTR. Read is ReadUpTo asking for the whole buffer, and fails on a short count.
 */
#include "descriptor.hpp"

#include <cerrno>

namespace karstkit::descriptor {

bool Reader::Read(std::span<std::uint8_t> bytes) {
    const auto got = ReadUpTo(bytes, bytes.size());
    return got && *got == bytes.size();
}

std::optional<std::size_t> Reader::ReadUpTo(std::span<std::uint8_t> bytes, std::size_t wanted) {
    std::size_t total = 0;
    // Reading continues until `wanted` bytes are in, but at least one read is made even when
    // `wanted` is 0. For example, an 8-byte buffer with wanted 0 returns what one read gave.
    while (total < bytes.size() && (total < wanted || total == 0)) {
        const long long got = ReadFd(fd_.Get(), bytes.data() + total, bytes.size() - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

bool Writer::Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const long long put = WriteFd(fd_.Get(), bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        // A write that puts nothing counts as failure, so the loop cannot spin.
        if (put <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace karstkit::descriptor
