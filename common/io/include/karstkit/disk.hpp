#pragma once

// The disk: every file the programs read or write is opened through this interface.
// RealDisk() is the host's file system; tests put a disk that fails on demand in its
// place (see common/testing/fault_disk.hpp) to walk every failure path in-process.
//
// Reading and questions take paths. Writing goes through open folders (FolderHandle):
// a folder that the user named is opened by its path (a link there is the user's own
// choice); every folder below it is opened from the folder above it, with a link in
// its place refused; and every file is created, moved and removed by its own name in
// its open folder. A folder
// swapped for a link after it was opened cannot redirect a write: the writes go on in
// the folder that was opened. POSIX: relative to its descriptor, one name at a time.
// Windows: by path, but every open folder, and each folder it was opened from, is held
// open without sharing its deletion, so none of them can be moved away or replaced
// while it is held.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "karstkit/cleanup.hpp"

namespace karstkit {

namespace fs = std::filesystem;

// The size in which files are read, copied and written: the buffered archive input's
// windows, an output's buffer, and the pieces in which karst reads members. (Zero bytes
// are written from a smaller block of zeros, which the output's buffer gathers.)
inline constexpr std::size_t kChunkSize = std::size_t{256} << 10;

// A folder held open for writing into it (see the top of this file). Only the disk
// that opened it may be handed it back; it stays open while any copy of it is held.
class FolderHandle {
public:
    virtual ~FolderHandle() = default;
    // Where the signal clean-up finds the file `name` of this folder (cleanup.hpp).
    virtual TempPlace PlaceOf(const fs::path& name) const = 0;
};

// A file open for sequential reading.
class ReadHandle {
public:
    virtual ~ReadHandle() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads exactly bytes.size() bytes from the current position; false on a short read.
    virtual bool Read(std::span<std::uint8_t> bytes) = 0;
    // Reads at least `wanted` bytes into `bytes`, as far as they go, and stops at the
    // first read that reaches `wanted`: the count read (fewer than `wanted` only where
    // the file ended first, more where it goes on), or none when a read failed. Asking
    // for a byte more than a regular file has left thus reads its last bytes and finds
    // its end in one read, as such a file stops a read short only at its end.
    virtual std::optional<std::size_t> ReadUpTo(std::span<std::uint8_t> bytes, std::size_t wanted) = 0;
    virtual bool Seek(std::uint64_t offset) = 0;
};

// A new file open for writing.
class WriteHandle {
public:
    virtual ~WriteHandle() = default;
    // Writes all the bytes; false when any of them could not be written (a full disk).
    virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
    // Forces what was written out to the storage device.
    virtual bool Sync() = 0;
    // Gives the file the permission bits, and where allowed the owner and group, of the
    // existing regular file `model` in `folder` (nothing when a link stands there). Best
    // effort: nothing is reported.
    virtual void TakeAccessOf(const FolderHandle& folder, const fs::path& model) = 0;
    // Closes the file; false when the system reports a late write error.
    virtual bool Close() = 0;
    // Copies up to `count` bytes from `source`'s position to this file's inside the
    // system, where the host can (Linux: copy_file_range, between files of any size;
    // the bytes never pass through the program), and moves both positions past them.
    // Returns how many bytes were copied: fewer, even none, where the host refuses
    // (another file system, a kernel or file system without it, a special file), at
    // the source's end or on any failure. The caller then goes on by reading and
    // writing, which meets the end or the failure again and tells which file it was.
    virtual std::uint64_t CopyFrom(ReadHandle& /*source*/, std::uint64_t /*count*/) { return 0; }
};

// What stands at a path before an output replaces it.
enum class Occupant {
    kNothing,      // no file: an output may be created
    kReplaceable,  // a file or link this process may replace
    kProtected,    // a file this process could not overwrite, or a folder
};

// The outcome of Disk::CreateInPlace.
enum class Created {
    kCreated,    // the handle writes the new file
    kProtected,  // a folder, or a file this process could not overwrite, stands there and stays
    kFailed,     // the file cannot be created
};

struct NewFile {
    Created outcome = Created::kFailed;
    std::unique_ptr<WriteHandle> handle;  // set when created
};

// What CreateInPlace expects at the name.
enum class Expect {
    kNothing,    // nothing: a folder this run made (the creation itself finds a second use of a name)
    kEarlier,    // an earlier file, most likely: a folder that was there before the run
};

// The outcome of Disk::RenameNew.
enum class Placed { kDone, kTaken, kFailed };

// The outcome of Disk::OpenFolder and Disk::MakeFolder.
enum class Folder {
    kFailed,   // no folder could be opened there (or the system would not say what stands there)
    kExisted,  // a folder stood there already
    kCreated,  // this call created it, so it is empty
    kLink,     // a link (on Windows any reparse point) stands there: nothing is made through it
};

struct OpenedFolder {
    Folder outcome = Folder::kFailed;
    std::shared_ptr<const FolderHandle> handle;  // set when kExisted or kCreated
};

// A lock held through an open file (see Disk::Lock); released when the object goes.
class LockHandle {
public:
    virtual ~LockHandle() = default;
};

// The outcome of Disk::Lock.
enum class Locked {
    kTaken,   // the handle holds the lock
    kBusy,    // another open handle, of this process or another, holds it
    kFailed,  // the lock file cannot be opened or locked
};

struct LockResult {
    Locked outcome = Locked::kFailed;
    std::unique_ptr<LockHandle> handle;  // set when taken
};

// One entry of a folder listing.
struct DirEntry {
    std::string name;            // the entry's own name, as bytes
    bool isRegularFile = false;  // the entry itself (a link is not followed)
    bool isDirectory = false;
    std::uint64_t size = 0;      // for regular files, when sizes were asked for
};

// Whether a listing gives the sizes of regular files (a status query each).
enum class Sizes { kWanted, kNotWanted };

class Disk {
public:
    virtual ~Disk() = default;
    // Lists a folder in the order the host's listing yields its entries ("." and ".."
    // left out). On failure returns an empty list and sets `error`.
    virtual std::vector<DirEntry> List(const fs::path& dir, Sizes sizes, std::error_code& error) = 0;
    // Opens a regular file (or a link to one) for reading; null otherwise.
    virtual std::unique_ptr<ReadHandle> OpenRead(const fs::path& path) = 0;
    // Opens a file that a listing or status query has just found to be a regular file of
    // `size` bytes, without asking again: Size() is `size`. A file that is something else
    // by now (another size, a folder, a pipe, a device) shows when it is read: it ends
    // before `size` bytes or goes on past them (opening never waits, also on a pipe).
    virtual std::unique_ptr<ReadHandle> OpenListed(const fs::path& path, std::uint64_t /*size*/) {
        return OpenRead(path);
    }
    // Opens a folder that the user named, or one built from such a name (the working
    // folder when empty), through any link: the user's own choice. kExisted or kFailed.
    virtual OpenedFolder OpenFolder(const fs::path& folder) = 0;
    // Creates the folder `name` in `parent` and opens it; an existing folder is opened.
    // A link standing there is reported (kLink), never followed, also one that takes the
    // folder's place between its creation and its opening; anything else but a folder
    // is kFailed.
    virtual OpenedFolder MakeFolder(const std::shared_ptr<const FolderHandle>& parent, const fs::path& name) = 0;
    // Creates a new file `name` in `folder`; whatever stood there is removed first, so a
    // link in its place is never written through. Null when it cannot be created.
    virtual std::unique_ptr<WriteHandle> CreateFresh(const FolderHandle& folder, const fs::path& name) = 0;
    // Creates the file `name` in `folder` under its own name, exclusively (it is never
    // opened over an existing file, so an old file is never cut short in place and a
    // link there is never written through). What stands there first: a file or link
    // this process may replace (Inspect's kReplaceable) is removed and the new file
    // takes its permission bits, and its owner and group where allowed (a link:
    // nothing); a folder or a file it could not overwrite is left as it is
    // (kProtected). `expect` says only which question is asked first.
    virtual NewFile CreateInPlace(const FolderHandle& folder, const fs::path& name, Expect expect) = 0;
    // Moves `from` over `to`, both in `folder`, replacing what stands there in one step.
    virtual bool Rename(const FolderHandle& folder, const fs::path& from, const fs::path& to) = 0;
    // Moves `from` to `to`, both in `folder`, only when nothing stands at `to`, in one
    // step: what stands there is never replaced. kTaken when it was not moved because
    // something may stand there (or the file system cannot tell in one step): the
    // caller asks Inspect.
    virtual Placed RenameNew(const FolderHandle& folder, const fs::path& from, const fs::path& to) = 0;
    // Moves the file `from` of the open folder `fromFolder` to `to` in `toFolder`, both on
    // one volume, replacing what stands there, in one step: its bytes are never copied.
    // False when it was not moved (another volume, a missing file, a disk that cannot).
    virtual bool MoveBetween(const FolderHandle& /*fromFolder*/, const fs::path& /*from*/,
                             const FolderHandle& /*toFolder*/, const fs::path& /*to*/) {
        return false;
    }
    // Removes the file `name` from `folder`; false when it stays (a missing file counts
    // as removed).
    virtual bool Remove(const FolderHandle& folder, const fs::path& name) = 0;
    // Forces a folder's entries (a rename into it) out to the storage device.
    virtual bool SyncFolder(const FolderHandle& folder) = 0;
    // What stands at `name` in `folder`, or at `path`.
    virtual Occupant Inspect(const FolderHandle& folder, const fs::path& name) = 0;
    virtual Occupant Inspect(const fs::path& path) = 0;
    // The size of a regular file (following links) from its status alone.
    virtual std::optional<std::uint64_t> RegularFileSize(const fs::path& path) = 0;
    // Takes the lock of the lock file at `path` without waiting, creating the file when
    // it is missing. The host's own locking holds it, so the system releases it when the
    // process ends however it ends. Releasing the handle removes the lock file first
    // (where the host allows, while it is still held), so that a run that ends leaves
    // none; a lock file that a killed run left is taken over as it is. A link at `path`
    // is not followed (the lock then fails).
    virtual LockResult Lock(const fs::path& path) = 0;
};

// The host's file system. It holds no state of its own.
Disk& RealDisk();

}  // namespace karstkit
