// The disk on POSIX hosts: the system's own calls, every write relative to the
// descriptor of its open folder.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "descriptor.hpp"
#include "karstkit/disk.hpp"

namespace karstkit {

namespace descriptor {

int CloseFd(int fd) { return ::close(fd); }
long long ReadFd(int fd, std::uint8_t* data, std::size_t size) { return ::read(fd, data, size); }
long long WriteFd(int fd, const std::uint8_t* data, std::size_t size) { return ::write(fd, data, size); }
bool SeekFd(int fd, std::uint64_t offset) {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}
bool SyncFd(int fd) { return ::fsync(fd) == 0; }

}  // namespace descriptor

namespace {

using descriptor::Descriptor;

// Opens `name` in the folder `at` (AT_FDCWD: a path from the working folder).
int OpenAt(int at, const char* name, int flags) {
    int fd = -1;
    do {
        fd = ::openat(at, name, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Non-blocking only so that opening a named pipe cannot wait; it is refused right after.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK;
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL;
// An open folder serves only to find names in it, which needs no right to read it,
// where the host can open it that way (Linux).
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY;
#endif

// An open folder: its descriptor, or AT_FDCWD for the working folder, which the process
// holds already (its path may change, the folder it leads to does not).
class PosixFolder final : public FolderHandle {
public:
    explicit PosixFolder(int fd) : fd_(fd) {}
    int Fd() const { return fd_.Get(); }
    TempPlace PlaceOf(const fs::path& name) const override { return {Fd(), name}; }

private:
    Descriptor fd_;  // AT_FDCWD, being negative, is never closed
};

int FolderFd(const FolderHandle& folder) { return static_cast<const PosixFolder&>(folder).Fd(); }

// Gives the new file at `fd` the permission bits, and where allowed the owner and
// group, of `old`, the status of the regular file it replaces. Best effort.
void TakeAccess(int fd, const struct stat& old) {
    // Owner first: a change of owner may clear the set-id bits that the mode restores.
    // The process's own ids, asked once: a re-extraction replaces thousands of files.
    static const uid_t kUser = ::geteuid();
    static const gid_t kGroup = ::getegid();
    if (old.st_uid != kUser || old.st_gid != kGroup) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            [[maybe_unused]] const int groupOnly = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        }
    }
    [[maybe_unused]] const int mode = ::fchmod(fd, old.st_mode & 07777);
}

class HostWriteHandle final : public descriptor::Writer {
public:
    using Writer::Writer;
    void TakeAccessOf(const FolderHandle& folder, const fs::path& model) override {
        // The file itself, not what a link there points to: a link is replaced with
        // nothing taken from its target.
        struct stat old {};
        if (::fstatat(FolderFd(folder), model.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
            TakeAccess(Fd(), old);
        }
    }
    std::uint64_t CopyFrom([[maybe_unused]] ReadHandle& source, [[maybe_unused]] std::uint64_t count) override {
#ifdef __linux__
        auto* const from = dynamic_cast<descriptor::Reader*>(&source);
        if (from == nullptr) return 0;
        std::uint64_t copied = 0;
        while (copied < count) {
            // In pieces of at most 1 GiB: the system copies less than asked past 2 GiB anyway.
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, std::uint64_t{1} << 30));
            const ssize_t done = ::copy_file_range(from->Fd(), nullptr, Fd(), nullptr, piece, 0);
            if (done < 0 && errno == EINTR) continue;
            // 0: the source ended; -1: refused (EXDEV, EINVAL, ENOSYS, EOPNOTSUPP, ...) or failed.
            if (done <= 0) break;
            copied += static_cast<std::uint64_t>(done);
        }
        return copied;
#else
        return 0;  // no copy between open files: the caller reads and writes
#endif
    }
};

// An advisory lock (flock) on an open descriptor; the system drops it with the
// descriptor, also when the process is killed.
class HostLockHandle final : public LockHandle {
public:
    HostLockHandle(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
    // Removed while still held: a run that opened the old file meanwhile finds, once it
    // holds that file, that it no longer has the name, and opens the name again.
    ~HostLockHandle() override { ::unlink(path_.c_str()); }

private:
    Descriptor fd_;  // closed after the removal above
    fs::path path_;
};

// What stands at `name` in the folder `at`.
Occupant InspectAt(int at, const char* name) {
    struct stat status {};
    if (::fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? Occupant::kNothing : Occupant::kProtected;
    }
    if (S_ISLNK(status.st_mode)) return Occupant::kReplaceable;  // the link goes, not its target
    if (S_ISDIR(status.st_mode)) return Occupant::kProtected;
    return ::faccessat(at, name, W_OK, 0) == 0 ? Occupant::kReplaceable : Occupant::kProtected;
}

class HostDisk final : public Disk {
public:
    std::vector<DirEntry> List(const fs::path& dir, Sizes sizes, std::error_code& error) override {
        std::vector<DirEntry> entries;
        error.clear();
        // The system's own listing: the type comes with each name where the file system
        // gives it, and a status query, where one is needed, is asked of the open folder.
        const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
        if (!folder) {
            error.assign(errno, std::generic_category());
            return {};
        }
        const int folderFd = ::dirfd(folder.get());
        while (true) {
            errno = 0;
            const dirent* const entry = ::readdir(folder.get());
            if (entry == nullptr) {
                if (errno != 0) {
                    error.assign(errno, std::generic_category());
                    return {};
                }
                return entries;
            }
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            DirEntry& item = entries.emplace_back();
            item.name = name;
            struct stat status {};
            bool statusKnown = false;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                statusKnown = ::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
                type = !statusKnown ? DT_UNKNOWN : S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_LNK;
            }
            item.isRegularFile = type == DT_REG;
            item.isDirectory = type == DT_DIR;
            if (item.isRegularFile && sizes == Sizes::kWanted) {
                if (!statusKnown) statusKnown = ::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
                item.size = statusKnown ? static_cast<std::uint64_t>(status.st_size) : 0;
            }
        }
    }

    std::unique_ptr<ReadHandle> OpenRead(const fs::path& path) override {
        Descriptor fd(OpenAt(AT_FDCWD, path.c_str(), kReadFlags));
        if (fd.Get() < 0) return nullptr;
        struct stat status {};
        // O_NONBLOCK stays set: it changes nothing for a regular file.
        if (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
        const int raw = fd.Get();
        fd.Release();
        return std::make_unique<descriptor::Reader>(raw, static_cast<std::uint64_t>(status.st_size));
    }

    std::unique_ptr<ReadHandle> OpenListed(const fs::path& path, std::uint64_t size) override {
        const int fd = OpenAt(AT_FDCWD, path.c_str(), kReadFlags);
        if (fd < 0) return nullptr;
        return std::make_unique<descriptor::Reader>(fd, size);
    }

    OpenedFolder OpenFolder(const fs::path& folder) override {
        // The working folder is open already.
        if (folder.empty() || folder == ".") return {Folder::kExisted, std::make_shared<PosixFolder>(AT_FDCWD)};
        const int fd = OpenAt(AT_FDCWD, folder.c_str(), kFolderFlags);
        if (fd < 0) return {};
        return {Folder::kExisted, std::make_shared<PosixFolder>(fd)};
    }

    OpenedFolder MakeFolder(const std::shared_ptr<const FolderHandle>& parent, const fs::path& name) override {
        const int at = FolderFd(*parent);
        const bool created = ::mkdirat(at, name.c_str(), 0777) == 0;
        // Whatever the creation's error, what stands there decides (a file system may
        // report a missing right before an existing name). Opened without following a
        // link: one that took the folder's place since is refused as well.
        const int fd = OpenAt(at, name.c_str(), kFolderFlags | O_NOFOLLOW);
        if (fd < 0) {
            struct stat status {};
            const bool link = ::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
            return {link ? Folder::kLink : Folder::kFailed, nullptr};
        }
        return {created ? Folder::kCreated : Folder::kExisted, std::make_shared<PosixFolder>(fd)};
    }

    std::unique_ptr<WriteHandle> CreateFresh(const FolderHandle& folder, const fs::path& name) override {
        const int at = FolderFd(folder);
        // Usually nothing stands there; a leftover is removed and the creation tried once more.
        int fd = OpenAt(at, name.c_str(), kCreateFlags);
        if (fd < 0 && errno == EEXIST && Remove(folder, name)) fd = OpenAt(at, name.c_str(), kCreateFlags);
        if (fd < 0) return nullptr;
        return std::make_unique<HostWriteHandle>(fd);
    }

    NewFile CreateInPlace(const FolderHandle& folder, const fs::path& name, Expect expect) override {
        const int at = FolderFd(folder);
        // In a folder this run made, the creation alone (one system call) finds the name
        // free; elsewhere the earlier file is looked at first.
        if (expect == Expect::kNothing) {
            const int fd = OpenAt(at, name.c_str(), kCreateFlags);
            if (fd >= 0) return {Created::kCreated, std::make_unique<HostWriteHandle>(fd)};
            if (errno != EEXIST) return {};
        }
        struct stat old {};
        const bool occupied = ::fstatat(at, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
        if (!occupied && errno != ENOENT) return {};
        if (occupied) {
            // As Inspect: a folder, or a file this process could not overwrite, stays.
            if (S_ISDIR(old.st_mode)) return {Created::kProtected, nullptr};
            if (!S_ISLNK(old.st_mode) && ::faccessat(at, name.c_str(), W_OK, 0) != 0) return {Created::kProtected, nullptr};
            if (::unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT) return {};
        }
        const int fd = OpenAt(at, name.c_str(), kCreateFlags);
        if (fd < 0) return {};
        if (occupied && S_ISREG(old.st_mode)) TakeAccess(fd, old);
        return {Created::kCreated, std::make_unique<HostWriteHandle>(fd)};
    }

    bool Rename(const FolderHandle& folder, const fs::path& from, const fs::path& to) override {
        const int at = FolderFd(folder);
        return ::renameat(at, from.c_str(), at, to.c_str()) == 0;
    }

    bool MoveBetween(const FolderHandle& fromFolder, const fs::path& from, const FolderHandle& toFolder,
                     const fs::path& to) override {
        return ::renameat(FolderFd(fromFolder), from.c_str(), FolderFd(toFolder), to.c_str()) == 0;
    }

    Placed RenameNew(const FolderHandle& folder, const fs::path& from, const fs::path& to) override {
        const int at = FolderFd(folder);
        if (::renameat2(at, from.c_str(), at, to.c_str(), RENAME_NOREPLACE) == 0) return Placed::kDone;
        // EINVAL and ENOSYS: a file system or kernel without the no-replace move.
        return errno == EEXIST || errno == EINVAL || errno == ENOSYS || errno == EISDIR ? Placed::kTaken
                                                                                      : Placed::kFailed;
    }

    bool Remove(const FolderHandle& folder, const fs::path& name) override {
        return ::unlinkat(FolderFd(folder), name.c_str(), 0) == 0 || errno == ENOENT;
    }

    bool SyncFolder(const FolderHandle& folder) override {
        // The folder itself, opened for this once: its handle may not be one to flush.
        const Descriptor opened(OpenAt(FolderFd(folder), ".", O_RDONLY | O_DIRECTORY));
        return opened.Get() >= 0 && descriptor::SyncFd(opened.Get());
    }

    Occupant Inspect(const FolderHandle& folder, const fs::path& name) override {
        return InspectAt(FolderFd(folder), name.c_str());
    }

    Occupant Inspect(const fs::path& path) override { return InspectAt(AT_FDCWD, path.c_str()); }

    std::optional<std::uint64_t> RegularFileSize(const fs::path& path) override {
        // One status query gives both the type and the size.
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
        return static_cast<std::uint64_t>(status.st_size);
    }

    LockResult Lock(const fs::path& path) override {
        // A few rounds at most: each one means that a holder ended in between.
        for (int round = 0; round < 16; ++round) {
            int raw = OpenAt(AT_FDCWD, path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW);
            // The lock needs no write access: a lock file left by another user still serves.
            if (raw < 0 && errno == EACCES) raw = OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW);
            Descriptor fd(raw);
            if (fd.Get() < 0) return {Locked::kFailed, nullptr};
            int locked = 0;
            do {
                locked = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
            } while (locked != 0 && errno == EINTR);
            if (locked != 0) return {errno == EWOULDBLOCK ? Locked::kBusy : Locked::kFailed, nullptr};
            // The file held must still be the one of that name: its last holder may have
            // removed it after it was opened here.
            struct stat held {};
            struct stat named {};
            if (::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode)) return {Locked::kFailed, nullptr};
            if (::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
                const int taken = fd.Get();
                fd.Release();
                return {Locked::kTaken, std::make_unique<HostLockHandle>(taken, path)};
            }
        }
        return {Locked::kFailed, nullptr};
    }
};

}  // namespace

Disk& RealDisk() {
    // Stateless: every call goes straight to the host.
    static HostDisk disk;
    return disk;
}

}  // namespace karstkit
