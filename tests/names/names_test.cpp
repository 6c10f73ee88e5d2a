// Display names of directory entries and the path text operations.
#include <gtest/gtest.h>

#include "case_name.h"

#include <cstring>
#include <string>
#include <vector>

#include "names/names.h"
#include "text/text.h"

namespace {

// 表 is 0x95 0x5C, ソ is 0x83 0x5C: both end in a "\" byte. フ is 0x83 0x74,
// ト 0x83 0x67.
#define HYOU "\x95\x5C"
// Kept as a literal of its own because escapes are read before neighbouring literals are joined:
// SO "FT" stays 0x5C followed by F, whereas in a single literal the F would be taken as one more
// hex digit of the escape.
#define SO "\x83\x5C"
// Three two-byte characters make six bytes, so a name field needs two blanks after it to reach
// eight.
#define SOFUTO SO "\x83\x74\x83\x67"

// ---------------------------------------------------------------------------
// format_entry_name

struct FormatCase {
    const char *name;
    // The ninth element holds the literal's terminating NUL, which the test does not copy. Pad a
    // new row with blanks to the full eight, since a shorter literal leaves NULs in the field, and
    // a NUL ends the display name.
    char base[9]; // the 8 bytes of the entry's name field
    char ext[4];  // the 3 bytes of its extension field
    const char *expected;
};

// The first extension byte decides the dot: a blank there gives none even when letters follow ("
// XY" makes ABCDEFGHXY), while a NUL there still gives one ("NAME."). The text ends at the first
// NUL, so one in the name field cuts off the extension as well.
const FormatCase format_cases[] = {
    {"FillerBlanksDropped", "README  ", "TXT", "README.TXT"},
    {"LongestName", "AUTOEXEC", "BAT", "AUTOEXEC.BAT"},
    {"NoExtensionNoDot", "MYDIR   ", "   ", "MYDIR"},
    {"BlankInsideNameDropped", "MY FILE ", "TXT", "MYFILE.TXT"},
    {"ShortNameAndExtension", "A       ", "B  ", "A.B"},
    {"ExtensionStartingWithBlankHasNoDot", "ABCDEFGH", " XY", "ABCDEFGHXY"},
    {"VolumeLabel", "MY DISK ", "   ", "MYDISK"},
    {"TabDropped", "A\tB     ", "TXT", "AB.TXT"},
    {"LowerCaseKept", "readme  ", "txt", "readme.txt"},
    {"DotEntry", ".       ", "   ", "."},
    {"DotDotEntry", "..      ", "   ", ".."},
    {"BlankThenDotDot", " ..     ", "   ", ".."},
    {"NulInNameEndsText", "AB\0\0\0\0\0\0", "TXT", "AB"},
    {"NulFirstInExtensionKeepsDot", "NAME    ", "\0XY", "NAME."},
    {"NulInsideExtension", "A       ", "B\0C", "A.B"},
    {"SjisNameKept", SOFUTO "  ", "DOC", SOFUTO ".DOC"},
    {"SjisExtensionKept", "A       ", HYOU " ", "A." HYOU},
    {"SjisFullWidthBlankKept",
     "\x81\x40"
     "A     ",
     "   ",
     "\x81\x40"
     "A"},
};

class FormatEntryNameTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatEntryNameTest, MakesDisplayName) {
    const FormatCase &c = GetParam();
    DirEntry entry;
    // Bytes the two copies below do not overwrite hold the letter A, so a read past a field cannot
    // happen upon a blank or a NUL and pass by luck.
    std::memset(&entry, 0x41, sizeof entry);
    // The size is that of the field, not of the literal, so the field gets no terminator and the
    // formatter has to stop by length.
    std::memcpy(entry.name, c.base, sizeof entry.name);
    std::memcpy(entry.ext, c.ext, sizeof entry.ext);
    // The longest result takes 13 bytes: 8 for the name, 1 for the dot, 3 for the extension and 1
    // for the NUL. The other 4 are guard bytes, and the first of them is compared after the call.
    char display[13 + 4];
    std::memset(display, 'Z', sizeof display);

    format_entry_name(entry, display);

    EXPECT_EQ(std::string(display), c.expected);
    EXPECT_EQ(display[13], 'Z') << "written past 13 bytes";
}

INSTANTIATE_TEST_SUITE_P(Names, FormatEntryNameTest, testing::ValuesIn(format_cases),
                         case_name<FormatCase>);

// ---------------------------------------------------------------------------
// is_safe_output_name

struct SafeCase {
    const char *name;
    const char *text;
    bool safe;
};

// A "\" counts only where it is a character of its own. In 95 95 5C the first two bytes pair up
// and the 5C separates; in 95 2F the slash cannot be a second byte, so the 95 before it does not
// hide it. Only exactly "." and ".." are refused among the dot names. The escape tests run over
// this table too, so each text must also fit their 64-byte buffer.
const SafeCase safe_cases[] = {
    {"PlainFile", "README.TXT", true},
    {"PlainDirectory", "MYDIR", true},
    {"SjisSecondByte5C", SOFUTO ".DOC", true},
    {"SjisOnly", HYOU, true},
    {"Empty", "", true},
    {"ThreeDots", "...", true},
    {"LeadingDot", ".PROFILE", true},
    {"Dot", ".", false},
    {"DotDot", "..", false},
    {"LeadingBackslash", "\\AUTOEXE.BAT", false},
    {"TrailingBackslash", "NAME\\", false},
    {"Slash", "A/B.TXT", false},
    {"DriveColon", "C:NAME.TXT", false},
    {"ColonLater", "AB:C", false},
    {"BackslashAfterSjisCharacter", SO "\\", false},
    {"BackslashAfterSjisPairEndingInFirstRange", "\x95\x95\\", false},
    {"SlashAfterFirstByteIsNoSecondByte", "\x95/X", false},
    {"BackslashAfterInvalidSecondByte", "\x95 \\", false},
};

class SafeOutputNameTest : public testing::TestWithParam<SafeCase> {};

TEST_P(SafeOutputNameTest, Decides) {
    const SafeCase &c = GetParam();
    std::string text = c.text;
    EXPECT_EQ(is_safe_output_name(text.c_str()), c.safe);
    // The check must leave its argument as it was; the std::string copy gives it a buffer in which
    // a change would show.
    EXPECT_EQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Names, SafeOutputNameTest, testing::ValuesIn(safe_cases),
                         case_name<SafeCase>);

// ---------------------------------------------------------------------------
// escape_output_name

struct EscapeCase {
    const char *name;
    const char *text;
    const char *expected; // the text when nothing changes
};

// "=" is itself escaped, as =3D, or a name that already holds "=2F" would read back as a slash.
// Names of dots alone are escaped in full, even "...", which is_safe_output_name accepts as it
// stands.
const EscapeCase escape_cases[] = {
    {"PlainStays", "README.TXT", "README.TXT"},
    {"SjisSecondByte5CStays", SOFUTO ".DOC", SOFUTO ".DOC"},
    {"StarAndQuestionMarkStayForTheHost", "A*B?.TXT", "A*B?.TXT"},
    {"ThreeDots", "...", "=2E=2E=2E"},
    {"Dot", ".", "=2E"},
    {"DotDot", "..", "=2E=2E"},
    {"LeadingDotStays", ".PROFILE", ".PROFILE"},
    {"LeadingBackslash", "\\AUTOEXE.BAT", "=5CAUTOEXE.BAT"},
    {"Slash", "A/B.TXT", "A=2FB.TXT"},
    {"Colon", "C:NAME.TXT", "C=3ANAME.TXT"},
    {"EscapeByteItself", "A=B.TXT", "A=3DB.TXT"},
    {"BackslashAfterSjisCharacter", SO "\\", SO "=5C"},
    {"SlashAfterFirstByte", "\x95/X", "\x95=2FX"},
    {"BlanksOnly", "", "=20"},
};

// What a name's escaped form reads back as: the name, or for the empty
// display name of an 8.3 name of blanks alone, one blank.
std::string name_read_back(const char *text) {
    // The empty name escapes to "=20", which unescape turns into a blank, so comparing with the
    // empty text would fail.
    return text[0] == '\0' ? std::string(" ") : std::string(text);
}

// The escaped form read back: "=" and two hex digits are the byte they name.
std::string unescape(const std::string &text) {
    // Going byte by byte does not split a two-byte character wrongly, because "=" (0x3D) lies
    // below the range of Shift-JIS second bytes.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be present: for "=2E" at i = 0, 2 < 3 holds. An "=" nearer the end is
        // copied as it is.
        if (text[i] == '=' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Passes over the two digits; the loop's own increment passes over the "=".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

class EscapeOutputNameTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeOutputNameTest, GivesASafeFormThatReadsBack) {
    const EscapeCase &c = GetParam();
    char text[64];
    // The copy has no bound, so a new row's text must stay under 64 bytes, with room left for its
    // escapes, each of which turns one byte into three.
    std::strcpy(text, c.text);
    const bool changed = escape_output_name(text, sizeof text);
    EXPECT_EQ(std::string(text), c.expected);
    // The return value tells whether the text was rewritten, so it must be false for the rows
    // whose expected form equals the input.
    EXPECT_EQ(changed, std::strcmp(c.text, c.expected) != 0);
    EXPECT_TRUE(is_safe_output_name(text));
    EXPECT_EQ(unescape(text), name_read_back(c.text));
}

INSTANTIATE_TEST_SUITE_P(Names, EscapeOutputNameTest, testing::ValuesIn(escape_cases),
                         case_name<EscapeCase>);

TEST(EscapeOutputName, EveryUnsafeNameGetsASafeForm) {
    // Goes over the safe rows as well, so names that need no escape must also stay safe and read
    // back.
    for (const SafeCase &c : safe_cases) {
        SCOPED_TRACE(c.name);
        char text[64];
        std::strcpy(text, c.text);
        escape_output_name(text, sizeof text);
        EXPECT_TRUE(is_safe_output_name(text)) << text;
        EXPECT_EQ(unescape(text), name_read_back(c.text));
    }
}

TEST(EscapeOutputName, LeavesANameThatWouldNotFit) {
    // Escaping both "/" and ":" makes "A=2FB=3AC", 9 characters and a NUL, too many for 8 bytes.
    // The first escape alone, "A=2FB:C", would just fit, so the unchanged text shows that nothing
    // is done by halves. The result is false here too, the same as for a name that needs no
    // change.
    char text[8] = "A/B:C";
    EXPECT_FALSE(escape_output_name(text, sizeof text));
    EXPECT_STREQ(text, "A/B:C");
}

// ---------------------------------------------------------------------------
// strip_blanks

struct StripCase {
    const char *name;
    const char *text;
    const char *expected;
};

// Quotes switch the dropping of blanks off and on and are themselves removed: in "A \"X Y" the
// first blank goes, and the one after the unclosed quote stays.
const StripCase strip_cases[] = {
    {"Blanks", " A B ", "AB"},
    {"Tab", "A\tB", "AB"},
    {"Empty", "", ""},
    {"OnlyBlanks", " \t  ", ""},
    {"QuotedBlankKept", "\"A B\"", "A B"},
    {"QuotedTabKept", "\"A\tB\"", "A\tB"},
    {"BlanksOutsideQuotesDropped", " \"A B\" C ", "A BC"},
    {"UnclosedQuoteKeepsBlanksToEnd", "A \"X Y", "AX Y"},
    {"EmptyQuotes", "\"\"", ""},
    {"NoBlanksUnchanged", "README.TXT", "README.TXT"},
    {"SjisBytesKept", SO "A " HYOU, SO "A" HYOU},
};

class StripBlanksTest : public testing::TestWithParam<StripCase> {};

TEST_P(StripBlanksTest, Strips) {
    const StripCase &c = GetParam();
    char text[32];
    ASSERT_TRUE(copy_text(text, c.text));
    // Works in place, which is why the row is first copied into a writable buffer.
    strip_blanks(text);
    EXPECT_EQ(std::string(text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Names, StripBlanksTest, testing::ValuesIn(strip_cases),
                         case_name<StripCase>);

// ---------------------------------------------------------------------------
// trim_last_component

struct TrimCase {
    const char *name;
    const char *text;
    const char *expected;
};

// A separator at the very end belongs to the component being removed; the cut falls after the
// separator or drive colon before it, which stays. Whether a 0x5C separates can only be told by
// pairing bytes from the front: in 95 5C 5C the second one does, in 95 95 5C the only one does.
const TrimCase trim_cases[] = {
    {"DriveRootDirectory", "a:\\out\\SUB\\", "a:\\out\\"},
    {"RelativeNested", "out\\SUB\\DEEP\\", "out\\SUB\\"},
    {"SingleComponent", "SUB\\", ""},
    {"AfterDriveColon", "a:SUB\\", "a:"},
    {"AfterDriveRoot", "a:\\SUB\\", "a:\\"},
    {"AfterRoot", "\\SUB\\", "\\"},
    {"AfterParent", "..\\SUB\\", "..\\"},
    {"NoTrailingSeparator", "a:\\out", "a:\\"},
    {"BareName", "SUB", ""},
    {"RootStays", "\\", "\\"},
    {"EmptyStays", "", ""},
    // This host takes "/" for a separator as well.
    {"AfterSlash", "out/SUB\\", "out/"},
    {"AfterSlashWithDrive", "c:/tmp/out/SUB\\", "c:/tmp/out/"},
    // A 0x5C that is the second byte of a two-byte character is no separator.
    {"SjisComponent", "out\\" SO "FT\\", "out\\"},
    {"SjisComponentAtRoot", "\\" SO "FT\\", "\\"},
    {"SjisComponentAfterDrive", "a:" SO "\\", "a:"},
    {"SjisOnlyComponent", SO "FT\\", ""},
    {"ComponentEndingInSjis5C", "a\\" HYOU "\\", "a\\"},
    {"SjisComponentKeptBeforeLast", "a:\\" HYOU "\\SUB\\", "a:\\" HYOU "\\"},
    // 0x95 0x95 is one character, so the 0x5C after it is a separator.
    {"SeparatorAfterSjisPair", "\x95\x95\\SUB\\", "\x95\x95\\"},
    // A directory whose name ends in a lone first byte is followed by "/";
    // leaving a level below it must keep it.
    {"SlashAfterLoneFirstByte", "out/\x0B\xF0/SUB\\", "out/\x0B\xF0/"},
    {"LoneFirstByteLevelItself", "out/\x0B\xF0/", "out/"},
};

class TrimLastComponentTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimLastComponentTest, Trims) {
    const TrimCase &c = GetParam();
    char text[PATH_TEXT_SIZE];
    ASSERT_TRUE(copy_text(text, c.text));
    trim_last_component(text);
    EXPECT_EQ(std::string(text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Names, TrimLastComponentTest, testing::ValuesIn(trim_cases),
                         case_name<TrimCase>);

// Entering a subdirectory appends its display name and "\" to output_dir;
// leaving it must give back exactly the text from before.
TEST(TrimLastComponent, UndoesAppendOfDisplayName) {
    // Each entry is empty or ends in a separator or a drive colon, and the round trip depends on
    // it: "out" with "SUB\" appended would be "outSUB\", which trims to the empty text.
    const char *output_dirs[] = {"",      "\\",        "a:",    "a:\\",
                                 "out\\", "a:\\out\\", "out/",  "c:/tmp/out/",
                                 "..\\",  HYOU "\\",   SO "\\", "a:\\" SOFUTO "\\"};
    // No name here holds a separator or ends in a lone first byte. The "\" appended after such a
    // byte would pair with it as a second byte and no longer end the component.
    const char *display_names[] = {"SUB",
                                   "A.B",
                                   SOFUTO,
                                   HYOU,
                                   SO "FT.DOC",
                                   "\x95\x95"
                                   "X"};
    for (const char *output_dir : output_dirs) {
        for (const char *display_name : display_names) {
            SCOPED_TRACE(testing::Message()
                         << "output_dir '" << output_dir << "' name '" << display_name << "'");
            char text[PATH_TEXT_SIZE];
            ASSERT_TRUE(copy_text(text, output_dir));
            ASSERT_TRUE(append_text(text, display_name));
            ASSERT_TRUE(append_text(text, "\\"));
            // For HYOU the text now ends in 95 5C 5C; taking the first 5C for a separator would
            // leave the name's bytes behind in output_dir.
            trim_last_component(text);
            EXPECT_EQ(std::string(text), output_dir);
        }
    }
}

} // namespace
