#include "karst/files.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string>

namespace karst {

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const fs::path& path) {
    auto input = InputFile::Open(path);
    if (!input) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(input->Size()));
    if (!input->Read(bytes)) return std::nullopt;
    return bytes;
}

bool WriteWholeFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

bool WriteTextFile(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return !out.fail();
}

std::optional<InputFile> InputFile::Open(const fs::path& path) {
    // One status query gives both the kind and the size: a folder or other non-regular
    // file fails here (the repacks open thousands of inputs, twice each).
    std::error_code error;
    const std::uint64_t size = fs::file_size(path, error);
    if (error) return std::nullopt;
    // Unbuffered: every read asks the system for exactly the bytes wanted. The tools
    // read in pieces of known size (a table, a member, a chunk), so a stream buffer
    // would only add a copy, and one full buffer read per member of an archive.
    std::ifstream stream;
    stream.rdbuf()->pubsetbuf(nullptr, 0);
    stream.open(path, std::ios::binary);
    if (!stream) return std::nullopt;
    return InputFile(std::move(stream), size);
}

bool InputFile::Read(std::span<std::uint8_t> bytes) {
    if (bytes.empty()) return true;
    stream_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<std::size_t>(stream_.gcount()) == bytes.size();
}

bool InputFile::Seek(std::uint64_t offset) {
    stream_.clear();
    stream_.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    return static_cast<bool>(stream_);
}

namespace {

fs::path TempPathBeside(const fs::path& target) {
    // A name no tool's directory walk matches, unique within this process and run.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path temp = target;
    temp += ".partial-" + std::to_string(stamp) + "-" + std::to_string(counter++) + ".tmp";
    return temp;
}

}  // namespace

AtomicOutput::AtomicOutput(fs::path target, fs::path temp, std::ofstream stream)
    : target_(std::move(target)), temp_(std::move(temp)), stream_(std::move(stream)) {}

AtomicOutput::AtomicOutput(AtomicOutput&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      stream_(std::move(other.stream_)),
      buffer_(std::move(other.buffer_)),
      buffered_(other.buffered_),
      committed_(other.committed_) {
    other.committed_ = true;  // the moved-from object owns no temporary file
    other.buffered_ = 0;
}

std::optional<AtomicOutput> AtomicOutput::Create(const fs::path& target) {
    fs::path temp = TempPathBeside(target);
    std::ofstream stream(temp, std::ios::binary | std::ios::trunc);
    if (!stream) return std::nullopt;
    return AtomicOutput(target, std::move(temp), std::move(stream));
}

AtomicOutput::~AtomicOutput() {
    if (committed_) return;
    stream_.close();
    std::error_code ignored;
    fs::remove(temp_, ignored);
}

bool AtomicOutput::Flush() {
    if (buffered_ == 0) return static_cast<bool>(stream_);
    stream_.write(reinterpret_cast<const char*>(buffer_.data()), static_cast<std::streamsize>(buffered_));
    buffered_ = 0;
    return static_cast<bool>(stream_);
}

bool AtomicOutput::Write(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= kChunkSize) {
        // Large pieces are not worth a copy: what is gathered goes first, then the piece.
        if (!Flush()) return false;
        stream_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(stream_);
    }
    while (!bytes.empty()) {
        if (buffer_.empty()) buffer_.resize(kChunkSize);
        const std::size_t part = std::min(bytes.size(), kChunkSize - buffered_);
        std::copy_n(bytes.begin(), part, buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_));
        buffered_ += part;
        bytes = bytes.subspan(part);
        if (buffered_ == kChunkSize && !Flush()) return false;
    }
    return static_cast<bool>(stream_);
}

bool AtomicOutput::WriteZeros(std::uint64_t count) {
    static constexpr std::array<std::uint8_t, 4096> kZeros{};
    while (count > 0) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, kZeros.size()));
        if (!Write(std::span(kZeros).first(chunk))) return false;
        count -= chunk;
    }
    return true;
}

bool AtomicOutput::CopyFrom(const fs::path& path, std::uint64_t count) {
    auto input = InputFile::Open(path);
    return input && input->Size() == count && CopyFrom(*input, count);
}

bool AtomicOutput::CopyFrom(InputFile& input, std::uint64_t count) {
    if (count > 0 && buffer_.empty()) buffer_.resize(kChunkSize);
    while (count > 0) {
        // Read straight into the free part of the buffer: one copy in, one copy out,
        // and the file is written in whole chunks.
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(count, kChunkSize - buffered_));
        if (!input.Read(std::span(buffer_).subspan(buffered_, part))) return false;
        buffered_ += part;
        count -= part;
        if (buffered_ == kChunkSize && !Flush()) return false;
    }
    return static_cast<bool>(stream_);
}

bool AtomicOutput::Commit() {
    if (!Flush()) return false;
    stream_.close();
    if (stream_.fail()) return false;
    std::error_code error;
    fs::rename(temp_, target_, error);
    if (error) return false;
    committed_ = true;
    return true;
}

}  // namespace karst
