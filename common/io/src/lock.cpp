/*
 * FolderLockPath names a hidden lock file beside a folder. RunLock takes the lock through Disk
 * and, once it is held, registers the lock file for removal by the cleanup handlers.
 */
#include "karstkit/host.hpp"
#include "karstkit/lock.hpp"

#include "karstkit/paths.hpp"

#include <system_error>
#include <utility>

namespace karstkit {

fs::path FolderLockPath(const fs::path& folder) {
    fs::path own = WithoutTrailingSeparators(folder);
    // Names such as "." or ".." are first resolved to an absolute, normalized path, so that the
    // lock gets a real folder name; for example, "a/b" gives "a/.b.lock".
    if (own.filename() == "." || own.filename() == ".." || !own.has_filename()) {
        std::error_code error;
        const fs::path absolute = fs::absolute(own, error);
        if (!error) own = WithoutTrailingSeparators(absolute.lexically_normal());
    }
    fs::path name = ".";
    name += own.filename();
    name += ".lock";
    return own.parent_path() / name;
}

RunLock::RunLock(Disk& disk, const fs::path& path) {
    // The lock and its registration happen within one registry step.
    const TempRegistry::Step step;
    LockResult result = disk.Lock(path);
    outcome_ = result.outcome;
    handle_ = std::move(result.handle);
    // Registered only once held: the handlers must not remove another run's lock file.
    if (Held()) registration_.emplace(TempPlace{TempPlace::kWholePath, path}, step);
}

RunLock::~RunLock() {
    const TempRegistry::Step step;
    // The registration is released before the handle closes, so the handlers never remove a file
    // that another run may hold.
    if (registration_) registration_->Release(step);
    handle_.reset();
}

}  // namespace karstkit
