#include "karstkit/host.hpp"
#include "karstkit/files.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "karstkit/paths.hpp"

namespace karstkit {

namespace {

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
    return WriteWholeFile(disk, path, BytesOf(HostLineEnds(text)), durability);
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
    end_.reset();
    if (bytes.empty()) return true;
    if (!file_->Read(bytes)) return false;
    position_ += bytes.size();
    return true;
}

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
    position_ = offset;
    return file_->Seek(offset);
}

bool InputFile::AtEnd() {
    if (end_) return *end_;
    std::uint8_t more = 0;
    return !file_->Read(std::span(&more, 1));
}

void InputFile::Copied(std::uint64_t count) {
    end_.reset();
    position_ += count;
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

bool ArchiveInput::Buffered() const {
    return std::any_of(windows_.begin(), windows_.end(), [this](const Window& window) {
        return position_ >= window.start && position_ < window.start + window.length;
    });
}

std::uint64_t ArchiveInput::CopyInto(WriteHandle& out, std::uint64_t count) {
    if (position_ != filePosition_) {
        if (!file_.Seek(position_)) {
            filePosition_ = ~std::uint64_t{0};
            return 0;
        }
        filePosition_ = position_;
    }
    // The system moves the file's position past what it copied, and no further.
    const std::uint64_t copied = out.CopyFrom(file_.Handle(), count);
    file_.Copied(copied);
    position_ += copied;
    filePosition_ = position_;
    return copied;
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

// ---- MemberWriter ----

namespace {

// What separates folders in a native path.
bool IsSeparator(fs::path::value_type c) {
#ifdef _WIN32
    return c == L'\\' || c == L'/';
#else
    return c == '/';
#endif
}

}  // namespace

// "packs/" is the folder "packs", as the paths built below it name it.
MemberWriter::MemberWriter(Disk& disk, const fs::path& root, Placement placement)
    : disk_(disk), root_(WithoutTrailingSeparators(root)), placement_(placement) {}

std::shared_ptr<const FolderHandle> MemberWriter::Open(const fs::path& folder) {
    const auto found = folders_.find(folder.native());
    if (found != folders_.end() && found->second.handle) return found->second.handle;
    Made made;
    const fs::path above = folder.parent_path();
    if (folder.empty() || folder.native() == root_.native() || above == folder) {
        // The root, or a folder above it: the user's own choice, links and all.
        made.usersChoice = true;
        made.handle = disk_.OpenFolder(folder).handle;
    } else {
        // The folders above first, one at a time, so that each one this writer creates is
        // known to be new (its members then need no question before they are created).
        const auto parent = Open(above);
        if (!parent) return nullptr;
        // Many folders (a member in each, say), or a system that allows few open files:
        // those held open go first, to be opened again when they are written into again.
        if (open_ == kOpenFolders) CloseFolders();
        OpenedFolder opened = disk_.MakeFolder(parent, folder.filename());
        if (opened.outcome == Folder::kFailed && open_ > 0) {
            CloseFolders();
            opened = disk_.MakeFolder(parent, folder.filename());
        }
        switch (opened.outcome) {
            case Folder::kFailed: return nullptr;
            case Folder::kLink: link_ = folder; return nullptr;
            case Folder::kCreated: made.created = true; break;
            case Folder::kExisted: break;
        }
        made.handle = std::move(opened.handle);
        ++open_;
    }
    if (!made.handle) return nullptr;
    if (found != folders_.end()) {
        found->second.handle = made.handle;  // opened again: as made the first time
        return found->second.handle;
    }
    return folders_.emplace(folder.native(), std::move(made)).first->second.handle;
}

void MemberWriter::CloseFolders() {
    for (auto& [text, made] : folders_) {
        if (!made.usersChoice) made.handle.reset();
    }
    open_ = 0;
}

bool MemberWriter::MakeFolder(const fs::path& folder) { return Open(folder) != nullptr; }

void MemberWriter::Drop() {
    if (current_ != nullptr) buffer_ = current_->TakeBuffer();
    current_ = nullptr;
    whole_.reset();
    inPlace_.reset();
}

std::shared_ptr<const FolderHandle> MemberWriter::FolderOf(const fs::path& target, bool& created) {
    // A folder open already is found by the text before the file's name, without a path
    // made for it.
    using Text = std::basic_string_view<fs::path::value_type>;
    const Text native = target.native();
    std::size_t cut = native.size();
    while (cut > 0 && !IsSeparator(native[cut - 1])) --cut;
    auto made = folders_.find(native.substr(0, cut > 0 ? cut - 1 : 0));
    if (made == folders_.end() || !made->second.handle) {
        const fs::path folder = target.parent_path();
        if (!Open(folder)) return nullptr;
        made = folders_.find(folder.native());
    }
    created = made->second.created;
    return made->second.handle;
}

bool MemberWriter::Begin(const fs::path& target, Placement placement) {
    Drop();
    bool inNewFolder = false;
    const auto folder = FolderOf(target, inNewFolder);
    if (!folder) return false;
    const fs::path name = target.filename();
    const auto create = [&] {
        if (placement == Placement::kWholeThenMoved) {
            auto out = AtomicOutput::Create(disk_, folder, name, Durability::kCached, std::move(buffer_), inNewFolder);
            if (out) current_ = &whole_.emplace(std::move(*out));
        } else {
            auto out = MemberFile::Create(disk_, folder, name, inNewFolder ? Expect::kNothing : Expect::kEarlier,
                                          std::move(buffer_));
            if (out) current_ = &inPlace_.emplace(std::move(*out));
        }
    };
    create();
    // A system that allows few open files: the other folders held open make room.
    if (current_ == nullptr && open_ > 1) {
        CloseFolders();
        create();
    }
    return current_ != nullptr;
}

bool MemberWriter::Begin(const fs::path& target) { return Begin(target, placement_); }

bool MemberWriter::Finish() {
    const bool done = whole_ ? whole_->Commit() : inPlace_->Finish();
    Drop();
    return done;
}

bool MemberWriter::WriteFile(const fs::path& target, std::span<const std::uint8_t> bytes) {
    return Begin(target) && Out().Write(bytes) && Finish();
}

bool MemberWriter::WriteWhole(const fs::path& target, std::span<const std::uint8_t> bytes) {
    return Begin(target, Placement::kWholeThenMoved) && Out().Write(bytes) && Finish();
}

bool MemberWriter::Remove(const fs::path& target) {
    bool created = false;
    const auto folder = FolderOf(target, created);
    return folder && disk_.Remove(*folder, target.filename());
}

// ---- ExtractionMarker ----

bool ExtractionMarker::Begin() {
    static constexpr std::string_view kText = "An extraction began here and has not finished.\n";
    return writer_.WriteWhole(path_, BytesOf(HostLineEnds(kText)));
}

bool ExtractionMarker::Finish() { return writer_.Remove(path_); }

bool ExtractionMarker::Present(Disk& disk, const fs::path& path) { return disk.Inspect(path) != Occupant::kNothing; }

}  // namespace karstkit
