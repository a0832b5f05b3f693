/*
 * Parses karst's command line and hands it to the command functions. Options, and -o or
 * --cutscenes with their names, may stand anywhere among the words; the first other word is the
 * command and the rest its operands. File operands are wildcard-expanded where the host shell
 * leaves that to the program, except for find and plan, whose operands are patterns or folders.
 * Argument errors print the usage to stderr and return 2, help and version print and return 0, and
 * otherwise the command's own exit code is returned.
 */
#include "program.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "archives.hpp"
#include "commands.hpp"
#include "karstkit/host.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"

namespace karstkit::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  karst list ARCHIVE...        the members, in table order\n"
    "  karst find NAME [FOLDER]     members named NAME (or matching it, with * and ?) below FOLDER\n"
    "  karst plan MODELS [PACKS]    what Karstvale_EVD_Tool -x MODELS PACKS would do here\n"
    "  karst diff A B               members only in A, only in B, and changed\n"
    "  karst check ARCHIVE...       well-formed? would extracting and repacking keep every byte?\n"
    "  karst sheet INPUT... -o FILE.html [--cutscenes DIR]\n"
    "                               a page with a thumbnail of every texture; INPUT: a pack, an\n"
    "                               unpacked pack folder or a folder of them; DIR: cutscene archives\n"
    "Options: --json (one JSON document; sheet then needs no -o), --general (read .evd archives as\n"
    "         the general edition), --help, -h or /? (this text), --version\n"
    "Archives: .evd, .udas, .pack, .pack.yz2 (any letter case)\n";

// Prints the message and the full usage to stderr and returns exit code 2, the code every argument
// error uses.
int BadArguments(const std::string& message) {
    std::fputs(("Error: " + message + "\n" + kUsage).c_str(), stderr);
    return 2;
}

// The file arguments as this host's shell would have given them: each one with '*' or
// '?' in its last component expanded where the shell leaves that to the program.
std::vector<std::string> FileArguments(Disk& disk, std::span<const std::string> args) {
    std::vector<std::string> files;
    for (const auto& arg : args) {
        // Where the shell has already expanded wildcards, a word with * or ? is kept as it stands,
        // like any other.
        if (HostShellExpandsWildcards()) {
            files.push_back(arg);
            continue;
        }
        for (auto& file : ExpandWildcards(disk, arg, HostNameCase())) files.push_back(std::move(file));
    }
    return files;
}

}  // namespace

std::string ErrorText(const Error& error) { return ErrorLine(error) + "\n"; }

std::vector<std::string> ExpandWildcards(Disk& disk, const std::string& argument, NameCase rule) {
    const std::string_view pattern = LastComponent(argument);
    const std::string folder = argument.substr(0, argument.size() - pattern.size());
    if (pattern.find_first_of("*?") == std::string_view::npos || folder.find_first_of("*?") != std::string::npos) {
        return {argument};
    }
    std::error_code error;
    const auto entries = disk.List(folder.empty() ? fs::path(".") : ArgumentPath(folder), Sizes::kNotWanted, error);
    std::vector<std::string> matches;
    for (const auto& entry : entries) {
        if (NameMatches(pattern, entry.name, rule)) matches.push_back(folder + entry.name);
    }
    // As a shell leaves a pattern that matches nothing: the program then says it cannot open it.
    if (matches.empty()) return {argument};
    // Sorted, so the order does not depend on the order of the directory listing.
    std::sort(matches.begin(), matches.end());
    return matches;
}

int Run(std::span<const std::string> args, Disk& disk, const Console& console) {
    Options options;
    std::vector<std::string> words;
    std::optional<std::string> output, cutscenes;  // sheet's -o FILE and --cutscenes DIR
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The name after -o or --cutscenes is taken even when it starts with "-", and before the
        // help and version test, so "-o --help" names a file "--help".
        if (arg == "-o" || arg == "--cutscenes") {
            if (i + 1 == args.size()) return BadArguments(arg + " needs a name after it");
            (arg == "-o" ? output : cutscenes) = args[++i];
            continue;
        }
        switch (RequestOf(arg)) {
            case Request::kHelp: Print(kUsage); return 0;
            case Request::kVersion: Print(VersionLine(console.Program())); return 0;
            case Request::kNone: break;
        }
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--general") {
            options.general = true;
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            return BadArguments("unknown option " + arg);
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty()) return BadArguments("no command");
    const std::string command = words[0];
    const std::span<const std::string> operands = std::span(words).subspan(1);
    // find's NAME is a pattern of its own, and plan's and find's folders are no files.
    const std::vector<std::string> rest = command == "find" || command == "plan"
                                              ? std::vector<std::string>(operands.begin(), operands.end())
                                              : FileArguments(disk, operands);
    // Checked after the whole command line is read, so -o with any other command fails even when
    // its operands are fine.
    if ((output || cutscenes) && command != "sheet") return BadArguments("-o and --cutscenes belong to sheet");
    if (command == "list" && !rest.empty()) return List(disk, rest, options);
    if (command == "check" && !rest.empty()) return Check(disk, rest, options);
    // With one operand find searches "."; the last flag tells Find whether a folder was given.
    if (command == "find" && (rest.size() == 1 || rest.size() == 2)) {
        return Find(disk, console, rest[0], rest.size() == 2 ? rest[1] : ".", rest.size() == 2, options);
    }
    if (command == "plan" && (rest.size() == 1 || rest.size() == 2)) {
        return Plan(disk, console, rest[0], rest.size() == 2 ? &rest[1] : nullptr, options);
    }
    if (command == "sheet" && !rest.empty()) {
        if (!output && !options.json) return BadArguments("sheet needs -o FILE.html (or --json)");
        if (output && !HasDotExtension(*output, "HTML") && !HasDotExtension(*output, "HTM")) {
            return BadArguments(*output + " is not a page name: sheet writes a file ending in .html or .htm");
        }
        return Sheet(disk, rest, output ? &*output : nullptr, cutscenes ? &*cutscenes : nullptr, options);
    }
    if (command == "diff" && rest.size() == 2) return Diff(disk, rest[0], rest[1], options);
    // A known command that reaches this point has the wrong number of operands; an empty operand
    // list of list, check or sheet lands here too.
    if (command == "list" || command == "check" || command == "find" || command == "plan" || command == "diff" ||
        command == "sheet") {
        return BadArguments("wrong number of arguments for " + command);
    }
    return BadArguments("unknown command " + command);
}

}  // namespace karstkit::cli
