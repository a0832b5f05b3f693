#pragma once

// The repack's copy of one input file (a member file, a header file, an entry's
// image) into the archive it writes, shared by the four programs: what the copy met,
// then each program's own words for it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "karstkit/disk.hpp"
#include "karstkit/error.hpp"
#include "karstkit/output.hpp"

namespace karstkit {

// The outcome of copying one input file into an output.
enum class CopyResult { kCopied, kCannotOpen, kSizeChanged, kCannotRead, kCannotWrite };

// Opens `input`, whose size a status query has just given as `size`, and copies exactly
// `size` bytes of it into `out`. An input whose size is no longer `size`, or that does
// not end where its size said (it grew while it was read), gives kSizeChanged.
CopyResult CopyInput(Disk& disk, AtomicOutput& out, const std::filesystem::path& input, std::uint64_t size);

// A program's messages for what a copy met, each for the input as the program shows it
// (the output's own failure names the output, which the program knows).
struct CopyMessages {
    std::function<Error(const std::string& input)> cannotOpen;
    std::function<Error(const std::string& input)> sizeChanged;
    std::function<Error(const std::string& input)> cannotRead;
    std::function<Error()> cannotWrite;
};

// CopyInput for the input that the program shows as `shown`: anything but kCopied is
// thrown as `messages` words it.
void CopyInputOrRefuse(Disk& disk, AtomicOutput& out, const std::filesystem::path& input, std::uint64_t size,
                       const std::string& shown, const CopyMessages& messages);

}  // namespace karstkit
