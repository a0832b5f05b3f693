#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace karst {

namespace fs = std::filesystem;

// Whole-file read: nullopt when the file cannot be opened or read.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const fs::path& path);

// Creates or replaces a file with the given bytes; false when it cannot be written.
bool WriteWholeFile(const fs::path& path, std::span<const std::uint8_t> bytes);
// Text-mode variant: line breaks become the host's line end.
bool WriteTextFile(const fs::path& path, std::string_view text);

// A file opened for sequential binary reading, closed when the object goes. Open
// refuses anything but a regular file. Reads are unbuffered: each Read asks the
// system for exactly its bytes, so read in pieces, not byte by byte.
class InputFile {
public:
    static std::optional<InputFile> Open(const fs::path& path);
    std::uint64_t Size() const { return size_; }
    // Reads exactly bytes.size() bytes from the current position; false on a short read.
    bool Read(std::span<std::uint8_t> bytes);
    bool Seek(std::uint64_t offset);

private:
    InputFile(std::ifstream stream, std::uint64_t size) : stream_(std::move(stream)), size_(size) {}
    std::ifstream stream_;
    std::uint64_t size_ = 0;
};

// An output written to a temporary file beside its target and renamed over the
// target only by Commit(): an error before that leaves no partial file and keeps
// any existing target as it was.
//
// Small writes and copied files are gathered in one buffer of kChunkSize bytes, so
// that a repack of thousands of small inputs makes few large writes; a write of at
// least kChunkSize bytes goes to the file as it is. Memory stays at that one buffer
// whatever the output's size. A write error may show only at a later call or at
// Commit().
class AtomicOutput {
public:
    static constexpr std::size_t kChunkSize = std::size_t{256} << 10;

    static std::optional<AtomicOutput> Create(const fs::path& target);
    AtomicOutput(AtomicOutput&& other) noexcept;
    AtomicOutput& operator=(AtomicOutput&&) = delete;
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;
    ~AtomicOutput();

    bool Write(std::span<const std::uint8_t> bytes);
    bool WriteZeros(std::uint64_t count);
    // Copies `count` bytes from the start of the file at `path`, read straight into
    // the output's buffer; false when the file cannot be opened or read, or its size
    // is no longer `count`.
    bool CopyFrom(const fs::path& path, std::uint64_t count);
    // Copies `count` bytes from the input's current position; false when the input
    // ends early or the output fails (WriteFailed() tells which).
    bool CopyFrom(InputFile& input, std::uint64_t count);
    bool WriteFailed() const { return !stream_; }
    bool Commit();

private:
    AtomicOutput(fs::path target, fs::path temp, std::ofstream stream);
    // Writes the gathered bytes to the file.
    bool Flush();
    fs::path target_;
    fs::path temp_;
    std::ofstream stream_;
    std::vector<std::uint8_t> buffer_;
    std::size_t buffered_ = 0;
    bool committed_ = false;
};

}  // namespace karst
