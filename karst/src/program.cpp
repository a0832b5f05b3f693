#include "program.hpp"

#include <cstdio>
#include <optional>
#include <vector>

#include "archives.hpp"
#include "commands.hpp"
#include "karst/text.hpp"

namespace karst::cli {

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
    "         the general edition), --help (this text)\n"
    "Archives: .evd, .udas, .pack, .pack.yz2 (any letter case)\n";

int BadArguments(const std::string& message) {
    std::fputs(("Error: " + message + "\n" + kUsage).c_str(), stderr);
    return 2;
}

}  // namespace

std::string ErrorText(const Error& error) { return ErrorLine(error) + "\n"; }

int Run(std::span<const std::string> args, Disk& disk) {
    Options options;
    std::vector<std::string> words;
    std::optional<std::string> output, cutscenes;  // sheet's -o FILE and --cutscenes DIR
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-o" || arg == "--cutscenes") {
            if (i + 1 == args.size()) return BadArguments(arg + " needs a name after it");
            (arg == "-o" ? output : cutscenes) = args[++i];
            continue;
        }
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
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
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if ((output || cutscenes) && command != "sheet") return BadArguments("-o and --cutscenes belong to sheet");
    if (command == "list" && !rest.empty()) return List(disk, rest, options);
    if (command == "check" && !rest.empty()) return Check(disk, rest, options);
    if (command == "find" && (rest.size() == 1 || rest.size() == 2)) {
        return Find(disk, rest[0], rest.size() == 2 ? rest[1] : ".", rest.size() == 2, options);
    }
    if (command == "plan" && (rest.size() == 1 || rest.size() == 2)) {
        return Plan(disk, rest[0], rest.size() == 2 ? &rest[1] : nullptr, options);
    }
    if (command == "sheet" && !rest.empty()) {
        if (!output && !options.json) return BadArguments("sheet needs -o FILE.html (or --json)");
        if (output && !HasDotExtension(*output, "HTML") && !HasDotExtension(*output, "HTM")) {
            return BadArguments(*output + " is not a page name: sheet writes a file ending in .html or .htm");
        }
        return Sheet(disk, rest, output ? &*output : nullptr, cutscenes ? &*cutscenes : nullptr, options);
    }
    if (command == "diff" && rest.size() == 2) return Diff(disk, rest[0], rest[1], options);
    if (command == "list" || command == "check" || command == "find" || command == "plan" || command == "diff" ||
        command == "sheet") {
        return BadArguments("wrong number of arguments for " + command);
    }
    return BadArguments("unknown command " + command);
}

}  // namespace karst::cli
