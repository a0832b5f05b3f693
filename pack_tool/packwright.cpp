#include "packwright.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "command_line.hpp"
#include "file_queue.hpp"
#include "karst/dir.hpp"
#include "karst/error.hpp"
#include "karst/files.hpp"
#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"
#include "pack_format.hpp"

namespace karst::pack {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr std::uint32_t kEntryLimit = 20000;

// A buffer for copying in chunks, never larger than the biggest file it copies.
std::vector<std::uint8_t> ChunkBuffer(std::uint64_t largest) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(std::min<std::uint64_t>(largest, kChunk)));
}

// ---- Extraction ----

// The pack, read through one buffer of at most kChunk bytes: records and small entries
// that lie one after another come from the buffer without a seek or a read of their own.
class PackInput {
public:
    static std::optional<PackInput> Open(const fs::path& path) {
        std::error_code error;
        if (!fs::is_regular_file(path, error)) return std::nullopt;
        const auto size = fs::file_size(path, error);
        if (error) return std::nullopt;
        std::ifstream stream(path, std::ios::binary);
        if (!stream) return std::nullopt;
        return PackInput(std::move(stream), size);
    }

    std::uint64_t Size() const { return size_; }
    void Seek(std::uint64_t position) { position_ = position; }

    // A view of the next bytes (at most `max`) from the position, which moves past them;
    // empty when nothing can be read there.
    std::span<const std::uint8_t> Take(std::uint64_t max) {
        if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferLength_) {
            if (position_ >= size_) return {};
            if (streamPosition_ != position_) {
                stream_.clear();
                stream_.seekg(static_cast<std::streamoff>(position_));
            }
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), size_ - position_));
            stream_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(want));
            bufferStart_ = position_;
            bufferLength_ = static_cast<std::size_t>(stream_.gcount());
            streamPosition_ = stream_ ? position_ + bufferLength_ : ~std::uint64_t{0};
            if (bufferLength_ == 0) return {};
        }
        const auto at = static_cast<std::size_t>(position_ - bufferStart_);
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(max, bufferLength_ - at));
        position_ += count;
        return std::span<const std::uint8_t>(buffer_).subspan(at, count);
    }

    bool ReadExact(std::span<std::uint8_t> out) {
        while (!out.empty()) {
            const auto part = Take(out.size());
            if (part.empty()) return false;
            std::copy(part.begin(), part.end(), out.begin());
            out = out.subspan(part.size());
        }
        return true;
    }

private:
    PackInput(std::ifstream stream, std::uint64_t size)
        : stream_(std::move(stream)),
          size_(size),
          buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk))) {}

    std::ifstream stream_;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t bufferStart_ = 0;  // the file position of buffer_[0]
    std::size_t bufferLength_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t streamPosition_ = 0;
};

[[noreturn]] void NotAPack(const std::string& packPath, const Error& reason) {
    throw Error(Sprintf("Error: %s is not a valid pack: %s.\n", packPath.c_str(), reason.what()));
}

[[noreturn]] void ReadFailed(const std::string& packPath) {
    throw Error(Sprintf("Error: Couldn't read %s.\n", packPath.c_str()));
}

// The checked count and offset table. Each entry's record is checked at its turn.
std::vector<std::uint32_t> ReadOffsets(PackInput& pack, const std::string& packPath) {
    std::array<std::uint8_t, kHeadSize> head{};
    const auto headPart = std::span(head).first(static_cast<std::size_t>(std::min<std::uint64_t>(pack.Size(), kHeadSize)));
    if (!pack.ReadExact(headPart)) ReadFailed(packPath);
    PackHeader header;
    try {
        header = ParseHeader(headPart, pack.Size());
    } catch (const Error& reason) {
        NotAPack(packPath, reason);
    }
    if (header.count == 0) return {};
    // The header lies inside the file, so the table is never larger than the file.
    std::vector<std::uint8_t> table(4 * std::size_t{header.count});
    pack.Seek(8);
    if (!pack.ReadExact(table)) ReadFailed(packPath);
    return ParseOffsets(table, header.count);
}

void Extract(const std::string& packPath) {
    auto pack = PackInput::Open(ArgumentPath(packPath));
    if (!pack) throw Error(Sprintf("Error: Couldn't open %s for reading.", packPath.c_str()));
    const std::vector<std::uint32_t> offsets = ReadOffsets(*pack, packPath);
    const std::string folder = OutputFolderFor(packPath);
    const auto count = static_cast<std::uint32_t>(offsets.size());

    std::string ending;  // what follows the "Wrote" lines
    bool failed = false;
    int written = 0;
    fs::path madeFolder;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::array<std::uint8_t, kRecordSize> record{};
        std::span<const std::uint8_t> recordPart;
        if (std::uint64_t{offsets[i]} + kRecordSize <= pack->Size()) {
            pack->Seek(offsets[i]);
            if (!pack->ReadExact(record)) ReadFailed(packPath);
            recordPart = record;
        }
        std::uint32_t left = 0;
        try {
            left = ParseRecord(recordPart, i, offsets[i], pack->Size());
        } catch (const Error& reason) {
            NotAPack(packPath, reason);
        }
        std::array<std::uint8_t, 4> magic{};
        const auto magicPart = std::span(magic).first(std::min<std::uint32_t>(left, 4));
        if (!pack->ReadExact(magicPart)) ReadFailed(packPath);
        left -= static_cast<std::uint32_t>(magicPart.size());

        const std::string name = EntryFileName(folder, i, magicPart);
        const fs::path path = ArgumentPath(name);
        if (path.parent_path() != madeFolder) {
            madeFolder = path.parent_path();
            std::error_code ignored;  // a folder that exists already, or one that cannot be made
            fs::create_directories(madeFolder, ignored);
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) {
            ending = Sprintf("Error: Couldn't open %s for writing.", name.c_str()) + "Encountered error. ";
            failed = true;
            break;
        }
        out.write(reinterpret_cast<const char*>(magicPart.data()), static_cast<std::streamsize>(magicPart.size()));
        while (left > 0 && out) {
            const auto part = pack->Take(left);
            if (part.empty()) {
                out.close();
                std::error_code ignored;
                fs::remove(path, ignored);
                ReadFailed(packPath);
            }
            out.write(reinterpret_cast<const char*>(part.data()), static_cast<std::streamsize>(part.size()));
            left -= static_cast<std::uint32_t>(part.size());
        }
        out.close();
        if (out.fail()) {
            std::error_code ignored;
            fs::remove(path, ignored);  // no half-written entry file
            ending = Sprintf("Error: Couldn't write %s.", name.c_str()) + "Encountered error. ";
            failed = true;
            break;
        }
        Print(Sprintf("Wrote %s\n", name.c_str()));
        ++written;
    }
    if (!failed) ending += "Process complete. ";
    ending += Sprintf("Extracted %i files.\n", written);
    if (count == kEntryLimit) {
        ending += Sprintf("Entry limit #%i reached. There's probably unextracted files from the archive.\n",
                          static_cast<int>(kEntryLimit));
    }
    if (WantsMarker(packPath)) {
        const std::string marker = MarkerFileName(folder);
        static constexpr std::array<std::uint8_t, 3> kMarker{'y', 'z', '2'};
        if (!WriteWholeFile(ArgumentPath(marker), kMarker)) {
            ending += Sprintf("Error: Couldn't open %s for writing.", marker.c_str());
            failed = true;
        }
    }
    if (failed) throw Error(ending);
    Print(ending);
}

// ---- Creation ----

// Lists the folder and every folder below it into the FileQueue.
std::vector<QueuedFile> ScanFolder(const std::string& folder) {
    FileQueue queue;
    const fs::path root = ArgumentPath(folder);
    while (const auto relative = queue.NextFolder()) {
        const fs::path dir = relative->empty() ? root : root / ArgumentPath(*relative);
        std::error_code error;
        auto listing = ListDirectory(dir, error);
        if (error) {
            // The listing failure as the host reports it, then why no pack follows.
            const std::string shown = relative->empty() ? folder : folder + "\\" + *relative;
            throw Error(Sprintf("FindFirstFile failed (%d)\nError: Couldn't list folder %s, so no pack was written.\n",
                                error.value(), shown.c_str()));
        }
        std::vector<ListedEntry> entries;
        entries.reserve(listing.size());
        for (auto& entry : listing) {
            if (entry.name.empty() || entry.name[0] == '.') continue;
            ListedEntry item{entry.name, entry.isDirectory, entry.size};
            if (!entry.isDirectory && !entry.isRegularFile) {
                // A link to a file is packed as the file it points to; anything else
                // (a link to a folder, a device, a pipe) cannot be.
                const fs::path target = dir / HostPathFromBytes(entry.name);
                std::error_code statusError;
                const bool isFile = fs::is_regular_file(fs::status(target, statusError));
                const auto size = isFile ? fs::file_size(target, statusError) : 0;
                if (!isFile || statusError) {
                    const std::string shown =
                        folder + "\\" + (relative->empty() ? entry.name : *relative + "\\" + entry.name);
                    throw Error(Sprintf("Error: Couldn't pack %s: it is neither a file nor a folder.\n", shown.c_str()));
                }
                item.size = size;
            }
            entries.push_back(std::move(item));
        }
        if (const auto dropped = queue.AddListing(std::move(entries))) {
            throw Error(Sprintf("Error: Couldn't add %s\\%s: FileQueue is full (a pack holds at most %u files).\n",
                                folder.c_str(), dropped->c_str(), FileQueue::kSlots - 1));
        }
    }
    return queue.Files();
}

void Create(std::string folder) {
    // "000000a0\" and "000000a0/" (as completion types them) name the folder 000000a0.
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    const auto nameStart = folder.find_last_of("\\/");
    const std::string_view ownName =
        nameStart == std::string::npos ? std::string_view(folder) : std::string_view(folder).substr(nameStart + 1);
    const auto packId = PackIdFromName(ownName);
    if (!packId) {
        throw Error(Sprintf("Error: Couldn't take a pack id from %s: the folder's name must begin with eight "
                            "hexadecimal digits.\n",
                            folder.c_str()));
    }

    const std::vector<QueuedFile> files = ScanFolder(folder);
    const bool withMarker = InputFile::Open(ArgumentPath(MarkerFileName(folder))).has_value();
    const std::string packName = PackFileName(folder, withMarker);

    std::vector<std::uint64_t> sizes;
    sizes.reserve(files.size());
    for (const auto& file : files) sizes.push_back(file.size);
    std::vector<std::uint8_t> header;
    try {
        header = BuildHeader(*packId, sizes);
    } catch (const Error& reason) {
        throw Error(Sprintf("Error: Couldn't create %s: %s, more than a pack can hold.\n", packName.c_str(),
                            reason.what()));
    }

    // The pack is written beside its final name and takes that name only when complete,
    // so a failure on the way leaves no partial pack and keeps an existing one.
    auto pack = AtomicOutput::Create(ArgumentPath(packName));
    if (!pack) throw Error(Sprintf("Error: Couldn't open %s for writing.", packName.c_str()));
    const auto writeFailed = [&packName]() { return Error(Sprintf("Error: Couldn't write %s.\n", packName.c_str())); };
    if (!pack->Write(header)) throw writeFailed();

    std::vector<std::uint8_t> buffer = ChunkBuffer(sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end()));
    for (const auto& file : files) {
        const std::string input = folder + "\\" + file.relativePath;
        std::ifstream in(ArgumentPath(input), std::ios::binary);
        if (!in) throw Error(Sprintf("Error: Couldn't open %s for reading.", input.c_str()));
        const auto sizeChanged = [&input]() {
            return Error(Sprintf("Error: File size of %s does not match what FileQueue read!\n", input.c_str()));
        };
        const auto size = static_cast<std::uint32_t>(file.size);  // BuildHeader checked that it fits
        if (!pack->Write(EntryRecord(size, *packId, EntryTypeFor(file.relativePath)))) throw writeFailed();
        for (std::uint32_t left = size; left > 0;) {
            const auto part = std::span(buffer).first(std::min<std::size_t>(left, buffer.size()));
            in.read(reinterpret_cast<char*>(part.data()), static_cast<std::streamsize>(part.size()));
            if (static_cast<std::size_t>(in.gcount()) != part.size()) throw sizeChanged();
            if (!pack->Write(part)) throw writeFailed();
            left -= static_cast<std::uint32_t>(part.size());
        }
        // The file must end where the scan said it does.
        char more = 0;
        if (in.read(&more, 1).gcount() != 0) throw sizeChanged();
        Print(Sprintf("Added %s to archive.\n", input.c_str()));
    }
    if (!pack->Commit()) throw writeFailed();
    Print(Sprintf("%s created with %i files.\n", packName.c_str(), static_cast<int>(files.size())));
}

}  // namespace

int RunPackwright(std::span<const std::string> args) {
    const CommandLine line = ParseCommandLine(args);
    if (line.command == Command::kNone || !line.operand) {
        Print(UsageText());
        return 0;
    }
    if (line.command == Command::kExtract) {
        Extract(*line.operand);
    } else {
        Create(*line.operand);
    }
    return 0;
}

}  // namespace karst::pack
