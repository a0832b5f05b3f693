#pragma once

// Reading files through the disk layer (disk.hpp): whole files, files read in order,
// and archives read through a few windows.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "karstkit/disk.hpp"
#include "karstkit/error.hpp"
#include "karstkit/read_at.hpp"

namespace karstkit {

namespace fs = std::filesystem;

// The size of a regular file (or of the file a link points to), from one status
// query and without opening it; nullopt for anything else.
std::optional<std::uint64_t> RegularFileSize(Disk& disk, const fs::path& path);

// Whole-file read: nullopt when the file cannot be opened or read.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(Disk& disk, const fs::path& path);

// A file opened for sequential binary reading, closed when the object goes. Open
// refuses anything but a regular file (a named pipe too, without waiting on it).
// Reads are unbuffered: each Read asks the system for exactly its bytes.
class InputFile {
public:
    static std::optional<InputFile> Open(Disk& disk, const fs::path& path);
    // Opens a file that a listing or status query has just found to be a regular file
    // of `size` bytes, without asking again (Disk::OpenListed): what it is by now shows
    // when it is read, as a copy that ends early or an input not AtEnd() after `size`.
    static std::optional<InputFile> OpenListed(Disk& disk, const fs::path& path, std::uint64_t size);
    std::uint64_t Size() const { return file_->Size(); }
    // Reads exactly bytes.size() bytes from the current position; false on a short read.
    bool Read(std::span<std::uint8_t> bytes);
    // Reads exactly `wanted` bytes into the start of `room`, whose rest (a byte at least)
    // is room only: the same read finds whether the file ends right after them, which
    // AtEnd() then tells without reading again. False on a short read.
    bool ReadLast(std::span<std::uint8_t> room, std::size_t wanted);
    bool Seek(std::uint64_t offset);
    // How far this file has been read (or sought).
    std::uint64_t Position() const { return position_; }
    // True when nothing follows the position (a file whose size the system misreports,
    // as some special files do, has more).
    bool AtEnd();
    // The open file, for a copy inside the system (WriteHandle::CopyFrom); Copied()
    // then says how far that moved it.
    ReadHandle& Handle() { return *file_; }
    void Copied(std::uint64_t count);

private:
    explicit InputFile(std::unique_ptr<ReadHandle> file) : file_(std::move(file)) {}
    std::unique_ptr<ReadHandle> file_;
    std::uint64_t position_ = 0;
    std::optional<bool> end_;  // whether the file ends at the position, where a read found it
};

// An archive read through a few windows of at most kChunkSize bytes each. Reading on
// from where a window ends refills that window with a whole chunk, so members that lie
// one after another cost one read per chunk, even when the members are taken from a
// few such runs in turn (interleaved streams); a read anywhere else asks only for what
// it wants, in the window used least recently, so members taken out of order do not
// each pull in a whole chunk. Memory: at most kWindows chunks.
class ArchiveInput {
public:
    static constexpr std::size_t kWindows = 4;

    // `window`: the size of a window, kChunkSize unless a test or fuzz target wants
    // windows small enough for a few bytes to cross them.
    explicit ArchiveInput(InputFile file, std::size_t window = kChunkSize)
        : file_(std::move(file)), window_(std::max<std::size_t>(window, 1)) {}

    std::uint64_t Size() const { return file_.Size(); }
    std::uint64_t Position() const { return position_; }
    void Seek(std::uint64_t position) { position_ = position; }
    // A view of the next bytes (at least one, at most `max`) from the position, which
    // moves past them; empty when nothing can be read there. Valid until the next call.
    std::span<const std::uint8_t> Take(std::uint64_t max);
    // Exactly bytes.size() bytes from the position; false on a short read.
    bool Read(std::span<std::uint8_t> bytes);
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
        Seek(offset);
        return Read(bytes);
    }
    // Whether the byte at the position was read into a window already.
    bool Buffered() const;
    // Copies up to `count` bytes from the position into `out` inside the system (see
    // WriteHandle::CopyFrom), past the windows, and moves the position past them: how
    // many it copied (0 where the system copies none).
    std::uint64_t CopyInto(WriteHandle& out, std::uint64_t count);

private:
    struct Window {
        std::vector<std::uint8_t> bytes;
        std::uint64_t start = 0;  // the file position of bytes[0]
        std::size_t length = 0;
        std::uint64_t lastUse = 0;
    };
    // Reads at the position into a window; null when nothing can be read there.
    Window* Fill(std::uint64_t max);

    InputFile file_;
    std::size_t window_;
    std::array<Window, kWindows> windows_;
    std::uint64_t uses_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t filePosition_ = 0;  // where the file stands
};

// The archive as a reader's callback (read_at.hpp): a read that fails throws
// `readFailed`, the program's own message for an archive it cannot read through.
ReadAt ReadThrough(ArchiveInput& archive, Error readFailed);

}  // namespace karstkit
