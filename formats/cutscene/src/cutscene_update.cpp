/*
 * Decides which cutscene members are replaced by updated model files, and what happens to each
 * texture named by their texture lists. PlanUpdate walks the extraction plan's members and keeps
 * those with a model-kind extension whose last path component matches an updated model. For
 * texture-list members it asks a TextureRun to decide each listed texture. TextureRun::Decide
 * records in left_ which dds and tga paths an earlier decision turned into a dummy, so later
 * decisions on the same path use that record instead of asking the file system.
 */
#include "karstkit/cutscene_update.hpp"

#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"

namespace karstkit::cutscene {

// Eight extensions qualify, one letter from each pair B/T, I/P, N/L in either case, such as .bin,
// .TPL or .tin; a name without a dot fourth from the end is refused.
bool IsModelKind(std::string_view name) {
    if (name.size() < 4 || name[name.size() - 4] != '.') return false;
    const char a = AsciiUpper(name[name.size() - 3]);
    const char b = AsciiUpper(name[name.size() - 2]);
    const char c = AsciiUpper(name[name.size() - 1]);
    return (a == 'B' || a == 'T') && (b == 'I' || b == 'P') && (c == 'N' || c == 'L');
}

// Only the member's last path component is compared, exactly and case-sensitively, with each model
// name; the first match wins, else null.
const UpdatedModel* FindUpdatedModel(std::span<const UpdatedModel> models, std::string_view memberName) {
    const std::string_view fileName = LastComponent(memberName);
    for (const auto& model : models) {
        if (model.name == fileName) return &model;
    }
    return nullptr;
}

Error CannotOpenModelsFolder(const std::string& dir) {
    return Error(ErrorKind::kCannotOpen, dir, Sprintf("Couldn't open updated model files directory %s", dir.c_str()));
}

Error CannotOpenModel(const std::string& dir, const std::string& name) {
    const std::string shown = dir + "\\" + name;
    return Error(ErrorKind::kCannotOpen, shown, Sprintf("Couldn't open updated model file %s", shown.c_str()));
}

std::string TexturePath(std::string_view packsDir, std::uint32_t packId, std::uint32_t textureNumber,
                        std::string_view extension) {
    // Only the last four decimal digits of the number are used, so pack 0x1A with texture 12345
    // gives packsDir\0000001a\2345.dds.
    return std::string(packsDir) + Sprintf("\\%08x\\%04u.", packId, textureNumber % 10000) + std::string(extension);
}

std::string TexturePlan::Texture(std::string_view packsDir) const {
    return TexturePath(packsDir, packId, number, dds ? "dds" : "tga");
}

std::string TexturePlan::Target(std::string_view packsDir) const { return TexturePath(packsDir, packId, number, "tga"); }

// The path a refusal message names: the file that failed to open when missing, the dds when it
// couldn't be renamed, else the tga.
std::string TexturePlan::Named(std::string_view packsDir) const {
    switch (step) {
        case TextureStep::kMissing: return Texture(packsDir);
        case TextureStep::kCannotRename: return TexturePath(packsDir, packId, number, "dds");
        case TextureStep::kDummy:
        case TextureStep::kCannotWrite: break;
    }
    return Target(packsDir);
}

Error TextureRefusal(TextureStep step, const std::string& path) {
    const char* what = step == TextureStep::kMissing       ? "Couldn't open cutscene's original texture file"
                       : step == TextureStep::kCannotRename ? "Couldn't rename dummy texture file"
                                                            : "Couldn't write dummy texture file";
    return Error(ErrorKind::kTexture, path, std::string(what) + " " + path);
}

TexturePlan TextureRun::Decide(std::uint32_t packId, std::uint32_t number) {
    const std::string dds = TexturePath(packsDir_, packId, number, "dds");
    const std::string tga = TexturePath(packsDir_, packId, number, "tga");
    // What an earlier step left decides; the caller is asked about the rest.
    const auto left = [&](const std::string& path) { return left_.find(path); };
    const auto present = [&](const std::string& path) {
        const auto known = left(path);
        return known != left_.end() ? known->second : files_.Present(path);
    };
    const auto opens = [&](const std::string& path) {
        const auto known = left(path);
        return known != left_.end() ? known->second : files_.Opens(path);
    };
    const auto isProtected = [&](const std::string& path) {
        return left(path) == left_.end() && files_.Protected(path);
    };

    // dds records whether a dds exists, and the step stays kMissing when the file chosen below
    // doesn't open.
    TexturePlan texture{packId, number, present(dds), TextureStep::kMissing};
    if (!opens(texture.dds ? dds : tga)) return texture;
    // A protected tga takes precedence over a protected dds, which matters only when a dds exists.
    if (isProtected(tga)) {
        texture.step = TextureStep::kCannotWrite;
    } else if (texture.dds && isProtected(dds)) {
        texture.step = TextureStep::kCannotRename;
    } else {
        texture.step = TextureStep::kDummy;
        // Recording the dds as gone and the tga as present means a repeat of this texture finds no
        // dds, opens the tga and skips the protection check, giving kDummy again.
        left_[dds] = false;
        left_[tga] = true;
    }
    return texture;
}

std::vector<MemberUpdate> PlanUpdate(const ExtractionPlan& plan, std::span<const UpdatedModel> models,
                                     TextureRun* textures, const ReadAt& readAt) {
    std::vector<MemberUpdate> updates;
    // Without models nothing is updated, so no texture decisions are made.
    if (models.empty()) return updates;
    const auto& members = plan.layout.members;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!IsModelKind(members[i].name)) continue;
        const UpdatedModel* model = FindUpdatedModel(models, members[i].name);
        if (model == nullptr) continue;
        MemberUpdate update{i, model, {}};
        // The textures come from the archive's own texture list, not from the model.
        if (textures != nullptr && plan.members[i].textureList) {
            const TplTables tables =
                ReadOrMalformed("EVD file", plan.archiveName, [&]() { return ReadTplTables(members[i], readAt); });
            update.textures.reserve(tables.tpl.textureCount);
            for (std::uint32_t t = 0; t < tables.tpl.textureCount; ++t) {
                // Decisions are taken in table order, and each can change what the next one sees
                // through the run's shared record.
                update.textures.push_back(textures->Decide(tables.tpl.PackId(), tables.tpl.TextureNumber(t)));
            }
        }
        updates.push_back(std::move(update));
    }
    return updates;
}

}  // namespace karstkit::cutscene
