#include "karst/cutscene_update.hpp"

#include "karst/paths.hpp"
#include "karst/text.hpp"

namespace karst::cutscene {

bool IsModelKind(std::string_view name) {
    if (name.size() < 4 || name[name.size() - 4] != '.') return false;
    const char a = AsciiUpper(name[name.size() - 3]);
    const char b = AsciiUpper(name[name.size() - 2]);
    const char c = AsciiUpper(name[name.size() - 1]);
    return (a == 'B' || a == 'T') && (b == 'I' || b == 'P') && (c == 'N' || c == 'L');
}

const UpdatedModel* FindUpdatedModel(std::span<const UpdatedModel> models, std::string_view memberName) {
    const std::string_view fileName = LastComponent(memberName);
    for (const auto& model : models) {
        if (model.name == fileName) return &model;
    }
    return nullptr;
}

std::string TexturePath(std::string_view packsDir, std::uint32_t packId, std::uint32_t textureNumber,
                        std::string_view extension) {
    return std::string(packsDir) + Sprintf("\\%08x\\%04u.", packId, textureNumber % 10000) + std::string(extension);
}

}  // namespace karst::cutscene
