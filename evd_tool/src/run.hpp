#pragma once

#include <optional>
#include <string>
#include <vector>

#include "update.hpp"

namespace karst::evdtool {

// What an extraction run shares between its archives.
struct ExtractContext {
    std::vector<UpdatedModel> models;      // empty without an updated-models directory
    std::optional<std::string> packsDir;   // the texture packs directory, when given
};

// Extracts one archive of the current folder into its index file, header file and
// member folder. Throws karst::Error with the message that ends the run.
void ExtractArchive(const std::string& entryName, const ExtractContext& context);

// Rebuilds one archive from the index file `entryName` of the current folder.
void RepackArchive(const std::string& entryName);

}  // namespace karst::evdtool
