#pragma once

// The cutscene edition's disk work for the model update, as Karstvale_EVD_Tool -x
// carries it out and karst plan previews it: loading the updated models, and what
// stands in the unpacked texture packs (cutscene::PackFiles over the disk).

#include <string>
#include <vector>

#include "karstkit/cutscene_update.hpp"
#include "karstkit/disk.hpp"

namespace karstkit::cutscene {

// How much of each model is loaded: its content, or only the proof that it opens (a
// preview, which writes nothing, needs no content).
enum class ModelContent { kRead, kOpenedOnly };

// Every regular file of a model kind in `dir`, in listing order. A folder that cannot
// be listed is refused with CannotOpenModelsFolder, a model that cannot be opened (or
// read, with kRead) with CannotOpenModel.
std::vector<UpdatedModel> LoadUpdatedModels(Disk& disk, const std::string& dir, ModelContent content);

// What stands in the texture packs, as the disk says now.
class DiskPackFiles final : public PackFiles {
public:
    explicit DiskPackFiles(Disk& disk) : disk_(disk) {}
    bool Present(const std::string& path) override;
    bool Opens(const std::string& path) override;
    bool Protected(const std::string& path) override;

private:
    Disk& disk_;
};

}  // namespace karstkit::cutscene
