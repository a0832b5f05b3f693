#pragma once

// Writing every output through the disk layer (disk.hpp).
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
//     cannot redirect it. A MemberWriter (member_writer.hpp) opens every folder below
//     its root itself, refusing a link in place of any of them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "karstkit/cleanup.hpp"
#include "karstkit/disk.hpp"
#include "karstkit/input.hpp"

namespace karstkit {

namespace fs = std::filesystem;

// Whether an output is forced out to the storage device before it takes its name
// (and its folder after), so that a power loss cannot leave it empty. Archives and
// index files are; extracted member files, which a rerun restores, are not.
enum class Durability { kCached, kSynced };

// Where the output for `target` is written until it is complete: ".NAME.tmp" beside
// it. The leading dot keeps it out of every folder scan of the toolkit.
fs::path TempPathFor(const fs::path& target);

// Creates or replaces a file with the given bytes, as an AtomicOutput does; false
// when it cannot be written.
bool WriteWholeFile(Disk& disk, const fs::path& path, std::span<const std::uint8_t> bytes,
                    Durability durability = Durability::kCached);
// Text variant: every "\n" becomes the host's line end.
bool WriteTextFile(Disk& disk, const fs::path& path, std::string_view text,
                   Durability durability = Durability::kCached);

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

}  // namespace karstkit
