/*
 * InputFile wraps a read handle from Disk and tracks its own position, along with a cached answer
 * to whether the file is at its end. ArchiveInput reads an archive through a small set of windows
 * that hold buffered bytes. Take serves bytes from a window that covers the position, and Fill
 * reloads the least recently used window when none does. filePosition_ records where the handle
 * stands, so a seek is issued only when the wanted position differs. CopyInto lets the system copy
 * directly from that spot.
 */
#include "karstkit/input.hpp"

#include <algorithm>

namespace karstkit {

std::optional<std::uint64_t> RegularFileSize(Disk& disk, const fs::path& path) { return disk.RegularFileSize(path); }

std::optional<std::vector<std::uint8_t>> ReadWholeFile(Disk& disk, const fs::path& path) {
    auto input = InputFile::Open(disk, path);
    if (!input) return std::nullopt;
    // The buffer is sized from Size(), and a short read fails the whole call rather than returning
    // a partial buffer.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(input->Size()));
    if (!input->Read(bytes)) return std::nullopt;
    return bytes;
}

std::optional<InputFile> InputFile::Open(Disk& disk, const fs::path& path) {
    auto file = disk.OpenRead(path);
    if (!file) return std::nullopt;
    return InputFile(std::move(file));
}

std::optional<InputFile> InputFile::OpenListed(Disk& disk, const fs::path& path, std::uint64_t size) {
    auto file = disk.OpenListed(path, size);
    if (!file) return std::nullopt;
    return InputFile(std::move(file));
}

bool InputFile::Read(std::span<std::uint8_t> bytes) {
    // Every read moves the position, so a cached end answer no longer holds.
    end_.reset();
    if (bytes.empty()) return true;
    if (!file_->Read(bytes)) return false;
    position_ += bytes.size();
    return true;
}

// Callers pass room one byte longer than wanted, so the spare byte shows the end. For example,
// with wanted 10 and room 11, getting 10 bytes caches the end as reached, while getting 11 caches
// it as not reached.
bool InputFile::ReadLast(std::span<std::uint8_t> room, std::size_t wanted) {
    end_.reset();
    const auto got = file_->ReadUpTo(room, wanted);
    if (!got || *got < wanted) return false;
    position_ += *got;
    // More than wanted: the file goes on (and the position is past what was wanted).
    end_ = *got == wanted && wanted < room.size();
    return true;
}

bool InputFile::Seek(std::uint64_t offset) {
    end_.reset();
    // The position is recorded before seeking, even when the seek fails.
    position_ = offset;
    return file_->Seek(offset);
}

bool InputFile::AtEnd() {
    // With no cached answer, the end is probed by trying to read one more byte.
    if (end_) return *end_;
    std::uint8_t more = 0;
    return !file_->Read(std::span(&more, 1));
}

void InputFile::Copied(std::uint64_t count) {
    // Counts bytes moved outside Read, such as by a system copy, so the position stays in step.
    end_.reset();
    position_ += count;
}

// ---- ArchiveInput ----

ArchiveInput::Window* ArchiveInput::Fill(std::uint64_t max) {
    const std::uint64_t size = file_.Size();
    // Returns null at or past the end, which Take turns into an empty span.
    if (position_ >= size) return nullptr;
    // Reading on from where a window ends (or where the file stands) refills that
    // window with a whole chunk; a jump reads only what is wanted, into the window
    // used least recently.
    Window* window = nullptr;
    for (auto& candidate : windows_) {
        // A window ending exactly at the position is one being read on through.
        if (candidate.length > 0 && candidate.start + candidate.length == position_) window = &candidate;
    }
    // Reading on also covers the case where the handle already stands at the position.
    const bool readingOn = window != nullptr || position_ == filePosition_;
    if (window == nullptr) {
        window = &*std::min_element(windows_.begin(), windows_.end(),
                                    [](const Window& a, const Window& b) { return a.lastUse < b.lastUse; });
    }
    if (position_ != filePosition_ && !file_.Seek(position_)) return nullptr;
    // For example, with window_ at 65536 and max at 100, reading on loads 65536 bytes, but a jump
    // loads only 100.
    const std::uint64_t want = readingOn ? window_ : std::min<std::uint64_t>(max, window_);
    const auto length = static_cast<std::size_t>(std::min(want, size - position_));
    if (window->bytes.size() < length) {
        // When reading on, the buffer grows to a full window at once, so later refills need no
        // resize.
        window->bytes.resize(readingOn ? static_cast<std::size_t>(std::min<std::uint64_t>(size, window_)) : length);
    }
    window->start = position_;
    // A failed read leaves the length at zero, so the window never matches a position.
    window->length = 0;
    if (!file_.Read(std::span(window->bytes).first(length))) {
        filePosition_ = ~std::uint64_t{0};  // unknown: the next read seeks
        return nullptr;
    }
    window->length = length;
    filePosition_ = position_ + length;
    return window;
}

// The returned span points into a window and holds until that window is refilled; it can be
// shorter than max at a window's end.
std::span<const std::uint8_t> ArchiveInput::Take(std::uint64_t max) {
    if (max == 0) return {};
    Window* window = nullptr;
    for (auto& candidate : windows_) {
        if (position_ >= candidate.start && position_ < candidate.start + candidate.length) window = &candidate;
    }
    if (window == nullptr && (window = Fill(max)) == nullptr) return {};
    // This counter orders windows by last use for Fill's least-recently-used choice.
    window->lastUse = ++uses_;
    const auto at = static_cast<std::size_t>(position_ - window->start);
    // For example, with a window at start 1000 and length 500, position 1200 and max 1000 give at
    // 200 and count 300.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(max, window->length - at));
    position_ += count;
    return std::span<const std::uint8_t>(window->bytes).subspan(at, count);
}

ReadAt ReadThrough(ArchiveInput& archive, Error readFailed) {
    // The archive is captured by reference, so it must outlive the returned callable.
    return [&archive, readFailed = std::move(readFailed)](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        if (!archive.ReadAt(offset, bytes)) throw readFailed;
    };
}

bool ArchiveInput::Read(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto part = Take(bytes.size());
        // An empty part means the end or a failure; bytes already copied stay in the buffer.
        if (part.empty()) return false;
        std::copy(part.begin(), part.end(), bytes.begin());
        bytes = bytes.subspan(part.size());
    }
    return true;
}

bool ArchiveInput::Buffered() const {
    return std::any_of(windows_.begin(), windows_.end(), [this](const Window& window) {
        return position_ >= window.start && position_ < window.start + window.length;
    });
}

std::uint64_t ArchiveInput::CopyInto(WriteHandle& out, std::uint64_t count) {
    if (position_ != filePosition_) {
        if (!file_.Seek(position_)) {
            // A failed seek leaves the handle's place unknown, so the next read seeks again.
            filePosition_ = ~std::uint64_t{0};
            return 0;
        }
        filePosition_ = position_;
    }
    // The system moves the file's position past what it copied, and no further.
    const std::uint64_t copied = out.CopyFrom(file_.Handle(), count);
    // Keeps InputFile's own count in step with the system copy.
    file_.Copied(copied);
    position_ += copied;
    filePosition_ = position_;
    return copied;
}

}  // namespace karstkit
