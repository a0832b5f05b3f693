// Any bytes as a file and a run of reads through the buffered archive input that every
// program reads its archive through: whatever the order of the reads, each gives
// exactly the bytes that the same file read plainly holds there, and a read past the
// end fails without giving a byte. The windows are made small (a few bytes) so that
// short inputs cross them, refill them and evict them.
//
// Input: byte 0 sets the window size, byte 1 and 2 the file's length; the file's bytes
// follow, then the reads, five bytes each: the kind (take, read, read at), a length
// and, for a read at, an offset.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "karstkit/input.hpp"
#include "memory_disk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t window = 1 + data[0] % 64;
    const std::size_t length = std::min<std::size_t>((std::size_t{data[1]} << 8 | data[2]), size - 3);
    const std::span<const std::uint8_t> file(data + 3, length);
    std::span<const std::uint8_t> reads(data + 3 + length, size - 3 - length);

    karstkit::testing::MemoryDisk disk;
    disk.Put("a", std::vector<std::uint8_t>(file.begin(), file.end()));
    auto opened = karstkit::InputFile::Open(disk, "a");
    if (!opened) std::abort();
    karstkit::ArchiveInput input(std::move(*opened), window);

    std::uint64_t position = 0;  // where the input must stand
    std::vector<std::uint8_t> got;
    for (; reads.size() >= 5; reads = reads.subspan(5)) {
        const std::uint64_t count = std::uint64_t{reads[1]} << 8 | reads[2];
        switch (reads[0] % 3) {
            case 0: {  // take: a view of at least one and at most `count` bytes
                const auto part = input.Take(count);
                if (count == 0 || position >= length) {
                    if (!part.empty()) std::abort();
                    break;
                }
                if (part.empty() || part.size() > count || part.size() > length - position) std::abort();
                if (!std::equal(part.begin(), part.end(), file.begin() + static_cast<std::ptrdiff_t>(position))) {
                    std::abort();
                }
                position += part.size();
                break;
            }
            case 1:    // read exactly `count` bytes from the position
            case 2: {  // the same from an offset
                if (reads[0] % 3 == 2) {
                    position = std::uint64_t{reads[3]} << 8 | reads[4];
                    input.Seek(position);
                }
                got.assign(count, 0);
                // Nothing to read is always done, wherever the position stands.
                const bool fits = count == 0 || (position <= length && count <= length - position);
                if (input.Read(got) != fits) std::abort();
                if (fits && !std::equal(got.begin(), got.end(), file.begin() + static_cast<std::ptrdiff_t>(position))) {
                    std::abort();
                }
                if (fits) position += count;
                // After a failed read the position is wherever the read stopped: the next
                // read names its own place.
                if (!fits) {
                    position = 0;
                    input.Seek(0);
                }
                break;
            }
        }
        if (input.Position() != position) std::abort();
    }
    return 0;
}
