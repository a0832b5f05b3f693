#pragma once

// Reading archives and writing every output, through the disk layer (disk.hpp).
//
// Two kinds of output:
//
// AtomicOutput (archives, index files, packs, dummy textures, Packwright's marker):
//   - it is written to a temporary file beside its target, named from the target
//     alone (TempPathFor), and takes the target's name only when complete, by a move
//     that replaces whatever stood there in one step: the target holds either its old
//     content or the new, never a part, and its name is never empty in between;
//   - the temporary file is removed on every failure, when the writer goes, and when
//     the program is ended by a signal or its console (see cleanup.hpp); a run killed
//     outright leaves at most that one file, which the next run for the same target
//     replaces.
//
// Member files of an extraction (MemberWriter, MemberFile) are written under their own
// name as they go, as tar writes them: one name operation per file. That is safe only
// inside an extraction that holds the run's lock (lock.hpp: no other run can see the
// file half-written) and whose unfinished-extraction marker (ExtractionMarker) stands
// while it writes (a repack refuses every file of an extraction that did not finish).
// A member file that fails is removed, and so is the one being written when a signal
// or the console ends the program (cleanup.hpp); one that a run killed outright was
// writing stays cut short until -x runs again.
//
// For both:
//   - an existing target that this process could not overwrite (read-only, or owned
//     by another user) is not replaced: creation fails as a plain overwrite would;
//   - a replaced target keeps its permission bits, and its owner and group where the
//     process may set them;
//   - a link standing at the target's name is replaced, never written through, and an
//     old file is never cut short in place (a second name of it keeps its bytes);
//   - each is written in its open folder (disk.hpp): created, moved into place and
//     removed there by its own name, so that a folder swapped for a link meanwhile
//     cannot redirect it. A MemberWriter opens every folder below its root itself,
//     refusing a link in place of any of them.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "karstkit/cleanup.hpp"
#include "karstkit/disk.hpp"
#include "karstkit/error.hpp"
#include "karstkit/read_at.hpp"

namespace karstkit {

namespace fs = std::filesystem;

// The size in which files are read, copied and written: the buffered archive input's
// windows, an output's buffer, and the pieces in which karst reads members. (Zero bytes
// are written from a smaller block of zeros, which the output's buffer gathers.)
inline constexpr std::size_t kChunkSize = std::size_t{256} << 10;

// Whether an output is forced out to the storage device before it takes its name
// (and its folder after), so that a power loss cannot leave it empty. Archives and
// index files are; extracted member files, which a rerun restores, are not.
enum class Durability { kCached, kSynced };

// Where the output for `target` is written until it is complete: ".NAME.tmp" beside
// it. The leading dot keeps it out of every folder scan of the toolkit.
fs::path TempPathFor(const fs::path& target);

// The size of a regular file (or of the file a link points to), from one status
// query and without opening it; nullopt for anything else.
std::optional<std::uint64_t> RegularFileSize(Disk& disk, const fs::path& path);

// Whole-file read: nullopt when the file cannot be opened or read.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(Disk& disk, const fs::path& path);

// Creates or replaces a file with the given bytes, as an AtomicOutput does; false
// when it cannot be written.
bool WriteWholeFile(Disk& disk, const fs::path& path, std::span<const std::uint8_t> bytes,
                    Durability durability = Durability::kCached);
// Text variant: every "\n" becomes the host's line end.
bool WriteTextFile(Disk& disk, const fs::path& path, std::string_view text,
                   Durability durability = Durability::kCached);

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

// The size from which a copy goes inside the system (WriteHandle::CopyFrom) rather
// than through the program's memory: smaller pieces are gathered in the output's
// buffer and read in the archive's windows, which costs fewer system calls.
inline constexpr std::uint64_t kKernelCopyMinimum = std::uint64_t{64} << 10;

// What both kinds of output share: the writing.
//
// Small writes and copied files are gathered in one buffer of kChunkSize bytes, so
// that a repack of thousands of small inputs makes few large writes; a write of at
// least kChunkSize bytes goes to the file as it is, and a copy of at least
// kKernelCopyMinimum bytes goes inside the system where the host can. Memory stays at
// that one buffer whatever the output's size. A write error may show only at a later
// call or when the output is completed; WriteFailed() then says that the output, not
// an input, failed.
class OutputFile {
public:
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile& operator=(OutputFile&&) = delete;

    bool Write(std::span<const std::uint8_t> bytes);
    bool WriteZeros(std::uint64_t count);
    // Copies `count` bytes from the start of the file at `path`; false when the file
    // cannot be opened or read, or its size is no longer `count` (WriteFailed() tells
    // when the output failed instead).
    bool CopyFrom(const fs::path& path, std::uint64_t count);
    // Copies `count` bytes from the input's current position; false when the input
    // ends early or the output fails (WriteFailed() tells which).
    bool CopyFrom(InputFile& input, std::uint64_t count);
    bool CopyFrom(ArchiveInput& input, std::uint64_t count);
    bool WriteFailed() const { return failed_; }
    // The buffer, for the next output; call once the output is complete or given up.
    std::vector<std::uint8_t> TakeBuffer() { return std::move(buffer_); }

protected:
    OutputFile(Disk& disk, std::unique_ptr<WriteHandle> file, std::vector<std::uint8_t> buffer)
        : disk_(&disk), file_(std::move(file)), buffer_(std::move(buffer)) {}
    OutputFile(OutputFile&& other) noexcept = default;
    ~OutputFile() = default;
    // Writes what is gathered, forces the file out to the device when `sync`, and
    // closes it; false (and WriteFailed()) when any of it failed.
    bool Close(bool sync);

    Disk* disk_;
    std::unique_ptr<WriteHandle> file_;  // null once closed

private:
    // Writes the gathered bytes to the file.
    bool Flush();
    bool Put(std::span<const std::uint8_t> bytes);

    std::vector<std::uint8_t> buffer_;
    std::size_t buffered_ = 0;
    bool failed_ = false;
};

// An output written to a temporary file beside its target and renamed over the
// target only by Commit() (see the guarantees at the top of this file).
class AtomicOutput : public OutputFile {
public:
    // The output `target`, in its folder opened through its path (a folder the user
    // named, or one beside such a name: links on the way are the user's choice).
    // `buffer` lends a buffer from an earlier output (see TakeBuffer()).
    static std::optional<AtomicOutput> Create(Disk& disk, const fs::path& target,
                                              Durability durability = Durability::kSynced,
                                              std::vector<std::uint8_t> buffer = {});
    // The output `name` in the open `folder`. `inNewFolder`: the folder was just created
    // by this process, so nothing is expected at the target and it is not asked about
    // before the output is complete (what does stand there by then is found by the
    // no-replace move of Commit() and handled as usual, except that its access is not
    // taken over).
    static std::optional<AtomicOutput> Create(Disk& disk, std::shared_ptr<const FolderHandle> folder,
                                              const fs::path& name, Durability durability,
                                              std::vector<std::uint8_t> buffer, bool inNewFolder);
    AtomicOutput(AtomicOutput&& other) noexcept;
    ~AtomicOutput();

    bool Commit();

private:
    AtomicOutput(Disk& disk, std::shared_ptr<const FolderHandle> folder, fs::path target, fs::path temp,
                 TempRegistration registration, std::unique_ptr<WriteHandle> file, Durability durability,
                 std::vector<std::uint8_t> buffer, Occupant occupant);
    // Gives the closed temporary file the target's name.
    bool Place();
    std::shared_ptr<const FolderHandle> folder_;  // open until the registration is released
    fs::path target_;                              // names in the folder
    fs::path temp_;
    TempRegistration registration_;  // released in the same step as the move or removal
    Durability durability_;
    Occupant occupant_;  // what stood at the target when the output began
    bool committed_ = false;
};

// A member file of an extraction, written under its own name as it goes (see the top
// of this file): created exclusively, over an earlier file only once that file is
// removed (Disk::CreateInPlace). Not flushed to the device: a rerun of the extraction
// restores it. Until it is complete, the signal clean-up (cleanup.hpp) removes it.
class MemberFile : public OutputFile {
public:
    // The file `name` in the open `folder`. Null when it cannot be created, also when a
    // folder or a file this process could not overwrite stands at the name.
    static std::optional<MemberFile> Create(Disk& disk, std::shared_ptr<const FolderHandle> folder,
                                            const fs::path& name, Expect expect, std::vector<std::uint8_t> buffer = {});
    MemberFile(MemberFile&& other) noexcept;
    // A file begun and not finished (a write or read failed) is removed.
    ~MemberFile();

    // Writes the rest and closes the file; false when that failed (the file is removed).
    bool Finish();

private:
    MemberFile(Disk& disk, std::shared_ptr<const FolderHandle> folder, fs::path name, TempRegistration registration,
               std::unique_ptr<WriteHandle> file, std::vector<std::uint8_t> buffer);
    std::shared_ptr<const FolderHandle> folder_;  // open until the registration is released
    fs::path name_;
    TempRegistration registration_;  // released in the same step as the close or the removal
    bool finished_ = false;
};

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
