#include <filesystem>

#include "karst/cutscene_index.hpp"
#include "karst/evd_extraction.hpp"
#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"
#include "program.hpp"

namespace karst::evd_tool {

namespace {

Error ArchiveUnreadable(ErrorKind kind, const std::string& archiveName) {
    return Error(kind, archiveName, Sprintf("Couldn't open EVD file %s", archiveName.c_str()));
}

// The extraction's files, each written complete or not at all.
class Outputs {
public:
    explicit Outputs(Disk& disk) : writer_(disk) {}
    // Begins the file at `path`, a safe relative path.
    OutputFile& Begin(const std::string& path) {
        path_ = &path;
        if (!writer_.Begin(*ToHostPath(path))) throw CannotWriteMember(writer_, path);
        return writer_.Out();
    }
    void Check(bool written) const {
        if (!written) throw CannotWrite(*path_);
    }
    void Finish() { Check(writer_.Finish()); }
    void Copy(ArchiveInput& input, std::uint64_t size, const std::string& path, const Error& readFailed) {
        ExtractMember(writer_, input, size, path, readFailed);
    }
    void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
        Begin(path);
        Check(writer_.Out().Write(bytes));
        Finish();
    }
    // The folders of every path, before anything is written (see MakeMemberFolders).
    void MakeFolders(std::span<const std::string> paths) { MakeMemberFolders(writer_, paths); }

private:
    MemberWriter writer_;
    const std::string* path_ = nullptr;
};

}  // namespace

ReadAt ArchiveReadAt(ArchiveInput& input, const std::string& archiveName) {
    // A file that cannot be read through is reported like one that cannot be opened.
    return ReadThrough(input, ArchiveUnreadable(ErrorKind::kCannotRead, archiveName));
}

void ExtractArchive(Disk& disk, const std::string& archiveName, const ExtractContext& context) {
    const std::string base = Stem(archiveName);
    const std::string indexFile = base + ".idx";
    const std::string headerFile = evd::HeaderFilePath(base);

    Print(Sprintf("\n\n\nExtracting cutscene file %s", archiveName.c_str()));
    auto file = InputFile::Open(disk, HostPathFromBytes(archiveName));
    if (!file) throw ArchiveUnreadable(ErrorKind::kCannotOpen, archiveName);
    if (base.empty()) {
        throw Error(ErrorKind::kUnsafeName, archiveName,
                    Sprintf("EVD file %s has no name before its first '.'", archiveName.c_str()));
    }
    ArchiveInput input(std::move(*file));
    const ReadAt readAt = ArchiveReadAt(input, archiveName);
    const auto readTpl = [&](const cutscene::CutsceneMember& member) {
        return ReadOrMalformed("EVD file", archiveName, [&]() { return cutscene::ReadTplTables(member, readAt); });
    };

    // The whole archive is checked before anything is written for it: the table, and
    // every texture list (read again when its file is written, so that no more than
    // one member is held at a time).
    const cutscene::EvdLayout layout =
        ReadOrMalformed("EVD file", archiveName, [&]() { return cutscene::ReadEvdLayout(input.Size(), readAt); });
    for (const std::uint32_t position : layout.placement) {
        if (cutscene::IsTplName(layout.members[position].name)) readTpl(layout.members[position]);
    }
    std::vector<std::string> memberNames, memberPaths;
    memberNames.reserve(layout.members.size());
    memberPaths.reserve(layout.members.size());
    for (const auto& member : layout.members) {
        memberNames.push_back(member.name);
        memberPaths.push_back(MemberPathText(base, member.name));
        if (!IsSafeRelativePath(memberPaths.back())) {
            throw Error(ErrorKind::kUnsafeName, member.name,
                        Sprintf("Unsafe member name %s in EVD file %s", member.name.c_str(), archiveName.c_str()));
        }
    }
    if (auto refusal = evd::CollisionRefusal(archiveName, base, memberNames, HostNameCase())) throw *refusal;

    Print("\n\n Reading EVD file header done...");
    Print(Sprintf("\n Reading %d file info done...", layout.fileCount));
    const auto indexHost = ToHostPath(indexFile);
    if (!indexHost) throw CannotWrite(indexFile);
    Outputs outputs(disk);
    outputs.MakeFolders(std::span(&headerFile, 1));
    outputs.MakeFolders(memberPaths);
    // Written first and removed last: a repack refuses what an unfinished run left.
    ExtractionMarker marker(disk, UnfinishedMarkerFor(*indexHost));
    if (!marker.Begin()) throw CannotWrite(indexFile);
    if (!WriteTextFile(disk, *indexHost, cutscene::FormatCutsceneIndex(layout, headerFile), Durability::kSynced)) {
        throw CannotWrite(indexFile);
    }
    outputs.WriteFile(headerFile, layout.headerBlock);
    Print("\n Storing EVD file header done...");

    const Error readFailed = ArchiveUnreadable(ErrorKind::kCannotRead, archiveName);
    int replacedTextures = 0;
    for (std::size_t i = 0; i < layout.members.size(); ++i) {
        const auto& member = layout.members[i];
        const bool isTpl = cutscene::IsTplName(member.name);
        const cutscene::UpdatedModel* model = nullptr;
        if (!context.models.empty() && cutscene::IsModelKind(member.name)) {
            model = cutscene::FindUpdatedModel(context.models, member.name);
        }
        if (model) {
            // Textures first: a texture that is missing ends the run before this member's
            // file is touched.
            if (isTpl && context.textures) replacedTextures += context.textures->ReplaceCutsceneTextures(readTpl(member).tpl);
            outputs.WriteFile(memberPaths[i], model->content);
        } else if (isTpl) {
            cutscene::TplTables tables = readTpl(member);
            const std::uint64_t fill = tables.tpl.fill;
            tables.tpl.fill = 0;
            OutputFile& out = outputs.Begin(memberPaths[i]);
            outputs.Check(out.Write(cutscene::WriteTplMember(tables.tpl)) && out.WriteZeros(fill));
            outputs.Finish();
        } else {
            input.Seek(member.dataOffset);
            outputs.Copy(input, member.extent, memberPaths[i], readFailed);
        }
    }
    marker.Finish();
    if (replacedTextures != 0) {
        Print(Sprintf("\n Replacing %d cutscene textures with dummy textures done...", replacedTextures));
    }
    Print(Sprintf("\n\nExtracting and storing %d files done...", layout.fileCount));
}

}  // namespace karst::evd_tool
