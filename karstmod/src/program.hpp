#pragma once

// karstmod: shares a mod as the members it changes, applies it to a game folder with
// the archives' own plans, takes it off again, and tells what is applied. Its commands
// are in files of their own (make.cpp, apply.cpp for apply and remove, status.cpp,
// check.cpp); the game folder's own state and journal are game.cpp's.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/program.hpp"

namespace karstkit::karstmod {

// Exit codes: done; refused or a conflict; usage or an input that cannot be read.
inline constexpr int kDone = 0;
inline constexpr int kRefused = 1;
inline constexpr int kUnreadable = 2;

// Runs one command line (the arguments after the program name) and returns its exit code.
int Run(std::span<const std::string> args, Disk& disk, const Console& console);

std::string UsageText();
// "Error: " and the message, one line on the error stream.
std::string ErrorText(const Error& error);
inline constexpr ErrorScreen kErrorScreen{&ErrorText, false, kRefused, true};

struct Options {
    std::vector<std::string> operands;
    std::optional<std::string> output;  // -o
    std::optional<std::string> name;    // --name
    std::string game;                   // --game ("" for the current folder)
    bool dryRun = false;
};

int Make(Disk& disk, const Console& console, const Options& options);
int Apply(Disk& disk, const Console& console, const Options& options);
int Remove(Disk& disk, const Console& console, const Options& options);
int Status(Disk& disk, const Console& console, const Options& options);
int Check(Disk& disk, const Console& console, const Options& options);

}  // namespace karstkit::karstmod
