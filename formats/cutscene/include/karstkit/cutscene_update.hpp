#pragma once

// The model update's rules: which updated model replaces which member, and what
// happens to the textures that a replaced texture list names in the unpacked texture
// packs, where each of them is overwritten with a 1 x 1 dummy image. The decision is
// pure: what stands in the packs is asked of the caller (PackFiles), and what the
// run's earlier steps did there is kept by the run (TextureRun).

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "karstkit/cutscene_layout.hpp"
#include "karstkit/cutscene_plan.hpp"
#include "karstkit/error.hpp"
#include "karstkit/read_at.hpp"

namespace karstkit::cutscene {

struct UpdatedModel {
    std::string name;  // the file's name, compared in exact letter case
    std::vector<std::uint8_t> content;
};

// True when the name ends in '.', B or T, I or P, N or L (each in either case).
bool IsModelKind(std::string_view name);

// The first model, in load order, whose name equals the member's file name (the part
// of its path after the last folder separator).
const UpdatedModel* FindUpdatedModel(std::span<const UpdatedModel> models, std::string_view memberName);

// The updated-models directory `dir` cannot be listed: "Couldn't open updated model
// files directory DIR"; the model file `name` in it cannot be opened: "Couldn't open
// updated model file DIR\NAME" (kind kCannotOpen).
Error CannotOpenModelsFolder(const std::string& dir);
Error CannotOpenModel(const std::string& dir, const std::string& name);

// A complete TGA file: one white pixel, 24 bits, with the TGA 2.0 footer.
inline constexpr std::array<std::uint8_t, 47> kDummyTexture{
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
    0x18, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'T',  'R',  'U',
    'E',  'V',  'I',  'S',  'I',  'O',  'N',  '-',  'X',  'F',  'I',  'L',  'E',  '.',  0x00};

// Where a texture lives in the unpacked texture packs: the pack id as 8 lower-case hex
// digits, the texture number modulo 10000 as 4 digits, and the extension. The text
// uses '\' between folders.
std::string TexturePath(std::string_view packsDir, std::uint32_t packId, std::uint32_t textureNumber,
                        std::string_view extension);

// ---- Textures ----

// What stands in the texture packs, as the caller sees it (paths as TexturePath gives
// them). Asked only about what the run has not changed itself.
class PackFiles {
public:
    virtual ~PackFiles() = default;
    // Something stands there (a file, readable or not, or a folder).
    virtual bool Present(const std::string& path) = 0;
    // A file that opens for reading stands there.
    virtual bool Opens(const std::string& path) = 0;
    // What stands there could not be overwritten or removed by this run (a read-only
    // file, a folder).
    virtual bool Protected(const std::string& path) = 0;
};

// What the update does with one texture.
enum class TextureStep {
    kDummy,         // the dummy is written as the ".tga" (a ".dds" it stood as is removed)
    kMissing,       // neither opens: "Couldn't open cutscene's original texture file PATH"
    kCannotWrite,   // the ".tga" cannot be overwritten: "Couldn't write dummy texture file PATH"
    kCannotRename,  // the ".dds" cannot be removed: "Couldn't rename dummy texture file PATH"
};

struct TexturePlan {
    std::uint32_t packId = 0;
    std::uint32_t number = 0;
    bool dds = false;  // a ".dds" stood there: it is the texture taken (and renamed to ".tga")
    TextureStep step = TextureStep::kMissing;

    bool Renames() const { return dds && step == TextureStep::kDummy; }
    // The file the update takes: the ".dds" when one stands there, else the ".tga".
    std::string Texture(std::string_view packsDir) const;
    // Where the dummy ends up: the ".tga".
    std::string Target(std::string_view packsDir) const;
    // The file a step that stops the run names.
    std::string Named(std::string_view packsDir) const;
};

// The message that ends the run at `step` (not kDummy) for the texture file `path`,
// kind kTexture: also what a failed write of the dummy (kCannotWrite) or a failed
// removal of the ".dds" (kCannotRename) ends with.
Error TextureRefusal(TextureStep step, const std::string& path);

// The texture packs directory of one run, with what the run's decisions did there: a
// later list that names a texture again finds it as the earlier step left it.
class TextureRun {
public:
    TextureRun(std::string packsDir, PackFiles& files) : packsDir_(std::move(packsDir)), files_(files) {}

    // The step for texture `number` of pack `packId`, after the steps decided before.
    // A ".dds" that stands there is the one taken, readable or not.
    TexturePlan Decide(std::uint32_t packId, std::uint32_t number);

private:
    std::string packsDir_;
    PackFiles& files_;
    // The paths the run's steps changed: true where a dummy of its own stands, false
    // where a ".dds" was removed.
    std::map<std::string, bool> left_;
};

// ---- Members ----

// A member that an updated model replaces, with the textures of the archive's own
// texture list when it is one and the run has a texture packs directory.
struct MemberUpdate {
    std::size_t position = 0;  // table position
    const UpdatedModel* model = nullptr;
    std::vector<TexturePlan> textures;  // in list order; the run ends at the first that stops it
};

// The update of one archive, decided before anything is written for it: every member
// whose name is of a model kind and equals an updated model's file name, in table
// order. With a run (a texture packs directory), each replaced texture list is read
// from the archive (through `readAt`) and each of its textures decided in turn.
std::vector<MemberUpdate> PlanUpdate(const ExtractionPlan& plan, std::span<const UpdatedModel> models,
                                     TextureRun* textures, const ReadAt& readAt);

}  // namespace karstkit::cutscene
