#pragma once

#include <string>
#include <string_view>

namespace karstkit {

// Paths in index files and built names use '\' between folders. On disk every '\'
// (and every '/') is a folder separator.
//
// A path is safe when it stays inside the folder it is relative to: not empty, not
// absolute, no drive prefix, no empty component, no "." or ".." component, no
// control characters. On Windows, also no component that Windows gives a meaning of
// its own (see below); on Linux such names are ordinary files and stay allowed.
bool IsSafeRelativePath(std::string_view path);

// True when Windows would not take `component` as the plain file name it reads as: a
// reserved device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in either
// case, with or without an extension), a name ending in '.' or ' ', or one holding
// any of < > : " | ? *.
bool IsWindowsSpecialName(std::string_view component);

// True when an archive's stem (its name up to the first '.') can name the folder its
// members go to and start its extracted files' names: one plain, non-empty, safe path
// component. A '\' in a POSIX file name would make the folder one inside another, the
// index file would go there too, and no repack would find it.
bool IsUsableStem(std::string_view stem);

// How the host tells two file names apart: byte for byte (Linux), or with the ASCII
// letters of either case taken as one (Windows, whose folders hold `a.bin` and `A.BIN`
// as one file).
enum class NameCase { kExact, kIgnoreAsciiCase };
NameCase HostNameCase();
// True when `a` and `b` are one name under `rule`.
bool SameName(std::string_view a, std::string_view b, NameCase rule);
// A name as `rule` compares it: two names are one when their keys are equal (with
// kIgnoreAsciiCase, the name with its ASCII letters in capitals).
std::string NameKey(std::string_view name, NameCase rule);

// An archive's file name up to its first '.': the name of the folder and of the index
// file that its extraction writes.
std::string Stem(std::string_view archiveName);

// The index file's name with its last three characters replaced by `extension`:
// the archive that a repack of it writes.
std::string RepackedName(std::string_view indexName, std::string_view extension);

// A member path as built for index files and messages: `folder`, '\', then the member
// name with every '/' turned into '\'.
std::string MemberPathText(std::string_view folder, std::string_view memberName);

// The marker of an unfinished extraction whose index file is `indexPath` ('\' or '/'
// between folders): ".NAME.unfinished" beside it, the name UnfinishedMarkerFor
// (member_writer.hpp) gives it on the host.
inline constexpr std::string_view kUnfinishedSuffix = ".unfinished";
std::string UnfinishedMarkerPath(std::string_view indexPath);

// The last component of a path written with '\' or '/' between folders (the whole
// path when it has neither).
std::string_view LastComponent(std::string_view path);

}  // namespace karstkit
