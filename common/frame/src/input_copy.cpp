#include "karstkit/input_copy.hpp"

#include "karstkit/input.hpp"

namespace karstkit {

CopyResult CopyInput(Disk& disk, AtomicOutput& out, const std::filesystem::path& input, std::uint64_t size) {
    // Its size was taken just before: the file is not asked again (a change shows below).
    auto file = InputFile::OpenListed(disk, input, size);
    if (!file) return CopyResult::kCannotOpen;
    if (file->Size() != size) return CopyResult::kSizeChanged;
    if (!out.CopyFrom(*file, size)) {
        if (out.WriteFailed()) return CopyResult::kCannotWrite;
        // An input that ended early was cut short since its size was taken.
        return disk.RegularFileSize(input) == size ? CopyResult::kCannotRead : CopyResult::kSizeChanged;
    }
    // A file appended to while it was copied has more: its new bytes would be cut off.
    if (!file->AtEnd()) return CopyResult::kSizeChanged;
    return CopyResult::kCopied;
}

void CopyInputOrRefuse(Disk& disk, AtomicOutput& out, const std::filesystem::path& input, std::uint64_t size,
                       const std::string& shown, const CopyMessages& messages) {
    switch (CopyInput(disk, out, input, size)) {
        case CopyResult::kCopied: return;
        case CopyResult::kCannotOpen: throw messages.cannotOpen(shown);
        case CopyResult::kSizeChanged: throw messages.sizeChanged(shown);
        case CopyResult::kCannotRead: throw messages.cannotRead(shown);
        case CopyResult::kCannotWrite: throw messages.cannotWrite();
    }
}

}  // namespace karstkit
