/*
 * Parses karstmod's command line and dispatches to the command functions. The first argument
 * selects help, the version or a row of kCommands, whose operand bounds and takesGame flag decide
 * which options and how many operands are accepted. Usage mistakes print the message and the usage
 * text to stderr and return kUnreadable. A command's errors of opening or reading an input are
 * reported and mapped to the same code, and all other errors are rethrown.
 */
#include "program.hpp"

#include <cstdio>

#include "karstkit/text.hpp"

namespace karstkit::karstmod {

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  karstmod make ORIGINAL MODDED -o PACKAGE [--name NAME]\n"
    "      a package of what MODDED changes in ORIGINAL (two game folders laid out alike)\n"
    "  karstmod apply PACKAGE [--game DIR] [--dry-run]\n"
    "      applies the package (its folder, or a .zip of it) to the game folder DIR\n"
    "  karstmod remove NAME [--game DIR]\n"
    "      takes the mod NAME off again, keeping the others\n"
    "  karstmod status [--game DIR]\n"
    "      the applied mods in order, the files each touches, and files changed since\n"
    "  karstmod check PACKAGE...\n"
    "      the members that packages change differently, and those they change alike\n"
    "DIR is the current folder unless --game names one.\n"
    "Exit codes: 0 done, 1 refused or a conflict, 2 usage or an input that cannot be read.\n";

// Returns kUnreadable, the exit code that the usage text lists for usage errors.
int UsageError(const std::string& message) {
    std::fputs(("Error: " + message + "\n" + kUsage).c_str(), stderr);
    return kUnreadable;
}

struct Command {
    std::string_view word;
    int (*run)(Disk&, const Console&, const Options&);
    std::size_t minOperands;
    std::size_t maxOperands;
    bool takesGame;
};

// A maxOperands of ~0, the largest size_t, leaves check with no upper bound; the operand message
// then reads "one operand or more", the only wording used when the bounds differ.
constexpr Command kCommands[] = {
    {"make", &Make, 2, 2, false},
    {"apply", &Apply, 1, 1, true},
    {"remove", &Remove, 1, 1, true},
    {"status", &Status, 0, 0, true},
    {"check", &Check, 1, ~std::size_t{0}, false},
};

}  // namespace

std::string UsageText() { return kUsage; }

std::string ErrorText(const Error& error) { return "Error: " + std::string(error.what()) + "\n"; }

int Run(std::span<const std::string> args, Disk& disk, const Console& console) {
    if (args.empty()) return UsageError("no command");
    switch (RequestOf(args[0])) {
        case Request::kHelp: Print(kUsage); return kDone;
        case Request::kVersion: Print(VersionLine(kKarstmodName)); return kDone;
        case Request::kNone: break;
    }
    const Command* command = nullptr;
    for (const Command& candidate : kCommands) {
        if (candidate.word == args[0]) command = &candidate;
    }
    if (!command) return UsageError("\"" + args[0] + "\" is not a command");
    Options options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Consumes the following argument as the option's value by advancing i; at the end of args
        // it throws, and the catch below turns that into a usage error.
        const auto value = [&](std::string_view option) -> std::string {
            if (i + 1 >= args.size()) throw Error(ErrorKind::kOther, arg, std::string(option) + " needs a value");
            return args[++i];
        };
        try {
            // Each option is accepted only for the commands that take it; elsewhere it falls to
            // the unknown-option branch, while a lone "-" counts as an operand.
            if (arg == "-o" && command->word == "make") {
                options.output = value(arg);
            } else if (arg == "--name" && command->word == "make") {
                options.name = value(arg);
            } else if (arg == "--game" && command->takesGame) {
                options.game = value(arg);
            } else if (arg == "--dry-run" && command->word == "apply") {
                options.dryRun = true;
            } else if (arg.starts_with("-") && arg.size() > 1) {
                return UsageError("\"" + arg + "\" is not an option of " + std::string(command->word));
            } else {
                options.operands.push_back(arg);
            }
        } catch (const Error& error) {
            return UsageError(error.what());
        }
    }
    // "make a" has one operand against bounds 2..2 and gets "make takes 2 operands"; "remove"
    // alone gets "remove takes 1 operand".
    if (options.operands.size() < command->minOperands || options.operands.size() > command->maxOperands) {
        return UsageError(std::string(command->word) + " takes " +
                          (command->minOperands == command->maxOperands
                               ? std::to_string(command->minOperands) + " operand" + (command->minOperands == 1 ? "" : "s")
                               : "one operand or more"));
    }
    // -o is checked only after the operand count, so a make with the wrong operands reports that
    // first.
    if (command->word == "make" && !options.output) return UsageError("make needs -o PACKAGE");
    try {
        return command->run(disk, console, options);
    } catch (const Error& error) {
        // An input that cannot be opened or read ends the run with its own exit code.
        if (error.Kind() != ErrorKind::kCannotOpen && error.Kind() != ErrorKind::kCannotRead) throw;
        // The error text goes to the console's error output, followed by any next step the error
        // suggests as a notice; other kinds of Error were rethrown to this function's caller.
        console.WriteError(ErrorText(error));
        if (!error.NextStep().empty()) console.Notice(error.NextStep());
        return kUnreadable;
    }
}

}  // namespace karstkit::karstmod
