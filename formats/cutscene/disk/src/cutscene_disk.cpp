/*
 * Lists the updated-models folder and keeps each regular file of a model kind, either reading its
 * bytes or only checking that it opens, and stops with an error at the first one that fails.
 * DiskPackFiles answers the texture-pack questions by inspecting or opening each path on the disk.
 */
#include "karstkit/cutscene_disk.hpp"

#include <utility>

#include "karstkit/input.hpp"
#include "karstkit/host.hpp"

namespace karstkit::cutscene {

std::vector<UpdatedModel> LoadUpdatedModels(Disk& disk, const std::string& dir, ModelContent content) {
    std::error_code error;
    const auto entries = disk.List(ArgumentPath(dir), Sizes::kNotWanted, error);
    if (error) throw CannotOpenModelsFolder(dir);
    std::vector<UpdatedModel> models;
    for (const auto& entry : entries) {
        // Folders and other names are skipped, so "em10.BIN" is loaded while "em10.txt" is not.
        if (!entry.isRegularFile || !IsModelKind(entry.name)) continue;
        const fs::path path = ArgumentPath(dir) / HostPathFromBytes(entry.name);
        UpdatedModel model{entry.name, {}};
        // With kOpenedOnly the model keeps an empty content.
        if (content == ModelContent::kRead) {
            auto bytes = ReadWholeFile(disk, path);
            if (!bytes) throw CannotOpenModel(dir, entry.name);
            model.content = std::move(*bytes);
        } else if (!InputFile::Open(disk, path)) {
            throw CannotOpenModel(dir, entry.name);
        }
        models.push_back(std::move(model));
    }
    return models;
}

// A protected occupant also counts as present.
bool DiskPackFiles::Present(const std::string& path) { return disk_.Inspect(ArgumentPath(path)) != Occupant::kNothing; }

bool DiskPackFiles::Opens(const std::string& path) { return InputFile::Open(disk_, ArgumentPath(path)).has_value(); }

bool DiskPackFiles::Protected(const std::string& path) {
    return disk_.Inspect(ArgumentPath(path)) == Occupant::kProtected;
}

}  // namespace karstkit::cutscene
