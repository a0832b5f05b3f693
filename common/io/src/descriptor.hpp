#pragma once

// What the two hosts' disks share (disk_posix.cpp, disk_windows.cpp): a file open as a
// descriptor of the C runtime, and reading and writing through it. Each host's file
// defines the system calls below.

#include <cstdint>
#include <optional>
#include <span>

#include "karstkit/disk.hpp"

namespace karstkit::descriptor {

// The host's calls on a descriptor. ReadFd and WriteFd return -1 on failure with errno
// set (EINTR: interrupted, to be asked again).
int CloseFd(int fd);
long long ReadFd(int fd, std::uint8_t* data, std::size_t size);
long long WriteFd(int fd, const std::uint8_t* data, std::size_t size);
bool SeekFd(int fd, std::uint64_t offset);
bool SyncFd(int fd);

// An open file descriptor, closed when the object goes (none when negative).
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) CloseFd(fd_);
    }
    int Get() const { return fd_; }
    void Release() { fd_ = -1; }
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || CloseFd(fd) == 0;
    }

private:
    int fd_;
};

class Reader final : public ReadHandle {
public:
    Reader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool Read(std::span<std::uint8_t> bytes) override;
    std::optional<std::size_t> ReadUpTo(std::span<std::uint8_t> bytes, std::size_t wanted) override;
    bool Seek(std::uint64_t offset) override { return SeekFd(fd_.Get(), offset); }
    int Fd() const { return fd_.Get(); }

private:
    Descriptor fd_;
    std::uint64_t size_;
};

// Writing, forcing out and closing; each host adds what it does beyond (TakeAccessOf,
// CopyFrom).
class Writer : public WriteHandle {
public:
    explicit Writer(int fd) : fd_(fd) {}
    bool Write(std::span<const std::uint8_t> bytes) override;
    bool Sync() override { return SyncFd(fd_.Get()); }
    bool Close() override { return fd_.Close(); }

protected:
    int Fd() const { return fd_.Get(); }

private:
    Descriptor fd_;
};

}  // namespace karstkit::descriptor
