#include "karstkit/member_writer.hpp"

#include <string_view>

#include "karstkit/host.hpp"
#include "karstkit/paths.hpp"
#include "output_support.hpp"

namespace karstkit {

fs::path UnfinishedMarkerFor(const fs::path& index) { return HiddenBeside(index, kUnfinishedSuffix); }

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
