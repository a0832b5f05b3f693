// Creation: a pack from an unpacked folder, its files in FileQueue order.

#include <filesystem>
#include <vector>

#include "karstkit/dir.hpp"
#include "karstkit/error.hpp"
#include "karstkit/files.hpp"
#include "karstkit/host.hpp"
#include "karstkit/pack_plan.hpp"
#include "karstkit/pack_queue.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "program.hpp"

namespace karstkit::pack_tool {

namespace {

namespace fs = std::filesystem;
using pack::FileQueue;
using pack::ListedEntry;
using pack::QueuedFile;

// Lists the folder and every folder below it into the FileQueue.
std::vector<QueuedFile> ScanFolder(Disk& disk, const std::string& folder) {
    FileQueue queue;
    const fs::path root = ArgumentPath(folder);
    while (const auto relative = queue.NextFolder()) {
        const fs::path dir = relative->empty() ? root : root / ArgumentPath(*relative);
        std::error_code error;
        auto listing = disk.List(dir, Sizes::kWanted, error);
        if (error) {
            // The listing failure as the host reports it, then why no pack follows.
            const std::string shown = relative->empty() ? folder : folder + "\\" + *relative;
            Print(Sprintf("FindFirstFile failed (%d)\n", error.value()));
            throw Error(ErrorKind::kCannotOpen, shown,
                        Sprintf("Couldn't list folder %s, so no pack was written.\n", shown.c_str()));
        }
        std::vector<ListedEntry> entries;
        entries.reserve(listing.size());
        for (auto& entry : listing) {
            if (entry.name.empty() || entry.name[0] == '.') continue;
            ListedEntry item{entry.name, entry.isDirectory, entry.size};
            if (!entry.isDirectory && !entry.isRegularFile) {
                // A link to a file is packed as the file it points to; anything else
                // (a link to a folder, a device, a pipe) cannot be.
                const auto size = RegularFileSize(disk, dir / HostPathFromBytes(entry.name));
                if (!size) {
                    const std::string shown =
                        folder + "\\" + (relative->empty() ? entry.name : *relative + "\\" + entry.name);
                    throw Error(ErrorKind::kUnsafeName, shown,
                                Sprintf("Couldn't pack %s: it is neither a file nor a folder.\n", shown.c_str()));
                }
                item.size = *size;
            }
            entries.push_back(std::move(item));
        }
        if (const auto dropped = queue.AddListing(std::move(entries))) {
            throw Error(ErrorKind::kTooLarge, folder,
                        Sprintf("Couldn't add %s\\%s: FileQueue is full (a pack holds at most %u files).\n",
                                folder.c_str(), dropped->c_str(), FileQueue::kSlots - 1));
        }
    }
    return queue.Files();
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
    const std::vector<QueuedFile> files = ScanFolder(disk, folder);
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

    ProgressLine progress = console.Progress(packName, files.size(), "entries", true);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const QueuedFile& file = files[i];
        const std::string input = folder + "\\" + file.relativePath;
        auto in = InputFile::OpenListed(disk, ArgumentPath(input), file.size);
        if (!in) throw CannotOpenForReading(disk, input);
        const auto sizeChanged = [&input]() {
            return Error(ErrorKind::kChanged, input,
                         Sprintf("File size of %s does not match what FileQueue read!\n", input.c_str()));
        };
        if (!out->Write(plan.records[i].bytes)) throw writeFailed();
        // The file must end where the scan said it does (a file whose size the system
        // misreports has more).
        if (in->Size() != file.size) throw sizeChanged();
        if (!out->CopyFrom(*in, file.size)) {
            if (out->WriteFailed()) throw writeFailed();
            throw sizeChanged();
        }
        if (!in->AtEnd()) throw sizeChanged();
        Print(Sprintf("Added %s to archive.\n", input.c_str()));
        progress.Done(i + 1);
    }
    if (!out->Commit()) throw writeFailed();
    Print(Sprintf("%s created with %i files.\n", packName.c_str(), static_cast<int>(files.size())));
}

}  // namespace karstkit::pack_tool
