#pragma once

// One run at a time on the same outputs.
//
// Two runs that would write the same files (a batch file started twice, a double
// click) must not meet: the second would replace or remove what the first is still
// writing. So a run takes the lock of what it writes before it writes anything, holds
// it to its end, and a run that finds the lock held refuses at once, touching nothing.
//
//   - The lock is the host's own, held through an open file (an advisory flock on
//     POSIX, a file opened with share mode 0 on Windows): the system releases it when
//     the process ends, however it ends, so a killed run never blocks the next one.
//   - The lock file is hidden (a leading dot, which every folder scan of the toolkit
//     passes over; on Windows also the hidden attribute). The holder removes it when
//     it lets go, and the signals that end a run remove it too (cleanup.hpp); a run
//     killed outright may leave it, and the next run takes it over as it is.
//   - What is locked: the archive tools lock their working folder (kWorkingFolderLock
//     inside it); Packwright's extraction and creation, and the cutscene tool's dummy
//     textures, lock an unpacked pack folder F (FolderLockPath(F), beside it), so
//     that they exclude one another on the same pack.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "karstkit/cleanup.hpp"
#include "karstkit/disk.hpp"

namespace karstkit {

namespace fs = std::filesystem;

// The lock file of the archive tools, in their working folder: one name for all three,
// since the two EVD tools and the UDAS tool write the same kinds of names there.
inline constexpr std::string_view kWorkingFolderLock = ".karstvale.lock";

// The lock file of the folder `folder`: ".NAME.lock" beside it, in the folder above
// (the folder's own name taken from its absolute path when it is "." or "..").
fs::path FolderLockPath(const fs::path& folder);

class RunLock {
public:
    // Tries to take the lock at `path`, without waiting.
    RunLock(Disk& disk, const fs::path& path);
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    // Lets the lock go: the lock file is removed, then closed.
    ~RunLock();

    Locked Outcome() const { return outcome_; }
    bool Held() const { return outcome_ == Locked::kTaken; }

private:
    Locked outcome_ = Locked::kFailed;
    std::optional<TempRegistration> registration_;
    std::unique_ptr<LockHandle> handle_;
};

}  // namespace karstkit
