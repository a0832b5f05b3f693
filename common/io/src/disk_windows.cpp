// The disk on Windows: the C runtime's descriptors over the system's handles. Files are
// named by path; every folder written into is held open, with the folders it was
// opened from, without sharing its deletion, so that no path on the way can be moved
// away or replaced by a link (a junction) while the folder is held.

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "descriptor.hpp"
#include "karstkit/disk.hpp"
#include "karstkit/host.hpp"

namespace karstkit {

namespace descriptor {

int CloseFd(int fd) { return _close(fd); }
long long ReadFd(int fd, std::uint8_t* data, std::size_t size) {
    return _read(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}
long long WriteFd(int fd, const std::uint8_t* data, std::size_t size) {
    return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}
bool SeekFd(int fd, std::uint64_t offset) {
    return _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) == static_cast<long long>(offset);
}
bool SyncFd(int fd) { return _commit(fd) == 0; }

}  // namespace descriptor

namespace {

using descriptor::Descriptor;

int OpenFd(const fs::path& path, int flags) { return _wopen(path.c_str(), flags | _O_BINARY, _S_IREAD | _S_IWRITE); }

constexpr int kReadFlags = _O_RDONLY;

// A folder held open: listing access, so that the sharing it refuses counts, and no
// sharing of its deletion, so that it cannot be moved or removed while it is held.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr DWORD kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// An open folder, named by its path, holding the folder it was opened from.
class WindowsFolder final : public FolderHandle {
public:
    WindowsFolder(HANDLE handle, fs::path path, std::shared_ptr<const FolderHandle> above)
        : handle_(handle), path_(std::move(path)), above_(std::move(above)) {}
    WindowsFolder(const WindowsFolder&) = delete;
    WindowsFolder& operator=(const WindowsFolder&) = delete;
    ~WindowsFolder() override { CloseHandle(handle_); }
    // The path of the file `name` in this folder.
    fs::path Of(const fs::path& name) const { return path_.empty() ? name : path_ / name; }
    TempPlace PlaceOf(const fs::path& name) const override { return {TempPlace::kWholePath, Of(name)}; }

private:
    HANDLE handle_;
    fs::path path_;
    std::shared_ptr<const FolderHandle> above_;
};

fs::path PathIn(const FolderHandle& folder, const fs::path& name) {
    return static_cast<const WindowsFolder&>(folder).Of(name);
}

// The attributes of the open file, or INVALID_FILE_ATTRIBUTES.
DWORD AttributesOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileInformationByHandle(handle, &information) ? information.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

class HostWriteHandle final : public descriptor::Writer {
public:
    using Writer::Writer;
    // Only a file without the read-only attribute is ever replaced, and a new file is
    // created that way already. (No copy between open files either: the caller reads
    // and writes.)
    void TakeAccessOf(const FolderHandle&, const fs::path&) override {}
};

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

// Creates a new file, never opening an existing one: a descriptor, or -1. Shared for
// deletion, so that the console handler can remove it while it is open (it goes when
// the ending program closes it).
int CreateNew(const fs::path& path) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) CloseHandle(handle);
    return fd;
}

bool RemovePath(const fs::path& path) { return _wremove(path.c_str()) == 0 || errno == ENOENT; }

Occupant InspectPath(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Occupant::kNothing;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return Occupant::kProtected;
    return Occupant::kReplaceable;
}

class HostDisk final : public Disk {
public:
    std::vector<DirEntry> List(const fs::path& dir, Sizes sizes, std::error_code& error) override {
        std::vector<DirEntry> entries;
        error.clear();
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
    }

    std::unique_ptr<ReadHandle> OpenRead(const fs::path& path) override {
        Descriptor fd(OpenFd(path, kReadFlags));
        if (fd.Get() < 0) return nullptr;
        struct _stati64 status {};
        if (_fstati64(fd.Get(), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return nullptr;
        const int raw = fd.Get();
        fd.Release();
        return std::make_unique<descriptor::Reader>(raw, static_cast<std::uint64_t>(status.st_size));
    }

    std::unique_ptr<ReadHandle> OpenListed(const fs::path& path, std::uint64_t size) override {
        const int fd = OpenFd(path, kReadFlags);
        if (fd < 0) return nullptr;
        return std::make_unique<descriptor::Reader>(fd, size);
    }

    OpenedFolder OpenFolder(const fs::path& folder) override {
        // Through a link or junction: the user's own choice.
        const HANDLE handle = CreateFileW(folder.empty() ? L"." : folder.c_str(), kFolderAccess, kFolderSharing, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return {};
        const DWORD attributes = AttributesOf(handle);
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            CloseHandle(handle);
            return {};
        }
        return {Folder::kExisted, std::make_shared<WindowsFolder>(handle, folder, nullptr)};
    }

    OpenedFolder MakeFolder(const std::shared_ptr<const FolderHandle>& parent, const fs::path& name) override {
        const fs::path path = PathIn(*parent, name);
        const bool created = CreateDirectoryW(path.c_str(), nullptr) != 0;
        // The reparse point itself, never what it leads to: a link or junction that took
        // the folder's place since is refused as well.
        const HANDLE handle = CreateFileW(path.c_str(), kFolderAccess, kFolderSharing, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            // Whatever the error, what stands there decides.
            const DWORD attributes = GetFileAttributesW(path.c_str());
            const bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
            return {link ? Folder::kLink : Folder::kFailed, nullptr};
        }
        const DWORD attributes = AttributesOf(handle);
        Folder outcome = created ? Folder::kCreated : Folder::kExisted;
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) outcome = Folder::kFailed;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) outcome = Folder::kLink;
        if (outcome == Folder::kFailed || outcome == Folder::kLink) {
            CloseHandle(handle);
            return {outcome, nullptr};
        }
        return {outcome, std::make_shared<WindowsFolder>(handle, path, parent)};
    }

    std::unique_ptr<WriteHandle> CreateFresh(const FolderHandle& folder, const fs::path& name) override {
        const fs::path path = PathIn(folder, name);
        RemovePath(path);
        const int fd = CreateNew(path);
        if (fd < 0) return nullptr;
        return std::make_unique<HostWriteHandle>(fd);
    }

    NewFile CreateInPlace(const FolderHandle& folder, const fs::path& name, Expect expect) override {
        const fs::path path = PathIn(folder, name);
        // In a folder this run made, the creation alone (one system call) finds the name
        // free; elsewhere the earlier file is looked at first.
        if (expect == Expect::kNothing) {
            const int fd = CreateNew(path);
            if (fd >= 0) return {Created::kCreated, std::make_unique<HostWriteHandle>(fd)};
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return {};
        }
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
    }

    bool Rename(const FolderHandle& folder, const fs::path& from, const fs::path& to) override {
        return MoveFileExW(PathIn(folder, from).c_str(), PathIn(folder, to).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }

    bool MoveBetween(const FolderHandle& fromFolder, const fs::path& from, const FolderHandle& toFolder,
                     const fs::path& to) override {
        return MoveFileExW(PathIn(fromFolder, from).c_str(), PathIn(toFolder, to).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }

    Placed RenameNew(const FolderHandle& folder, const fs::path& from, const fs::path& to) override {
        if (MoveFileExW(PathIn(folder, from).c_str(), PathIn(folder, to).c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
            return Placed::kDone;
        }
        const DWORD error = GetLastError();
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS || error == ERROR_ACCESS_DENIED
                   ? Placed::kTaken
                   : Placed::kFailed;
    }

    bool Remove(const FolderHandle& folder, const fs::path& name) override { return RemovePath(PathIn(folder, name)); }

    bool SyncFolder(const FolderHandle&) override { return true; }  // every move was written through already

    Occupant Inspect(const FolderHandle& folder, const fs::path& name) override {
        return InspectPath(PathIn(folder, name));
    }

    Occupant Inspect(const fs::path& path) override { return InspectPath(path); }

    std::optional<std::uint64_t> RegularFileSize(const fs::path& path) override {
        // One status query gives both the type and the size.
        struct _stati64 status {};
        if (_wstati64(path.c_str(), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
        return static_cast<std::uint64_t>(status.st_size);
    }

    LockResult Lock(const fs::path& path) override {
        // A link at the name is opened as itself (and goes with the handle), never followed.
        const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return {GetLastError() == ERROR_SHARING_VIOLATION ? Locked::kBusy : Locked::kFailed, nullptr};
        }
        return {Locked::kTaken, std::make_unique<HostLockHandle>(handle)};
    }
};

}  // namespace

Disk& RealDisk() {
    // Stateless: every call goes straight to the host.
    static HostDisk disk;
    return disk;
}

}  // namespace karstkit
