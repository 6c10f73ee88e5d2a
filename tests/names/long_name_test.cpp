// Long names: which slot sets name their 8.3 entry, and the forms a name
// takes on the console and as a file name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "case_name.h"
#include "floppy.h"
#include "names/long_name.h"
#include "run_voxen.h"

namespace {

// Drives the long-name reader with FAT directory slots built in memory, then checks the text forms
// made from a name. Slots from long_name_slots go one by one, in stored order, through slots_add
// into a LongNameSlots set, and slots_take_name closes that set against the 8.3 entry that
// follows. A set whose numbering, checksum and filling agree yields its UTF-16 units; a broken one
// yields length 0. The later tables bypass the slots: they load units straight into a LongName, or
// set flag bits in an 8.3 entry, and compare the resulting text.
DirEntry entry_of(const Dirent &raw) {
    DirEntry e;
    std::memcpy(&e, raw.data(), sizeof e);
    return e;
}

// Eleven bytes as a directory entry stores them: eight for the base, three for the extension, no
// dot. slots_of and file_entry both use it, so the checksums agree unless a case changes one side.
const std::string kShort = "LONGNA~1TXT";

Dirent file_entry(const std::string &name11 = kShort) {
    return dirent(name11, kAttrArchive, kFixtureTime, kFixtureDate, 2, 10);
}

// Feeds the slots and then the 8.3 entry; the name found, as UTF-16.
std::u16string read_name(const std::vector<Dirent> &slots, const Dirent &entry) {
    LongNameSlots set{};
    for (const Dirent &s : slots) {
        DirEntry e = entry_of(s);
        // Even a deliberately broken slot must still be recognised as a slot, so that a refusal
        // comes from the rules of the set.
        EXPECT_TRUE(is_long_name_slot(e));
        slots_add(set, e);
    }
    LongName name{};
    slots_take_name(set, entry_of(entry), name);
    return std::u16string(name.units, name.units + name.length);
}

LongName long_name(const std::u16string &units) {
    LongName name{};
    // Two bytes per UTF-16 unit. The caller must keep the text within name.units; the longest used
    // here is 255 units.
    std::memcpy(name.units, units.data(), units.size() * 2);
    name.length = units.size();
    return name;
}

TEST(ShortNameChecksum, IsTheRotatingSumOfTheElevenStoredBytes) {
    // 8.3 names that mcopy wrote, with the checksums its slots carry.
    EXPECT_EQ(short_name_checksum(entry_of(file_entry("VERY-L~1TXT"))), 0x57u);
    EXPECT_EQ(short_name_checksum(entry_of(file_entry("MAKEFILE   "))), 0xC1u);
    // The sum is rotated right by one bit before each byte is added, in eight bits: 0x5F for the
    // first "_", then 0xAF + 0x5F = 0x0E for the second, and so on to 0x3E.
    EXPECT_EQ(short_name_checksum(entry_of(file_entry("_____   TXT"))), 0x3Eu);
    // The literal is split because a hex escape swallows the hex digits after it, and A, B and C
    // are hex digits.
    EXPECT_EQ(short_name_checksum(entry_of(file_entry("\x05"
                                                      "ABC    TXT"))),
              slot_checksum("\x05"
                            "ABC    TXT"));
}

// ---------------------------------------------------------------------------
// Sets that name their entry

struct GoodCase {
    const char *name;
    std::u16string units;
};

// A slot holds 13 units. "thirteen-char" fills one exactly and so has no room for an end mark; 23
// units need two slots; 255 units need twenty, since 19 * 13 = 247 leaves 8 for the last.
const GoodCase good_cases[] = {
    {"OneSlotWithEndMark", u"long-name.txt1"},
    {"ShortName", u"a"},
    {"ExactlyOneSlotNoEndMark", u"thirteen-char"},
    {"TwoSlots", u"very-long-file-name.txt"},
    {"Japanese", u"データ一覧.txt"},
    {"SurrogatePair", u"\U0001F600.txt"},
    {"TwoHundredFiftyFiveUnits", std::u16string(255, u'n')},
    {"TwentySlotsFull", std::u16string(255, u'x')},
};

class GoodSets : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodSets, NameTheirEntry) {
    const GoodCase &c = GetParam();
    EXPECT_EQ(read_name(long_name_slots(c.units, kShort), file_entry()), c.units);
}

INSTANTIATE_TEST_SUITE_P(LongName, GoodSets, testing::ValuesIn(good_cases), case_name<GoodCase>);

// The checksum covers the byte as stored, 0x05, not the 0xE5 it stands for in a FAT name.
// Translating the byte before summing would make the set look like another entry's.
TEST(LongName, SetForAnEntryStartingWith05UsesTheStoredByte) {
    const std::string stored = "\x05"
                               "ABC    TXT";
    EXPECT_EQ(read_name(long_name_slots(u"\u00E5bc.txt", stored), file_entry(stored)),
              u"\u00E5bc.txt");
}

// "abc" fits in one slot, so the additional one carries no part of the name. The reader must
// accept it without adding units.
TEST(LongName, SupernumerarySlotOfFillerStillNames) {
    SlotOptions o;
    o.extra_slots = 1;
    EXPECT_EQ(read_name(long_name_slots(u"abc", kShort, o), file_entry()), u"abc");
}

// ---------------------------------------------------------------------------
// Orphans: every rule broken on its own

struct OrphanCase {
    const char *name;
    std::vector<Dirent> slots;
};

// Builds for kShort, the name file_entry defaults to, so that a case fails through its own defect
// and not through a stray checksum mismatch.
std::vector<Dirent> slots_of(const std::u16string &units, const SlotOptions &o = {}) {
    return long_name_slots(units, kShort, o);
}

const std::u16string kTwoSlotName = u"very-long-file-name.txt";
// 33 units: two full slots and 7 units in a third. Three slots give a middle one, which the order,
// gap and repeat cases need.
const std::u16string kThreeSlotName = u"a-name-of-three-slots-long-enough";

std::vector<OrphanCase> orphan_cases() {
    std::vector<OrphanCase> cases;
    // Takes the set by value, so each poke alters a private copy. Slots are stored highest number
    // first: s[0] carries the 0x40 mark plus the count, and the last element is number 1.
    auto with = [](std::vector<Dirent> s, auto poke) {
        poke(s);
        return s;
    };
    SlotOptions o;
    cases.push_back(
        {"FirstSlotWithoutMark", with(slots_of(kTwoSlotName), [](auto &s) { s[0][0] = 0x02; })});
    cases.push_back(
        {"FirstSlotWithHighBit", with(slots_of(kTwoSlotName), [](auto &s) { s[0][0] = 0xC2; })});
    // Options are reset between groups; otherwise the previous defect would carry over and a case
    // would no longer break one rule alone.
    o = {};
    o.count = 0;
    cases.push_back({"CountZero", slots_of(u"abc", o)});
    // 270 units need 21 slots, as twenty hold only 260.
    cases.push_back({"TwentyOneSlots", slots_of(std::u16string(270, u'z'))});
    // 256 units still fit in twenty slots (19 * 13 = 247, and 9 more), so here the limit of 255
    // units has to refuse the set, not the slot count.
    cases.push_back({"TwoHundredFiftySixUnits", slots_of(std::u16string(256, u'z'))});
    o = {};
    o.count = 3;
    cases.push_back({"CountLargerThanSlots", slots_of(kTwoSlotName, o)});
    o.count = 1;
    cases.push_back({"CountSmallerThanSlots", slots_of(kTwoSlotName, o)});
    // The marked first slot stays in place and the numbers run 3, 1, 2, so the break shows only in
    // the later slots.
    cases.push_back(
        {"SlotsSwapped", with(slots_of(kThreeSlotName), [](auto &s) { std::swap(s[1], s[2]); })});
    cases.push_back({"SlotsReversed", with(slots_of(kThreeSlotName),
                                           [](auto &s) { std::reverse(s.begin(), s.end()); })});
    cases.push_back(
        {"MissingFirstSlot", with(slots_of(kThreeSlotName), [](auto &s) { s.erase(s.begin()); })});
    cases.push_back({"MissingMiddleSlot",
                     with(slots_of(kThreeSlotName), [](auto &s) { s.erase(s.begin() + 1); })});
    // Leaves 3, 2: the 8.3 entry arrives while number 1 is still awaited.
    cases.push_back(
        {"MissingLastSlot", with(slots_of(kThreeSlotName), [](auto &s) { s.pop_back(); })});
    // The numbers become 3, 2, 2, 1. A repeat must break the set even though every number is
    // present.
    cases.push_back({"SlotRepeated", with(slots_of(kThreeSlotName),
                                          [](auto &s) { s.insert(s.begin() + 1, s[1]); })});
    o = {};
    // Flipping a bit guarantees a wrong value. The slots still agree with each other, so the
    // mismatch appears only against the 8.3 entry.
    o.checksum = slot_checksum(kShort) ^ 0x01;
    cases.push_back({"ChecksumOfAnotherName", slots_of(kTwoSlotName, o)});
    cases.push_back({"OneSlotWithOtherChecksum",
                     with(slots_of(kThreeSlotName), [](auto &s) { s[1][13] ^= 0x80; })});
    // Byte 13 of a slot is its checksum. Here the later slots carry the right one, so comparing
    // just the last slot with the entry would miss the defect.
    cases.push_back({"FirstSlotWithOtherChecksum",
                     with(slots_of(kThreeSlotName), [](auto &s) { s[0][13] ^= 0x80; })});
    o = {};
    o.cluster = 2;
    cases.push_back({"ClusterWordSet", slots_of(kTwoSlotName, o)});
    // Byte 27 is the high half of the little-endian cluster word, which becomes 0x0100; a test of
    // the low byte alone would let it through.
    cases.push_back({"ClusterWordSetOnOneSlot",
                     with(slots_of(kThreeSlotName), [](auto &s) { s[2][27] = 0x01; })});
    // "abc" and its end mark use four of the 13 units. The other nine must be 0xFFFF, so both a
    // letter and a zero there spoil the set.
    o = {};
    o.filler = 0x0041;
    cases.push_back({"CharacterAfterEndMark", slots_of(u"abc", o)});
    o.filler = 0x0000;
    cases.push_back({"ZeroFillerAfterEndMark", slots_of(u"abc", o)});
    o = {};
    o.end_mark = false;
    cases.push_back({"FillerWithoutEndMark", slots_of(u"abc", o)});
    cases.push_back({"EmptyName", slots_of(u"")});
    // Built by count because a plain literal holding a zero would end at that zero and give an
    // empty string.
    cases.push_back({"OnlyAnEndMarkInAFullSet", slots_of(std::u16string(1, u'\0'))});
    return cases;
}

class OrphanSets : public testing::TestWithParam<OrphanCase> {};

TEST_P(OrphanSets, NameNothing) {
    EXPECT_EQ(read_name(GetParam().slots, file_entry()), u"");
}

INSTANTIATE_TEST_SUITE_P(LongName, OrphanSets, testing::ValuesIn(orphan_cases()),
                         case_name<OrphanCase>);

// The set is complete and consistent in itself; its checksum, made from another 8.3 name, is what
// keeps it from naming this entry.
TEST(LongName, SetOfAnotherEntryNamesNothing) {
    EXPECT_EQ(read_name(long_name_slots(kTwoSlotName, "OTHER   TXT"), file_entry()), u"");
}

TEST(LongName, DroppedSetNamesNothing) {
    LongNameSlots set{};
    for (const Dirent &s : long_name_slots(kTwoSlotName, kShort)) {
        slots_add(set, entry_of(s));
    }
    slots_drop(set);
    LongName name{};
    slots_take_name(set, entry_of(file_entry()), name);
    EXPECT_EQ(name.length, 0u);
}

TEST(LongName, NewFirstSlotStartsAfreshAfterAnyOrphan) {
    LongNameSlots set{};
    std::vector<Dirent> broken = long_name_slots(kThreeSlotName, kShort);
    broken.pop_back();
    // A set cut off by another set's first slot, then a lone slot numbered 1:
    // neither leaves anything behind for the complete set that follows.
    for (const Dirent &s : broken) {
        slots_add(set, entry_of(s));
    }
    Dirent lone = long_name_slots(u"x", kShort)[0];
    // Clearing the mark turns 0x41 into 0x01, the very number the cut-off set would expect next,
    // and with the same checksum. The marked slot of "short.txt" must discard whatever this left.
    lone[0] = 0x01;
    slots_add(set, entry_of(lone));
    for (const Dirent &s : long_name_slots(u"short.txt", kShort)) {
        slots_add(set, entry_of(s));
    }
    LongName name{};
    slots_take_name(set, entry_of(file_entry()), name);
    EXPECT_EQ(std::u16string(name.units, name.units + name.length), u"short.txt");
    // The set is closed by the entry it named.
    slots_take_name(set, entry_of(file_entry()), name);
    // name still held nine units from the first call, so slots_take_name has to reset the length
    // itself when it finds no name.
    EXPECT_EQ(name.length, 0u);
}

TEST(LongName, LongerSetLeavesNoUnitsBehindAShorterOne) {
    LongNameSlots set{};
    for (const Dirent &s : long_name_slots(kThreeSlotName, "OTHER   TXT")) {
        slots_add(set, entry_of(s));
    }
    LongName name{};
    slots_take_name(set, entry_of(file_entry("OTHER   TXT")), name);
    // Fatal, because the check below means something only if 33 units really went through the same
    // set and name before the two of "ab".
    ASSERT_EQ(name.length, kThreeSlotName.size());
    for (const Dirent &s : long_name_slots(u"ab", kShort)) {
        slots_add(set, entry_of(s));
    }
    slots_take_name(set, entry_of(file_entry()), name);
    EXPECT_EQ(std::u16string(name.units, name.units + name.length), u"ab");
}

// ---------------------------------------------------------------------------
// Forms of a name

struct FormCase {
    const char *name;
    std::u16string units;
    const char *shown; // what the console is given
    const char *file;  // nullptr: never a file name
    // Console cells, not units or bytes: full-width characters and the emoji count two, so
    // "データ一覧.txt" is 5 * 2 + 4 = 14.
    std::size_t columns;
};

// Separators, the colon and the two dot names are shown unchanged but refused as file names.
// Control characters and unpaired surrogates are shown as one "?" each, one column wide, and are
// refused too.
const FormCase form_cases[] = {
    {"Ascii", u"very-long-file-name.txt", "very-long-file-name.txt", "very-long-file-name.txt", 23},
    {"Japanese", u"データ一覧.txt", "データ一覧.txt", "データ一覧.txt", 14},
    {"HalfWidthKatakana", u"ﾃｽﾄ", "ﾃｽﾄ", "ﾃｽﾄ", 3},
    {"Accent", u"caf\u00E9", "café", "café", 4},
    {"WaveDash", u"a\u301Cb", "a〜b", "a〜b", 4},
    {"YenSign", u"\u00A5100", "¥100", "¥100", 4},
    {"Emoji", u"\U0001F600.txt", "😀.txt", "😀.txt", 6},
    {"Slash", u"a/b", "a/b", nullptr, 3},
    {"Backslash", u"a\\b", "a\\b", nullptr, 3},
    {"Colon", u"c:x", "c:x", nullptr, 3},
    {"Dot", u".", ".", nullptr, 1},
    {"DotDot", u"..", "..", nullptr, 2},
    {"ThreeDots", u"...", "...", "...", 3},
    {"DotDotSlash", u"../x", "../x", nullptr, 4},
    {"EscapeSequence", u"\u001B[2J", "?[2J", nullptr, 4},
    {"LineFeed", u"a\nb", "a?b", nullptr, 3},
    {"Delete", u"a\u007F", "a?", nullptr, 2},
    {"C1Control", u"a\u009Bb", "a?b", nullptr, 3},
    {"UnpairedHighSurrogate",
     u"a\xD800"
     u"b",
     "a?b", nullptr, 3},
    {"UnpairedLowSurrogate", u"a\xDC00", "a?", nullptr, 2},
    {"SurrogatesReversed", u"\xDE00\xD83D", "??", nullptr, 2},
};

class Forms : public testing::TestWithParam<FormCase> {};

TEST_P(Forms, AreAsShownAndRefusedWhereUnsafe) {
    const FormCase &c = GetParam();
    LongName name = long_name(c.units);
    char utf8[LONG_NAME_UTF8_SIZE];
    long_name_shown_utf8(name, utf8);
    EXPECT_EQ(std::string(utf8), c.shown);
    EXPECT_EQ(long_name_columns(name), c.columns);
    bool made = long_name_file_utf8(name, utf8);
    EXPECT_EQ(made, c.file != nullptr);
    // Both conditions are needed: a null c.file must not reach EXPECT_EQ if the call wrongly
    // succeeds. The buffer is not examined after a refusal.
    if (made && c.file != nullptr) {
        EXPECT_EQ(std::string(utf8), c.file);
    }
}

INSTANTIATE_TEST_SUITE_P(LongName, Forms, testing::ValuesIn(form_cases), case_name<FormCase>);

TEST(LongNameForms, LongestNamesFitTheirBuffers) {
    char utf8[LONG_NAME_UTF8_SIZE];
    // U+FFFD takes three UTF-8 bytes for one unit, the worst ratio, as a surrogate pair takes four
    // for two. So 255 * 3 = 765 bytes, and the buffers need one more for the terminator.
    LongName worst = long_name(std::u16string(255, u'\uFFFD'));
    long_name_shown_utf8(worst, utf8);
    EXPECT_EQ(std::strlen(utf8), 765u);
    EXPECT_TRUE(long_name_file_utf8(worst, utf8));
    EXPECT_EQ(std::strlen(utf8), 765u);
}

// ---------------------------------------------------------------------------
// Lower-case flags

struct CaseFlagCase {
    const char *name;
    const char *name11;
    uint8_t flags;
    const char *expected;
};

// Bit 0x08 lowers the base and 0x10 the extension. 0xE7 is every bit except those two and must
// change nothing.
const CaseFlagCase case_flag_cases[] = {
    {"Both", "README  TXT", 0x18, "readme.txt"},
    {"BaseOnly", "README  TXT", 0x08, "readme.TXT"},
    {"ExtensionOnly", "README  TXT", 0x10, "README.txt"},
    {"None", "README  TXT", 0x00, "README.TXT"},
    {"OtherBitsIgnored", "README  TXT", 0xE7, "README.TXT"},
    {"DigitsAndSigns", "A1_B-2  C$D", 0x18, "a1_b-2.c$d"},
    // ア is 0x83 0x41: its second byte is an "A" and stays one.
    {"ShiftJisSecondByteKept",
     "\x83\x41"
     "B     TXT",
     0x18,
     "\x83\x41"
     "b.txt"},
    {"HalfWidthKatakanaKept",
     "\xB1"
     "B      TXT",
     0x08,
     "\xB1"
     "b.TXT"},
};

class CaseFlags : public testing::TestWithParam<CaseFlagCase> {};

TEST_P(CaseFlags, GiveTheStoredCase) {
    const CaseFlagCase &c = GetParam();
    Dirent raw = file_entry(c.name11);
    // Byte 12 of the entry holds the case flags; the stored name itself stays upper-case.
    raw[12] = c.flags;
    char display[16];
    format_case_name(entry_of(raw), display);
    EXPECT_EQ(std::string(display), c.expected);
}

INSTANTIATE_TEST_SUITE_P(LongName, CaseFlags, testing::ValuesIn(case_flag_cases),
                         case_name<CaseFlagCase>);

} // namespace
