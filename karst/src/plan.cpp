// karst plan: what the cutscene tool's model update would do, without doing it.

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archives.hpp"
#include "json.hpp"
#include "karst/host.hpp"
#include "karst/paths.hpp"
#include "karst/text.hpp"
#include "karst/cutscene.hpp"
#include "karst/cutscene_update.hpp"
#include "karst/dir.hpp"
#include "karst/disk.hpp"
#include "karst/files.hpp"

namespace karst::cli {

namespace fs = std::filesystem;

namespace {

// What the update does to one texture.
struct TexturePlan {
    std::string texture;  // the path tried first that exists, or the ".tga" path when none does
    std::string target;   // where the dummy ends up
    enum Action { kOverwriteDds, kOverwriteTga, kMissing } action = kMissing;
};

struct MemberPlan {
    std::string member;
    std::string model;
    std::vector<TexturePlan> textures;
};

struct ArchivePlan {
    std::string archive;
    std::vector<MemberPlan> members;
};

// The texture files as the run would leave them: what an earlier step of the same run
// wrote or removed overrides what is on disk now.
class TextureFiles {
public:
    explicit TextureFiles(Disk& disk) : disk_(disk) {}
    // Something stands at the path (the tool then takes it, readable or not).
    bool Present(const fs::path& path) {
        const auto known = state_.find(path);
        return known != state_.end() ? known->second : disk_.Inspect(path) != Occupant::kNothing;
    }
    bool Readable(const fs::path& path) {
        const auto known = state_.find(path);
        return known != state_.end() ? known->second : InputFile::Open(disk_, path).has_value();
    }
    void Set(const fs::path& path, bool exists) { state_[path] = exists; }

private:
    Disk& disk_;
    std::map<fs::path, bool> state_;
};

// A member of a cutscene archive's listing as the EVD reader names it (its offset and
// size are the reader's own 32-bit fields).
cutscene::CutsceneMember CutsceneMemberOf(const view::Member& member) {
    return {member.name, member.tailByte.value_or(0), static_cast<std::uint32_t>(member.offset),
            static_cast<std::uint32_t>(member.size)};
}

}  // namespace

int Plan(Disk& disk, const std::string& models, const std::string* packs, const Options& options) {
    std::vector<ArchivePlan> plans;
    // The models as the tool loads them: every regular file of a model kind, in
    // listing order; one that cannot be opened ends the tool's run before any archive.
    std::error_code error;
    const auto entries = disk.List(ArgumentPath(models), Sizes::kNotWanted, error);
    if (error) {
        throw Error(ErrorKind::kCannotOpen, models,
                    Sprintf("Couldn't open updated model files directory %s", models.c_str()));
    }
    std::vector<cutscene::UpdatedModel> loaded;
    for (const auto& entry : entries) {
        if (!entry.isRegularFile || !cutscene::IsModelKind(entry.name)) continue;
        if (!InputFile::Open(disk, ArgumentPath(models) / HostPathFromBytes(entry.name))) {
            const std::string shown = models + "\\" + entry.name;
            throw Error(ErrorKind::kCannotOpen, shown, "Couldn't open updated model file " + shown);
        }
        loaded.push_back({entry.name, {}});
    }
    const auto archives = MatchingRegularFiles(disk, ".", "EVD", error);
    if (error) throw Error(ErrorKind::kCannotOpen, ".", "Couldn't open the current directory");

    TextureFiles textures(disk);
    for (const auto& name : archives) {
        OpenArchive archive = Open(disk, name, HostPathFromBytes(name), Options{});
        ArchivePlan plan{name, {}};
        const view::Listing listing = view::ReadListing(Format::Cutscene, archive.source);
        if (loaded.empty()) {
            plans.push_back(std::move(plan));
            continue;
        }
        for (const auto& member : listing.members) {
            if (!cutscene::IsModelKind(member.name)) continue;
            const auto* model = cutscene::FindUpdatedModel(loaded, member.name);
            if (!model) continue;
            MemberPlan step{member.name, model->name, {}};
            if (packs && cutscene::IsTplName(member.name)) {
                // The archive's own texture list, read as the tool reads it.
                const cutscene::TplTables tables = ReadOrRefuse(
                    [&] { return cutscene::ReadTplTables(CutsceneMemberOf(member), archive.source.Reader()); },
                    [&](const Error& reason) {
                        return Error(ErrorKind::kMalformed, name,
                                     Sprintf("Malformed EVD file %s (%s)", name.c_str(), reason.what()));
                    });
                const cutscene::TplMember& tpl = tables.tpl;
                for (std::uint32_t t = 0; t < tpl.textureCount; ++t) {
                    const std::uint32_t packId = tpl.PackId();
                    const std::uint32_t number = tpl.TextureNumber(t);
                    const fs::path dds = ArgumentPath(cutscene::TexturePath(*packs, packId, number, "dds"));
                    const fs::path tga = ArgumentPath(cutscene::TexturePath(*packs, packId, number, "tga"));
                    // A ".dds" that is there is taken, as the tool takes it; the one
                    // taken must open, or the run ends there.
                    const bool isDds = textures.Present(dds);
                    TexturePlan texture;
                    texture.target = cutscene::TexturePath(*packs, packId, number, "tga");
                    texture.texture = cutscene::TexturePath(*packs, packId, number, isDds ? "dds" : "tga");
                    if (!textures.Readable(isDds ? dds : tga)) {
                        texture.action = TexturePlan::kMissing;
                    } else {
                        texture.action = isDds ? TexturePlan::kOverwriteDds : TexturePlan::kOverwriteTga;
                        textures.Set(dds, false);
                        textures.Set(tga, true);
                    }
                    step.textures.push_back(std::move(texture));
                }
            }
            plan.members.push_back(std::move(step));
        }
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
    std::uint64_t replaced = 0, overwritten = 0, renamed = 0, missing = 0;
    std::string firstMissing;
    out.Key("archives").BeginArray();
    for (const auto& plan : plans) {
        out.BeginObject().Key("archive").String(plan.archive).Key("replacements").BeginArray();
        text += plan.archive + (plan.members.empty() ? ": nothing replaced\n" : ":\n");
        for (const auto& member : plan.members) {
            ++replaced;
            out.BeginObject().Key("member").String(member.member).Key("model").String(member.model);
            text += "  " + member.member + " <- " + member.model + "\n";
            out.Key("textures").BeginArray();
            for (const auto& texture : member.textures) {
                out.BeginObject().Key("texture").String(texture.texture);
                switch (texture.action) {
                    case TexturePlan::kOverwriteDds:
                        ++overwritten;
                        ++renamed;
                        out.Key("action").String("dummy-and-rename").Key("result").String(texture.target);
                        text += "    " + texture.texture + ": dummy, renamed to " + texture.target + "\n";
                        break;
                    case TexturePlan::kOverwriteTga:
                        ++overwritten;
                        out.Key("action").String("dummy").Key("result").String(texture.target);
                        text += "    " + texture.texture + ": dummy\n";
                        break;
                    case TexturePlan::kMissing:
                        if (missing++ == 0) firstMissing = texture.texture;
                        out.Key("action").String("missing");
                        text += "    " + texture.texture + ": MISSING (" +
                                (texture.texture == texture.target ? "neither .dds nor .tga" : "there, but it cannot be opened") +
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
    out.Key("replacedMembers").Number(replaced).Key("dummyTextures").Number(overwritten);
    out.Key("renamed").Number(renamed).Key("missing").Number(missing).EndObject();
    text += Sprintf("%llu members replaced, %llu textures overwritten with the dummy (%llu .dds renamed to .tga), %llu missing\n",
                    static_cast<unsigned long long>(replaced), static_cast<unsigned long long>(overwritten),
                    static_cast<unsigned long long>(renamed), static_cast<unsigned long long>(missing));
    if (missing > 0) {
        text += "The run would end with an error at the first missing texture, " + firstMissing +
                "; what comes before it would be done.\n";
    }
    Print(options.json ? out.Text() : text);
    return 0;
}

}  // namespace karst::cli
