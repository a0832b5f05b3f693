// karst plan: what the cutscene tool's model update would do, without doing it.

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archives.hpp"
#include "json.hpp"
#include "karstkit/cutscene_disk.hpp"
#include "karstkit/cutscene_plan.hpp"
#include "karstkit/cutscene_update.hpp"
#include "karstkit/dir.hpp"
#include "karstkit/disk.hpp"
#include "karstkit/host.hpp"
#include "karstkit/input.hpp"
#include "karstkit/pack_layout.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/program.hpp"
#include "karstkit/text.hpp"

namespace karstkit::cli {

namespace {

using cutscene::TextureStep;

// One texture of a replaced texture list, as the update would take it.
struct TextureFacts {
    std::string taken;   // the file the update takes (the ".dds" when one stands there)
    std::string named;   // the file a step that ends the run names
    std::string result;  // where the dummy ends up (the ".tga")
    // What the update would do with this texture; the update's own step is copied in by Gather.
    TextureStep step = TextureStep::kDummy;
    // For a missing texture, true means a .dds is there but cannot be opened, and false means
    // neither .dds nor .tga exists.
    bool dds = false;
    // Set when the dummy also renames the .dds to .tga; each such texture adds one to
    // PlanFacts::renamed.
    bool renames = false;
};

// One archive member the update would replace, the model replacing it, and its textures in the
// update's order.
struct MemberFacts {
    std::string member;
    std::string model;
    std::vector<TextureFacts> textures;
};

// Gather adds one of these for every *.evd in the current folder, even when none of its members is
// replaced.
struct ArchiveFacts {
    std::string archive;
    std::vector<MemberFacts> replacements;
};

// Everything the preview shows, gathered before a word of it is written.
struct PlanFacts {
    std::string models;
    std::optional<std::string> packs;
    std::vector<ArchiveFacts> archives;
    // replaced counts members; the other four count textures by the step they fall under.
    std::uint64_t replaced = 0, overwritten = 0, renamed = 0, missing = 0, readOnly = 0;
    // The texture the tool's run would end at, and why ("missing", "read-only").
    std::string stop;
    // Null until the first missing or read-only texture; only that first texture is kept, since
    // the tool's run ends there.
    const char* stopWhy = nullptr;
    std::vector<std::string> unpackFirst;  // lines: what to run first for packs not unpacked
    std::vector<std::string> toUnpack;     // the pack files to unpack first
};

// What to run before the update for the texture packs whose textures are missing: the
// command that unpacks each, or that the pack is not there either.
void UnpackFirst(Disk& disk, const std::string& packsDir, std::span<const std::string> packFolders, PlanFacts& facts) {
    // Tries the pack file name with the marker first, then without; the first that exists as a
    // regular file is suggested for unpacking and added to toUnpack. A folder with neither gets a
    // line naming both file names instead.
    for (const auto& folder : packFolders) {
        std::optional<std::string> found;
        for (const bool withMarker : {true, false}) {
            const std::string file = TypedPath(packsDir, pack::PackFileName(folder, withMarker));
            // The !found test keeps the marked name when both files exist.
            if (!found && disk.RegularFileSize(ArgumentPath(file))) found = file;
        }
        if (found) {
            facts.unpackFirst.push_back("Unpack the pack first: Packwright -x " + *found);
            facts.toUnpack.push_back(*found);
        } else {
            facts.unpackFirst.push_back("There is no texture pack " + pack::PackFileName(folder, false) + " or " +
                                        pack::PackFileName(folder, true) + " in " + packsDir + " either");
        }
    }
}

// The update of every archive of the current folder, decided as the tool decides it.
PlanFacts Gather(Disk& disk, const Console& console, const std::string& models, const std::string* packs) {
    // Models, the current folder's *.evd files, the extraction plan and the update plan all come
    // from the same functions the tool uses, so the preview matches its decisions. Without a packs
    // folder no texture run is made, and PlanUpdate gets null for it.
    PlanFacts facts;
    facts.models = models;
    if (packs) facts.packs = *packs;
    // The models as the tool loads them; one that cannot be opened ends the tool's run
    // before any archive.
    const auto loaded = cutscene::LoadUpdatedModels(disk, models, cutscene::ModelContent::kOpenedOnly);
    std::error_code error;
    const auto archives = MatchingRegularFiles(disk, ".", "EVD", error);
    // A failed directory listing throws, while an empty one only gives the notice below.
    if (error) throw Error(ErrorKind::kCannotOpen, ".", "Couldn't open the current directory");
    if (archives.empty()) {
        console.Notice("no *.evd file in " + ShownCurrentFolder() + ": run plan in the folder of the cutscene archives");
    } else if (loaded.empty()) {
        console.Notice("no model file (*.BIN, *.TPL) in " + models + ": nothing would be replaced");
    }

    cutscene::DiskPackFiles packFiles(disk);
    std::optional<cutscene::TextureRun> run;
    if (packs) run.emplace(*packs, packFiles);
    const std::string packsDir = packs ? *packs : std::string();
    // The pack folders (000000b1) of missing textures, in the order met.
    std::vector<std::string> missingPacks;
    for (const auto& name : archives) {
        // Each archive is opened with default options, not the command's own; an Error thrown here
        // is not caught in Gather and ends the plan.
        const OpenArchive archive = Open(disk, name, HostPathFromBytes(name), Options{});
        const ReadAt readAt = archive.source.Reader();
        const cutscene::ExtractionPlan extraction = cutscene::PlanExtraction(
            archive.source.Shown(), Stem(archive.source.fileName), archive.source.size, readAt);
        ArchiveFacts& archiveFacts = facts.archives.emplace_back(ArchiveFacts{name, {}});
        for (const auto& update : cutscene::PlanUpdate(extraction, loaded, run ? &*run : nullptr, readAt)) {
            ++facts.replaced;
            MemberFacts& member = archiveFacts.replacements.emplace_back(
                MemberFacts{extraction.layout.members[update.position].name, update.model->name, {}});
            for (const auto& texture : update.textures) {
                TextureFacts& t = member.textures.emplace_back(TextureFacts{
                    texture.Texture(packsDir), texture.Named(packsDir), texture.Target(packsDir), texture.step,
                    texture.dds, texture.Renames()});
                // Records only the first stopping texture across all archives; later ones are
                // still counted.
                const auto stopsAt = [&](const char* why) {
                    if (facts.stopWhy) return;
                    facts.stop = t.named;
                    facts.stopWhy = why;
                };
                switch (t.step) {
                    case TextureStep::kDummy:
                        ++facts.overwritten;
                        if (t.renames) ++facts.renamed;
                        break;
                    case TextureStep::kMissing:
                        ++facts.missing;
                        stopsAt("missing");
                        if (!t.dds) {
                            // Under neither name: its pack is most likely not unpacked yet.
                            const std::string_view inPack = std::string_view(t.taken).substr(
                                0, t.taken.size() - std::min(t.taken.size(), LastComponent(t.taken).size() + 1));
                            const std::string folder(LastComponent(inPack));
                            // The linear search keeps the first-met order and adds each folder
                            // once.
                            if (std::find(missingPacks.begin(), missingPacks.end(), folder) == missingPacks.end()) {
                                missingPacks.push_back(folder);
                            }
                        }
                        break;
                    case TextureStep::kCannotWrite:
                    case TextureStep::kCannotRename:
                        ++facts.readOnly;
                        stopsAt("read-only");
                        break;
                }
            }
        }
    }
    UnpackFirst(disk, packsDir, missingPacks, facts);
    // Shown only when both archives and models exist, since each empty case already had its own
    // notice.
    if (!archives.empty() && !loaded.empty() && facts.replaced == 0) {
        console.Notice("nothing would be replaced: no member of the archives here has the name of a model in " + models);
    }
    return facts;
}

// Lists each archive with its replaced members and a line per texture, then the totals, the
// texture the run would stop at, and what to unpack first.
std::string PlanText(const PlanFacts& facts) {
    std::string text;
    for (const auto& archive : facts.archives) {
        text += archive.archive + (archive.replacements.empty() ? ": nothing replaced\n" : ":\n");
        for (const auto& member : archive.replacements) {
            text += "  " + member.member + " <- " + member.model + "\n";
            for (const auto& t : member.textures) {
                switch (t.step) {
                    case TextureStep::kDummy:
                        text += "    " + t.taken + (t.renames ? ": dummy, renamed to " + t.result + "\n" : ": dummy\n");
                        break;
                    case TextureStep::kMissing:
                        text += "    " + t.taken + ": MISSING (" +
                                (t.dds ? "there, but it cannot be opened" : "neither .dds nor .tga") + ")\n";
                        break;
                    case TextureStep::kCannotWrite:
                    case TextureStep::kCannotRename:
                        text += "    " + t.taken + ": READ-ONLY (" +
                                (t.step == TextureStep::kCannotRename ? "it cannot be renamed to .tga"
                                 : t.named == t.taken                 ? "the dummy cannot be written over it"
                                                                      : t.named + " cannot be overwritten") +
                                ")\n";
                        break;
                }
            }
        }
    }
    text += Sprintf("%llu members replaced, %llu textures overwritten with the dummy (%llu .dds renamed to .tga), %llu missing",
                    static_cast<unsigned long long>(facts.replaced), static_cast<unsigned long long>(facts.overwritten),
                    static_cast<unsigned long long>(facts.renamed), static_cast<unsigned long long>(facts.missing));
    // The read-only count is shown only when non-zero, while the JSON always has it.
    if (facts.readOnly > 0) text += Sprintf(", %llu read-only", static_cast<unsigned long long>(facts.readOnly));
    text += "\n";
    if (facts.stopWhy) {
        text += std::string("The run would end with an error at the first ") + facts.stopWhy + " texture, " +
                facts.stop + "; what comes before it would be done.\n";
    }
    for (const auto& line : facts.unpackFirst) text += line + "\n";
    return text;
}

// The JSON's unpackFirst holds only pack files that were found; a pack that is absent altogether
// appears only as a line of the text.
std::string PlanJson(const PlanFacts& facts) {
    json::Writer out;
    out.BeginObject().Key("command").String("plan").Key("models").String(facts.models).Key("packs");
    if (facts.packs) {
        out.String(*facts.packs);
    } else {
        out.Null();
    }
    out.Key("archives").BeginArray();
    for (const auto& archive : facts.archives) {
        out.BeginObject().Key("archive").String(archive.archive).Key("replacements").BeginArray();
        for (const auto& member : archive.replacements) {
            out.BeginObject().Key("member").String(member.member).Key("model").String(member.model);
            out.Key("textures").BeginArray();
            for (const auto& t : member.textures) {
                out.BeginObject().Key("texture").String(t.taken);
                switch (t.step) {
                    case TextureStep::kDummy:
                        out.Key("action").String(t.renames ? "dummy-and-rename" : "dummy").Key("result").String(t.result);
                        break;
                    case TextureStep::kMissing: out.Key("action").String("missing"); break;
                    case TextureStep::kCannotWrite:
                    case TextureStep::kCannotRename:
                        out.Key("action").String("read-only").Key("readOnlyFile").String(t.named);
                        break;
                }
                out.EndObject();
            }
            out.EndArray().EndObject();
        }
        out.EndArray().EndObject();
    }
    out.EndArray();
    out.Key("replacedMembers").Number(facts.replaced).Key("dummyTextures").Number(facts.overwritten);
    out.Key("renamed").Number(facts.renamed).Key("missing").Number(facts.missing).Key("readOnly").Number(facts.readOnly);
    out.Key("unpackFirst").BeginArray();
    for (const auto& file : facts.toUnpack) out.String(file);
    out.EndArray().EndObject();
    return out.Text();
}

}  // namespace

// Returns 1 when the real run would end with an error at a missing or read-only texture, else 0;
// an Error thrown while gathering is left to the caller.
int Plan(Disk& disk, const Console& console, const std::string& models, const std::string* packs,
         const Options& options) {
    const PlanFacts facts = Gather(disk, console, models, packs);
    Print(options.json ? PlanJson(facts) : PlanText(facts));
    return facts.stopWhy ? 1 : 0;
}

}  // namespace karstkit::cli
