#include <filesystem>

#include "cutscene_index.hpp"
#include "karst/error.hpp"
#include "karst/evd.hpp"
#include "karst/files.hpp"
#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"
#include "run.hpp"

namespace karst::evdtool {

void RepackArchive(const std::string& entryName) {
    const std::size_t n = entryName.size();
    const std::string output = entryName.substr(0, n - 3) + "evd";
    const std::string folder = entryName.substr(0, n - 4);

    Print(Sprintf("\n\n\nRepacking cutscene file %s", output.c_str()));
    if (ExtractionMarker::Present(UnfinishedMarkerFor(HostPathFromBytes(entryName)))) {
        throw Error(Sprintf("\n Error: The extraction of EVD file %s did not finish; run -x again", output.c_str()));
    }
    const auto text = ReadWholeFile(HostPathFromBytes(entryName));
    if (!text) throw Error(Sprintf("\n Error: Couldn't open index file %s", entryName.c_str()));
    CutsceneIndex index;
    try {
        index = ParseCutsceneIndex(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    } catch (const Error& error) {
        throw Error(Sprintf("\n Error: Malformed index file %s (%s)", entryName.c_str(), error.what()));
    }

    const auto headerHost = ToHostPath(index.headerFile);
    if (!headerHost) {
        throw Error(Sprintf("\n Error: Unsafe header file path %s in index file %s", index.headerFile.c_str(),
                            entryName.c_str()));
    }
    const auto header = ReadWholeFile(*headerHost);
    if (!header) throw Error(Sprintf("\n Error: Couldn't open header file %s", index.headerFile.c_str()));
    Print("\n\n Reading EVD file header done...");

    // Every member file's size is known before the archive is begun: they fix the offsets.
    std::vector<evd::EvdWriteEntry> entries;
    std::vector<std::filesystem::path> inputs;
    entries.reserve(index.lines.size());
    inputs.reserve(index.lines.size());
    for (const auto& line : index.lines) {
        const std::string memberPath = MemberPathText(folder, line.name);
        const auto host = ToHostPath(memberPath);
        if (!host) {
            throw Error(Sprintf("\n Error: Unsafe member name %s in index file %s", line.name.c_str(), entryName.c_str()));
        }
        const auto size = RegularFileSize(*host);
        if (!size) throw Error(Sprintf("\n Error: Couldn't open input file %s", memberPath.c_str()));
        if (*size > 0xFFFFFFFFu) {
            throw Error(Sprintf("\n Error: Input file %s is larger than 4 GiB", memberPath.c_str()));
        }
        entries.push_back({evd::CutsceneNameField(line.name, line.nameTailByte), static_cast<std::uint32_t>(*size)});
        inputs.push_back(*host);
    }
    Print(Sprintf("\n Reading %d files done...", static_cast<int>(index.fileCount)));

    const auto placement = index.Placement();
    std::vector<std::uint32_t> offsets;
    try {
        offsets = evd::AssignOffsets(entries, placement,
                                     header->size() + evd::kEntrySize * entries.size() + index.headerPaddingSize);
    } catch (const Error& error) {
        throw Error(Sprintf("\n Error: Couldn't write output file %s (%s)", output.c_str(), error.what()));
    }
    const auto outputHost = ToHostPath(output);
    auto archive = outputHost ? AtomicOutput::Create(*outputHost) : std::nullopt;
    const auto fail = [&output]() { return Error(Sprintf("\n Error: Couldn't write output file %s", output.c_str())); };
    if (!archive) throw fail();
    if (!archive->Write(*header)) throw fail();
    Print("\n\n Storing EVD file header done...");
    // The gap is streamed: the index alone decides its size.
    const auto table = evd::BuildEvdHead({}, entries, offsets, 0);
    if (!archive->Write(table) || !archive->WriteZeros(index.headerPaddingSize)) throw fail();
    for (const std::uint32_t position : placement) {
        const std::string memberPath = MemberPathText(folder, index.lines[position].name);
        auto input = InputFile::Open(inputs[position]);
        if (!input) throw Error(Sprintf("\n Error: Couldn't open input file %s", memberPath.c_str()));
        if (input->Size() != entries[position].size || !archive->CopyFrom(*input, entries[position].size)) {
            if (archive->WriteFailed()) throw fail();
            throw Error(Sprintf("\n Error: Input file %s changed or vanished while repacking", memberPath.c_str()));
        }
    }
    if (!archive->Commit()) throw fail();
    Print(Sprintf("\n Storing %d files done...", static_cast<int>(index.fileCount)));
    Print("\n\nGenerating output EVD file done...");
}

}  // namespace karst::evdtool
