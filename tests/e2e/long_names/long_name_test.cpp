// Long names (/n) end to end: images built slot by slot, listed in every
// layout and extracted under the C and a UTF-8 locale; and what stays
// exactly as it was without /n.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <vector>

#include "case_name.h"
#include "console_lines.h"
#include "extract_support.h"
#include "host_can.h"
#include "listing_helpers.h"

namespace {

using extract_support::list_tree;
using listing::entry;
using listing::expect_run;

// The environment that puts a run of voxen under a UTF-8 locale. Runs given no environment stand
// for the C locale in the tests below.
const std::vector<std::string> kUtf8 = {"LC_ALL=C.UTF-8"};

// A file row of the one-line layout with the fixture stamp, and the long
// name after it when there is one (as the bytes a pipe gets).
std::string row(bool in_subdir, const std::string &name, const std::string &size,
                const char *letters, uint16_t cluster, const std::string &long_name = "") {
    // The buffer holds only the fixed part of the row. The long name is joined on as a string
    // afterwards, because it may have 255 characters and snprintf would cut it off at the buffer's
    // end.
    char text[160];
    // The columns add up to 61 characters: 2 for the mark, 12 for the name, then size, date, time,
    // letters and cluster with their gaps. A name shorter than 12 is filled with blanks, so
    // everything after it stays in place.
    std::snprintf(text, sizeof text, "%s%-12s %9s  93-04-12  10:24:36   %s   %04X",
                  in_subdir ? "+ " : "  ", name.c_str(), size.c_str(), letters, cluster);
    // A long name is set off by two blanks. Without one the row ends right after the cluster, with
    // no trailing blanks, and the comparisons are exact enough to notice.
    return std::string(text) + (long_name.empty() ? "" : "  " + long_name) + "\n";
}

// Goes through row() with the archive letter alone set, which is how the plain files of these
// images are made. Labels and directories call row() themselves, since their size column holds a
// tag instead of a number.
std::string file_row(bool in_subdir, const std::string &name, uint32_t size, uint16_t cluster,
                     const std::string &long_name = "") {
    return row(in_subdir, name, std::to_string(size), "_ _ _ A", cluster, long_name);
}

// Gives the cluster in the same form as the last column of row(), with zeros in front: 5 becomes
// "0005". It serves the one expected line that is put together by hand.
std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

std::string sjis(const std::string &utf8) {
    return utf8_to_sjis(utf8);
}

// ---------------------------------------------------------------------------
// An image as Windows 95 or Linux leaves it

struct Placed {
    // The first cluster of the file, kept because the expected rows and extraction lines end with
    // it. Tests take it from here instead of assuming how the allocator numbers clusters.
    uint16_t cluster;
    // The bytes as written to the image, to be compared with the extracted file.
    std::string data;
};

// The root: a label, names long, lower-case, mixed-case and Japanese, an
// orphan, and a directory with a long name whose two clusters a set of
// slots spans.
struct LongImage {
    // Set up before the constructor's body runs, which then fills it entry by entry. The tests
    // only read it.
    Floppy f = make_floppy_1440();
    // These have no values until the constructor assigns them.
    Placed very, readme, makefile, deta, orphan, notes, cafe;
    // First cluster of the directory "My Documents". It is also the number handed to file() to
    // place entries inside it, where 0 means the root.
    uint16_t docs = 0;

    // Stores the data, then writes the slots and the 8.3 entry from `index` on, and moves `index`
    // past them so that calls can follow one another. A name of 23 characters at index 1 needs two
    // slots of 13, so its entry is at 3 and `index` becomes 4.
    Placed file(uint16_t dir, int &index, const std::string &long_name, const std::string &name11,
                std::size_t size, uint8_t case_flags = 0) {
        // The seed comes from the place of the entry, so files of one directory are given
        // different seeds and a mix-up between them can show in the bytes.
        Placed p{0, extract_support::content(size, static_cast<unsigned>(index + dir))};
        p.cluster = alloc_data(f, p.data);
        Dirent e = entry(name11, kAttrArchive, p.cluster, static_cast<uint32_t>(size));
        // Byte 12 of an entry holds the lower-case flags: 0x08 for the base name and 0x10 for the
        // extension. With 0x18, "README  TXT" is shown as readme.txt although it has no slot.
        e[12] = case_flags;
        std::vector<Dirent> slots;
        if (!long_name.empty()) {
            // The slots carry the checksum of `name11`, which ties them to the entry that follows.
            // An empty long name leaves the list empty and just the 8.3 entry is written.
            slots = long_name_slots(utf16(long_name), name11);
        }
        index = put_long_entry(f, dir, index, slots, e);
        return p;
    }

    LongImage() {
        // The next free root index. The order of the calls below is the order of the rows the
        // tests expect, so an entry added or moved here changes the expected text of many tests.
        int i = 0;
        put_root_entry(f, i++, entry("LFNDISK    ", kAttrVolume, 0));
        very = file(0, i, "very-long-file-name.txt", "VERY-L~1TXT", 23);
        // No slots here: the lower-case letters come from the flags alone. This entry shows that
        // /n affects names without a long form too.
        readme = file(0, i, "", "README  TXT", 7, 0x18);
        makefile = file(0, i, "Makefile", "MAKEFILE   ", 9);
        deta = file(0, i, "データ一覧.txt", "_____   TXT", 11);
        // The checksum of another name: an orphan set, its entry stays 8.3.
        std::vector<Dirent> stray = long_name_slots(u"orphaned-name.txt", "OTHER   TXT");
        // Only slots are written, no entry of their own. ORPHAN.TXT comes right behind them, where
        // a reader that skipped the checksum would give it their name.
        for (const Dirent &s : stray) {
            put_root_entry(f, i++, s);
        }
        orphan = file(0, i, "", "ORPHAN  TXT", 5);
        // A directory of two clusters under the root. Its own entry is written next, because that
        // entry needs the cluster number returned here.
        docs = alloc_subdir(f, 0, 2);
        i = put_long_entry(f, 0, i, long_name_slots(u"My Documents", "MYDOCU~1   "),
                           entry("MYDOCU~1   ", kAttrDirectory, docs));
        // 16 entries per cluster: the three slots of notes-... fill entries
        // 13 to 15, its 8.3 entry opens the second cluster.
        listing::fill_deleted(f, docs, 2, 13);
        int k = 13;
        // At 600 bytes the data is larger than one 512-byte cluster, so extracting it has to
        // follow the cluster chain.
        notes = file(docs, k, "notes-from-the-meeting.txt", "NOTES-~1TXT", 600);
        // The accented letter has no code page 932 form. The tests use this file for the
        // difference between a listing, which can put "?" in its place, and a file name, which
        // gives way to the 8.3 name.
        cafe = file(docs, k, "café-au-lait.txt", "CAFE-A~1TXT", 3);
    }
};

// Googletest makes a new fixture object for each test, so each one gets its own image and its own
// empty directory, and files extracted by one test cannot be seen by another.
class LongNames : public testing::Test {
  protected:
    void SetUp() override { write_image(img.f, tmp.file("lfn.dsk")); }
    TempDir tmp;
    LongImage img;
};

// ORPHAN.TXT has no long name in its row and the stray slots before it have no row at all. The two
// files of the directory carry the "+ " mark, and the deleted entries ahead of them leave no
// trace.
TEST_F(LongNames, OneLineLayoutShowsEachFileOnceWithItsLongName) {
    expect_run(
        tmp, {"l", "lfn.dsk", "/n"},
        row(false, "LFNDISK", "<LABEL>", "_ _ _ _", 0) +
            file_row(false, "VERY-L~1.TXT", 23, img.very.cluster, "very-long-file-name.txt") +
            file_row(false, "readme.txt", 7, img.readme.cluster) +
            file_row(false, "MAKEFILE", 9, img.makefile.cluster, "Makefile") +
            file_row(false, "_____.TXT", 11, img.deta.cluster, sjis("データ一覧.txt")) +
            file_row(false, "ORPHAN.TXT", 5, img.orphan.cluster) +
            row(false, "MYDOCU~1", "<DIR>", "_ _ _ _", img.docs, "My Documents") +
            file_row(true, "NOTES-~1.TXT", 600, img.notes.cluster, "notes-from-the-meeting.txt") +
            // No code page 932 form for é: a pipe gets "?".
            file_row(true, "CAFE-A~1.TXT", 3, img.cafe.cluster, "caf?-au-lait.txt"),
        0);
}

// The option is recognised by its first letter: "/nonsense" gives the same listing as "/n". The
// outputs are compared with each other here; the text itself is checked by the layout tests.
TEST_F(LongNames, OptionWorksInEitherCaseAndWithADash) {
    for (const char *option : {"/N", "-n", "-N", "/nonsense"}) {
        SCOPED_TRACE(option);
        RunResult with = run_voxen({"l", "lfn.dsk", option}, tmp.path);
        RunResult plain = run_voxen({"l", "lfn.dsk", "/n"}, tmp.path);
        EXPECT_EQ(with.out, plain.out);
        EXPECT_EQ(with.exit_code, 0);
    }
    // A lone image path takes no option, this one included.
    RunResult lone = run_voxen({"lfn.dsk", "/n"}, tmp.path);
    // With the image as first argument and no command letter, a second argument leads to the usage
    // text and exit code 1, even when it is a valid option elsewhere.
    EXPECT_EQ(lone.out, std::string(MSG_BANNER) + MSG_USAGE);
    EXPECT_EQ(lone.exit_code, 1);
}

TEST_F(LongNames, PathLayoutShowsTheLongNameInThePathLine) {
    // In this layout the name has a line to itself and the other columns stand on the next line,
    // indented by 16. There is thus no width to keep, and the long name replaces the short one
    // instead of following it.
    auto path_entry = [](const std::string &name, const std::string &size, const char *letters,
                         uint16_t cluster) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "  c:/a/%s\n                %9s  93-04-12  10:24:36   %s   %04X\n",
                      name.c_str(), size.c_str(), letters, cluster);
        return std::string(text);
    };
    // Files inside "My Documents" are shown directly under the given c:/a/ prefix, without the
    // directory's name. The prefix is plain text for the output and no such path has to exist on
    // the host.
    expect_run(tmp, {"l", "lfn.dsk", "c:/a/", "/x", "/n"},
               path_entry("LFNDISK", "<LABEL>", "_ _ _ _", 0) +
                   path_entry("very-long-file-name.txt", "23", "_ _ _ A", img.very.cluster) +
                   path_entry("readme.txt", "7", "_ _ _ A", img.readme.cluster) +
                   path_entry("Makefile", "9", "_ _ _ A", img.makefile.cluster) +
                   path_entry(sjis("データ一覧.txt"), "11", "_ _ _ A", img.deta.cluster) +
                   path_entry("ORPHAN.TXT", "5", "_ _ _ A", img.orphan.cluster) +
                   path_entry("My Documents", "<DIR>", "_ _ _ _", img.docs) +
                   path_entry("notes-from-the-meeting.txt", "600", "_ _ _ A", img.notes.cluster) +
                   path_entry("caf?-au-lait.txt", "3", "_ _ _ A", img.cafe.cluster),
               0);
}

// A row takes five entries, so nine make one full row and an open one of four. The open row has no
// line end, which is why the expected text stops in blanks.
TEST_F(LongNames, WideLayoutKeepsShortNamesAndCountsNoSlot) {
    // Nine entries, fourteen slots: the line breaks after the fifth entry.
    expect_run(tmp, {"l", "lfn.dsk", "/w", "/n"},
               "<<LFNDISK     >>  VERY-L~1.TXT    readme.txt      MAKEFILE        _____.TXT     \n"
               "  ORPHAN.TXT     <MYDOCU~1    > + NOTES-~1.TXT  + CAFE-A~1.TXT  ",
               0);
}

// ---------------------------------------------------------------------------
// Without /n nothing changes: slots are label rows, counted as entries

TEST(LongNamesOff, SlotsStayLabelRowsAndPipesGetNoHint) {
    // The guard stands at the top, so where no terminal can be made the pipe checks of this test
    // are skipped as well.
    SKIP_UNLESS_HOST_CAN(HostCan::UnixTerminal);
    TempDir tmp;
    Floppy f = make_floppy_1440();
    uint16_t c = alloc_data(f, "ab");
    // Two characters need one slot, at index 0, and the 8.3 entry follows at index 1. Two rows are
    // therefore expected when slots are counted as entries.
    put_long_entry(f, 0, 0, long_name_slots(u"ab", "AB         "),
                   entry("AB         ", kAttrArchive, c, 2));
    write_image(f, tmp.file("one.dsk"));
    // The slot's name bytes 41 61 00: the display name ends at the NUL. Its
    // date and time words are filler units.
    const std::string slot_row =
        "  Aa" + std::string(13, ' ') + "<LABEL>  07-15-31  31:63:62   R H S _   0000\n";
    // The filler is 0xFFFF. Read as a date it is year 1980 + 127 = 2107, month 15, day 31; as a
    // time it is hour 31, minute 63, second 31 * 2 = 62. Attribute 0x0F contains the label bit,
    // hence the tag, and the bits for R, H and S.
    expect_run(tmp, {"l", "one.dsk"}, slot_row + file_row(false, "AB", 2, c), 0);
    expect_run(tmp, {"l", "one.dsk", "/w"}, "<<Aa          >>  AB            ", 0);
    // A UTF-8 locale must not bring the hint into a pipe: it depends on the output being a
    // terminal, not on the character set.
    RunResult r = run_voxen({"l", "one.dsk"}, tmp.path, "", kUtf8);
    EXPECT_EQ(r.out, std::string(MSG_BANNER) + slot_row + file_row(false, "AB", 2, c));
    // On a terminal the hint follows, on a line of its own after an open
    // row of the wide layout.
    TerminalSetup on_terminal;
    // Two entries leave the wide row open. The line end before the hint appears only here, as the
    // same listing through a pipe above stops in blanks.
    TerminalRun wide = run_voxen_on_terminal({"l", "one.dsk", "/w"}, tmp.path, on_terminal);
    EXPECT_EQ(wide.out,
              std::string(MSG_BANNER) + "<<Aa          >>  AB            \n" + MSG_LONG_NAMES_HINT);
}

// ---------------------------------------------------------------------------
// Orphans: a set that breaks a rule names nothing, and its slots are no rows

struct OrphanImageCase {
    // Names the test, and the test body also compares it with "LabelBetween" and
    // "DeletedEntryBetween" to choose what it expects. Renaming either of these two without
    // changing the body makes their cases fail.
    const char *name;
    // Puts whatever comes before FILE.TXT at root index 1 on; returns the
    // index for FILE.TXT.
    int (*place)(Floppy &f);
};

// The name as an entry stores it: eight bytes filled with blanks, three for the extension, no dot.
// The slot checksum is taken over these 11 bytes.
const std::string kFile11 = "FILE    TXT";

// Writes slots to the root and returns the index after the last one. No 8.3 entry is written,
// since the test adds FILE.TXT itself at the returned index.
int put_slots(Floppy &f, int at, const std::vector<Dirent> &slots) {
    for (const Dirent &s : slots) {
        put_root_entry(f, at++, s);
    }
    return at;
}

// A correct set for FILE.TXT: 34 characters in three slots of 13. They are in disk order, last
// part first, so their number bytes are 0x43, 0x02, 0x01. The cases below each spoil one thing
// about it.
std::vector<Dirent> good_slots() {
    return long_name_slots(u"a-long-name-of-three-slots-over-13", kFile11);
}

// Each case breaks one rule that a set must keep to name the entry behind it. The outcome is the
// same for all: FILE.TXT is listed without a long name.
const OrphanImageCase orphan_image_cases[] = {
    {"BadChecksum",
     [](Floppy &f) {
         SlotOptions o;
         // The slots agree with one another but not with FILE.TXT. An XOR with a value other than
         // 0 always changes the sum, so it cannot match by chance.
         o.checksum = slot_checksum(kFile11) ^ 0x55;
         return put_slots(f, 1, long_name_slots(u"long-file-name.txt", kFile11, o));
     }},
    {"OneSlotOfAnotherChecksum",
     [](Floppy &f) {
         std::vector<Dirent> s = good_slots();
         // Byte 13 is the checksum. Only the middle slot differs, so checking just the first or
         // the last slot of a set would miss it.
         s[1][13] ^= 1;
         return put_slots(f, 1, s);
     }},
    {"MissingFirstSlot",
     [](Floppy &f) {
         std::vector<Dirent> s = good_slots();
         // Drops the slot with the 0x40 mark. What is left starts at number 2 and nothing says
         // that it is the beginning of a set.
         s.erase(s.begin());
         return put_slots(f, 1, s);
     }},
    {"MissingLastSlot",
     [](Floppy &f) {
         std::vector<Dirent> s = good_slots();
         // Drops slot number 1, the one with the first 13 characters. The 8.3 entry then arrives
         // while the set is still incomplete.
         s.pop_back();
         return put_slots(f, 1, s);
     }},
    {"WrongOrder",
     [](Floppy &f) {
         std::vector<Dirent> s = good_slots();
         // The numbers on disk become 0x43, 0x01, 0x02. Every slot is valid by itself, and only
         // the countdown is broken.
         std::swap(s[1], s[2]);
         return put_slots(f, 1, s);
     }},
    {"FirstSlotUnmarked",
     [](Floppy &f) {
         std::vector<Dirent> s = good_slots();
         // The number 3 stays right but the 0x40 mark is gone, so the countdown is whole and has
         // no valid start.
         s[0][0] = 0x03;
         return put_slots(f, 1, s);
     }},
    {"TwentyOneSlots",
     [](Floppy &f) {
         // 265 characters take 21 slots, as 20 hold no more than 260. A long name may use at most
         // 20 slots.
         return put_slots(f, 1, long_name_slots(std::u16string(265, u'q'), kFile11));
     }},
    {"ClusterWordSet",
     [](Floppy &f) {
         SlotOptions o;
         // The cluster word of a slot has to be 0. Here the text and checksum are correct and only
         // this word is not.
         o.cluster = 7;
         return put_slots(f, 1, long_name_slots(u"long-file-name.txt", kFile11, o));
     }},
    {"CharacterAfterEndMark",
     [](Floppy &f) {
         SlotOptions o;
         // "short" fills 5 of 13 places and the end mark the sixth. The remaining seven should be
         // 0xFFFF and hold "x" instead.
         o.filler = 'x';
         return put_slots(f, 1, long_name_slots(u"short", kFile11, o));
     }},
    {"DeletedEntryBetween",
     [](Floppy &f) {
         int at = put_slots(f, 1, good_slots());
         // The set itself is complete and its checksum fits FILE.TXT, but the entry no longer
         // follows it directly.
         put_root_entry(f, at++, listing::deleted_entry());
         return at;
     }},
    {"LabelBetween",
     [](Floppy &f) {
         int at = put_slots(f, 1, good_slots());
         // As above, but the entry between is a live one. It has a row of its own in both
         // listings, which the test allows for.
         put_root_entry(f, at++, entry("VOLUME     ", kAttrVolume, 0));
         return at;
     }},
};

class OrphanImages : public testing::TestWithParam<OrphanImageCase> {};

TEST_P(OrphanImages, ListTheEntryUnderItsShortName) {
    TempDir tmp;
    Floppy f = make_floppy_1440();
    // A normal entry at index 0, ahead of the set. It shows that a broken set does not disturb the
    // entries around it.
    put_root_entry(f, 0, entry(name83("FIRST", ""), kAttrArchive, 0));
    int at = GetParam().place(f);
    uint16_t c = alloc_data(f, "data");
    put_root_entry(f, at, entry(kFile11, kAttrArchive, c, 4));
    write_image(f, tmp.file("o.dsk"));
    // The volume label is a real entry and keeps its row under /n, unlike the slots.
    bool label_between = std::string(GetParam().name) == "LabelBetween";
    expect_run(tmp, {"l", "o.dsk", "/n"},
               file_row(false, "FIRST", 0, 0) +
                   (label_between ? row(false, "VOLUME", "<LABEL>", "_ _ _ _", 0) : "") +
                   file_row(false, "FILE.TXT", 4, c),
               0);
    // Without /n every slot is a label row (a slot numbered 10 starts with a
    // line feed, so rows are counted by their tag).
    RunResult plain = run_voxen({"l", "o.dsk"}, tmp.path);
    bool deleted_between = std::string(GetParam().name) == "DeletedEntryBetween";
    std::size_t labels = 0;
    for (std::size_t at_tag = plain.out.find("<LABEL>"); at_tag != std::string::npos;
         at_tag = plain.out.find("<LABEL>", at_tag + 1)) {
        ++labels;
    }
    // The entries from index 1 up to `at` all count as labels, except a deleted one. Three slots
    // and a deleted entry give at = 5 and 5 - 1 - 1 = 3 labels; three slots and the volume label
    // give 4.
    EXPECT_EQ(labels, static_cast<std::size_t>(at - 1 - (deleted_between ? 1 : 0)));
}

INSTANTIATE_TEST_SUITE_P(LongNames, OrphanImages, testing::ValuesIn(orphan_image_cases),
                         case_name<OrphanImageCase>);

TEST(LongNamesEdges, SlotsAsTheLastEntriesOfTheRootAndOfADirectoryNameNothing) {
    TempDir tmp;
    Geometry g = geometry_1440();
    // 16 entries of 32 bytes fill one sector, so the slots put at 14 and 15 are really the last
    // the root has room for.
    g.root_entries = 16;
    Floppy f = make_floppy(g);
    uint16_t sub = alloc_subdir(f, 0, 1);
    put_root_entry(f, 0, entry(name83("SUB", ""), kAttrDirectory, sub));
    // The root's last slots are slots; so are the sub's last ones before
    // its end mark, and their set does not reach the root's next entry.
    std::vector<Dirent> tail = long_name_slots(u"dangling-long-name", name83("NEXT", ""));
    for (int i = 0; i < static_cast<int>(tail.size()); ++i) {
        // The checksum is that of NEXT, and the root has NEXT right after SUB. If a set were
        // carried from one directory into another, it would match there and show up in the
        // listing.
        put_dir_entry(f, sub, 2 + i, tail[static_cast<std::size_t>(i)]);
        put_root_entry(f, 16 - static_cast<int>(tail.size()) + i,
                       tail[static_cast<std::size_t>(i)]);
    }
    put_root_entry(f, 1, entry(name83("NEXT", ""), kAttrArchive, 0));
    // Deleted entries fill the gap between NEXT and the slots. An entry starting with a zero byte
    // ends a directory, so without them reading would stop at index 2 and never come to the slots.
    listing::fill_deleted(f, 0, 2, 16 - static_cast<int>(tail.size()));
    write_image(f, tmp.file("t.dsk"));
    expect_run(tmp, {"l", "t.dsk", "/n"},
               row(false, "SUB", "<DIR>", "_ _ _ _", sub) + file_row(false, "NEXT", 0, 0), 0);
}

// Both names take 20 slots, since 20 * 13 = 260. The limit on the number of slots therefore does
// not turn the second one down, and the limit of 255 characters has to be checked separately.
TEST(LongNamesEdges, NameOf255UnitsIsShownWholeAndOf256IsNot) {
    TempDir tmp;
    Floppy f = make_floppy_1440();
    std::string longest(255, 'L');
    int at = put_long_entry(f, 0, 0, long_name_slots(utf16(longest), name83("LONGEST", "")),
                            entry(name83("LONGEST", ""), kAttrArchive, 0));
    put_long_entry(f, 0, at, long_name_slots(utf16(longest + "X"), name83("TOOLONG", "")),
                   entry(name83("TOOLONG", ""), kAttrArchive, 0));
    write_image(f, tmp.file("l.dsk"));
    expect_run(tmp, {"l", "l.dsk", "/n"},
               file_row(false, "LONGEST", 0, 0, longest) + file_row(false, "TOOLONG", 0, 0), 0);
}

// A long name can hold any 16-bit unit, terminal control sequences included. Each of the four
// control characters, ESC, BEL, ESC and line feed, becomes one "?", while the printable rest stays
// as it is.
TEST(LongNamesEdges, ControlCharactersNeverReachTheConsole) {
    TempDir tmp;
    Floppy f = make_floppy_1440();
    put_long_entry(f, 0, 0, long_name_slots(u"\x1B]0;title\x07\x1B[2J\n", name83("CTRL", "")),
                   entry(name83("CTRL", ""), kAttrArchive, 0));
    write_image(f, tmp.file("c.dsk"));
    expect_run(tmp, {"l", "c.dsk", "/n"}, file_row(false, "CTRL", 0, 0, "?]0;title??[2J?"), 0);
}

// ---------------------------------------------------------------------------
// Extraction

std::string missing(const std::string &dir) {
    return missing_dir_prompt(dir);
}

TEST_F(LongNames, TreeUnderTheCLocaleTakesCodePage932NamesWhereEveryCharacterHasOne) {
    SKIP_UNLESS_HOST_CAN(HostCan::CodePageLongNames);
    // The two keys answer the two questions about missing directories, one for out and one for
    // "out/My Documents".
    RunResult r = run_voxen({"x", "lfn.dsk", "out/", "/n"}, tmp.path, "yy");
    EXPECT_EQ(r.out, std::string(MSG_BANNER) + missing("out") +
                         extract_line("very-long-file-name.txt", 23, img.very.cluster) +
                         extract_line("readme.txt", 7, img.readme.cluster) +
                         extract_line("Makefile", 9, img.makefile.cluster) +
                         extract_line(sjis("データ一覧.txt"), 11, img.deta.cluster) +
                         extract_line("ORPHAN.TXT", 5, img.orphan.cluster) +
                         missing("out/My Documents") +
                         extract_line("notes-from-the-meeting.txt", 600, img.notes.cluster) +
                         extract_line("CAFE-A~1.TXT", 3, img.cafe.cluster));
    EXPECT_EQ(r.exit_code, 0);
    // list_tree gives paths relative to its argument, directories with a slash at the end.
    // Comparing the whole tree also catches files that should not be there.
    EXPECT_EQ(list_tree(tmp.file("out")),
              extract_support::sorted({"My Documents/", "My Documents/CAFE-A~1.TXT",
                                       "My Documents/notes-from-the-meeting.txt", "Makefile",
                                       "ORPHAN.TXT", "readme.txt", "very-long-file-name.txt",
                                       sjis("データ一覧.txt")}));
    EXPECT_EQ(read_file(tmp.file("out/My Documents/notes-from-the-meeting.txt")), img.notes.data);
    EXPECT_EQ(read_file(tmp.file("out/" + sjis("データ一覧.txt"))), img.deta.data);
}

TEST_F(LongNames, TreeUnderAUtf8LocaleTakesEveryLongName) {
    if (!have_utf8_locale()) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    RunResult r = run_voxen({"x", "lfn.dsk", "out/", "/n"}, tmp.path, "yy", kUtf8);
    // The pipe gets UTF-8, é and all; from voxen.exe code page 932, "?" for é.
    const std::string cafe = pipes_get_utf8(kUtf8) ? "caf\xC3\xA9-au-lait.txt" : "caf?-au-lait.txt";
    // The last line stands outside piped() because its name is already in the form the pipe gets.
    // The others are written in code page 932 first, and é could not go through that.
    EXPECT_EQ(r.out,
              piped(kUtf8, std::string(MSG_BANNER) + missing("out") +
                               extract_line("very-long-file-name.txt", 23, img.very.cluster) +
                               extract_line("readme.txt", 7, img.readme.cluster) +
                               extract_line("Makefile", 9, img.makefile.cluster) +
                               extract_line(sjis("データ一覧.txt"), 11, img.deta.cluster) +
                               extract_line("ORPHAN.TXT", 5, img.orphan.cluster) +
                               missing("out/My Documents") +
                               extract_line("notes-from-the-meeting.txt", 600, img.notes.cluster)) +
                  extract_line(cafe, 3, img.cafe.cluster));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(list_tree(tmp.file("out")),
              extract_support::sorted({"My Documents/", "My Documents/café-au-lait.txt",
                                       "My Documents/notes-from-the-meeting.txt", "Makefile",
                                       "ORPHAN.TXT", "readme.txt", "very-long-file-name.txt",
                                       "データ一覧.txt"}));
    EXPECT_EQ(read_file(tmp.file("out/My Documents/café-au-lait.txt")), img.cafe.data);
}

TEST_F(LongNames, OneDirectoryExtractionAndPatternsOnShortNames) {
    // The pattern is matched against the 8.3 names: NOTES-~1.TXT matches
    // NOTES*.*, and "notes-from..." is the name it lands under.
    RunResult r = run_voxen({"e", "lfn.dsk", "out/NOTES*.*", "/n"}, tmp.path, "y");
    EXPECT_EQ(r.out, std::string(MSG_BANNER) + missing("out") +
                         extract_line("notes-from-the-meeting.txt", 600, img.notes.cluster));
    EXPECT_EQ(list_tree(tmp.file("out")), std::vector<std::string>{"notes-from-the-meeting.txt"});
    // A pattern that only the long name would match matches nothing.
    RunResult none = run_voxen({"e", "lfn.dsk", "out2/*.md", "/n"}, tmp.path, "y");
    // No question about the missing out2 appears: that nothing matches is reported before a
    // directory is asked for.
    EXPECT_EQ(none.out, std::string(MSG_BANNER) + no_match_line("*.md"));
}

// README.TXT is in capitals here, so the lower-case flags take effect with /n only, just as the
// slots do.
TEST_F(LongNames, WithoutTheOptionExtractionKeepsShortNames) {
    RunResult r = run_voxen({"x", "lfn.dsk", "out/"}, tmp.path, "yy");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(list_tree(tmp.file("out")),
              extract_support::sorted({"MYDOCU~1/", "MYDOCU~1/CAFE-A~1.TXT",
                                       "MYDOCU~1/NOTES-~1.TXT", "MAKEFILE", "ORPHAN.TXT",
                                       "README.TXT", "VERY-L~1.TXT", "_____.TXT"}));
}

// One long name that must not be used on the host. The test gives it to a file and to a directory,
// as both kinds of name become part of a path.
struct UnsafeCase {
    const char *name;
    std::u16string long_name;
};

const UnsafeCase unsafe_cases[] = {
    {"Dot", u"."},
    {"DotDot", u".."},
    {"ParentPath", u"../escaped.txt"},
    {"AbsolutePath", u"/tmp/escaped.txt"},
    {"Backslash", u"..\\escaped.txt"},
    {"DriveColon", u"c:escaped.txt"},
    {"ControlCharacter", u"bell\u0007.txt"},
    {"UnpairedSurrogate", u"half\xD83D.txt"},
};

class UnsafeLongNames : public testing::TestWithParam<UnsafeCase> {};

TEST_P(UnsafeLongNames, GiveWayToTheShortName) {
    Floppy f = make_floppy_1440();
    uint16_t c = alloc_data(f, "payload");
    int at = put_long_entry(f, 0, 0, long_name_slots(GetParam().long_name, name83("FILE", "TXT")),
                            entry(name83("FILE", "TXT"), kAttrArchive, c, 7));
    uint16_t sub = alloc_subdir(f, 0, 1);
    put_long_entry(f, 0, at, long_name_slots(GetParam().long_name, name83("DIR", "")),
                   entry(name83("DIR", ""), kAttrDirectory, sub));
    uint16_t inner = alloc_data(f, "inner");
    // Index 2 is the first free place, behind the "." and ".." entries. The file shows that the
    // contents of the directory still come out under the short directory name.
    put_dir_entry(f, sub, 2, entry(name83("INNER", "TXT"), kAttrArchive, inner, 5));
    for (const std::vector<std::string> &env : {std::vector<std::string>{}, kUtf8}) {
        SCOPED_TRACE(env.empty() ? "C" : "C.UTF-8");
        // Each locale gets a new directory. Otherwise the second run would find out and its files
        // already there and ask other questions.
        TempDir run;
        write_image(f, run.file("u.dsk"));
        RunResult r = run_voxen({"x", "u.dsk", "out/", "/n"}, run.path, "yy", env);
        EXPECT_EQ(r.out, piped(env, std::string(MSG_BANNER) + missing("out") +
                                        extract_line("FILE.TXT", 7, c) + missing("out/DIR") +
                                        extract_line("INNER.TXT", 5, inner)));
        EXPECT_EQ(r.exit_code, 0);
        // The tree is taken from the directory above out, so that a file written through "../"
        // would appear in it beside u.dsk.
        EXPECT_EQ(list_tree(run.path),
                  extract_support::sorted(
                      {"out/", "out/DIR/", "out/DIR/INNER.TXT", "out/FILE.TXT", "u.dsk"}));
    }
}

INSTANTIATE_TEST_SUITE_P(LongNames, UnsafeLongNames, testing::ValuesIn(unsafe_cases),
                         case_name<UnsafeCase>);

TEST(LongNamesExtract, NameLongerThanTheHostTakesGivesWayToTheShortName) {
    SKIP_UNLESS_HOST_CAN(HostCan::PosixPaths);
    // 100 kanji: 200 bytes of code page 932, which the C locale's names take;
    // 300 bytes of UTF-8, past the 255 a name may have.
    Floppy f = make_floppy_1440();
    uint16_t c = alloc_data(f, "x");
    std::u16string kanji(100, u'\u6F22');
    put_long_entry(f, 0, 0, long_name_slots(kanji, name83("KANJI~1", "")),
                   entry(name83("KANJI~1", ""), kAttrArchive, c, 1));
    std::string in_cp932;
    // Each kanji becomes two bytes, so the expected file name is 200 bytes long.
    for (int i = 0; i < 100; ++i) {
        in_cp932 += utf8_to_sjis("漢");
    }
    {
        TempDir tmp;
        write_image(f, tmp.file("p.dsk"));
        RunResult r = run_voxen({"e", "p.dsk", "out/", "/n"}, tmp.path, "y");
        // The name is wider than the 12 columns of its field, so no filling follows it and the
        // size field begins right after it.
        EXPECT_EQ(r.out, std::string(MSG_BANNER) + missing("out") + "  " + in_cp932 +
                             "         1 " + hex4(c) + "\n");
        EXPECT_EQ(list_tree(tmp.file("out")), std::vector<std::string>{in_cp932});
    }
    if (have_utf8_locale()) {
        TempDir tmp;
        write_image(f, tmp.file("p.dsk"));
        RunResult r = run_voxen({"e", "p.dsk", "out/", "/n"}, tmp.path, "y", kUtf8);
        EXPECT_EQ(r.out, piped(kUtf8, std::string(MSG_BANNER) + missing("out") +
                                          extract_line("KANJI~1", 1, c)));
        // The same image and the same name as above, and only the length in UTF-8 makes the
        // difference. The short name is used whole; the long one is not cut to fit.
        EXPECT_EQ(list_tree(tmp.file("out")), std::vector<std::string>{"KANJI~1"});
    }
}

TEST(LongNamesExtract, DirectoryThatWouldPassTheHostsPathLimitGivesWayToItsShortName) {
    SKIP_UNLESS_HOST_CAN(HostCan::PosixPaths);
    // Seventeen levels of 250-byte names: the first sixteen take 4020 bytes
    // below out/, the seventeenth would pass the host's 4095.
    TempDir tmp;
    Floppy f = make_floppy_1440();
    std::string level(250, 'd');
    uint16_t parent = 0;
    // The first directory goes to the start of the root. The later ones go to index 2 of their
    // parent, behind the two dot entries.
    int index = 0;
    std::string expected = "out";
    for (int n = 1; n <= 17; ++n) {
        char name[9];
        std::snprintf(name, sizeof name, "DIR%02d", n);
        uint16_t dir = alloc_subdir(f, parent, 2); // 20 slots and the dots
        put_long_entry(f, parent, index, long_name_slots(utf16(level), name83(name, "")),
                       entry(name83(name, ""), kAttrDirectory, dir));
        // All 17 directories have the long name on the disk, but the last is expected as DIR17.
        // The path is then "out" with 16 * 251 + 6 characters, 4025 in all, and "/file.txt" makes
        // it 4034, which the host still takes.
        expected += "/" + (n < 17 ? level : std::string(name));
        parent = dir;
        index = 2;
    }
    uint16_t c = alloc_data(f, "deep");
    put_long_entry(f, parent, 2, long_name_slots(u"file.txt", name83("FILE", "TXT")),
                   entry(name83("FILE", "TXT"), kAttrArchive, c, 4));
    write_image(f, tmp.file("d.dsk"));
    RunResult r = run_voxen({"x", "d.dsk", "out/", "/n"}, tmp.path, "y");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // Reading the file at the expected path checks every level at once, as one directory under
    // another name would make it unreachable.
    EXPECT_EQ(read_file(tmp.file(expected + "/file.txt")), "deep");
}

// The short names SAMENA~1 and SAMENA~2 differ, so the clash comes from the long name alone. It
// arises because e puts both directories' files into out.
TEST(LongNamesExtract, TwoEntriesOfOneLongNameBehaveAsTwoOfOneShortName) {
    TempDir tmp;
    Floppy f = make_floppy_1440();
    uint16_t first = alloc_data(f, "first");
    int at = put_long_entry(f, 0, 0, long_name_slots(u"same name.txt", name83("SAMENA~1", "TXT")),
                            entry(name83("SAMENA~1", "TXT"), kAttrArchive, first, 5));
    uint16_t sub = alloc_subdir(f, 0, 1);
    put_root_entry(f, at, entry(name83("SUB", ""), kAttrDirectory, sub));
    uint16_t second = alloc_data(f, "second");
    put_long_entry(f, sub, 2, long_name_slots(u"same name.txt", name83("SAMENA~2", "TXT")),
                   entry(name83("SAMENA~2", "TXT"), kAttrArchive, second, 6));
    write_image(f, tmp.file("s.dsk"));
    RunResult r = run_voxen({"e", "s.dsk", "out/", "/n"}, tmp.path, "y");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(list_tree(tmp.file("out")), std::vector<std::string>{"same name.txt"});
    // The entry that comes later in the image is the one that remains, with all of its own 6 bytes
    // and nothing left of the first file.
    EXPECT_EQ(read_file(tmp.file("out/same name.txt")), "second");
}

} // namespace

// ---------------------------------------------------------------------------
// On a terminal

namespace {

// Only the output is a terminal. The keys are still fed in as bytes, so extraction questions can
// be answered in advance. An empty `env` gives the C locale.
TerminalSetup terminal(const std::vector<std::string> &env, const std::string &keys = "") {
    TerminalSetup s;
    s.streams = OnTerminal::Output;
    s.stdin_bytes = keys;
    s.env = env;
    return s;
}

const std::string kHint = MSG_LONG_NAMES_HINT;

TEST_F(LongNames, ListingOnATerminalEndsWithTheHintThatNShowsTheNames) {
    SKIP_UNLESS_HOST_CAN(HostCan::UnixTerminal);
    // In the C locale the terminal gets code page 932, as everything else,
    // but for the slots' control bytes shown as label rows: "?" there.
    TerminalRun r = run_voxen_on_terminal({"l", "lfn.dsk"}, tmp.path, terminal({}));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    // The same listing through a pipe serves as the reference, so this test checks just what a
    // terminal adds or changes.
    RunResult piped = run_voxen({"l", "lfn.dsk"}, tmp.path);
    std::string shown = piped.out;
    // A name of two slots has the number bytes 0x42 and 0x01, and the second appears as the first
    // character of a label row. The check makes sure that the replacement below has something to
    // replace.
    ASSERT_NE(shown.find('\x01'), std::string::npos);
    std::replace(shown.begin(), shown.end(), '\x01', '?');
    EXPECT_EQ(r.out, shown + kHint);
    // Twenty entries and slots fill four rows of the wide layout.
    TerminalRun wide = run_voxen_on_terminal({"l", "lfn.dsk", "/w"}, tmp.path, terminal({}));
    RunResult wide_piped = run_voxen({"l", "lfn.dsk", "/w"}, tmp.path);
    std::string wide_shown = wide_piped.out;
    std::replace(wide_shown.begin(), wide_shown.end(), '\x01', '?');
    // Five to a row, twenty make four full rows. The last one is already closed, so the hint
    // follows with no extra line end, unlike after an open row.
    EXPECT_EQ(wide.out, wide_shown + kHint);
    if (have_utf8_locale()) {
        TerminalRun utf8 = run_voxen_on_terminal({"l", "lfn.dsk", "/x"}, tmp.path, terminal(kUtf8));
        std::string text = utf8.out;
        ASSERT_GE(text.size(), 1u);
        EXPECT_EQ(text.substr(text.size() - sjis_to_utf8(kHint).size()), sjis_to_utf8(kHint));
        // The first place where the hint is found is the very end of the text, which means that it
        // is printed exactly once.
        EXPECT_EQ(text.find(sjis_to_utf8(kHint)), text.size() - sjis_to_utf8(kHint).size());
    }
}

// Three conditions are covered one at a time: a listing that has /n already, an extraction, and an
// image without slots, for which the option would have nothing to show.
TEST_F(LongNames, NoHintWithTheOptionInExtractionsOrWithoutSlots) {
    SKIP_UNLESS_HOST_CAN(HostCan::UnixTerminal);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"l", "lfn.dsk", "/n"}, {"e", "lfn.dsk", "out/"}}) {
        TerminalRun r = run_voxen_on_terminal(args, tmp.path, terminal({}, "yy"));
        EXPECT_EQ(r.out.find(kHint), std::string::npos) << args[0];
        EXPECT_EQ(r.exit_code, 0);
    }
    TempDir plain;
    Floppy f = make_floppy_1440();
    put_root_entry(f, 0, entry(name83("PLAIN", "TXT"), kAttrArchive, 0));
    write_image(f, plain.file("p.dsk"));
    TerminalRun r = run_voxen_on_terminal({"l", "p.dsk"}, plain.path, terminal({}));
    EXPECT_EQ(r.out, std::string(MSG_BANNER) + file_row(false, "PLAIN.TXT", 0, 0));
}

TEST_F(LongNames, Utf8TerminalShowsLongNamesAsTheyAre) {
    SKIP_UNLESS_HOST_CAN(HostCan::UnixTerminal);
    if (!have_utf8_locale()) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    TerminalRun r = run_voxen_on_terminal({"l", "lfn.dsk", "/n"}, tmp.path, terminal(kUtf8));
    ASSERT_FALSE(r.timed_out);
    EXPECT_NE(r.out.find(file_row(false, "_____.TXT", 11, img.deta.cluster, "データ一覧.txt")),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(file_row(true, "CAFE-A~1.TXT", 3, img.cafe.cluster, "café-au-lait.txt")),
              std::string::npos)
        << r.out;
    // Covers the whole output: neither é nor a kana was replaced, and no slot byte got through as
    // a label row.
    EXPECT_EQ(r.out.find('?'), std::string::npos);
}

TEST(LongNamesTerminal, ExtractionLineFillsALongNameToTwelveColumns) {
    SKIP_UNLESS_HOST_CAN(HostCan::UnixTerminal);
    if (!have_utf8_locale()) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    TempDir tmp;
    Floppy f = make_floppy_1440();
    uint16_t a = alloc_data(f, "ab");
    int at = put_long_entry(f, 0, 0, long_name_slots(u"日本.txt", name83("__", "TXT")),
                            entry(name83("__", "TXT"), kAttrArchive, a, 2));
    uint16_t b = alloc_data(f, "abc");
    put_long_entry(f, 0, at, long_name_slots(u"\u00E9.txt", name83("_", "TXT")),
                   entry(name83("_", "TXT"), kAttrArchive, b, 3));
    write_image(f, tmp.file("c.dsk"));
    TerminalRun r =
        run_voxen_on_terminal({"e", "c.dsk", "out/", "/n"}, tmp.path, terminal(kUtf8, "y"));
    ASSERT_EQ(r.exit_code, 0);
    // 日本 takes four columns, é one: the size column stays where an 8.3
    // name of 12 bytes would leave it.
    auto line = [](const std::string &name, std::size_t columns, int size, uint16_t cluster) {
        char tail[32];
        std::snprintf(tail, sizeof tail, " %9d %04X\n", size, cluster);
        return "\n  " + name + std::string(12 - columns, ' ') + tail;
    };
    // In UTF-8 the name has 10 bytes but takes 2 * 2 + 4 = 8 columns, so four blanks follow.
    // Counting bytes would give two and shift the size to the left.
    EXPECT_NE(r.out.find(line("日本.txt", 8, 2, a)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(line("é.txt", 5, 3, b)), std::string::npos) << r.out;
    EXPECT_EQ(list_tree(tmp.file("out")), extract_support::sorted({"é.txt", "日本.txt"}));
}

} // namespace

// ---------------------------------------------------------------------------
// Code page 932 forms: only a form that reads back as the same character

namespace {

// A long name with both of its outcomes. They are given apart because a listing may replace single
// characters, while a file name is taken whole or not at all.
struct Cp932Case {
    const char *name;
    std::u16string long_name;
    const char *shown;     // what a pipe gets, as UTF-8 text of its bytes
    const char *file_in_c; // the name e gives under the C locale, the same way
};

// The first three names survive the way to code page 932 and back. The others contain a character
// without such a form, even where a similar-looking one exists, as for the wave dash. The emoji is
// two UTF-16 units but gives a single "?".
const Cp932Case cp932_cases[] = {
    {"Kana", u"ソフト.txt", "ソフト.txt", "ソフト.txt"},
    {"FullWidthTilde", u"a\uFF5Eb.txt", "a～b.txt", "a～b.txt"},
    {"HalfWidthKatakana", u"ﾃｽﾄ.txt", "ﾃｽﾄ.txt", "ﾃｽﾄ.txt"},
    {"WaveDash", u"a\u301Cb.txt", "a?b.txt", "NAME.TXT"},
    {"YenSign", u"\u00A5100.txt", "?100.txt", "NAME.TXT"},
    {"Overline", u"\u203Eline.txt", "?line.txt", "NAME.TXT"},
    {"Hangul", u"\uD55C.txt", "?.txt", "NAME.TXT"},
    {"EmojiPair", u"\U0001F600.txt", "?.txt", "NAME.TXT"},
};

class Cp932Forms : public testing::TestWithParam<Cp932Case> {};

TEST_P(Cp932Forms, AreShownAndUsedOnlyWhereTheyReadBack) {
    SKIP_UNLESS_HOST_CAN(HostCan::CodePageLongNames);
    const Cp932Case &c = GetParam();
    TempDir tmp;
    Floppy f = make_floppy_1440();
    uint16_t cluster = alloc_data(f, "x");
    put_long_entry(f, 0, 0, long_name_slots(c.long_name, name83("NAME", "TXT")),
                   entry(name83("NAME", "TXT"), kAttrArchive, cluster, 1));
    write_image(f, tmp.file("k.dsk"));
    // Listing and extraction use the same image. For "WaveDash" the row shows a?b.txt, and the
    // file is still written as NAME.TXT.
    expect_run(tmp, {"l", "k.dsk", "/n"},
               file_row(false, "NAME.TXT", 1, cluster, utf8_to_sjis(c.shown)), 0);
    RunResult r = run_voxen({"e", "k.dsk", "out/", "/n"}, tmp.path, "y");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(list_tree(tmp.file("out")), std::vector<std::string>{utf8_to_sjis(c.file_in_c)});
}

INSTANTIATE_TEST_SUITE_P(LongNames, Cp932Forms, testing::ValuesIn(cp932_cases),
                         case_name<Cp932Case>);

} // namespace
