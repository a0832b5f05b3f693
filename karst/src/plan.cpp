// karst plan: what the cutscene tool's model update would do, without doing it.

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archives.hpp"
#include "json.hpp"
#include "karstkit/archive_tool.hpp"
#include "karstkit/cutscene_plan.hpp"
#include "karstkit/cutscene_update.hpp"
#include "karstkit/dir.hpp"
#include "karstkit/disk.hpp"
#include "karstkit/files.hpp"
#include "karstkit/host.hpp"
#include "karstkit/pack_layout.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/program.hpp"
#include "karstkit/text.hpp"

namespace karstkit::cli {

namespace {

struct ArchivePlan {
    std::string archive;
    std::vector<cutscene::MemberUpdate> members;
    std::vector<std::string> names;  // of the replaced members
};

// What stands in the packs, as the disk says now; the run's own steps are kept by the
// decision (cutscene::TextureRun).
class DiskPackFiles final : public cutscene::PackFiles {
public:
    explicit DiskPackFiles(Disk& disk) : disk_(disk) {}
    bool Present(const std::string& path) override { return disk_.Inspect(ArgumentPath(path)) != Occupant::kNothing; }
    bool Opens(const std::string& path) override { return InputFile::Open(disk_, ArgumentPath(path)).has_value(); }
    bool Protected(const std::string& path) override {
        return disk_.Inspect(ArgumentPath(path)) == Occupant::kProtected;
    }

private:
    Disk& disk_;
};

// What to run before the update for the texture packs whose textures are missing: the
// command that unpacks each, or that the pack is not there either.
std::vector<std::string> UnpackFirst(Disk& disk, const std::string& packsDir, std::span<const std::string> packFolders,
                                     std::vector<std::string>& packFiles) {
    std::vector<std::string> lines;
    for (const auto& folder : packFolders) {
        std::optional<std::string> found;
        for (const bool withMarker : {true, false}) {
            const std::string file = TypedPath(packsDir, pack::PackFileName(folder, withMarker));
            if (!found && disk.RegularFileSize(ArgumentPath(file))) found = file;
        }
        if (found) {
            lines.push_back("Unpack the pack first: Packwright -x " + *found);
            packFiles.push_back(*found);
        } else {
            lines.push_back("There is no texture pack " + pack::PackFileName(folder, false) + " or " +
                            pack::PackFileName(folder, true) + " in " + packsDir + " either");
        }
    }
    return lines;
}

}  // namespace

int Plan(Disk& disk, const Console& console, const std::string& models, const std::string* packs,
         const Options& options) {
    std::vector<ArchivePlan> plans;
    // The models as the tool loads them: every regular file of a model kind, in
    // listing order; one that cannot be opened ends the tool's run before any archive.
    std::error_code error;
    const auto entries = disk.List(ArgumentPath(models), Sizes::kNotWanted, error);
    if (error) throw cutscene::CannotOpenModelsFolder(models);
    std::vector<cutscene::UpdatedModel> loaded;
    for (const auto& entry : entries) {
        if (!entry.isRegularFile || !cutscene::IsModelKind(entry.name)) continue;
        if (!InputFile::Open(disk, ArgumentPath(models) / HostPathFromBytes(entry.name))) {
            throw cutscene::CannotOpenModel(models, entry.name);
        }
        loaded.push_back({entry.name, {}});
    }
    const auto archives = MatchingRegularFiles(disk, ".", "EVD", error);
    if (error) throw Error(ErrorKind::kCannotOpen, ".", "Couldn't open the current directory");
    if (archives.empty()) {
        console.Notice("no *.evd file in " + ShownCurrentFolder() + ": run plan in the folder of the cutscene archives");
    } else if (loaded.empty()) {
        console.Notice("no model file (*.BIN, *.TPL) in " + models + ": nothing would be replaced");
    }

    DiskPackFiles packFiles(disk);
    std::optional<cutscene::TextureRun> textures;
    if (packs) textures.emplace(*packs, packFiles);
    for (const auto& name : archives) {
        const OpenArchive archive = Open(disk, name, HostPathFromBytes(name), Options{});
        const ReadAt readAt = archive.source.Reader();
        const cutscene::ExtractionPlan extraction = cutscene::PlanExtraction(
            archive.source.Shown(), Stem(archive.source.fileName), archive.source.size, readAt);
        ArchivePlan plan{name, cutscene::PlanUpdate(extraction, loaded, textures ? &*textures : nullptr, readAt), {}};
        for (const auto& member : plan.members) plan.names.push_back(extraction.layout.members[member.position].name);
        plans.push_back(std::move(plan));
    }

    json::Writer out;
    out.BeginObject().Key("command").String("plan").Key("models").String(models).Key("packs");
    if (packs) {
        out.String(*packs);
    } else {
        out.Null();
    }
    std::string text;
    std::uint64_t replaced = 0, overwritten = 0, renamed = 0, missing = 0, readOnly = 0;
    // The texture the tool's run would end at, and why.
    std::string stop;
    const char* stopWhy = nullptr;
    // The pack folders (000000b1) of missing textures, in the order met.
    std::vector<std::string> missingPacks;
    const std::string packsDir = packs ? *packs : std::string();
    out.Key("archives").BeginArray();
    for (const auto& plan : plans) {
        out.BeginObject().Key("archive").String(plan.archive).Key("replacements").BeginArray();
        text += plan.archive + (plan.members.empty() ? ": nothing replaced\n" : ":\n");
        for (std::size_t m = 0; m < plan.members.size(); ++m) {
            const auto& member = plan.members[m];
            ++replaced;
            out.BeginObject().Key("member").String(plan.names[m]).Key("model").String(member.model->name);
            text += "  " + plan.names[m] + " <- " + member.model->name + "\n";
            out.Key("textures").BeginArray();
            for (const auto& texture : member.textures) {
                const std::string taken = texture.Texture(packsDir);
                const std::string named = texture.Named(packsDir);
                out.BeginObject().Key("texture").String(taken);
                switch (texture.step) {
                    case cutscene::TextureStep::kDummy:
                        ++overwritten;
                        if (texture.Renames()) {
                            ++renamed;
                            out.Key("action").String("dummy-and-rename").Key("result").String(texture.Target(packsDir));
                            text += "    " + taken + ": dummy, renamed to " + texture.Target(packsDir) + "\n";
                        } else {
                            out.Key("action").String("dummy").Key("result").String(texture.Target(packsDir));
                            text += "    " + taken + ": dummy\n";
                        }
                        break;
                    case cutscene::TextureStep::kMissing:
                        ++missing;
                        if (!stopWhy) {
                            stop = named;
                            stopWhy = "missing";
                        }
                        out.Key("action").String("missing");
                        if (!texture.dds) {
                            // Under neither name: its pack is most likely not unpacked yet.
                            const std::string_view inPack = std::string_view(taken).substr(
                                0, taken.size() - std::min(taken.size(), LastComponent(taken).size() + 1));
                            const std::string folder(LastComponent(inPack));
                            if (std::find(missingPacks.begin(), missingPacks.end(), folder) == missingPacks.end()) {
                                missingPacks.push_back(folder);
                            }
                        }
                        text += "    " + taken + ": MISSING (" +
                                (texture.dds ? "there, but it cannot be opened" : "neither .dds nor .tga") + ")\n";
                        break;
                    case cutscene::TextureStep::kCannotWrite:
                    case cutscene::TextureStep::kCannotRename:
                        ++readOnly;
                        if (!stopWhy) {
                            stop = named;
                            stopWhy = "read-only";
                        }
                        out.Key("action").String("read-only").Key("readOnlyFile").String(named);
                        text += "    " + taken + ": READ-ONLY (" +
                                (texture.step == cutscene::TextureStep::kCannotRename ? "it cannot be renamed to .tga"
                                 : named == taken ? "the dummy cannot be written over it"
                                                  : named + " cannot be overwritten") +
                                ")\n";
                        break;
                }
                out.EndObject();
            }
            out.EndArray().EndObject();
        }
        out.EndArray().EndObject();
    }
    out.EndArray();
    std::vector<std::string> toUnpack;  // the pack files to unpack first
    const std::vector<std::string> unpackFirst = UnpackFirst(disk, packsDir, missingPacks, toUnpack);
    out.Key("replacedMembers").Number(replaced).Key("dummyTextures").Number(overwritten);
    out.Key("renamed").Number(renamed).Key("missing").Number(missing).Key("readOnly").Number(readOnly);
    out.Key("unpackFirst").BeginArray();
    for (const auto& file : toUnpack) out.String(file);
    out.EndArray().EndObject();
    text += Sprintf("%llu members replaced, %llu textures overwritten with the dummy (%llu .dds renamed to .tga), %llu missing",
                    static_cast<unsigned long long>(replaced), static_cast<unsigned long long>(overwritten),
                    static_cast<unsigned long long>(renamed), static_cast<unsigned long long>(missing));
    if (readOnly > 0) text += Sprintf(", %llu read-only", static_cast<unsigned long long>(readOnly));
    text += "\n";
    if (stopWhy) {
        text += std::string("The run would end with an error at the first ") + stopWhy + " texture, " + stop +
                "; what comes before it would be done.\n";
    }
    for (const auto& line : unpackFirst) text += line + "\n";
    if (!archives.empty() && !loaded.empty() && replaced == 0) {
        console.Notice("nothing would be replaced: no member of the archives here has the name of a model in " + models);
    }
    Print(options.json ? out.Text() : text);
    return stopWhy ? 1 : 0;
}

}  // namespace karstkit::cli
