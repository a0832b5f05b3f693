#include "program.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "karst/dir.hpp"
#include "karst/error.hpp"
#include "karst/files.hpp"
#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"
#include "karst/udas_index.hpp"
#include "karst/udas_layout.hpp"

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

Mode ModeFromLetter(char letter) {
    if (letter == 'x' || letter == 'X') return Mode::kExtract;
    if (letter == 'p' || letter == 'P') return Mode::kRepack;
    return Mode::kNone;
}

// ---------------------------------------------------------------- extraction

Error WriteError(const std::string& path) { return Error(Sprintf("\nError: Couldn't write output file %s", path.c_str())); }

// Copies the next `size` bytes of the archive into a new file.
void ExtractFile(ArchiveInput& archive, MemberWriter& writer, const std::string& archiveName, std::uint64_t size,
                 const std::string& path) {
    const auto target = ToHostPath(path);
    if (!target || !writer.Begin(*target)) throw WriteError(path);
    if (!writer.Out().CopyFrom(archive, size)) {
        if (writer.Out().WriteFailed()) throw WriteError(path);
        throw Error(Sprintf("\nError: Couldn't read UDAS file %s", archiveName.c_str()));
    }
    if (!writer.Finish()) throw WriteError(path);
}

void ExtractArchive(const std::string& name) {
    const std::string stem = Stem(name);
    const std::string indexName = stem + ".idx";
    Print(Sprintf("\n\n\nExtracting archive file %s", name.c_str()));

    if (!IsUsableStem(stem)) {
        throw Error(Sprintf("\nError: Unsafe archive name %s (no usable folder name before the first dot)",
                            name.c_str()));
    }
    auto file = InputFile::Open(HostPathFromBytes(name));
    if (!file) throw Error(Sprintf("\nError: Couldn't open UDAS file %s", name.c_str()));
    ArchiveInput archive(std::move(*file));

    UdasLayout layout;
    try {
        layout = ReadLayout(archive.Size(), [&archive](std::uint64_t offset, std::span<std::uint8_t> bytes) {
            return archive.ReadAt(offset, bytes);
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

    const bool hasSoundBlock = layout.soundBlockSize != 0;
    const int digits = MemberNumberDigits(memberCount);
    // Written first and removed last: a repack refuses what an unfinished run left.
    const fs::path indexHost = HostPathFromBytes(indexName);
    ExtractionMarker marker(UnfinishedMarkerFor(indexHost));
    if (!marker.Begin()) throw WriteError(indexName);
    std::string index = Sprintf("FileCount = %zu", memberCount + (hasSoundBlock ? 1 : 0));
    index += Sprintf("\nSoundFlag = %d", layout.soundFlag);

    // An existing folder is reused; a missing one shows when its files are written.
    MemberWriter writer;
    writer.MakeFolder(HostPathFromBytes(stem));
    archive.Seek(layout.MemberStart(0));
    for (std::size_t i = 0; i < memberCount; ++i) {
        const std::string path = MemberPath(stem, i, digits, *ExtensionText(layout.extensions[i]));
        index += Sprintf("\nFile_%zu = ", i) + path;
        ExtractFile(archive, writer, name, layout.MemberSize(i), path);
    }
    Print(Sprintf("\n\nExtracting and storing %zu files done...", memberCount));

    if (hasSoundBlock) {
        const std::string path = MemberPath(stem, memberCount, digits, "SND");
        index += Sprintf("\nFile_%zu = ", memberCount) + path;
        ExtractFile(archive, writer, name, layout.soundBlockSize, path);
        Print("\nExtracting and storing sound block file done...");
    }
    // The index goes last, complete: an extraction that stops half-way leaves the old one.
    if (!WriteTextFile(indexHost, index, Durability::kSynced)) throw WriteError(indexName);
    marker.Finish();
}

// ---------------------------------------------------------------- repack

// Streams one input into the output (through the output's own buffer).
void CopyInto(AtomicOutput& out, const std::string& outName, const std::string& path, const fs::path& hostPath,
              std::uint64_t size) {
    auto input = InputFile::Open(hostPath);
    if (!input) throw Error(Sprintf("\nError: Couldn't open input file %s", path.c_str()));
    if (input->Size() != size) {
        throw Error(Sprintf("\nError: Couldn't read input file %s", path.c_str()));
    }
    if (!out.CopyFrom(*input, size)) {
        if (out.WriteFailed()) throw Error(Sprintf("\nError: Couldn't write output file %s", outName.c_str()));
        throw Error(Sprintf("\nError: Couldn't read input file %s", path.c_str()));
    }
}

void RepackIndex(const std::string& indexName) {
    const std::string outName = RepackOutputName(indexName);
    Print(Sprintf("\n\n\nRepacking archive file %s", outName.c_str()));
    if (ExtractionMarker::Present(UnfinishedMarkerFor(HostPathFromBytes(indexName)))) {
        throw Error(Sprintf("\nError: The extraction of UDAS file %s did not finish; run -x again", outName.c_str()));
    }

    const auto text = ReadWholeFile(HostPathFromBytes(indexName));
    if (!text) throw Error(Sprintf("\nError: Couldn't open index file %s", indexName.c_str()));
    IndexContents contents;
    try {
        contents = ParseIndex(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    } catch (const Error& error) {
        throw Error(Sprintf("\nError: Malformed index file %s (%s)", indexName.c_str(), error.what()));
    }

    // Every input's size is known before the archive is begun; each is then opened and
    // streamed in turn.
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
        const auto size = RegularFileSize(*hostPath);
        if (!size) throw Error(Sprintf("\nError: Couldn't open input file %s", path.c_str()));
        files.push_back({*size, ExtensionEntryForPath(path)});
        hostPaths.push_back(std::move(*hostPath));
    }
    Print(Sprintf("\n\nReading %zu files done...", n));

    std::vector<std::uint8_t> head;
    try {
        head = BuildHeaderAndDirectory(contents.soundFlag, files);
    } catch (const Error& error) {
        throw Error(Sprintf("\nError: Couldn't build output UDAS file %s (%s)", outName.c_str(), error.what()));
    }
    auto out = AtomicOutput::Create(HostPathFromBytes(outName));
    if (!out || !out->Write(head)) throw Error(Sprintf("\nError: Couldn't write output file %s", outName.c_str()));
    for (std::size_t i = 0; i < n; ++i) CopyInto(*out, outName, contents.paths[i], hostPaths[i], files[i].size);
    if (!out->Commit()) throw Error(Sprintf("\nError: Couldn't write output file %s", outName.c_str()));
    Print("\nGenerating output UDAS file done...");
}

}  // namespace

int RunTool(std::span<const std::string> args) {
    Mode mode = Mode::kNone;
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

    if (mode != Mode::kNone) {
        std::error_code error;
        const auto entries = ListDirectory(".", error);
        if (error) throw Error("\nError: Couldn't open current directory");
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
    Print(ClosingScreen());
    return 0;
}

}  // namespace karst::udas
