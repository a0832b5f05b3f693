#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>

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

// Member data are copied from the archive to their files through one buffer of at
// most this size, so memory does not grow with the archive or its members.
constexpr std::size_t kCopyChunk = std::size_t{256} << 10;

Error WriteError(const std::string& path) { return Error(Sprintf("\n Error: Couldn't write output file %s", path.c_str())); }

// Writes a file below the current folder, creating its folders first.
void WriteOutput(const std::string& path, std::span<const std::uint8_t> bytes) {
    const auto host = ToHostPath(path);
    std::error_code error;
    if (host && host->has_parent_path()) fs::create_directories(host->parent_path(), error);
    if (!host || !WriteWholeFile(*host, bytes)) throw WriteError(path);
}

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
        if (!input_.Seek(offset)) throw ReadError();
        Read(bytes);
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
    void CopyMember(const evd::CutsceneMember& member, std::ofstream& out, const std::string& path) {
        if (member.extent > 0 && buffer_.empty()) buffer_.resize(kCopyChunk);
        if (!input_.Seek(member.dataOffset)) throw ReadError();
        std::uint64_t left = member.extent;
        while (left > 0) {
            const auto part = std::span(buffer_).first(static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size())));
            Read(part);
            out.write(reinterpret_cast<const char*>(part.data()), static_cast<std::streamsize>(part.size()));
            if (!out) throw WriteError(path);
            left -= part.size();
        }
    }

private:
    // A file that cannot be read through is reported like one that cannot be opened.
    Error ReadError() const { return Error(Sprintf("\n Error: Couldn't open EVD file %s", entryName_.c_str())); }

    void Read(std::span<std::uint8_t> bytes) {
        if (!input_.Read(bytes)) throw ReadError();
    }

    InputFile input_;
    const std::string& entryName_;
    std::vector<std::uint8_t> buffer_;
};

// The folders made for one archive's members, each created (or found) once.
class MemberFolders {
public:
    void Make(const fs::path& file) {
        if (!file.has_parent_path()) return;
        fs::path folder = file.parent_path();
        if (made_.contains(folder)) return;
        std::error_code error;  // a folder that cannot be made shows when its file cannot be written
        fs::create_directories(folder, error);
        made_.insert(std::move(folder));
    }

private:
    std::set<fs::path> made_;
};

// A member file, created with its folders; closed and checked by Finish().
class MemberOutput {
public:
    MemberOutput(const std::string& path, MemberFolders& folders) : path_(path) {
        const auto host = ToHostPath(path);
        if (!host) throw WriteError(path);
        folders.Make(*host);
        out_.open(*host, std::ios::binary | std::ios::trunc);
        if (!out_) throw WriteError(path);
    }
    std::ofstream& Stream() { return out_; }
    void Write(std::span<const std::uint8_t> bytes) {
        out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out_) throw WriteError(path_);
    }
    void WriteZeros(std::uint64_t count) {
        static constexpr std::array<std::uint8_t, 4096> kZeros{};
        while (count > 0) {
            const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(count, kZeros.size()));
            Write(std::span(kZeros).first(part));
            count -= part;
        }
    }
    void Finish() {
        out_.close();
        if (out_.fail()) throw WriteError(path_);
    }

private:
    const std::string& path_;
    std::ofstream out_;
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
    if (!indexHost || !WriteTextFile(*indexHost, FormatCutsceneIndex(layout, headerFile))) throw WriteError(indexFile);
    WriteOutput(headerFile, layout.headerBlock);
    Print("\n Storing EVD file header done...");

    int replacedTextures = 0;
    MemberFolders folders;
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
            WriteOutput(memberPaths[i], model->content);
        } else if (isTpl) {
            TplTables tables = archive.ReadTpl(member);
            const std::uint64_t fill = tables.tpl.fill;
            tables.tpl.fill = 0;
            MemberOutput out(memberPaths[i], folders);
            out.Write(evd::WriteTplMember(tables.tpl));
            out.WriteZeros(fill);
            out.Finish();
        } else {
            MemberOutput out(memberPaths[i], folders);
            archive.CopyMember(member, out.Stream(), memberPaths[i]);
            out.Finish();
        }
    }
    if (replacedTextures != 0) {
        Print(Sprintf("\n Replacing %d cutscene textures with dummy textures done...", replacedTextures));
    }
    Print(Sprintf("\n\nExtracting and storing %d files done...", layout.fileCount));
}

}  // namespace karst::evdtool
