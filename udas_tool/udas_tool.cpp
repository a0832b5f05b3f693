/*
 * Runs the whole UDAS tool. RunTool picks extract or repack from the command line, lists the
 * current folder and hands each regular file whose name HasDotExtension matches to ExtractArchive
 * or RepackIndex. Extraction reads the layout through seek-and-read callbacks and checks every
 * member's extension. It then writes the index as it goes and streams the members back to back
 * through one SequentialReader. Repack parses the index, opens each input for its size and builds
 * the header and directory. It then copies every input into an AtomicOutput that is committed only
 * at the end. Every failure is thrown as an Error whose text already carries the "\nError: " lead.
 */
#include "udas_tool.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "karst/dir.hpp"
#include "karst/error.hpp"
#include "karst/files.hpp"
#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"
#include "udas_index.hpp"
#include "udas_layout.hpp"

namespace karst::udas {

namespace {

namespace fs = std::filesystem;

const Banner kBanner{
    "Karstvale UDAS Tool",
    "Extracts and repacks the UDAS archives of Karstvale",
    "Karstvale UDAS Tool",
    "Made for the Karstvale modding community",
    "April 2014",
};

std::string UsageScreen() {
    return BannerText(kBanner) +
           "\n\nThis program extracts and repacks UDAS archive files of"
           "\nKarstvale"
           "\n\nUsage for extract : Karstvale_udas_Tool.exe -x"
           "\nUsage for repack : Karstvale_udas_Tool.exe -p";
}

std::string ClosingScreen() { return "\n\n" + BannerText(kBanner) + "\n\n\nAll done successfully!!!"; }

enum class Mode { kNone, kExtract, kRepack };

// 'x' or 'X' extracts, 'p' or 'P' repacks, and any other letter gives kNone.
Mode ModeFromLetter(char letter) {
    if (letter == 'x' || letter == 'X') return Mode::kExtract;
    if (letter == 'p' || letter == 'P') return Mode::kRepack;
    return Mode::kNone;
}

// ---------------------------------------------------------------- extraction

// Reads the archive front to back through one buffer of kReadChunk bytes: the members
// lie back to back, so thousands of small ones cost one read per chunk, not one each,
// and a large one passes through in pieces (repacks copy through the output's own
// buffer).
class SequentialReader {
public:
    // 256 << 10 = 262144 bytes. This is also the fixed size of the buffer once it has been
    // allocated.
    static constexpr std::size_t kReadChunk = std::size_t{256} << 10;

    // `archive` stands at `position`.
    SequentialReader(InputFile& archive, std::uint64_t position) : archive_(archive), position_(position) {}

    // Up to `wanted` (at least 1) of the bytes that follow; empty when they cannot be read.
    std::span<const std::uint8_t> Next(std::uint64_t wanted) {
        // Refills only when every buffered byte has been handed out. The length left after
        // position_ bounds the read, so with 300000 bytes left the chunks are 262144 and then
        // 37856 bytes.
        if (used_ == filled_) {
            const std::uint64_t left = archive_.Size() > position_ ? archive_.Size() - position_ : 0;
            const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadChunk));
            if (size == 0) return {};
            // The buffer is allocated on the first refill, so a reader that never reads costs no
            // memory.
            if (buffer_.empty()) buffer_.resize(kReadChunk);
            // The reader never seeks. It relies on archive_ standing at position_, so any other
            // read of archive_ between calls would put the two out of step.
            if (!archive_.Read(std::span(buffer_).first(size))) return {};
            position_ += size;
            used_ = 0;
            filled_ = size;
        }
        // Returns at most what is buffered: wanting 10 bytes with 4 left yields 4, and the next
        // call refills. Callers must loop.
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, filled_ - used_));
        const auto bytes = std::span<const std::uint8_t>(buffer_).subspan(used_, part);
        used_ += part;
        return bytes;
    }

private:
    InputFile& archive_;
    std::uint64_t position_;
    std::vector<std::uint8_t> buffer_;
    // used_ counts the bytes of buffer_ already returned and filled_ the bytes in it that are
    // valid. When the two are equal, the buffer is empty.
    std::size_t used_ = 0;
    std::size_t filled_ = 0;
};

// Copies the next `size` bytes of the archive into a new file.
void ExtractFile(SequentialReader& archive, const std::string& archiveName, std::uint64_t size,
                 const std::string& path) {
    // A member path that cannot be turned into a host path is reported as a write failure for that
    // file.
    const auto target = ToHostPath(path);
    if (!target) throw Error(Sprintf("\nError: Couldn't write output file %s", path.c_str()));
    std::ofstream out(*target, std::ios::binary | std::ios::trunc);
    if (!out) throw Error(Sprintf("\nError: Couldn't write output file %s", path.c_str()));
    // Loops because Next returns at most one buffer's worth. An empty span means the archive ended
    // or a read failed before size bytes arrived.
    while (size > 0) {
        const auto part = archive.Next(size);
        if (part.empty()) throw Error(Sprintf("\nError: Couldn't read UDAS file %s", archiveName.c_str()));
        out.write(reinterpret_cast<const char*>(part.data()), static_cast<std::streamsize>(part.size()));
        if (!out) throw Error(Sprintf("\nError: Couldn't write output file %s", path.c_str()));
        size -= part.size();
    }
    // Closing flushes the stream. A failure there shows only through fail(), so it is checked
    // afterwards.
    out.close();
    if (out.fail()) throw Error(Sprintf("\nError: Couldn't write output file %s", path.c_str()));
}

void ExtractArchive(const std::string& name) {
    const std::string stem = Stem(name);
    const std::string indexName = stem + ".idx";
    Print(Sprintf("\n\n\nExtracting archive file %s", name.c_str()));

    // Checked before the archive is opened, so a name such as ".udas" is refused with nothing
    // created.
    if (!IsUsableStem(stem)) {
        throw Error(Sprintf("\nError: Unsafe archive name %s (no usable folder name before the first dot)",
                            name.c_str()));
    }
    auto archive = InputFile::Open(HostPathFromBytes(name));
    if (!archive) throw Error(Sprintf("\nError: Couldn't open UDAS file %s", name.c_str()));

    UdasLayout layout;
    try {
        // ReadLayout gets the header and tables through this seek-then-read callback. Its errors
        // are rethrown below as Malformed, with the archive name.
        layout = ReadLayout(archive->Size(), [&archive](std::uint64_t offset, std::span<std::uint8_t> bytes) {
            return archive->Seek(offset) && archive->Read(bytes);
        });
    } catch (const Error& error) {
        throw Error(Sprintf("\nError: Malformed UDAS file %s (%s)", name.c_str(), error.what()));
    }
    // Every member's name is checked before anything is written.
    const std::size_t memberCount = layout.MemberCount();
    for (std::size_t i = 0; i < memberCount; ++i) {
        if (!ExtensionText(layout.extensions[i])) {
            throw Error(Sprintf("\nError: Unsafe extension of member %zu in UDAS file %s", i, name.c_str()));
        }
    }
    Print("\n\nReading UDAS file header done...");
    Print(Sprintf("\nReading %zu file offsets done...", memberCount));
    Print(Sprintf("\nReading %zu file extensions done...", memberCount));

    // A sound block of zero bytes counts as absent: it gets no index line and no file.
    const bool hasSoundBlock = layout.soundBlockSize != 0;
    // This width counts only the table members. With ten members the names become Stage01_00 and
    // so on.
    const int digits = MemberNumberDigits(memberCount);
    std::ofstream index(HostPathFromBytes(indexName), std::ios::trunc);  // text mode: the host's line ends
    if (!index) throw Error(Sprintf("\nError: Couldn't write output file %s", indexName.c_str()));
    // FileCount includes the sound block, so two members plus a sound block write FileCount = 3.
    index << Sprintf("FileCount = %zu", memberCount + (hasSoundBlock ? 1 : 0));
    index << Sprintf("\nSoundFlag = %d", layout.soundFlag);

    std::error_code ignored;  // an existing folder is reused; a missing one shows when its files are written
    fs::create_directory(HostPathFromBytes(stem), ignored);
    // ReadLayout's reads may have moved the file position. The reader below assumes the archive
    // already stands at the first member.
    if (!archive->Seek(layout.MemberStart(0))) throw Error(Sprintf("\nError: Couldn't read UDAS file %s", name.c_str()));

    SequentialReader reader(*archive, layout.MemberStart(0));
    // Each index line is written before its member's file, and the members are read consecutively
    // with no seeking between them.
    for (std::size_t i = 0; i < memberCount; ++i) {
        const std::string path = MemberPath(stem, i, digits, *ExtensionText(layout.extensions[i]));
        index << Sprintf("\nFile_%zu = ", i) << path;
        ExtractFile(reader, name, layout.MemberSize(i), path);
    }
    Print(Sprintf("\n\nExtracting and storing %zu files done...", memberCount));

    // The sound block follows the last member and is numbered memberCount, with the fixed
    // extension SND.
    if (hasSoundBlock) {
        const std::string path = MemberPath(stem, memberCount, digits, "SND");
        index << Sprintf("\nFile_%zu = ", memberCount) << path;
        ExtractFile(reader, name, layout.soundBlockSize, path);
        Print("\nExtracting and storing sound block file done...");
    }
    // The results of the << writes are never checked, so any stream error made while writing the
    // index surfaces here through fail().
    index.close();
    if (index.fail()) throw Error(Sprintf("\nError: Couldn't write output file %s", indexName.c_str()));
}

// ---------------------------------------------------------------- repack

// Streams one input into the output (through the output's own buffer).
void CopyInto(AtomicOutput& out, const std::string& outName, const std::string& path, const fs::path& hostPath,
              std::uint64_t size) {
    auto input = InputFile::Open(hostPath);
    // If the size differs from the one recorded when the head was built, the head already written
    // would be wrong, so the input is refused.
    if (!input || input->Size() != size) {
        throw Error(Sprintf("\nError: Couldn't read input file %s", path.c_str()));
    }
    // WriteFailed separates the two ways CopyFrom can fail: failures on the output side name the
    // archive, all others name the input.
    if (!out.CopyFrom(*input, size)) {
        if (out.WriteFailed()) throw Error(Sprintf("\nError: Couldn't write output file %s", outName.c_str()));
        throw Error(Sprintf("\nError: Couldn't read input file %s", path.c_str()));
    }
}

void RepackIndex(const std::string& indexName) {
    const std::string outName = RepackOutputName(indexName);
    Print(Sprintf("\n\n\nRepacking archive file %s", outName.c_str()));

    const auto text = ReadWholeFile(HostPathFromBytes(indexName));
    if (!text) throw Error(Sprintf("\nError: Couldn't open index file %s", indexName.c_str()));
    IndexContents contents;
    // Parse errors are rethrown with the index file's name.
    try {
        contents = ParseIndex(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    } catch (const Error& error) {
        throw Error(Sprintf("\nError: Malformed index file %s (%s)", indexName.c_str(), error.what()));
    }

    // Every input must open before the archive is begun; each is then streamed in turn.
    const std::size_t n = contents.paths.size();
    std::vector<fs::path> hostPaths;
    std::vector<FileToPack> files;
    hostPaths.reserve(n);
    files.reserve(n);
    for (const auto& path : contents.paths) {
        auto hostPath = ToHostPath(path);
        if (!hostPath) {
            throw Error(Sprintf("\nError: Unsafe member path %s in index file %s", path.c_str(), indexName.c_str()));
        }
        // Each input is opened here only to learn its size and is closed at the end of the
        // iteration. CopyInto opens it again.
        const auto input = InputFile::Open(*hostPath);
        if (!input) throw Error(Sprintf("\nError: Couldn't open input file %s", path.c_str()));
        files.push_back({input->Size(), ExtensionEntryForPath(path)});
        hostPaths.push_back(std::move(*hostPath));
    }
    Print(Sprintf("\n\nReading %zu files done...", n));

    std::vector<std::uint8_t> head;
    try {
        // Failures here, such as offsets that do not fit in 32 bits, are reported before any
        // output file exists.
        head = BuildHeaderAndDirectory(contents.soundFlag, files);
    } catch (const Error& error) {
        throw Error(Sprintf("\nError: Couldn't build output UDAS file %s (%s)", outName.c_str(), error.what()));
    }
    // The output is created only after every input has been sized and the head built, so every
    // refusal above leaves the old archive untouched.
    auto out = AtomicOutput::Create(HostPathFromBytes(outName));
    if (!out || !out->Write(head)) throw Error(Sprintf("\nError: Couldn't write output file %s", outName.c_str()));
    // The inputs follow the head back to back, in index order.
    for (std::size_t i = 0; i < n; ++i) CopyInto(*out, outName, contents.paths[i], hostPaths[i], files[i].size);
    if (!out->Commit()) throw Error(Sprintf("\nError: Couldn't write output file %s", outName.c_str()));
    Print("\nGenerating output UDAS file done...");
}

}  // namespace

int RunTool(std::span<const std::string> args) {
    Mode mode = Mode::kNone;
    // A single word must be '-' followed by a mode letter, or the usage screen is shown and the
    // exit code is 1. "-xall" extracts, but "x" and "-" do not.
    if (args.size() == 1) {
        const std::string& word = args[0];
        if (word.size() >= 2 && word[0] == '-') mode = ModeFromLetter(word[1]);
        if (mode == Mode::kNone) {
            Print(UsageScreen());
            return 1;
        }
    } else if (args.empty()) {
        Print(UsageScreen());
        return 1;
    } else if (args[0].size() >= 2) {
        // With more words only the first word's second character counts.
        mode = ModeFromLetter(args[0][1]);
    }

    // With two or more words, an unknown letter is not an error. mode stays kNone and only the
    // closing screen is printed, with exit code 0 ("-q foo").
    if (mode != Mode::kNone) {
        std::error_code error;
        const auto entries = ListDirectory(".", error);
        if (error) throw Error("\nError: Couldn't open current directory");
        // Extraction takes files with the udas extension and repack takes those with idx. Entries
        // that are not regular files, such as a folder named x.udas, are skipped.
        const std::string_view letters = mode == Mode::kExtract ? "udas" : "idx";
        for (const auto& entry : entries) {
            if (!entry.isRegularFile || !HasDotExtension(entry.name, letters)) continue;
            if (mode == Mode::kExtract) {
                ExtractArchive(entry.name);
            } else {
                RepackIndex(entry.name);
            }
        }
    }
    // Also reached when no file matched. Any thrown Error leaves this function before the closing
    // screen is printed.
    Print(ClosingScreen());
    return 0;
}

}  // namespace karst::udas
