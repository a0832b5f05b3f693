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

namespace fs = std::filesystem;

namespace {

std::string BackslashPath(std::string_view name) {
    std::string path(name);
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// Writes a file below the current folder, creating its folders first.
void WriteOutput(const std::string& path, std::span<const std::uint8_t> bytes) {
    const auto host = ToHostPath(path);
    std::error_code error;
    if (host && host->has_parent_path()) fs::create_directories(host->parent_path(), error);
    if (!host || !WriteWholeFile(*host, bytes)) {
        throw Error(Sprintf("\n Error: Couldn't write output file %s", path.c_str()));
    }
}

}  // namespace

void ExtractArchive(const std::string& entryName, const ExtractContext& context) {
    const std::string base = entryName.substr(0, entryName.find('.'));
    const std::string indexFile = base + ".idx";
    const std::string headerFile = base + "\\" + base + ".hdr";

    Print(Sprintf("\n\n\nExtracting cutscene file %s", entryName.c_str()));
    const auto file = ReadWholeFile(HostPathFromBytes(entryName));
    if (!file) throw Error(Sprintf("\n Error: Couldn't open EVD file %s", entryName.c_str()));
    if (base.empty()) throw Error(Sprintf("\n Error: EVD file %s has no name before its first '.'", entryName.c_str()));

    // The whole archive is checked before anything is written for it.
    evd::EvdLayout layout;
    std::vector<evd::MemberData> data;
    try {
        layout = evd::ReadEvdLayout(*file);
        data = evd::ReadEvdMembers(*file, layout);
    } catch (const Error& error) {
        throw Error(Sprintf("\n Error: Malformed EVD file %s (%s)", entryName.c_str(), error.what()));
    }
    std::vector<std::string> memberPaths;
    memberPaths.reserve(layout.members.size());
    for (const auto& member : layout.members) {
        memberPaths.push_back(base + "\\" + BackslashPath(member.name));
        if (!IsSafeRelativePath(memberPaths.back())) {
            throw Error(Sprintf("\n Error: Unsafe member name %s in EVD file %s", member.name.c_str(), entryName.c_str()));
        }
    }

    Print("\n\n Reading EVD file header done...");
    Print(Sprintf("\n Reading %d file info done...", layout.fileCount));
    const auto indexHost = ToHostPath(indexFile);
    if (!indexHost || !WriteTextFile(*indexHost, FormatCutsceneIndex(layout, headerFile))) {
        throw Error(Sprintf("\n Error: Couldn't write output file %s", indexFile.c_str()));
    }
    WriteOutput(headerFile, layout.headerBlock);
    Print("\n Storing EVD file header done...");

    int replacedTextures = 0;
    for (std::size_t i = 0; i < layout.members.size(); ++i) {
        const auto& member = layout.members[i];
        const UpdatedModel* model = nullptr;
        if (!context.models.empty() && IsModelKind(member.name)) {
            model = FindUpdatedModel(context.models, member.name);
        }
        if (model) {
            // Textures first: a texture that is missing ends the run before this member's
            // file is touched.
            if (data[i].tpl && context.packsDir) replacedTextures += ReplaceCutsceneTextures(*data[i].tpl, *context.packsDir);
            WriteOutput(memberPaths[i], model->content);
        } else if (data[i].tpl) {
            WriteOutput(memberPaths[i], evd::WriteTplMember(*data[i].tpl));
        } else {
            WriteOutput(memberPaths[i], data[i].bytes);
        }
    }
    if (replacedTextures != 0) {
        Print(Sprintf("\n Replacing %d cutscene textures with dummy textures done...", replacedTextures));
    }
    Print(Sprintf("\n\nExtracting and storing %d files done...", layout.fileCount));
}

}  // namespace karst::evdtool
