// Creation: a pack from an unpacked folder, its files in FileQueue order.

#include <filesystem>
#include <vector>

#include "karstkit/dir.hpp"
#include "karstkit/error.hpp"
#include "karstkit/host.hpp"
#include "karstkit/input.hpp"
#include "karstkit/input_copy.hpp"
#include "karstkit/member_writer.hpp"
#include "karstkit/output.hpp"
#include "karstkit/pack_disk.hpp"
#include "karstkit/pack_plan.hpp"
#include "karstkit/pack_queue.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "program.hpp"

namespace karstkit::pack_tool {

namespace {

namespace fs = std::filesystem;
using pack::FileQueue;
using pack::QueuedFile;

// The folder's files in FileQueue order; the first thing that keeps it from being
// packed ends the run.
std::vector<QueuedFile> FilesToPack(Disk& disk, const std::string& folder) {
    pack::FolderScan scan = pack::ScanFolder(disk, ArgumentPath(folder));
    if (!scan.notFiles.empty()) {
        const std::string shown = folder + "\\" + scan.notFiles.front();
        throw Error(ErrorKind::kUnsafeName, shown, pack::NeitherFileNorFolder(shown) + "\n");
    }
    if (scan.unlisted) {
        // The listing failure as the host reports it, then why no pack follows.
        const std::string shown = scan.unlisted->empty() ? folder : folder + "\\" + *scan.unlisted;
        Print(Sprintf("FindFirstFile failed (%d)\n", scan.listingError));
        throw Error(ErrorKind::kCannotOpen, shown,
                    Sprintf("Couldn't list folder %s, so no pack was written.\n", shown.c_str()));
    }
    if (scan.dropped) {
        throw Error(ErrorKind::kTooLarge, folder,
                    Sprintf("Couldn't add %s\\%s: FileQueue is full (a pack holds at most %u files).\n",
                            folder.c_str(), scan.dropped->c_str(), FileQueue::kSlots - 1));
    }
    return std::move(scan.files);
}

// An input whose size is no longer the one its folder's listing gave.
Error SizeChanged(const std::string& input) {
    return Error(ErrorKind::kChanged, input,
                 Sprintf("File size of %s does not match what FileQueue read!\n", input.c_str()));
}

}  // namespace

void CreatePack(Disk& disk, const Console& console, std::string folder) {
    // "000000a0\" and "000000a0/" (as completion types them) name the folder 000000a0.
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    const std::string_view ownName = LastComponent(folder);
    const auto packId = pack::PackIdFromName(ownName);
    if (!packId) {
        throw Error(ErrorKind::kUnsafeName, folder,
                    Sprintf("Couldn't take a pack id from %s: the folder's name must begin with eight "
                            "hexadecimal digits.\n",
                            folder.c_str()));
    }

    const RunLock lock(disk, FolderLockPath(ArgumentPath(folder)));
    if (lock.Outcome() == Locked::kBusy) throw AnotherRunIsWorkingOn(folder);
    const bool withMarker = InputFile::Open(disk, ArgumentPath(pack::MarkerFileName(folder))).has_value();
    const std::string packName = pack::PackFileName(folder, withMarker);
    const std::vector<QueuedFile> files = FilesToPack(disk, folder);
    // A folder that cannot be listed says so first (its parent may be missing too).
    RequireFolderLock(lock, folder);
    if (ExtractionMarker::Present(disk, ArgumentPath(pack::UnfinishedMarkerName(folder)))) {
        throw Error(ErrorKind::kUnfinished, folder,
                    Sprintf("The extraction into %s did not finish, so %s was not written; run -x again.\n",
                            folder.c_str(), packName.c_str()));
    }
    // Every file that stands for an entry number is packed as that entry, or none is.
    if (const auto misnumbering = pack::FindMisnumbering(files)) {
        throw pack::NotPackedByNumber(folder, packName, *misnumbering);
    }

    const pack::CreationPlan plan =
        ReadOrRefuse([&]() { return pack::PlanCreation(*packId, files); }, [&packName](const Error& reason) {
            return Error(ErrorKind::kTooLarge, packName,
                         Sprintf("Couldn't create %s: %s, more than a pack can hold.\n", packName.c_str(), reason.what()));
        });

    // The pack is written beside its final name and takes that name only when complete,
    // so a failure on the way leaves no partial pack and keeps an existing one.
    auto out = AtomicOutput::Create(disk, ArgumentPath(packName));
    if (!out) throw CannotOpenForWriting(packName);
    const auto writeFailed = [&packName]() {
        return Error(ErrorKind::kCannotWrite, packName, Sprintf("Couldn't write %s.\n", packName.c_str()));
    };
    if (!out->Write(plan.header)) throw writeFailed();

    // An input that will not open, or that ends elsewhere than the scan said (a file
    // whose size the system misreports has more), leaves no pack.
    const CopyMessages words{
        .cannotOpen = [&disk](const std::string& input) { return CannotOpenForReading(disk, input); },
        .sizeChanged = SizeChanged,
        .cannotRead = SizeChanged,
        .cannotWrite = writeFailed,
    };
    ProgressLine progress = console.Progress(packName, files.size(), "entries", true);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const QueuedFile& file = files[i];
        const std::string input = folder + "\\" + file.relativePath;
        if (!out->Write(plan.records[i].bytes)) throw writeFailed();
        CopyInputOrRefuse(disk, *out, ArgumentPath(input), file.size, input, words);
        Print(Sprintf("Added %s to archive.\n", input.c_str()));
        progress.Done(i + 1);
    }
    if (!out->Commit()) throw writeFailed();
    Print(Sprintf("%s created with %i files.\n", packName.c_str(), static_cast<int>(files.size())));
}

}  // namespace karstkit::pack_tool
