// DOS wildcard matching of display names against the extraction pattern.
#include <gtest/gtest.h>

#include "case_name.h"

#include <cstring>
#include <string>

#include "names/names.h"
#include "text/text.h"

namespace {

// ヂ is 0x83 0x61 (its second byte is the letter "a"), ア 0x83 0x41, 亜 0x88 0x9F
// (its second byte lies in the first-byte range).
#define DI "\x83\x61"
// Equals DI except for bit 0x20 of the second byte, which is what upper-casing would clear. Macros
// let these byte strings join neighbouring literals, and the join also ends the hex escape before
// a following letter such as "a".
#define A_KANA "\x83\x41"
// Shows that the rule looks at the preceding byte alone: 0x9F ends this character, yet it still
// protects the letter after it from upper-casing.
#define A_KANJI "\x88\x9F"

// ---------------------------------------------------------------------------
// make_match_template

struct TemplateCase {
    // One text and what make_match_template does with it. Two results are recorded because the
    // function fills the template and also changes its input text.
    const char *name;
    const char *text;
    // The template with "." at position 8, as match_pattern compares it.
    const char *compared;
    // The text afterwards: the letters taken in are upper-cased.
    const char *text_after;
};

// Positions 0 to 7 hold the name, 9 onward the extension, and unused places are blanks. In
// "ABCDEFGHXY" the X lands on position 8 and is lost under the dot, while Y stays at 9. In
// "A*B.TXT" the star fills up to position 7, B falls on 8, and the typed dot and TXT follow from
// 9, giving 13 bytes instead of 12.
const TemplateCase template_cases[] = {
    {"StarDotStar", "*.*", "????????.???", "*.*"},
    {"StarDotExtension", "*.TXT", "????????.TXT", "*.TXT"},
    {"NameOnly", "README", "README  .   ", "README"},
    {"StarOnly", "*", "????????.   ", "*"},
    {"QuestionMark", "A?", "A?      .   ", "A?"},
    {"NameAndExtension", "README.TXT", "README  .TXT", "README.TXT"},
    {"ShortNameAndExtension", "A.B", "A       .B  ", "A.B"},
    {"TenBytesWithoutDot", "ABCDEFGHXY", "ABCDEFGH.Y  ", "ABCDEFGHXY"},
    {"StarInExtension", "*.T*", "????????.T??", "*.T*"},
    {"QuestionInExtension", "*.T?T", "????????.T?T", "*.T?T"},
    // Text after a "*" in the name part is copied on from position 8.
    {"TextAfterStarPushesExtension", "A*B.TXT", "A???????..TXT", "A*B.TXT"},
    {"TextAfterStarWithoutDot", "*abc", "????????.BC ", "*ABC"},
    {"DotDot", "..", "..      .   ", ".."},
    {"Dot", ".", "        .   ", "."},
    {"Empty", "", "        .   ", ""},
    {"LowerCaseUpperCased", "readme.txt", "README  .TXT", "README.TXT"},
    {"MixedCase", "ReadMe.tXt", "README  .TXT", "README.TXT"},
    // The byte after a Shift-JIS first byte is never upper-cased.
    {"SjisSecondByteLetterKept", DI ".txt", DI "      .TXT", DI ".TXT"},
    {"ByteAfterFirstRangeSecondByteKept", A_KANJI "a", A_KANJI "a     .   ", A_KANJI "a"},
    {"LetterAfterSjisCharacterUpperCased", DI "a", DI "A     .   ", DI "A"},
    {"LetterAfterHalfWidthKatakanaUpperCased",
     "\xB1"
     "a",
     "\xB1"
     "A      .   ",
     "\xB1"
     "A"},
    // The protection runs on over a "*" into the extension part.
    {"FirstByteProtectsAcrossStar", "\x83*a", "\x83???????.   ", "\x83*a"},
};

class MakeMatchTemplateTest : public testing::TestWithParam<TemplateCase> {};

TEST_P(MakeMatchTemplateTest, BuildsTemplate) {
    const TemplateCase &c = GetParam();
    // A writable copy, since upper-casing happens in place and the table holds literals.
    char text[32];
    ASSERT_TRUE(copy_text(text, c.text));
    char match_template[TEMPLATE_SIZE + 4];
    // Fills the template and four bytes beyond it with a known value, so that a write just past
    // TEMPLATE_SIZE shows, and so that the terminator found below must have been written by the
    // call.
    std::memset(match_template, 'Z', sizeof match_template);

    make_match_template(text, match_template);

    EXPECT_EQ(match_template[TEMPLATE_SIZE], 'Z') << "written past the template buffer";
    std::size_t length = std::strlen(match_template);
    // At least 12 and not exactly 12, because text after a star can make the template longer. It
    // is fatal because the next step writes to position 8, which must lie inside the text.
    ASSERT_GE(length, 12u);
    // Whatever the function left at position 8 is overwritten before the comparison, so these
    // cases make no statement about that byte.
    match_template[8] = '.';
    EXPECT_EQ(std::string(match_template), c.compared);
    EXPECT_EQ(std::string(text), c.text_after);
}

INSTANTIATE_TEST_SUITE_P(Match, MakeMatchTemplateTest, testing::ValuesIn(template_cases),
                         case_name<TemplateCase>);

// ---------------------------------------------------------------------------
// match_pattern

struct MatchCase {
    // One pattern and one display name, with the outcome and the state of both buffers after the
    // call, since match_pattern may upper-case either of them.
    const char *name;
    const char *pattern;
    const char *display_name;
    bool matches;
    // Both texts afterwards; null when the text stays as it was.
    const char *pattern_after;
    const char *name_after;
};

// A "?" also accepts the blank that pads a short part, so "A?" takes "A" and "AB", but in "ABC"
// the C meets a blank and fails. "*" alone leaves the extension blank and therefore rejects
// "README.TXT", unlike "*.*". Wildcards count only in the pattern: in a display name "?" and "*"
// are ordinary bytes.
const MatchCase match_cases[] = {
    {"StarDotStarFile", "*.*", "README.TXT", true, nullptr, nullptr},
    {"StarDotStarLongestName", "*.*", "AUTOEXEC.BAT", true, nullptr, nullptr},
    {"StarDotStarNoExtension", "*.*", "MYDIR", true, nullptr, nullptr},
    {"StarDotStarOneLetter", "*.*", "A", true, nullptr, nullptr},
    {"StarDotStarDotDot", "*.*", "..", true, nullptr, nullptr},
    {"StarDotExtensionMatches", "*.TXT", "README.TXT", true, nullptr, nullptr},
    {"StarDotExtensionShorter", "*.TXT", "README.TX", false, nullptr, nullptr},
    {"StarDotExtensionNoExtension", "*.TXT", "README", false, nullptr, nullptr},
    {"StarDotExtensionOther", "*.TXT", "README.DOC", false, nullptr, nullptr},
    {"ExactName", "README", "README", true, nullptr, nullptr},
    {"NameWithoutExtensionRejectsExtension", "README", "README.TXT", false, nullptr, nullptr},
    {"NameRejectsLongerName", "README", "README1", false, nullptr, nullptr},
    {"NameRejectsShorterName", "README", "READ", false, nullptr, nullptr},
    {"StarMatchesDirectory", "*", "MYDIR", true, nullptr, nullptr},
    {"StarMatchesName", "*", "README", true, nullptr, nullptr},
    {"StarRejectsExtension", "*", "README.TXT", false, nullptr, nullptr},
    {"StarMatchesDotDot", "*", "..", true, nullptr, nullptr},
    {"QuestionMatchesNothing", "A?", "A", true, nullptr, nullptr},
    {"QuestionMatchesOneByte", "A?", "AB", true, nullptr, nullptr},
    {"QuestionRejectsTwoBytes", "A?", "ABC", false, nullptr, nullptr},
    {"QuestionInExtension", "*.T?T", "A.TXT", true, nullptr, nullptr},
    {"QuestionInExtensionDigit", "*.T?T", "A.T1T", true, nullptr, nullptr},
    {"QuestionInExtensionTooShort", "*.T?T", "A.TT", false, nullptr, nullptr},
    {"TextAfterStarNoMatch", "A*B.TXT", "AXB.TXT", false, nullptr, nullptr},
    {"TextAfterStarNoMatchShort", "A*B.TXT", "A.TXT", false, nullptr, nullptr},
    {"NameWildcardIsPlainByte", "ABC", "A?C", false, nullptr, nullptr},
    {"NameStarIsPlainByte", "A", "*", false, nullptr, nullptr},
    {"DotDotPattern", "..", "..", true, nullptr, nullptr},
    {"DotDotPatternRejectsName", "..", "A", false, nullptr, nullptr},
    {"ExtensionDotsDiffer", "A.B", "A.BC", false, nullptr, nullptr},
    {"TenByteNameAgainstItself", "ABCDEFGHXY", "ABCDEFGHXY", true, nullptr, nullptr},
    {"LowerCasePatternUpperCased", "readme.txt", "README.TXT", true, "README.TXT", nullptr},
    {"LowerCaseNameUpperCasedOnMatch", "*.TXT", "readme.txt", true, nullptr, "README.TXT"},
    {"LowerCaseNameUpperCasedOnMismatch", "X.TXT", "readme.txt", false, nullptr, "README.TXT"},
    {"BothLowerCase", "a?.t*", "ab.txt", true, "A?.T*", "AB.TXT"},
    // ヂ must not turn into ア through upper-casing of its second byte.
    {"SjisSecondLetterMatchesItself", DI ".txt", DI ".TXT", true, DI ".TXT", nullptr},
    {"SjisSecondLetterNotUpperCased", DI ".txt", A_KANA ".TXT", false, DI ".TXT", nullptr},
    {"SjisNameSecondLetterKept", "*.TXT", DI ".txt", true, nullptr, DI ".TXT"},
    {"LetterAfterFirstRangeSecondByteKept", A_KANJI "a", A_KANJI "A", false, nullptr, nullptr},
    {"LetterAfterFirstRangeSecondByteMatchesItself", A_KANJI "a", A_KANJI "a", true, nullptr,
     nullptr},
};

class MatchPatternTest : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchPatternTest, Matches) {
    const MatchCase &c = GetParam();
    // Both arguments need writable buffers. The name is upper-cased even when the match fails, as
    // "readme.txt" against "X.TXT" shows, so a caller that needs the original case must keep its
    // own copy.
    char pattern[PATH_TEXT_SIZE];
    char display_name[80];
    ASSERT_TRUE(copy_text(pattern, c.pattern));
    ASSERT_TRUE(copy_text(display_name, c.display_name));

    std::int16_t result = match_pattern(pattern, display_name);

    // Zero means a match and -1 none, so the result must not be used directly as a truth value.
    EXPECT_EQ(result, c.matches ? 0 : -1);
    // A null expectation stands for "unchanged", so each case also checks that a text without
    // letters to convert comes back byte for byte.
    EXPECT_EQ(std::string(pattern), c.pattern_after ? c.pattern_after : c.pattern);
    EXPECT_EQ(std::string(display_name), c.name_after ? c.name_after : c.display_name);
}

INSTANTIATE_TEST_SUITE_P(Match, MatchPatternTest, testing::ValuesIn(match_cases),
                         case_name<MatchCase>);

} // namespace
