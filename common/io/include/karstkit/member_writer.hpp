#pragma once

// The extraction writer: the files of an extraction, each in a folder it opened
// itself (MemberWriter), and the marker that stands beside them while the extraction
// has not ended (ExtractionMarker). The guarantees of its outputs are those of
// output.hpp.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "karstkit/disk.hpp"
#include "karstkit/output.hpp"

namespace karstkit {

namespace fs = std::filesystem;

// How a MemberWriter writes its files.
enum class Placement {
    kInPlace,         // each under its own name as it goes (MemberFile): an extraction's member files
    kWholeThenMoved,  // each through an AtomicOutput: files that must never be seen in part (dummy textures)
};

// Writes the files of an extraction, all sharing one buffer, each folder created once.
// The root is the folder the user chose (the working folder, a pack's parent folder,
// the packs directory): it and what lies above it are taken as they are (opened through
// links), but every folder below it on a file's path is made and opened one level at a
// time, from the folder above it, and refused when a link stands in its place. Every
// file is then written, moved and removed in its open folder, so nothing is written
// through a link, also when a folder is swapped for one after it was opened. A file in
// a folder this writer created is created without a question first.
class MemberWriter {
public:
    explicit MemberWriter(Disk& disk, const fs::path& root = {}, Placement placement = Placement::kInPlace);
    // Creates a folder and those above it (down from the root), once; false when it
    // cannot be made or a link stands on the way (Link() then names it).
    bool MakeFolder(const fs::path& folder);
    // Begins the file `target` after making its folder; false when it cannot be created.
    bool Begin(const fs::path& target);
    OutputFile& Out() { return *current_; }
    // Completes the begun file; false when it could not be completed.
    bool Finish();
    // Begin, Write and Finish in one.
    bool WriteFile(const fs::path& target, std::span<const std::uint8_t> bytes);
    // Writes the file `target` whole, then moves it into place, whatever this writer's
    // placement (as kWholeThenMoved places every file).
    bool WriteWhole(const fs::path& target, std::span<const std::uint8_t> bytes);
    // Removes the file `target` from its folder, made and opened as for Begin; false
    // when it stays (a missing file counts as removed).
    bool Remove(const fs::path& target);
    // The link in place of a folder that a failed MakeFolder, Begin or Remove met;
    // empty when the failure was another.
    const fs::path& Link() const { return link_; }

    // At most this many folders are held open at once (fewer where the system allows
    // fewer open files); the others are opened again, from the folder above them, when
    // they are written into again.
    static constexpr std::size_t kOpenFolders = 128;

private:
    struct Made {
        bool created = false;                        // this writer created it
        bool usersChoice = false;                    // the root or above it: opened through links, never closed
        std::shared_ptr<const FolderHandle> handle;  // while it is held open
    };
    // The open folder `folder`, made first where it is missing; null when it cannot be
    // made or opened, or a link stands on the way.
    std::shared_ptr<const FolderHandle> Open(const fs::path& folder);
    // Closes every folder held open below the root.
    void CloseFolders();
    // The folder of the file `target` and whether this writer created it.
    std::shared_ptr<const FolderHandle> FolderOf(const fs::path& target, bool& created);
    // Begins `target` as `placement` says.
    bool Begin(const fs::path& target, Placement placement);
    // Ends the current file, if any, and takes back its buffer.
    void Drop();

    Disk& disk_;
    fs::path root_;
    Placement placement_;
    // Every folder made or found, by its text (the root and the user's folders above it
    // included, never closed).
    std::map<fs::path::string_type, Made, std::less<>> folders_;
    std::size_t open_ = 0;  // folders below the root held open
    fs::path link_;
    std::optional<AtomicOutput> whole_;
    std::optional<MemberFile> inPlace_;
    OutputFile* current_ = nullptr;
    std::vector<std::uint8_t> buffer_;
};

// The marker of an unfinished extraction whose index file is `index`:
// ".NAME.unfinished" beside it.
fs::path UnfinishedMarkerFor(const fs::path& index);

// A sign beside an extraction's outputs that the extraction began and has not ended:
// Begin() writes it (whole, then moved into place) before the first output, Finish()
// removes it after the last, both through the extraction's writer. A failed or
// interrupted extraction leaves it in place, so that a repack can refuse the
// half-written files.
class ExtractionMarker {
public:
    ExtractionMarker(MemberWriter& writer, fs::path path) : writer_(writer), path_(std::move(path)) {}
    bool Begin();
    bool Finish();
    static bool Present(Disk& disk, const fs::path& path);

private:
    MemberWriter& writer_;
    fs::path path_;
};

}  // namespace karstkit
