#include "sample_args.hpp"

#include "karst/error.hpp"

namespace karst::samples {

int ArchiveEvdMain(const std::filesystem::path&, const SampleArgs&) { throw Error("this format has no samples yet"); }

}  // namespace karst::samples
