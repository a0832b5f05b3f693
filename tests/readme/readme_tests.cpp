// The README's workflow blocks, run as written: each block marked "<!-- workflow -->"
// is taken out of README.md and run, one checked command after another, in a generated
// game folder with the programs' folder on the PATH. The sh block runs here under
// /bin/sh; in the Windows build the bat block runs under cmd.exe.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "game_samples.hpp"
#include "karstkit_test.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;
using karstkit::test::ScratchDir;

namespace {

constexpr std::string_view kMark = "<!-- workflow -->";

struct Line {
    int number = 0;  // in README.md, counting from 1
    std::string text;
};

struct Block {
    std::string language;  // "sh" or "bat"
    std::vector<Line> lines;
};

// Every block that follows a line "<!-- workflow -->": a fenced code block whose
// opening fence names its language.
std::vector<Block> WorkflowBlocks(const std::string& readme) {
    std::vector<Block> blocks;
    std::istringstream in(readme);
    std::string text;
    int number = 0;
    bool marked = false;
    Block* open = nullptr;
    while (std::getline(in, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (open) {
            if (text.starts_with("```")) {
                open = nullptr;
            } else {
                open->lines.push_back({number, text});
            }
        } else if (text == kMark) {
            marked = true;
        } else if (marked && text.starts_with("```")) {
            blocks.push_back({text.substr(3), {}});
            open = &blocks.back();
            marked = false;
        } else if (!text.empty()) {
            marked = false;
        }
    }
    return blocks;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The block as a script that stops at the first command that does not exit 0 and says
// which README line it was: "README.md:LINE: exit code CODE" on standard error.
std::string Script(const Block& block) {
    std::string script;
    const bool bat = block.language == "bat";
    if (bat) script += "@echo off\r\n";
    for (const Line& line : block.lines) {
        const std::string command = line.text.substr(0, line.text.find_last_not_of(' ') + 1);
        if (command.empty() || command.starts_with(bat ? "rem " : "#")) continue;
        const std::string where = "README.md:" + std::to_string(line.number);
        if (bat) {
            script += command + "\r\nif %errorlevel% neq 0 (echo " + where + ": exit code %errorlevel% 1>&2 & exit /b 1)\r\n";
        } else {
            script += command + " || { echo \"" + where + ": exit code $?\" >&2; exit 1; }\n";
        }
    }
    return script;
}

#if defined(_WIN32)
// A path of the build as Windows programs name it: under wine the build's own paths
// are the host's, which wine names on a drive of its own.
std::string WindowsPath(const std::string& built) {
    using ToDos = WCHAR*(CDECL*)(const char*);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    // Through a function type without parameters, which GetProcAddress's result may take.
    const auto found = kernel ? reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "wine_get_dos_file_name")) : nullptr;
    const auto toDos = reinterpret_cast<ToDos>(found);
    if (!built.starts_with("/") || !toDos) return built;
    WCHAR* dos = toDos(built.c_str());
    if (!dos) return built;
    const std::string path = fs::path(dos).string();
    ::HeapFree(::GetProcessHeap(), 0, dos);
    return path;
}
#endif

TEST(Readme, HasOneWorkflowBlockForEachShell) {
    const auto blocks = WorkflowBlocks(ReadText(README_PATH));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].language, "bat");
    EXPECT_EQ(blocks[1].language, "sh");
    for (const auto& block : blocks) EXPECT_FALSE(block.lines.empty()) << block.language;
}

TEST(Readme, TheWorkflowRunsAsWrittenOnAGeneratedGameFolder) {
    const std::string language = karstkit::test::kWindows ? "bat" : "sh";
    const auto blocks = WorkflowBlocks(ReadText(README_PATH));
    const Block* block = nullptr;
    for (const auto& candidate : blocks) {
        if (candidate.language == language) block = &candidate;
    }
    ASSERT_NE(block, nullptr) << "no " << language << " workflow block in README.md";

    ScratchDir game;
    karstkit::samples::WriteGameSample(game.path());
    ScratchDir scripts;  // beside the game folder, so that nothing of the test is in it
    const std::string bin = fs::path(KARST_PATH).parent_path().string();
    karstkit::test::RunOptions options;
    options.limit = std::chrono::minutes(5);
#if defined(_WIN32)
    scripts.WriteText("workflow.bat", Script(*block));
    const char* path = std::getenv("PATH");
    options.environment = {{"PATH", WindowsPath(bin) + ";" + (path ? path : "")}};
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    const fs::path shell = fs::path(system) / "cmd.exe";
    const auto run = karstkit::test::Run(shell, {"/d", "/c", (scripts / "workflow.bat").string()}, game.path(), options);
#else
    scripts.WriteText("workflow.sh", Script(*block));
    const char* path = std::getenv("PATH");
    options.environment = {{"PATH", bin + ":" + (path ? path : "")}};
    const auto run = karstkit::test::Run("/bin/sh", {(scripts / "workflow.sh").string()}, game.path(), options);
#endif
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.errors << "\n" << run.output;
    // Every command left what it was for: the packs unpacked and rebuilt, the cutscenes
    // extracted and rebuilt.
    for (const char* made : {"packs/000000a0", "packs/000000b1", "st01.idx", "st01/st01.hdr"}) {
        EXPECT_TRUE(game.Exists(made)) << made;
    }
}

}  // namespace
