// karst check: is each archive well-formed, and would extracting and repacking it keep every byte?

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archives.hpp"
#include "json.hpp"
#include "karstkit/host.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"

namespace karstkit::cli {

namespace fs = std::filesystem;

// Builds one JSON object and one text line per archive, and prints only one of the two at the end.
// The exit code only rises: 2 for an archive that cannot be opened or is not well-formed,
// otherwise 1 when any archive would change. std::max keeps a later change from lowering an
// earlier 2.
int Check(Disk& disk, const std::vector<std::string>& archives, const Options& options) {
    json::Writer out;
    std::string text;
    out.BeginObject().Key("command").String("check").Key("archives").BeginArray();
    int code = 0;
    for (const auto& argument : archives) {
        out.BeginObject().Key("archive").String(argument);
        OpenArchive archive;
        try {
            // An opening failure closes this archive's JSON object right here and skips the check,
            // so that object holds only "archive" and "error".
            archive = Open(disk, argument, options);
        } catch (const Error& error) {
            ReportError(error);
            out.Key("error").String(ErrorLine(error)).EndObject();
            text += argument + ": cannot be read\n";
            code = 2;
            continue;
        }
        try {
            // Reading adds the --general hint to a cutscene archive's refusal; the catch below
            // reports it as not well-formed.
            const view::CheckResult result = Reading(archive, view::CheckRoundTrip);
            const bool roundTrips = result.findings.empty();
            std::uint64_t changed = 0;
            // Sums every finding's changed bytes: findings of 3 and 10 changed bytes give 13, and
            // the text reads "2 places (13 bytes)".
            for (const auto& finding : result.findings) changed += finding.changed;
            out.Key("format").String(view::FormatKey(archive.format)).Key("wellFormed").Bool(true);
            out.Key("roundTrip").Bool(roundTrips).Key("rebuiltName").String(result.rebuiltName);
            out.Key("rebuiltSize").Number(result.rebuiltSize).Key("changedBytes").Number(changed);
            out.Key("findings").BeginArray();
            if (roundTrips) {
                text += argument + ": well-formed; extracting and repacking it gives back the same bytes\n";
            } else {
                text += argument + ": well-formed; extracting and repacking it would change " +
                        U64(result.findings.size()) + (result.findings.size() == 1 ? " place (" : " places (") +
                        U64(changed) + " bytes):\n";
                code = std::max(code, 1);
            }
            for (const auto& finding : result.findings) {
                out.BeginObject().Key("place").String(finding.place).Key("offset").Number(finding.offset);
                out.Key("length").Number(finding.length).Key("changed").Number(finding.changed).EndObject();
                text += Sprintf("  at %llu, %llu bytes (%llu would change): ", static_cast<unsigned long long>(finding.offset),
                                static_cast<unsigned long long>(finding.length), static_cast<unsigned long long>(finding.changed)) +
                        finding.place + "\n";
            }
            out.EndArray();
            // The JSON always carries rebuiltName, but the text mentions it only when it differs
            // from the archive's own file name.
            if (result.rebuiltName != archive.source.fileName) {
                text += "  note: the repack writes it as " + result.rebuiltName + "\n";
            }
        } catch (const Error& error) {
            ReportError(error);
            // The refusal comes from Reading, before any of the result keys are written, so this
            // object holds only archive, wellFormed and error.
            out.Key("wellFormed").Bool(false).Key("error").String(ErrorLine(error));
            text += argument + ": not well-formed\n";
            code = 2;
        }
        out.EndObject();
    }
    out.EndArray().EndObject();
    Print(options.json ? out.Text() : text);
    return code;
}

}  // namespace karstkit::cli
