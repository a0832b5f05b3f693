/*
 * Builds the table of hostile EVD archives that the tests of both EVD programs append to their own
 * rows. EvdArchiveOf turns a list of names into EvdTestMembers and lets LaidOutEvdArchive lay out
 * the archive. EvdContainerCases uses it for the name, link and offset rows, and patches copies of
 * the caller's sample for the count and header-length rows. Every row runs extraction with -x, and
 * each expected text must hold word for word for both programs.
 */
#include "evd_container_cases.hpp"

#include "evd_builders.hpp"

namespace karstkit::hostile {

// Only each member's name is set and the rest keeps its default; names keep their order and
// duplicates, which the folder-versus-file rows depend on, and an empty list yields an archive
// with no members.
Bytes EvdArchiveOf(const std::vector<std::string>& names) {
    std::vector<test::EvdTestMember> members;
    for (const auto& name : names) members.push_back({name});
    return test::LaidOutEvdArchive(members);
}

std::vector<Case> EvdContainerCases(const Bytes& sample) {
    const std::vector<std::string> x{"-x"};
    // Names both editions read alike: a '.' and three letters, none of BIN, TPL or EFF.
    const Bytes twoMembers = EvdArchiveOf({"a.dat", "b.dat"});
    // The count sits at byte 72 of the sample and the header length at byte 76: 0x80000000 read as
    // a signed count is negative, 0x7FFFFFFF is positive but its table overruns the file, 8 is
    // below the 80-byte header, and 79 zero bytes are one byte short of that header.
    return {
        // ---- member names ----
        {"MemberNameAbsolute", [](const Arena& a) { a.Put("bad.evd", EvdArchiveOf({a.Probe() + "/e.bin"})); }, x,
         "Unsafe member name /tmp/"},
        {"MemberNameAbsoluteWithBackslashes",
         [](const Arena& a) { a.Put("bad.evd", EvdArchiveOf({a.ProbeBackslashed() + "\\e.bin"})); }, x,
         "Unsafe member name \\tmp\\"},
        {"MemberNameWithDrive", File("bad.evd", EvdArchiveOf({"C:evil.bin"})), x, "Unsafe member name C:evil.bin"},
        {"MemberNameWithEmptyFolder", File("bad.evd", EvdArchiveOf({"a//evil.bin"})), x,
         "Unsafe member name a//evil.bin"},
        // ---- links where the member folders go ----
        PosixOnly({"MemberFolderIsALinkOutside", FileAndLinkOutside("bad.evd", EvdArchiveOf({"x.bin"}), "bad"), x,
                   "Couldn't write into folder bad: it is a link"},
                  kNoLinksOnWindows),
        PosixOnly({"MemberSubfolderIsALinkOutside", FileAndLinkOutside("bad.evd", EvdArchiveOf({"sub/x.bin"}), "bad/sub"),
                   x, "Couldn't write into folder bad\\sub: it is a link"},
                  kNoLinksOnWindows),
        // ---- a member on the extraction's own files ----
        {"MemberOnTheHeaderFile", File("bad.evd", EvdArchiveOf({"a.dat", "bad.hdr"})), x,
         "Member bad.hdr in EVD file bad.evd would be written to the same file as the header file bad\\bad.hdr"},
        WindowsOnly({"MemberOnTheHeaderFileInOtherLetters", File("bad.evd", EvdArchiveOf({"BAD.HDR"})), x,
                     "Member BAD.HDR in EVD file bad.evd would be written to the same file as the header file bad\\bad.hdr"},
                    kCaseCountsOnLinux),
        // ---- counts and offsets ----
        {"FileCountHuge", File("bad.evd", Patched(sample, 72, 0x7FFFFFFF)), x,
         "Malformed EVD file bad.evd (the header or member table runs past the end of the file)"},
        {"FileCountNegative", File("bad.evd", Patched(sample, 72, 0x80000000)), x,
         "Malformed EVD file bad.evd (the file count is negative)"},
        {"HeaderLengthPastTheEnd", File("bad.evd", Patched(sample, 76, 0xFFFFFFF0)), x,
         "(the header or member table runs past the end of the file)"},
        {"HeaderLengthBelowTheFields", File("bad.evd", Patched(sample, 76, 8)), x, "(the header length is below 80)"},
        {"DataOffsetPastTheEnd", File("bad.evd", Patched(twoMembers, EvdOffsetField(1), 0xFFFFFFF0)), x,
         "(a member's data offset lies past the end of the file)"},
        {"DataOffsetInsideTheTable", File("bad.evd", Patched(twoMembers, EvdOffsetField(0), 0)), x,
         "(a member's data offset lies inside the header or member table)"},
        {"FileShorterThanAHeader", File("bad.evd", Bytes(79, 0)), x, "(the file is shorter than an EVD header)"},
    };
}

}  // namespace karstkit::hostile
