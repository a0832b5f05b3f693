#include "karst/disk.hpp"

#include "karst/host.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace karst {

namespace {

#ifdef _WIN32
int OsOpen(const fs::path& path, int flags) { return _wopen(path.c_str(), flags | _O_BINARY, _S_IREAD | _S_IWRITE); }
int OsClose(int fd) { return _close(fd); }
long long OsRead(int fd, std::uint8_t* data, std::size_t size) {
    return _read(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}
long long OsWrite(int fd, const std::uint8_t* data, std::size_t size) {
    return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}
bool OsSeek(int fd, std::uint64_t offset) {
    return _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) == static_cast<long long>(offset);
}
bool OsSync(int fd) { return _commit(fd) == 0; }
constexpr int kReadFlags = _O_RDONLY;
#else
int OsOpen(const fs::path& path, int flags) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
int OsClose(int fd) { return ::close(fd); }
long long OsRead(int fd, std::uint8_t* data, std::size_t size) { return ::read(fd, data, size); }
long long OsWrite(int fd, const std::uint8_t* data, std::size_t size) { return ::write(fd, data, size); }
bool OsSeek(int fd, std::uint64_t offset) {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}
bool OsSync(int fd) { return ::fsync(fd) == 0; }
// Non-blocking only so that opening a named pipe cannot wait; it is refused right after.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK;
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL;
#endif

// An open file descriptor, closed when the object goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) OsClose(fd_);
    }
    int Get() const { return fd_; }
    void Release() { fd_ = -1; }
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || OsClose(fd) == 0;
    }

private:
    int fd_;
};

class HostReadHandle final : public ReadHandle {
public:
    HostReadHandle(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool Read(std::span<std::uint8_t> bytes) override {
        const auto got = ReadUpTo(bytes, bytes.size());
        return got && *got == bytes.size();
    }
    std::optional<std::size_t> ReadUpTo(std::span<std::uint8_t> bytes, std::size_t wanted) override {
        std::size_t total = 0;
        while (total < bytes.size() && (total < wanted || total == 0)) {
            const long long got = OsRead(fd_.Get(), bytes.data() + total, bytes.size() - total);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return std::nullopt;
            if (got == 0) break;
            total += static_cast<std::size_t>(got);
        }
        return total;
    }
    bool Seek(std::uint64_t offset) override { return OsSeek(fd_.Get(), offset); }
    int Fd() const { return fd_.Get(); }

private:
    Descriptor fd_;
    std::uint64_t size_;
};

#ifndef _WIN32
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
#endif

class HostWriteHandle final : public WriteHandle {
public:
    explicit HostWriteHandle(int fd) : fd_(fd) {}
    bool Write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            const long long put = OsWrite(fd_.Get(), bytes.data(), bytes.size());
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            bytes = bytes.subspan(static_cast<std::size_t>(put));
        }
        return true;
    }
    bool Sync() override { return OsSync(fd_.Get()); }
    void TakeAccessOf([[maybe_unused]] const fs::path& model) override {
#ifndef _WIN32
        // The file itself, not what a link there points to: a link is replaced with
        // nothing taken from its target.
        struct stat old {};
        if (::lstat(model.c_str(), &old) == 0 && S_ISREG(old.st_mode)) TakeAccess(fd_.Get(), old);
#endif
        // Windows: only a file without the read-only attribute is ever replaced, and a
        // new file is created that way already.
    }
    bool Close() override { return fd_.Close(); }
    std::uint64_t CopyFrom([[maybe_unused]] ReadHandle& source, [[maybe_unused]] std::uint64_t count) override {
#ifdef __linux__
        auto* const from = dynamic_cast<HostReadHandle*>(&source);
        if (from == nullptr) return 0;
        std::uint64_t copied = 0;
        while (copied < count) {
            // In pieces of at most 1 GiB: the system copies less than asked past 2 GiB anyway.
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, std::uint64_t{1} << 30));
            const ssize_t done = ::copy_file_range(from->Fd(), nullptr, fd_.Get(), nullptr, piece, 0);
            if (done < 0 && errno == EINTR) continue;
            // 0: the source ended; -1: refused (EXDEV, EINVAL, ENOSYS, EOPNOTSUPP, ...) or failed.
            if (done <= 0) break;
            copied += static_cast<std::uint64_t>(done);
        }
        return copied;
#else
        return 0;  // Windows has no copy between open files: the caller reads and writes
#endif
    }

private:
    Descriptor fd_;
};

#ifdef _WIN32
// The lock is the open handle itself: no other handle may open the file while it is
// open (share mode 0), and the file goes when the handle closes, whoever closes it.
class HostLockHandle final : public LockHandle {
public:
    explicit HostLockHandle(HANDLE handle) : handle_(handle) {}
    HostLockHandle(const HostLockHandle&) = delete;
    HostLockHandle& operator=(const HostLockHandle&) = delete;
    ~HostLockHandle() override { CloseHandle(handle_); }

private:
    HANDLE handle_;
};
#else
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
#endif

class HostDisk final : public Disk {
    // Creates a new file, never opening an existing one: a descriptor, or -1.
    static int CreateNew(const fs::path& path) {
#ifdef _WIN32
        // Shared for deletion, so that the console handler can remove a temporary file
        // while it is open (it goes when the ending program closes it).
        const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return -1;
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd < 0) CloseHandle(handle);
        return fd;
#else
        return OsOpen(path, kCreateFlags);
#endif
    }

    // Whether the creation just refused failed because something stood at the name.
    static bool Exists() {
#ifdef _WIN32
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
#else
        return errno == EEXIST;
#endif
    }

public:
    std::vector<DirEntry> List(const fs::path& dir, Sizes sizes, std::error_code& error) override {
        std::vector<DirEntry> entries;
        error.clear();
#ifndef _WIN32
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
#else
        fs::directory_iterator it(dir, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            const auto& entry = *it;
            DirEntry item;
            item.name = NameBytes(entry.path().filename());
            // The type comes with the listing where the host gives it; a status query
            // otherwise.
            std::error_code statusError;
            const auto status = entry.symlink_status(statusError);
            item.isRegularFile = !statusError && fs::is_regular_file(status);
            item.isDirectory = !statusError && fs::is_directory(status);
            if (item.isRegularFile && sizes == Sizes::kWanted) {
                const auto size = entry.file_size(statusError);
                item.size = statusError ? 0 : size;
            }
            entries.push_back(std::move(item));
        }
        if (error) return {};
        return entries;
#endif
    }

    std::unique_ptr<ReadHandle> OpenRead(const fs::path& path) override {
        Descriptor fd(OsOpen(path, kReadFlags));
        if (fd.Get() < 0) return nullptr;
#ifdef _WIN32
        struct _stati64 status {};
        if (_fstati64(fd.Get(), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return nullptr;
#else
        struct stat status {};
        // O_NONBLOCK stays set: it changes nothing for a regular file.
        if (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
#endif
        const int raw = fd.Get();
        fd.Release();
        return std::make_unique<HostReadHandle>(raw, static_cast<std::uint64_t>(status.st_size));
    }

    std::unique_ptr<ReadHandle> OpenListed(const fs::path& path, std::uint64_t size) override {
        const int fd = OsOpen(path, kReadFlags);
        if (fd < 0) return nullptr;
        return std::make_unique<HostReadHandle>(fd, size);
    }

    std::unique_ptr<WriteHandle> CreateFresh(const fs::path& path) override {
#ifdef _WIN32
        Remove(path);
        const int fd = CreateNew(path);
#else
        // Usually nothing stands there; a leftover is removed and the creation tried once more.
        int fd = OsOpen(path, kCreateFlags);
        if (fd < 0 && errno == EEXIST && Remove(path)) fd = OsOpen(path, kCreateFlags);
#endif
        if (fd < 0) return nullptr;
        return std::make_unique<HostWriteHandle>(fd);
    }

    NewFile CreateInPlace(const fs::path& path, Expect expect) override {
        // In a folder this run made, the creation alone (one system call) finds the name
        // free; elsewhere the earlier file is looked at first.
        if (expect == Expect::kNothing) {
            const int fd = CreateNew(path);
            if (fd >= 0) return {Created::kCreated, std::make_unique<HostWriteHandle>(fd)};
            if (!Exists()) return {};
        }
#ifdef _WIN32
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            // Windows replaces only a file without the read-only attribute (a new file is
            // created that way already); a link goes as itself.
            if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return {Created::kProtected, nullptr};
            if (!DeleteFileW(path.c_str())) return {};
        }
        const int fd = CreateNew(path);
        if (fd < 0) return {};
        return {Created::kCreated, std::make_unique<HostWriteHandle>(fd)};
#else
        struct stat old {};
        const bool occupied = ::lstat(path.c_str(), &old) == 0;
        if (!occupied && errno != ENOENT) return {};
        if (occupied) {
            // As Inspect: a folder, or a file this process could not overwrite, stays.
            if (S_ISDIR(old.st_mode)) return {Created::kProtected, nullptr};
            if (!S_ISLNK(old.st_mode) && ::access(path.c_str(), W_OK) != 0) return {Created::kProtected, nullptr};
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) return {};
        }
        const int fd = CreateNew(path);
        if (fd < 0) return {};
        if (occupied && S_ISREG(old.st_mode)) TakeAccess(fd, old);
        return {Created::kCreated, std::make_unique<HostWriteHandle>(fd)};
#endif
    }

    bool Rename(const fs::path& from, const fs::path& to) override {
#ifdef _WIN32
        return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
        return ::rename(from.c_str(), to.c_str()) == 0;
#endif
    }

    Placed RenameNew(const fs::path& from, const fs::path& to) override {
#ifdef _WIN32
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0) return Placed::kDone;
        const DWORD error = GetLastError();
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS || error == ERROR_ACCESS_DENIED
                   ? Placed::kTaken
                   : Placed::kFailed;
#else
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Placed::kDone;
        // EINVAL and ENOSYS: a file system or kernel without the no-replace move.
        return errno == EEXIST || errno == EINVAL || errno == ENOSYS || errno == EISDIR ? Placed::kTaken
                                                                                      : Placed::kFailed;
#endif
    }

    bool Remove(const fs::path& path) override {
#ifdef _WIN32
        return _wremove(path.c_str()) == 0 || errno == ENOENT;
#else
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
#endif
    }

    Folder MakeFolder(const fs::path& folder) override {
        // Whatever the creation's error, what stands there decides (a file system may
        // report a missing right before an existing name).
#ifdef _WIN32
        if (CreateDirectoryW(folder.c_str(), nullptr)) return Folder::kCreated;
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return Folder::kFailed;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Folder::kLink;
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Folder::kExisted : Folder::kFailed;
#else
        if (::mkdir(folder.c_str(), 0777) == 0) return Folder::kCreated;
        struct stat status {};
        if (::lstat(folder.c_str(), &status) != 0) return Folder::kFailed;
        if (S_ISLNK(status.st_mode)) return Folder::kLink;
        return S_ISDIR(status.st_mode) ? Folder::kExisted : Folder::kFailed;
#endif
    }

    LockResult Lock(const fs::path& path) override {
#ifdef _WIN32
        // A link at the name is opened as itself (and goes with the handle), never followed.
        const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return {GetLastError() == ERROR_SHARING_VIOLATION ? Locked::kBusy : Locked::kFailed, nullptr};
        }
        return {Locked::kTaken, std::make_unique<HostLockHandle>(handle)};
#else
        // A few rounds at most: each one means that a holder ended in between.
        for (int round = 0; round < 16; ++round) {
            int raw = OsOpen(path, O_RDWR | O_CREAT | O_NOFOLLOW);
            // The lock needs no write access: a lock file left by another user still serves.
            if (raw < 0 && errno == EACCES) raw = OsOpen(path, O_RDONLY | O_NOFOLLOW);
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
#endif
    }

    bool SyncFolder([[maybe_unused]] const fs::path& folder) override {
#ifdef _WIN32
        return true;  // the rename was written through already
#else
        Descriptor fd(OsOpen(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY));
        return fd.Get() >= 0 && OsSync(fd.Get());
#endif
    }

    std::optional<std::uint64_t> RegularFileSize(const fs::path& path) override {
        // One status query gives both the type and the size.
#ifdef _WIN32
        struct _stati64 status {};
        if (_wstati64(path.c_str(), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
#else
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
#endif
        return static_cast<std::uint64_t>(status.st_size);
    }

    Occupant Inspect(const fs::path& path) override {
#ifdef _WIN32
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return Occupant::kNothing;
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return Occupant::kProtected;
        return Occupant::kReplaceable;
#else
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            return errno == ENOENT || errno == ENOTDIR ? Occupant::kNothing : Occupant::kProtected;
        }
        if (S_ISLNK(status.st_mode)) return Occupant::kReplaceable;  // the link goes, not its target
        if (S_ISDIR(status.st_mode)) return Occupant::kProtected;
        return ::access(path.c_str(), W_OK) == 0 ? Occupant::kReplaceable : Occupant::kProtected;
#endif
    }
};

}  // namespace

Disk& RealDisk() {
    // Stateless: every call goes straight to the host.
    static HostDisk disk;
    return disk;
}

}  // namespace karst
