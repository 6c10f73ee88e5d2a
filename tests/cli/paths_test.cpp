// DOS path splitting and merging, and the Shift-JIS byte classes they share.
#include <gtest/gtest.h>

#include "case_name.h"

#include <cstring>
#include <string>
#include <vector>

#include "text/text.h"

namespace {

// 表 is 0x95 0x5C, ソ is 0x83 0x5C: both end in a "\" byte.
#define HYOU "\x95\x5C"
// Kept as a literal of its own: in SO "FT" the F is a hexadecimal digit, and inside one literal
// the escape \x5C would swallow it.
#define SO "\x83\x5C"

// A text of `length` bytes that shows where it was cut.
std::string numbered(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        // Byte i holds the digit i mod 10, so numbered(12) is "012345678901" and a wrong cut shows
        // in the last digit.
        text.push_back(static_cast<char>('0' + i % 10));
    }
    return text;
}

// "\" + filler + "\", `length` bytes in all.
std::string directory_of(std::size_t length) {
    // The length must be at least 2, since the subtraction is unsigned and would wrap.
    // directory_of(65) is a "\", 63 digits and a "\".
    return "\\" + numbered(length - 2) + "\\";
}

// ---------------------------------------------------------------------------
// split_path

struct SplitCase {
    // Label of the case; the file name expected from the split is in base.
    std::string name;
    std::string path;
    std::string drive;
    // Expected without the drive and with its closing separator, as long as that lies within the
    // 65 bytes kept.
    std::string directory;
    std::string base;
    // The dot belongs to the extension, so "disk." has the extension "." and "disk" has an empty
    // one.
    std::string extension;
    // True when bytes are lost past the 80 examined or past the 65 of the directory. Shortening a
    // name to 8 bytes or an extension to 4 does not set it: "verylongname.html" expects false.
    bool cut;
};

// The fixed table covers how the parts are recognised; the cases added after it need computed
// lengths and pin the limits from both sides.
std::vector<SplitCase> split_cases() {
    std::vector<SplitCase> cases = {
        {"DriveDirectoryWildcard", "a:\\out\\*.txt", "a:", "\\out\\", "*", ".txt", false},
        {"DriveAndPatternOnly", "i:*.*", "i:", "", "*", ".*", false},
        {"NameAndExtension", "file.exe", "", "", "file", ".exe", false},
        {"NameOnly", "disk", "", "", "disk", "", false},
        {"TrailingDotIsExtension", "disk.", "", "", "disk", ".", false},
        {"LeadingBlanksSkipped", "  disk", "", "", "disk", "", false},
        {"LeadingTabKept", "\tdisk", "", "", "\tdisk", "", false},
        {"Empty", "", "", "", "", "", false},
        {"DriveOnly", "a:", "a:", "", "", "", false},
        {"DriveAndDirectory", "a:\\out\\", "a:", "\\out\\", "", "", false},
        {"RootOnly", "\\", "", "\\", "", "", false},
        {"SlashRootOnly", "/", "", "/", "", "", false},
        {"SlashSeparators", "out/sub/x.txt", "", "out/sub/", "x", ".txt", false},
        {"MixedSeparators", "a:/out\\sub/x.txt", "a:", "/out\\sub/", "x", ".txt", false},
        {"Dot", ".", "", ".", "", "", false},
        {"DotDot", "..", "", "..", "", "", false},
        {"DriveDotDot", "a:..", "a:", "..", "", "", false},
        {"DriveDot", "a:.", "a:", ".", "", "", false},
        {"DotDotAfterDirectory", "sub\\..", "", "sub\\..", "", "", false},
        {"DotDotAfterRoot", "\\..", "", "\\..", "", "", false},
        {"ThreeDots", "...", "", "..", "", ".", false},
        {"NameEndingInTwoDots", "x..", "", "", "x.", ".", false},
        {"ExtensionOnly", ".abc", "", "", "", ".abc", false},
        {"EarlierDotsStayInName", "a.b.x", "", "", "a.b", ".x", false},
        {"DotInDirectory", "dir.x\\file", "", "dir.x\\", "file", "", false},
        {"DirectoryWithDotAndTrailingSlash", "sub.d/", "", "sub.d/", "", "", false},
        {"LongNameAndExtensionCut", "verylongname.html", "", "", "verylong", ".htm", false},
        {"ColonNotDriveIsOrdinary", "abc:def", "", "", "abc:def", "", false},
        {"WildcardsStayInPlace", "a*\\b?.t*", "", "a*\\", "b?", ".t*", false},
        {"CaseKept", "A:\\Out\\ReadMe.Txt", "A:", "\\Out\\", "ReadMe", ".Txt", false},
        // Shift-JIS: a "\" that is a second byte is no separator.
        {"SjisSecondByteNotSeparator", HYOU "x.txt", "", "", HYOU "x", ".txt", false},
        {"SjisThenRealSeparator", HYOU "\\x.txt", "", HYOU "\\", "x", ".txt", false},
        {"SjisAfterDrive", "a:" HYOU "x.txt", "a:", "", HYOU "x", ".txt", false},
        {"SjisInsideDirectory", "\\" SO "FT\\x.txt", "", "\\" SO "FT\\", "x", ".txt", false},
        // 0x95 0x95 is one character, so the 0x5C after it is a separator.
        {"SeparatorAfterSjisPair",
         "\x95\x95\x5C"
         "x",
         "", "\x95\x95\x5C", "x", "", false},
    };

    // 80 bytes exactly: nothing ignored; only the name is cut to 8.
    cases.push_back({"PathOfExactly80Bytes", directory_of(65) + "abcdefghijk.txt", "",
                     directory_of(65), "abcdefgh", ".txt", false});
    // 81 bytes: the last byte is ignored, so the extension loses its last letter.
    cases.push_back({"PathOf81Bytes", directory_of(65) + "abcdefghijkl.txt", "", directory_of(65),
                     "abcdefgh", ".tx", true});
    // 77 bytes of directory and 'abcdefgh.txt': only 'abc' lies within 80 bytes.
    cases.push_back(
        {"PathOver80Bytes", directory_of(77) + "abcdefgh.txt", "", "", "abc", "", true});
    // Of the 77 bytes the first 65 are kept: the "\" and 64 digits, without the closing separator.
    cases.back().directory = directory_of(77).substr(0, 65);
    // The text is 84 bytes long, 4 blanks and 80 bytes of path. Nothing is reported cut, so the 80
    // bytes are counted from the first byte that is not a blank.
    cases.push_back({"LeadingBlanksNotCounted", "    " + directory_of(65) + "abcdefghijk.txt", "",
                     directory_of(65), "abcdefgh", ".txt", false});
    // The closing separator counts towards the 65 bytes and still fits here.
    cases.push_back({"DirectoryOfExactly65Bytes", directory_of(65) + "x.txt", "", directory_of(65),
                     "x", ".txt", false});
    // The whole path is 71 bytes, well within 80, so the flag can come from the directory limit
    // alone. The byte lost is the closing separator.
    cases.push_back({"DirectoryOf66Bytes", directory_of(66) + "x.txt", "",
                     directory_of(66).substr(0, 65), "x", ".txt", true});
    // The two bytes of the drive do not count towards the 65 of the directory; the next case, one
    // byte longer, is cut.
    cases.push_back({"DriveAndDirectoryOf65Bytes", "a:" + directory_of(65) + "x",
                     "a:", directory_of(65), "x", "", false});
    cases.push_back({"DriveAndDirectoryOf66Bytes", "a:" + directory_of(66) + "x",
                     "a:", directory_of(66).substr(0, 65), "x", "", true});
    return cases;
}

// Both tests on this fixture run over the whole table: one with the cut flag, one without.
class SplitPathTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathTest, SplitsIntoComponents) {
    const SplitCase &c = GetParam();
    // The parts lie one after the other: a part written past its end would
    // show in the next one, the last in the bytes after the record.
    struct {
        DosPath parts;
        char after[4];
    } out;
    // The fill also shows a part left without its NUL: the comparison would then run on into the Z
    // bytes.
    std::memset(&out, 'Z', sizeof out);
    std::string path = c.path;
    // Starts as the opposite of the expected value, so a split_path that leaves the flag alone
    // fails whether true or false is expected.
    bool cut = !c.cut;

    split_path(path.c_str(), out.parts, &cut);

    EXPECT_EQ(std::string(out.parts.drive), c.drive);
    EXPECT_EQ(std::string(out.parts.directory), c.directory);
    EXPECT_EQ(std::string(out.parts.name), c.base);
    EXPECT_EQ(std::string(out.parts.extension), c.extension);
    EXPECT_EQ(cut, c.cut);
    EXPECT_EQ(path, c.path) << "the path must not be changed";
    // Nothing is written past the component buffers.
    EXPECT_EQ(out.after[0], 'Z');
}

// Leaving out the third argument must not change the split, so the directory and the name are
// compared with the same expectations as above.
TEST_P(SplitPathTest, CutFlagIsOptional) {
    const SplitCase &c = GetParam();
    DosPath parts;

    split_path(c.path.c_str(), parts);

    EXPECT_EQ(std::string(parts.directory), c.directory);
    EXPECT_EQ(std::string(parts.name), c.base);
}

INSTANTIATE_TEST_SUITE_P(Paths, SplitPathTest, testing::ValuesIn(split_cases()),
                         case_name<SplitCase>);

// ---------------------------------------------------------------------------
// merge_path

struct MergeCase {
    std::string name;
    std::string drive;
    std::string directory;
    std::string base;
    std::string extension;
    std::string expected;
};

// The cases pin two rules. A "\" is added when the directory is not empty and does not end in a
// separator, so "\out" alone becomes "\out\" while an empty directory adds nothing. A dot is never
// supplied: "disk" with an empty extension stays "disk".
std::vector<MergeCase> merge_cases() {
    std::vector<MergeCase> cases = {
        {"NameAndExtension", "", "", "disk", ".dsk", "disk.dsk"},
        {"SeparatorAdded", "a:", "\\out", "x", ".txt", "a:\\out\\x.txt"},
        {"SeparatorKept", "a:", "\\out\\", "x", ".txt", "a:\\out\\x.txt"},
        {"SlashEndNothingAdded", "", "out/", "x", "", "out/x"},
        {"DotDotWithExtension", "", "..", "", ".dsk", "..\\.dsk"},
        {"DriveOnly", "a:", "", "", "", "a:"},
        {"DriveAndPattern", "i:", "", "*", ".*", "i:*.*"},
        {"RootAndName", "", "\\", "x", "", "\\x"},
        {"DirectoryOnly", "", "\\out", "", "", "\\out\\"},
        {"AllEmpty", "", "", "", "", ""},
        {"NoDotInserted", "", "", "disk", "", "disk"},
        {"ExtensionDotOnly", "", "", "disk", ".", "disk."},
        // A "\" that is the second byte of 表 is no separator: one is added.
        {"SjisSecondByteGetsSeparator", "", HYOU, "x", "", HYOU "\\x"},
        {"SjisThenRealSeparator", "", HYOU "\\", "x", "", HYOU "\\x"},
        {"SeparatorAfterSjisPair", "", "\x95\x95\x5C", "x", "",
         "\x95\x95\x5C"
         "x"},
    };
    // Every component at its limit: 2 + 65 + 1 + 8 + 4 = 80 bytes.
    std::string full_directory = "\\" + numbered(64);
    // The directory fills its 65 bytes without a closing separator, so the merge has to add one;
    // this makes the longest result the components allow.
    cases.push_back({"AllComponentsAtLimit", "a:", full_directory, "abcdefgh", ".txt",
                     "a:" + full_directory + "\\abcdefgh.txt"});
    return cases;
}

class MergePathTest : public testing::TestWithParam<MergeCase> {};

TEST_P(MergePathTest, JoinsComponents) {
    const MergeCase &c = GetParam();
    DosPath parts;
    // The assertions end the case here if a component is not taken, so merge_path never runs on
    // parts that are only half set.
    ASSERT_TRUE(copy_text(parts.drive, c.drive.c_str()));
    ASSERT_TRUE(copy_text(parts.directory, c.directory.c_str()));
    ASSERT_TRUE(copy_text(parts.name, c.base.c_str()));
    ASSERT_TRUE(copy_text(parts.extension, c.extension.c_str()));
    char path[PATH_TEXT_SIZE];
    // The fill makes the check on the byte after the longest result meaningful; without it that
    // byte would be indeterminate.
    std::memset(path, 'Z', sizeof path);

    merge_path(path, parts);

    EXPECT_EQ(std::string(path), c.expected);
    // The longest result puts 80 bytes of text at indexes 0 to 79 and the NUL at 80, so index 81
    // must still hold its fill.
    EXPECT_EQ(path[PATH_EXAMINED + 1], 'Z') << "written past 81 bytes";
}

INSTANTIATE_TEST_SUITE_P(Paths, MergePathTest, testing::ValuesIn(merge_cases()),
                         case_name<MergeCase>);

// ---------------------------------------------------------------------------
// split_path then merge_path into the buffer that was split, as
// add_default_extension does it.

struct RoundTripCase {
    std::string name;
    std::string path;
    std::string expected;
};

// Most paths come back unchanged. The others show what the round trip normalises: leading blanks
// go, long parts are cut, and ".." gains a "\" because split_path files it under directory and
// merge_path closes a directory with a separator.
std::vector<RoundTripCase> round_trip_cases() {
    std::vector<RoundTripCase> cases = {
        {"LeadingBlanksDropped", "  disk.img", "disk.img"},
        {"TrailingDotKept", "disk.", "disk."},
        {"LongComponentsCut", "verylongname.image", "verylong.ima"},
        {"FullPathUnchanged", "a:\\out\\*.txt", "a:\\out\\*.txt"},
        {"SlashPathUnchanged", "out/sub/x.txt", "out/sub/x.txt"},
        {"DriveAndPatternUnchanged", "i:*.*", "i:*.*"},
        {"DriveOnlyUnchanged", "a:", "a:"},
        {"RootUnchanged", "\\", "\\"},
        {"DotDotGetsSeparator", "..", "..\\"},
        {"DotDotAfterDirectoryGetsSeparator", "sub\\..", "sub\\..\\"},
        {"SjisNameUnchanged", HYOU "x.txt", HYOU "x.txt"},
        {"SjisDirectoryUnchanged", HYOU "\\x.txt", HYOU "\\x.txt"},
        {"SjisEndOfDirectoryUnchanged", "\\" SO "FT\\x.txt", "\\" SO "FT\\x.txt"},
    };
    // The directory keeps 65 bytes, loses its separator, and gets one back.
    cases.push_back({"LongDirectoryGetsSeparatorBack", directory_of(70) + "x.txt",
                     directory_of(70).substr(0, 65) + "\\x.txt"});
    return cases;
}

class SplitMergeTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(SplitMergeTest, MergesBackIntoSameBuffer) {
    const RoundTripCase &c = GetParam();
    char path[PATH_TEXT_SIZE];
    // The text has to fit the buffer before the split; the longest one here is 75 bytes, a
    // directory of 70 and "x.txt".
    ASSERT_TRUE(copy_text(path, c.path.c_str()));
    DosPath parts;

    // The order matters because both calls use the same buffer: the parts must hold their own
    // copies of the text before merge_path overwrites it.
    split_path(path, parts);
    merge_path(path, parts);

    EXPECT_EQ(std::string(path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, SplitMergeTest, testing::ValuesIn(round_trip_cases()),
                         case_name<RoundTripCase>);

// ---------------------------------------------------------------------------
// sjis_byte_type

struct ByteTypeCase {
    std::string name;
    std::string text; // may hold a NUL of its own
    // Index of a byte counted from 0, not of a character; -1 and indexes at or past the NUL are
    // tried as well.
    int position;
    // 0 for a byte that stands alone, 1 for the first byte of a pair, 2 for a valid second byte,
    // -1 for an invalid second byte or a position outside the text.
    int expected;
};

// A byte's class depends on the bytes before it, so it has to be found from the start of the text.
// In 95 95 5C the first two bytes form a pair and the 5C stands alone. An invalid second byte ends
// its pair: in 95 20 95 5C the blank gives -1 and the 95 after it is a first byte again. The range
// cases sit on the borders: first bytes 81 to 9F and E0 to FC, second bytes 40 to 7E and 80 to FC.
const ByteTypeCase byte_type_cases[] = {
    {"AsciiLetter", "A", 0, 0},
    {"SecondAsciiLetter", "AB", 1, 0},
    {"HalfWidthKatakana", "\xB1", 0, 0},
    {"Byte80IsSingle", "\x80", 0, 0},
    {"ByteA0IsSingle", "\xA0", 0, 0},
    {"ByteFDIsSingle", "\xFD", 0, 0},
    {"FirstByteLowRangeStart", "\x81\x40", 0, 1},
    {"FirstByteLowRangeEnd", "\x9F\x40", 0, 1},
    {"FirstByteHighRangeStart", "\xE0\x40", 0, 1},
    {"FirstByteHighRangeEnd", "\xFC\x40", 0, 1},
    {"SecondByte5C", HYOU, 1, 2},
    {"SecondByteLowRangeStart", "\x95\x40", 1, 2},
    {"SecondByteLowRangeEnd", "\x95\x7E", 1, 2},
    {"SecondByteHighRangeStart", "\x95\x80", 1, 2},
    {"SecondByteHighRangeEnd", "\x95\xFC", 1, 2},
    {"SecondByteInFirstRange", "\x95\x95", 1, 2},
    {"InvalidSecondByte3F", "\x95\x3F", 1, -1},
    {"InvalidSecondByte7F", "\x95\x7F", 1, -1},
    {"InvalidSecondByteFD", "\x95\xFD", 1, -1},
    {"InvalidSecondByteBlank", "\x95 ", 1, -1},
    {"ByteAfterInvalidIsSingle", "\x95 \\", 2, 0},
    {"ByteAfterInvalidCanBeFirst", "\x95 \x95\x5C", 2, 1},
    {"ByteAfterSecondIsSingle", "\x95\x95\x5C", 2, 0},
    {"ByteAfterSecondCanBeFirst", "\x95\x95\x95\x5C", 2, 1},
    {"SecondOfSecondPair", "\x95\x95\x95\x5C", 3, 2},
    {"AfterSingleCharacter", "A" HYOU, 2, 2},
    {"FirstByteBeforeEnd", "A\x95", 1, 1},
    {"AtTerminatingNul", "AB", 2, -1},
    {"EmptyText", "", 0, -1},
    {"PastEmbeddedNul", std::string("A\0B", 3), 2, -1},
    {"NegativePosition", "AB", -1, -1},
};

class SjisByteTypeTest : public testing::TestWithParam<ByteTypeCase> {};

TEST_P(SjisByteTypeTest, ClassifiesByte) {
    const ByteTypeCase &c = GetParam();
    // c_str() passes on a NUL inside the text, so for "A", NUL, "B" position 2 is real memory but
    // past the end of the C string, and -1 is expected.
    EXPECT_EQ(sjis_byte_type(c.text.c_str(), c.position), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, SjisByteTypeTest, testing::ValuesIn(byte_type_cases),
                         case_name<ByteTypeCase>);

// ---------------------------------------------------------------------------
// Typed paths: where the last component starts, and which bytes separate in
// a path of typed text followed by names from the image.

// ぁ in UTF-8 is E3 81 81: read as Shift-JIS, its last byte would be a first
// byte and swallow the "\" after it.
#define SMALL_A_UTF8 "\xE3\x81\x81"

struct LastComponentCase {
    std::string name;
    std::string typed;
    // Decides whether a 0x5C after a first byte belongs to a character or separates.
    bool typed_is_cp932;
    // Byte offset of the last component. It equals the length of the text when nothing follows the
    // last separator: 4 for "out/".
    std::size_t start;
};

// The last two cases use the same bytes, E3 81 81 5C 78. Under UTF-8 the 5C at index 3 separates
// and the component starts at 4. Read as code page 932, E3 81 and 81 5C are pairs, no separator is
// left and the start is 0. A drive prefix ends a component too, so "c:disk" starts at 2.
const LastComponentCase last_component_cases[] = {
    {"Empty", "", true, 0},
    {"NameOnly", "disk", true, 0},
    {"AfterLastSlash", "out/sub/x.txt", false, 8},
    {"AfterLastBackslash", "out\\sub\\x", false, 8},
    {"TrailingSeparator", "out/", false, 4},
    {"RootOnly", "/", false, 1},
    {"AfterDrive", "c:disk", true, 2},
    {"DriveOnly", "c:", true, 2},
    {"AfterDriveAndRoot", "c:/x", true, 3},
    {"ShiftJisSecondByteKeptUnderCp932", HYOU "x", true, 0},
    {"EveryBackslashSeparatesUnderUtf8", HYOU "x", false, 2},
    {"Utf8BeforeBackslash", SMALL_A_UTF8 "\\x", false, 4},
    {"Utf8ReadAsCp932WouldMissIt", SMALL_A_UTF8 "\\x", true, 0},
};

class LastComponentTest : public testing::TestWithParam<LastComponentCase> {};

TEST_P(LastComponentTest, StartsAfterTheLastSeparator) {
    const LastComponentCase &c = GetParam();
    EXPECT_EQ(last_component_start(c.typed.c_str(), c.typed_is_cp932), c.start);
}

INSTANTIATE_TEST_SUITE_P(Paths, LastComponentTest, testing::ValuesIn(last_component_cases),
                         case_name<LastComponentCase>);

TEST(TypedPathSeparators, EachPartIsClassifiedFromItsOwnStart) {
    // Typed "ぁ\" in UTF-8 (5 bytes: E3 81 81 5C, then "/"), then the image's
    // names ソ\X: the typed "\" separates, the 0x5C of ソ does not, the one
    // after it does.
    const std::string path = SMALL_A_UTF8 "\\/" SO "\\X";
    // Index 5 is the first byte of the image's names. Classification has to start afresh there,
    // whatever the typed part ends with.
    const std::size_t typed = 5;
    std::vector<std::size_t> separators;
    for (std::size_t k = 0; k < path.size(); ++k) {
        // The false describes the typed part alone; the names after it are still read as
        // Shift-JIS, or the 0x5C at index 6 would be reported.
        if (is_separator_in(path.c_str(), typed, false, k)) {
            separators.push_back(k);
        }
    }
    // Index 3 is the typed "\", 4 the "/", and 7 the "\" after the pair 83 5C at 5 and 6.
    EXPECT_EQ(separators, (std::vector<std::size_t>{3, 4, 7}));
    // Typed text that is Shift-JIS: 表 keeps its 0x5C.
    const std::string sjis = HYOU "/" SO "\\X";
    separators.clear();
    for (std::size_t k = 0; k < sjis.size(); ++k) {
        // Three typed bytes this time, the pair 95 5C and the "/", now with the flag set.
        if (is_separator_in(sjis.c_str(), 3, true, k)) {
            separators.push_back(k);
        }
    }
    // Indexes 1 and 4 hold a 0x5C as well, but both are second bytes; the "/" at 2 and the "\" at
    // 5 remain.
    EXPECT_EQ(separators, (std::vector<std::size_t>{2, 5}));
}

} // namespace
