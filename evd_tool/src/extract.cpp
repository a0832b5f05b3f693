#include <algorithm>
#include <filesystem>

#include "cutscene_index.hpp"
#include "karst/error.hpp"
#include "karst/evd.hpp"
#include "karst/files.hpp"
#include "karst/host.hpp"
#include "karst/le.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"
#include "run.hpp"

namespace karst::evdtool {

namespace fs = std::filesystem;

namespace {

Error WriteError(const std::string& path) { return Error(Sprintf("\n Error: Couldn't write output file %s", path.c_str())); }

// A texture list's head and tables, read without its fill (written back as zeros).
struct TplTables {
    std::vector<std::uint8_t> bytes;
    evd::TplMember tpl;  // points into `bytes`; its fill is the member's own
};

// One archive, read a piece at a time: the table first, then each member when its
// file is written.
class ArchiveReader {
public:
    ArchiveReader(InputFile input, const std::string& entryName) : input_(std::move(input)), entryName_(entryName) {}

    Error Malformed(const char* reason) const {
        return Error(Sprintf("\n Error: Malformed EVD file %s (%s)", entryName_.c_str(), reason));
    }

    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
        if (!input_.ReadAt(offset, bytes)) throw ReadError();
    }

    evd::EvdLayout ReadLayout() {
        const std::uint64_t fileLength = input_.Size();
        std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(fileLength, evd::kMinHeaderLength)));
        ReadAt(0, head);
        try {
            head.resize(static_cast<std::size_t>(evd::EvdTableEnd(head, fileLength)));
        } catch (const Error& error) {
            throw Malformed(error.what());
        }
        ReadAt(0, head);
        try {
            return evd::CutsceneLayout(evd::ReadEvdTable(head, fileLength));
        } catch (const Error& error) {
            throw Malformed(error.what());
        }
    }

    // The head and tables of a TPL member: 12 bytes, then 52 per texture, refused as
    // evd::ReadTplMember refuses them when the member is too short for them.
    TplTables ReadTpl(const evd::CutsceneMember& member) {
        TplTables tables;
        tables.bytes.resize(std::min<std::size_t>(member.extent, 12));
        ReadAt(member.dataOffset, tables.bytes);
        if (tables.bytes.size() == 12) {
            const std::uint64_t wanted = 12 + 52 * std::uint64_t{GetLe32(tables.bytes, 4)};
            tables.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, member.extent)));
            if (tables.bytes.size() > 12) ReadAt(member.dataOffset + 12, std::span(tables.bytes).subspan(12));
        }
        try {
            tables.tpl = evd::ReadTplMember(tables.bytes);
        } catch (const Error& error) {
            throw Malformed((std::string(error.what()) + " (" + member.name + ")").c_str());
        }
        tables.tpl.fill = member.extent - tables.bytes.size();
        return tables;
    }

    // Copies the member's extent into `out`.
    void CopyMember(const evd::CutsceneMember& member, AtomicOutput& out, const std::string& path) {
        input_.Seek(member.dataOffset);
        if (!out.CopyFrom(input_, member.extent)) {
            if (out.WriteFailed()) throw WriteError(path);
            throw ReadError();
        }
    }

private:
    // A file that cannot be read through is reported like one that cannot be opened.
    Error ReadError() const { return Error(Sprintf("\n Error: Couldn't open EVD file %s", entryName_.c_str())); }

    ArchiveInput input_;
    const std::string& entryName_;
};

// The extraction's files, each written complete or not at all.
class Outputs {
public:
    // Begins the file at `path`, a safe relative path.
    AtomicOutput& Begin(const std::string& path) {
        path_ = &path;
        if (!writer_.Begin(*ToHostPath(path))) throw WriteError(path);
        return writer_.Out();
    }
    void Check(bool written) const {
        if (!written) throw WriteError(*path_);
    }
    void Finish() { Check(writer_.Finish()); }
    void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
        Begin(path);
        Check(writer_.Out().Write(bytes));
        Finish();
    }

private:
    MemberWriter writer_;
    const std::string* path_ = nullptr;
};

}  // namespace

void ExtractArchive(const std::string& entryName, const ExtractContext& context) {
    const std::string base = entryName.substr(0, entryName.find('.'));
    const std::string indexFile = base + ".idx";
    const std::string headerFile = base + "\\" + base + ".hdr";

    Print(Sprintf("\n\n\nExtracting cutscene file %s", entryName.c_str()));
    auto input = InputFile::Open(HostPathFromBytes(entryName));
    if (!input) throw Error(Sprintf("\n Error: Couldn't open EVD file %s", entryName.c_str()));
    if (base.empty()) throw Error(Sprintf("\n Error: EVD file %s has no name before its first '.'", entryName.c_str()));
    ArchiveReader archive(std::move(*input), entryName);

    // The whole archive is checked before anything is written for it: the table, and
    // every texture list (read again when its file is written, so that no more than
    // one member is held at a time).
    const evd::EvdLayout layout = archive.ReadLayout();
    for (const std::uint32_t position : layout.placement) {
        if (evd::IsTplName(layout.members[position].name)) archive.ReadTpl(layout.members[position]);
    }
    std::vector<std::string> memberPaths;
    memberPaths.reserve(layout.members.size());
    for (const auto& member : layout.members) {
        memberPaths.push_back(MemberPathText(base, member.name));
        if (!IsSafeRelativePath(memberPaths.back())) {
            throw Error(Sprintf("\n Error: Unsafe member name %s in EVD file %s", member.name.c_str(), entryName.c_str()));
        }
    }

    Print("\n\n Reading EVD file header done...");
    Print(Sprintf("\n Reading %d file info done...", layout.fileCount));
    const auto indexHost = ToHostPath(indexFile);
    if (!indexHost) throw WriteError(indexFile);
    // Written first and removed last: a repack refuses what an unfinished run left.
    ExtractionMarker marker(UnfinishedMarkerFor(*indexHost));
    if (!marker.Begin()) throw WriteError(indexFile);
    if (!WriteTextFile(*indexHost, FormatCutsceneIndex(layout, headerFile), Durability::kSynced)) {
        throw WriteError(indexFile);
    }
    Outputs outputs;
    outputs.WriteFile(headerFile, layout.headerBlock);
    Print("\n Storing EVD file header done...");

    int replacedTextures = 0;
    for (std::size_t i = 0; i < layout.members.size(); ++i) {
        const auto& member = layout.members[i];
        const bool isTpl = evd::IsTplName(member.name);
        const UpdatedModel* model = nullptr;
        if (!context.models.empty() && IsModelKind(member.name)) {
            model = FindUpdatedModel(context.models, member.name);
        }
        if (model) {
            // Textures first: a texture that is missing ends the run before this member's
            // file is touched.
            if (isTpl && context.packsDir) {
                replacedTextures += ReplaceCutsceneTextures(archive.ReadTpl(member).tpl, *context.packsDir);
            }
            outputs.WriteFile(memberPaths[i], model->content);
        } else if (isTpl) {
            TplTables tables = archive.ReadTpl(member);
            const std::uint64_t fill = tables.tpl.fill;
            tables.tpl.fill = 0;
            AtomicOutput& out = outputs.Begin(memberPaths[i]);
            outputs.Check(out.Write(evd::WriteTplMember(tables.tpl)) && out.WriteZeros(fill));
            outputs.Finish();
        } else {
            archive.CopyMember(member, outputs.Begin(memberPaths[i]), memberPaths[i]);
            outputs.Finish();
        }
    }
    marker.Finish();
    if (replacedTextures != 0) {
        Print(Sprintf("\n Replacing %d cutscene textures with dummy textures done...", replacedTextures));
    }
    Print(Sprintf("\n\nExtracting and storing %d files done...", layout.fileCount));
}

}  // namespace karst::evdtool
