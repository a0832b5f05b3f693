#include "karstkit/output.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "output_support.hpp"

namespace karstkit {

// `text` with every "\n" made the host's line end.
std::string HostLineEnds(std::string_view text) {
#ifdef _WIN32
    std::string hostText;
    hostText.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') hostText += '\r';
        hostText += c;
    }
    return hostText;
#else
    return std::string(text);
#endif
}

std::span<const std::uint8_t> BytesOf(std::string_view text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// ".NAME<suffix>" beside `path`.
fs::path HiddenBeside(const fs::path& path, std::string_view suffix) {
    fs::path name = ".";
    name += path.filename();
    name += suffix;
    return path.parent_path() / name;
}

fs::path TempPathFor(const fs::path& target) { return HiddenBeside(target, ".tmp"); }

bool WriteWholeFile(Disk& disk, const fs::path& path, std::span<const std::uint8_t> bytes, Durability durability) {
    auto out = AtomicOutput::Create(disk, path, durability);
    return out && out->Write(bytes) && out->Commit();
}

bool WriteTextFile(Disk& disk, const fs::path& path, std::string_view text, Durability durability) {
    return WriteWholeFile(disk, path, BytesOf(HostLineEnds(text)), durability);
}

// ---- OutputFile ----

bool OutputFile::Put(std::span<const std::uint8_t> bytes) {
    if (!failed_ && !file_->Write(bytes)) failed_ = true;
    return !failed_;
}

bool OutputFile::Flush() {
    const std::size_t count = buffered_;
    buffered_ = 0;
    return count == 0 ? !failed_ : Put(std::span(buffer_).first(count));
}

bool OutputFile::Write(std::span<const std::uint8_t> bytes) {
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

bool OutputFile::WriteZeros(std::uint64_t count) {
    static constexpr std::array<std::uint8_t, 4096> kZeros{};
    while (count > 0) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, kZeros.size()));
        if (!Write(std::span(kZeros).first(chunk))) return false;
        count -= chunk;
    }
    return true;
}

bool OutputFile::CopyFrom(const fs::path& path, std::uint64_t count) {
    auto input = InputFile::Open(*disk_, path);
    return input && input->Size() == count && CopyFrom(*input, count);
}

bool OutputFile::CopyFrom(InputFile& input, std::uint64_t count) {
    if (count >= kKernelCopyMinimum) {
        // What is gathered goes first. What the system does not copy (it refused, or the
        // input ended or failed) is read and written below, which tells which file failed.
        if (!Flush()) return false;
        const std::uint64_t copied = file_->CopyFrom(input.Handle(), count);
        input.Copied(copied);
        count -= copied;
    }
    if (count > 0 && buffer_.size() < kChunkSize) buffer_.resize(kChunkSize);
    while (count > 0) {
        // Read straight into the free part of the buffer: one copy in, one copy out,
        // and the file is written in whole chunks. The file's last bytes are read with a
        // byte of room after them, so that the same read finds its end (AtEnd).
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(count, kChunkSize - buffered_));
        const bool last = part == count && buffered_ + part < kChunkSize && input.Position() + part == input.Size();
        const auto room = std::span(buffer_).subspan(buffered_, last ? part + 1 : part);
        if (!(last ? input.ReadLast(room, part) : input.Read(room))) return false;
        buffered_ += part;
        count -= part;
        if (buffered_ == kChunkSize && !Flush()) return false;
    }
    return !failed_;
}

bool OutputFile::CopyFrom(ArchiveInput& input, std::uint64_t count) {
    bool inSystem = count >= kKernelCopyMinimum;
    while (count > 0) {
        // What a window holds already is written from memory; the rest is copied inside
        // the system, in one go.
        if (inSystem && !input.Buffered()) {
            if (!Flush()) return false;
            count -= input.CopyInto(*file_, count);
            if (count == 0) break;
            // Refused, or the archive ended or failed: what is left is read and written,
            // which meets the end or the failure again and says whose it is.
            inSystem = false;
        }
        const auto part = input.Take(count);
        if (part.empty()) return false;
        if (!Write(part)) return false;
        count -= part.size();
    }
    return !failed_;
}

bool OutputFile::Close(bool sync) {
    const bool flushed = Flush();
    const bool synced = !flushed || !sync || file_->Sync();
    const bool closed = file_->Close();
    file_.reset();
    if (!flushed || !synced || !closed) failed_ = true;
    return !failed_;
}

// ---- AtomicOutput ----

AtomicOutput::AtomicOutput(Disk& disk, std::shared_ptr<const FolderHandle> folder, fs::path target, fs::path temp,
                           TempRegistration registration, std::unique_ptr<WriteHandle> file, Durability durability,
                           std::vector<std::uint8_t> buffer, Occupant occupant)
    : OutputFile(disk, std::move(file), std::move(buffer)),
      folder_(std::move(folder)),
      target_(std::move(target)),
      temp_(std::move(temp)),
      registration_(std::move(registration)),
      durability_(durability),
      occupant_(occupant) {}

AtomicOutput::AtomicOutput(AtomicOutput&& other) noexcept
    : OutputFile(std::move(other)),
      folder_(std::move(other.folder_)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      registration_(std::move(other.registration_)),
      durability_(other.durability_),
      occupant_(other.occupant_),
      committed_(other.committed_) {
    other.committed_ = true;  // the moved-from object owns no temporary file
}

std::optional<AtomicOutput> AtomicOutput::Create(Disk& disk, const fs::path& target, Durability durability,
                                                 std::vector<std::uint8_t> buffer) {
    OpenedFolder folder = disk.OpenFolder(target.parent_path());
    if (!folder.handle) return std::nullopt;
    return Create(disk, std::move(folder.handle), target.filename(), durability, std::move(buffer), false);
}

std::optional<AtomicOutput> AtomicOutput::Create(Disk& disk, std::shared_ptr<const FolderHandle> folder,
                                                 const fs::path& name, Durability durability,
                                                 std::vector<std::uint8_t> buffer, bool inNewFolder) {
    const Occupant occupant = inNewFolder ? Occupant::kNothing : disk.Inspect(*folder, name);
    if (occupant == Occupant::kProtected) return std::nullopt;
    fs::path temp = TempPathFor(name);
    std::optional<TempRegistration> registration;
    std::unique_ptr<WriteHandle> file;
    {
        // Registered before it exists, so that a signal right after its creation finds it.
        const TempRegistry::Step step;
        registration.emplace(folder->PlaceOf(temp), step);
        file = disk.CreateFresh(*folder, temp);
        if (!file) {
            registration->Release(step);
            return std::nullopt;
        }
    }
    if (occupant == Occupant::kReplaceable) file->TakeAccessOf(*folder, name);
    return AtomicOutput(disk, std::move(folder), name, std::move(temp), std::move(*registration), std::move(file),
                        durability, std::move(buffer), occupant);
}

AtomicOutput::~AtomicOutput() {
    if (committed_) return;
    if (file_) file_->Close();
    const TempRegistry::Step step;
    disk_->Remove(*folder_, temp_);
    registration_.Release(step);
}

bool AtomicOutput::Commit() {
    if (!Close(durability_ == Durability::kSynced)) return false;
    {
        const TempRegistry::Step step;
        if (!Place()) return false;
        committed_ = true;
        registration_.Release(step);
    }
    // The rename itself is on the device only once the folder is; the output is in
    // place either way, so a failure here is not the output's.
    if (durability_ == Durability::kSynced) disk_->SyncFolder(*folder_);
    return true;
}

bool AtomicOutput::Place() {
    if (occupant_ == Occupant::kNothing) {
        // Nothing stood there: the move that never replaces costs no question first.
        switch (disk_->RenameNew(*folder_, temp_, target_)) {
            case Placed::kDone: return true;
            case Placed::kFailed: return false;
            case Placed::kTaken: break;
        }
        // Something came (or the file system cannot tell): the usual rules apply.
        if (disk_->Inspect(*folder_, target_) == Occupant::kProtected) return false;
    }
    // One step: the old file keeps its name until the new one takes it.
    return disk_->Rename(*folder_, temp_, target_);
}

// ---- MemberFile ----

MemberFile::MemberFile(Disk& disk, std::shared_ptr<const FolderHandle> folder, fs::path name,
                       TempRegistration registration, std::unique_ptr<WriteHandle> file,
                       std::vector<std::uint8_t> buffer)
    : OutputFile(disk, std::move(file), std::move(buffer)),
      folder_(std::move(folder)),
      name_(std::move(name)),
      registration_(std::move(registration)) {}

MemberFile::MemberFile(MemberFile&& other) noexcept
    : OutputFile(std::move(other)),
      folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      registration_(std::move(other.registration_)),
      finished_(other.finished_) {
    other.finished_ = true;  // the moved-from object owns no file
}

std::optional<MemberFile> MemberFile::Create(Disk& disk, std::shared_ptr<const FolderHandle> folder,
                                             const fs::path& name, Expect expect, std::vector<std::uint8_t> buffer) {
    std::optional<TempRegistration> registration;
    NewFile created;
    {
        // Registered in the step of its creation: a signal meanwhile waits for the step,
        // then finds the new file (never an earlier one that stays).
        const TempRegistry::Step step;
        registration.emplace(folder->PlaceOf(name), step);
        created = disk.CreateInPlace(*folder, name, expect);
        if (created.outcome != Created::kCreated) {
            registration->Release(step);
            return std::nullopt;
        }
    }
    return MemberFile(disk, std::move(folder), name, std::move(*registration), std::move(created.handle),
                      std::move(buffer));
}

MemberFile::~MemberFile() {
    if (finished_) return;
    if (file_) file_->Close();  // closed first: Windows removes no open file
    const TempRegistry::Step step;
    disk_->Remove(*folder_, name_);
    registration_.Release(step);
}

bool MemberFile::Finish() {
    if (!Close(false)) return false;
    finished_ = true;
    const TempRegistry::Step step;
    registration_.Release(step);
    return true;
}

}  // namespace karstkit
