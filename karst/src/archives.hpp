#pragma once

// What karst's commands share: opening an archive that a command line names, reading
// it through the views, and telling an error.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "archive_view.hpp"
#include "commands.hpp"
#include "karstkit/error.hpp"
#include "karstkit/input.hpp"

namespace karstkit::cli {

using view::Format;

// "Error: " and the message: how karst shows an error, on the error stream and in JSON.
std::string ErrorLine(const Error& error);
// Prints ErrorLine(error) on the error stream.
void ReportError(const Error& error);

// An archive opened for reading, with the view's read-at callback over it.
struct OpenArchive {
    std::unique_ptr<ArchiveInput> input;
    view::Source source;
    Format format = Format::Cutscene;
};

// The format a command-line argument names, or an error.
Format FormatOf(const std::string& argument, const std::string& fileName, const Options& options);
// Opens the archive at `path`, shown as `argument`.
OpenArchive Open(Disk& disk, const std::string& argument, const std::filesystem::path& path, const Options& options);
OpenArchive Open(Disk& disk, const std::string& argument, const Options& options);

std::string U64(std::uint64_t value);

// Runs `read` on the archive; an EVD archive that the cutscene view refuses but the
// general edition reads says so in its error.
template <typename Read>
auto Reading(const OpenArchive& archive, Read read) {
    try {
        return read(archive.format, archive.source);
    } catch (const Error& error) {
        std::string message = error.what();
        if (archive.format == Format::Cutscene) {
            try {
                view::ReadListing(Format::GeneralEvd, archive.source);
                message += "; the general edition reads it: use --general";
            } catch (const Error&) {
            }
        }
        throw Error(error.Kind(), error.Subject(), message);
    }
}

view::Listing ListingOf(const OpenArchive& archive);

}  // namespace karstkit::cli
