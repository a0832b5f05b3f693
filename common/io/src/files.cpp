#include "karst/host.hpp"
#include "karst/files.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "karst/paths.hpp"

namespace karst {

namespace {

// ".NAME<suffix>" beside `path`.
fs::path HiddenBeside(const fs::path& path, std::string_view suffix) {
    fs::path name = ".";
    name += path.filename();
    name += suffix;
    return path.parent_path() / name;
}

}  // namespace

fs::path TempPathFor(const fs::path& target) { return HiddenBeside(target, ".tmp"); }

fs::path UnfinishedMarkerFor(const fs::path& index) { return HiddenBeside(index, kUnfinishedSuffix); }

std::optional<std::uint64_t> RegularFileSize(Disk& disk, const fs::path& path) { return disk.RegularFileSize(path); }

std::optional<std::vector<std::uint8_t>> ReadWholeFile(Disk& disk, const fs::path& path) {
    auto input = InputFile::Open(disk, path);
    if (!input) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(input->Size()));
    if (!input->Read(bytes)) return std::nullopt;
    return bytes;
}

bool WriteWholeFile(Disk& disk, const fs::path& path, std::span<const std::uint8_t> bytes, Durability durability) {
    auto out = AtomicOutput::Create(disk, path, durability);
    return out && out->Write(bytes) && out->Commit();
}

bool WriteTextFile(Disk& disk, const fs::path& path, std::string_view text, Durability durability) {
#ifdef _WIN32
    std::string hostText;
    hostText.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') hostText += '\r';
        hostText += c;
    }
    text = hostText;
#endif
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    return WriteWholeFile(disk, path, std::span(data, text.size()), durability);
}

std::optional<InputFile> InputFile::Open(Disk& disk, const fs::path& path) {
    auto file = disk.OpenRead(path);
    if (!file) return std::nullopt;
    return InputFile(std::move(file));
}

// ---- ArchiveInput ----

ArchiveInput::Window* ArchiveInput::Fill(std::uint64_t max) {
    const std::uint64_t size = file_.Size();
    if (position_ >= size) return nullptr;
    // Reading on from where a window ends (or where the file stands) refills that
    // window with a whole chunk; a jump reads only what is wanted, into the window
    // used least recently.
    Window* window = nullptr;
    for (auto& candidate : windows_) {
        if (candidate.length > 0 && candidate.start + candidate.length == position_) window = &candidate;
    }
    const bool readingOn = window != nullptr || position_ == filePosition_;
    if (window == nullptr) {
        window = &*std::min_element(windows_.begin(), windows_.end(),
                                    [](const Window& a, const Window& b) { return a.lastUse < b.lastUse; });
    }
    if (position_ != filePosition_ && !file_.Seek(position_)) return nullptr;
    const std::uint64_t want = readingOn ? window_ : std::min<std::uint64_t>(max, window_);
    const auto length = static_cast<std::size_t>(std::min(want, size - position_));
    if (window->bytes.size() < length) {
        window->bytes.resize(readingOn ? static_cast<std::size_t>(std::min<std::uint64_t>(size, window_)) : length);
    }
    window->start = position_;
    window->length = 0;
    if (!file_.Read(std::span(window->bytes).first(length))) {
        filePosition_ = ~std::uint64_t{0};  // unknown: the next read seeks
        return nullptr;
    }
    window->length = length;
    filePosition_ = position_ + length;
    return window;
}

std::span<const std::uint8_t> ArchiveInput::Take(std::uint64_t max) {
    if (max == 0) return {};
    Window* window = nullptr;
    for (auto& candidate : windows_) {
        if (position_ >= candidate.start && position_ < candidate.start + candidate.length) window = &candidate;
    }
    if (window == nullptr && (window = Fill(max)) == nullptr) return {};
    window->lastUse = ++uses_;
    const auto at = static_cast<std::size_t>(position_ - window->start);
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(max, window->length - at));
    position_ += count;
    return std::span<const std::uint8_t>(window->bytes).subspan(at, count);
}

ReadAt ReadThrough(ArchiveInput& archive, Error readFailed) {
    return [&archive, readFailed = std::move(readFailed)](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        if (!archive.ReadAt(offset, bytes)) throw readFailed;
    };
}

bool ArchiveInput::Read(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto part = Take(bytes.size());
        if (part.empty()) return false;
        std::copy(part.begin(), part.end(), bytes.begin());
        bytes = bytes.subspan(part.size());
    }
    return true;
}

// ---- AtomicOutput ----

AtomicOutput::AtomicOutput(Disk& disk, fs::path target, fs::path temp, TempRegistration registration,
                           std::unique_ptr<WriteHandle> file, Durability durability, std::vector<std::uint8_t> buffer,
                           Occupant occupant)
    : disk_(&disk),
      target_(std::move(target)),
      temp_(std::move(temp)),
      registration_(std::move(registration)),
      file_(std::move(file)),
      durability_(durability),
      buffer_(std::move(buffer)),
      occupant_(occupant) {}

AtomicOutput::AtomicOutput(AtomicOutput&& other) noexcept
    : disk_(other.disk_),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      registration_(std::move(other.registration_)),
      file_(std::move(other.file_)),
      durability_(other.durability_),
      buffer_(std::move(other.buffer_)),
      occupant_(other.occupant_),
      buffered_(other.buffered_),
      failed_(other.failed_),
      committed_(other.committed_) {
    other.committed_ = true;  // the moved-from object owns no temporary file
    other.buffered_ = 0;
}

std::optional<AtomicOutput> AtomicOutput::Create(Disk& disk, const fs::path& target, Durability durability,
                                                 std::vector<std::uint8_t> buffer, bool inNewFolder) {
    const Occupant occupant = inNewFolder ? Occupant::kNothing : disk.Inspect(target);
    if (occupant == Occupant::kProtected) return std::nullopt;
    fs::path temp = TempPathFor(target);
    std::optional<TempRegistration> registration;
    std::unique_ptr<WriteHandle> file;
    {
        // Registered before it exists, so that a signal right after its creation finds it.
        const TempRegistry::Step step;
        registration.emplace(temp, step);
        file = disk.CreateFresh(temp);
        if (!file) {
            registration->Release(step);
            return std::nullopt;
        }
    }
    if (occupant == Occupant::kReplaceable) file->TakeAccessOf(target);
    return AtomicOutput(disk, target, std::move(temp), std::move(*registration), std::move(file), durability,
                        std::move(buffer), occupant);
}

AtomicOutput::~AtomicOutput() {
    if (committed_) return;
    if (file_) file_->Close();
    const TempRegistry::Step step;
    disk_->Remove(temp_);
    registration_.Release(step);
}

bool AtomicOutput::Put(std::span<const std::uint8_t> bytes) {
    if (!failed_ && !file_->Write(bytes)) failed_ = true;
    return !failed_;
}

bool AtomicOutput::Flush() {
    const std::size_t count = buffered_;
    buffered_ = 0;
    return count == 0 ? !failed_ : Put(std::span(buffer_).first(count));
}

bool AtomicOutput::Write(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= kChunkSize) {
        // Large pieces are not worth a copy: what is gathered goes first, then the piece.
        return Flush() && Put(bytes);
    }
    while (!bytes.empty()) {
        if (buffer_.size() < kChunkSize) buffer_.resize(kChunkSize);
        const std::size_t part = std::min(bytes.size(), kChunkSize - buffered_);
        std::copy_n(bytes.begin(), part, buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_));
        buffered_ += part;
        bytes = bytes.subspan(part);
        if (buffered_ == kChunkSize && !Flush()) return false;
    }
    return !failed_;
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
    auto input = InputFile::Open(*disk_, path);
    return input && input->Size() == count && CopyFrom(*input, count);
}

bool AtomicOutput::CopyFrom(InputFile& input, std::uint64_t count) {
    if (count > 0 && buffer_.size() < kChunkSize) buffer_.resize(kChunkSize);
    while (count > 0) {
        // Read straight into the free part of the buffer: one copy in, one copy out,
        // and the file is written in whole chunks.
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(count, kChunkSize - buffered_));
        if (!input.Read(std::span(buffer_).subspan(buffered_, part))) return false;
        buffered_ += part;
        count -= part;
        if (buffered_ == kChunkSize && !Flush()) return false;
    }
    return !failed_;
}

bool AtomicOutput::CopyFrom(ArchiveInput& input, std::uint64_t count) {
    while (count > 0) {
        const auto part = input.Take(count);
        if (part.empty()) return false;
        if (!Write(part)) return false;
        count -= part.size();
    }
    return !failed_;
}

bool AtomicOutput::Commit() {
    if (!Flush()) return false;
    const bool synced = durability_ == Durability::kCached || file_->Sync();
    const bool closed = file_->Close();
    file_.reset();
    if (!synced || !closed) {
        failed_ = true;
        return false;
    }
    {
        const TempRegistry::Step step;
        if (!Place()) return false;
        committed_ = true;
        registration_.Release(step);
    }
    // The rename itself is on the device only once the folder is; the output is in
    // place either way, so a failure here is not the output's.
    if (durability_ == Durability::kSynced) disk_->SyncFolder(target_.parent_path());
    return true;
}

bool AtomicOutput::Place() {
    if (occupant_ == Occupant::kNothing) {
        // Nothing stood there: the move that never replaces costs no question first.
        switch (disk_->RenameNew(temp_, target_)) {
            case Placed::kDone: return true;
            case Placed::kFailed: return false;
            case Placed::kTaken: break;
        }
        // Something came (or the file system cannot tell): the usual rules apply.
        if (disk_->Inspect(target_) == Occupant::kProtected) return false;
    }
    // One step: the old file keeps its name until the new one takes it.
    return disk_->Rename(temp_, target_);
}

// ---- MemberWriter ----

// "packs/" is the folder "packs", as the paths built below it name it.
MemberWriter::MemberWriter(Disk& disk, const fs::path& root) : disk_(disk), root_(WithoutTrailingSeparators(root)) {}

bool MemberWriter::MakeFolder(const fs::path& folder) {
    if (folder.empty() || folder == root_ || madeFolders_.contains(folder)) return true;
    // The folders above first, one at a time, so that each one this writer creates is
    // known to be new (its members then need no question before they take their name).
    const fs::path above = folder.parent_path();
    if (above != folder && !MakeFolder(above)) return false;
    switch (disk_.MakeFolder(folder)) {
        case Folder::kFailed: return false;
        case Folder::kLink: link_ = folder; return false;
        case Folder::kCreated: newFolders_.insert(folder); break;
        case Folder::kExisted: break;
    }
    madeFolders_.insert(folder);
    return true;
}

bool MemberWriter::Begin(const fs::path& target) {
    if (out_) buffer_ = out_->TakeBuffer();
    out_.reset();
    if (!MakeFolder(target.parent_path())) return false;
    auto out = AtomicOutput::Create(disk_, target, Durability::kCached, std::move(buffer_),
                                    newFolders_.contains(target.parent_path()));
    if (!out) return false;
    out_.emplace(std::move(*out));
    return true;
}

bool MemberWriter::Finish() {
    const bool done = out_->Commit();
    buffer_ = out_->TakeBuffer();
    out_.reset();
    return done;
}

bool MemberWriter::WriteFile(const fs::path& target, std::span<const std::uint8_t> bytes) {
    return Begin(target) && Out().Write(bytes) && Finish();
}

// ---- ExtractionMarker ----

bool ExtractionMarker::Begin() {
    static constexpr std::string_view kText = "An extraction began here and has not finished.\n";
    return WriteTextFile(disk_, path_, kText, Durability::kCached);
}

bool ExtractionMarker::Finish() { return disk_.Remove(path_); }

bool ExtractionMarker::Present(Disk& disk, const fs::path& path) { return disk.Inspect(path) != Occupant::kNothing; }

}  // namespace karst
