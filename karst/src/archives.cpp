/*
 * Gives karst's commands one way to word errors and open archives. ErrorLine and ReportError put
 * "Error: " before a message, and FormatOf picks the view format from the file name. Open fills an
 * OpenArchive with the shown name, the format, the opened input and a read-at callback over it.
 * The format is decided before the file is opened, so a name that announces no archive is refused
 * without touching the disk.
 */
#include "archives.hpp"

#include <cstdio>

#include "karstkit/host.hpp"
#include "karstkit/text.hpp"

namespace karstkit::cli {

namespace fs = std::filesystem;

std::string ErrorLine(const Error& error) {
    // A message that ends its own line (as Packwright's do) is shown as one line.
    std::string_view message = error.what();
    // Only one trailing newline is dropped: "bad\n" shows as "Error: bad", while a message ending
    // in two newlines keeps one.
    if (message.ends_with('\n')) message.remove_suffix(1);
    return "Error: " + std::string(message);
}

void ReportError(const Error& error) {
    std::fputs((ErrorLine(error) + "\n").c_str(), stderr);
    std::fflush(stderr);
}

Format FormatOf(const std::string& argument, const std::string& fileName, const Options& options) {
    const auto format = view::FormatOfName(fileName, options.general);
    if (!format) {
        throw Error(ErrorKind::kOther, argument,
                    Sprintf("%s is not an archive karst reads (.evd, .udas, .pack, .pack.yz2)", argument.c_str()));
    }
    return *format;
}

OpenArchive Open(Disk& disk, const std::string& argument, const fs::path& path, const Options& options) {
    OpenArchive archive;
    archive.source.fileName = NameBytes(path.filename());
    archive.source.shownName = argument;
    archive.format = FormatOf(argument, archive.source.fileName, options);
    auto file = InputFile::Open(disk, path);
    // An empty result from InputFile::Open is refused as kCannotOpen, with the argument as subject
    // and as the name in the message.
    if (!file) throw Error(ErrorKind::kCannotOpen, argument, Sprintf("Couldn't open %s", argument.c_str()));
    // The input lives on the heap, so the callback made below still points at it after the
    // OpenArchive is moved out by the return.
    archive.input = std::make_unique<ArchiveInput>(std::move(*file));
    archive.source.size = archive.input->Size();
    // The view words a read that fails as its own "Couldn't read" message.
    archive.source.readAt = ReadThrough(*archive.input, Error("the file could not be read"));
    return archive;
}

OpenArchive Open(Disk& disk, const std::string& argument, const Options& options) {
    return Open(disk, argument, ArgumentPath(argument), options);
}

std::string U64(std::uint64_t value) { return std::to_string(value); }

// Goes through Reading, so a cutscene archive that the view refuses gets the --general hint when
// the general edition reads it.
view::Listing ListingOf(const OpenArchive& archive) { return Reading(archive, view::ReadListing); }

}  // namespace karstkit::cli
