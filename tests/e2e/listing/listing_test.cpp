// The listing as a user sees it: the real binary run on image files, every
// byte of its output compared. Damaged and out-of-bounds images are in
// damage/listing_damage_test.cpp, images made by other FAT tools in
// interop_listing_test.cpp.

#include "case_name.h"
#include "listing_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace listing;

// Two root entries and a subdirectory with one file: enough to tell the
// three layouts apart and to see the depth marker and the /x prefix.
Floppy sample_image() {
    Floppy f = make_floppy_1440();
    // 1234 bytes need three 512-byte clusters, since two hold 1024. The chain has to cover the
    // size in the root entry, or the listing would add a warning about a broken file.
    put_data(f, {2, 3, 4}, std::string(1234, 'r'));
    put_root_entry(
        f, 0, dirent(name83("README", "TXT"), kAttrArchive, dos_time(12, 34, 10), 0x1E6F, 2, 1234));
    // The 0 names the root as parent. Slots 0 and 1 of the new directory are left to its dot
    // entries, which is why NOTE.TXT goes into slot 2 below. The root entry has to name the same
    // cluster 5.
    make_subdir(f, 0, {5});
    put_root_entry(f, 1, entry(name83("SUB", ""), kAttrDirectory, 5));
    put_data(f, {6}, "note\r\n");
    put_dir_entry(f, 5, 2, entry(name83("NOTE", "TXT"), kAttrArchive | kAttrReadOnly, 6, 6));
    return f;
}

// The expected rows for sample_image. SUB and NOTE.TXT take their date and time from entry(),
// which stamps 93-04-12 10:24:36; README.TXT has its own, where 0x1E6F unpacks to 95-03-15. A
// change to the sample has to be carried into this text and the two layouts below.
const std::string kSampleRows = "  README.TXT        1234  95-03-15  12:34:10   _ _ _ A   0002\n"
                                "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0005\n"
                                "+ NOTE.TXT             6  93-04-12  10:24:36   R _ _ A   0006\n";

// With /x an entry takes two lines, the name first and the columns under it. NOTE.TXT has no plus
// sign here although it lies in SUB: this layout shows no depth.
const std::string kSamplePathRows =
    "  README.TXT\n"
    "                     1234  95-03-15  12:34:10   _ _ _ A   0002\n"
    "  SUB\n"
    "                    <DIR>  93-04-12  10:24:36   _ _ _ _   0005\n"
    "  NOTE.TXT\n"
    "                        6  93-04-12  10:24:36   R _ _ A   0006\n";

// A wide entry takes 16 columns and a line breaks after the fifth, so these three end without a
// newline.
const std::string kSampleWide = "  README.TXT    "
                                " <SUB         > "
                                "+ NOTE.TXT      ";

// The ninth value is the first data sector: one reserved sector, two FATs of nine and 14 root
// sectors (224 * 32 / 512) make 33. The media byte 0xF0 is printed in decimal as 240.
const std::string kSampleGeometry =
    geometry_lines({"512", "1", "1", "2", "224", "2880", "240", "9", "33"});

// relative may name a file inside directories, which are created first; some command line cases
// place the image below a directory of 64 or 65 characters.
void write_sample(const TempDir &tmp, const std::string &relative) {
    std::filesystem::path at(tmp.file(relative));
    std::filesystem::create_directories(at.parent_path());
    write_image(sample_image(), at.string());
}

// ---------------------------------------------------------------------------
// Command line

struct CliCase {
    // One run of the program: the image to lay out, the arguments to pass, and the exact output
    // and exit code to expect. The name also becomes part of the test's name, so it has to be
    // unique and made of letters, digits and underscores.
    std::string name;
    std::vector<std::string> args;
    // Where the sample image is written, relative to the working directory;
    // empty for none.
    std::string image_at;
    std::string expected;
    // In this table 0 is a listing, 1 the usage text and 2 an image that could not be opened.
    int exit_code;
};

void PrintTo(const CliCase &c, std::ostream *os) {
    *os << c.name;
}

std::vector<CliCase> cli_cases() {
    const std::string usage = usage_text();
    // Directory names just below and above the 65-byte mark. With d64, a slash and the 16
    // characters of verylongname.dsk a path comes to 81 bytes, one more than 80.
    const std::string d64(64, 'd');
    const std::string d65(65, 'd');
    // In the cases that expect an open error, image_at often differs from the path in args on
    // purpose. The file lying ready is the one a shortened or wrongly completed name would hit, so
    // a wrong choice shows up as a listing and not as the error.
    return {
        // The six ways to the usage text. An image lies ready in each, so a
        // case that went on to list would show it.
        {"NoArgument", {}, "disk.dsk", usage, 1},
        {"LongFirstWithSlash", {"/x"}, "disk.dsk", usage, 1},
        {"LongFirstWithDash", {"-l"}, "disk.dsk", usage, 1},
        {"LongFirstThenOption", {"disk", "/e"}, "disk.dsk", usage, 1},
        {"LongFirstThenPositional", {"disk", "out"}, "disk.dsk", usage, 1},
        {"OneCharacterNotACommand", {"a"}, "a.dsk", usage, 1},
        {"OneCharacterSlash", {"/"}, "disk.dsk", usage, 1},
        {"OptionLetterUnknown", {"l", "disk", "/q"}, "disk.dsk", usage, 1},
        {"OptionWithoutLetter", {"l", "disk", "/"}, "disk.dsk", usage, 1},
        {"DashArgumentIsAnOption", {"l", "-d.dsk"}, "-d.dsk", usage, 1},
        {"ThirdPositional", {"l", "disk", "a", "b"}, "disk.dsk", usage, 1},
        {"ThirdPositionalInExtraction", {"e", "disk", "a", "b"}, "disk.dsk", usage, 1},

        // Image paths are opened as typed, whatever their length: never cut
        // to 8.3, 65 or 80 bytes (hosts that cut names are in
        // tests/cli/host_answers.cpp).
        {"ImageOf100Bytes",
         {"l", std::string(96, 'n') + ".dsk"},
         std::string(96, 'n') + ".dsk",
         kSampleRows,
         0},
        {"LoneImageOf100Bytes",
         {std::string(96, 'n') + ".dsk"},
         std::string(96, 'n') + ".dsk",
         kSampleRows,
         0},
        {"DestinationOf100Bytes", {"l", "disk", std::string(100, 'o')}, "disk.dsk", kSampleRows, 0},
        {"ImageOf99Bytes",
         {"l", d64 + "/" + std::string(30, 'n') + ".dsk"},
         d64 + "/" + std::string(30, 'n') + ".dsk",
         kSampleRows,
         0},
        {"ImageDirectoryOf66Bytes", {"l", d65 + "/disk"}, d65 + "/disk.dsk", kSampleRows, 0},
        // The file an 8.3 cut would name lies ready, and is not opened.
        {"ImageOf81Bytes",
         {"l", d64 + "/verylongname.dsk"},
         d64 + "/verylong.dsk",
         open_error(d64 + "/verylongname.dsk"),
         2},
        {"LoneImageOf81Bytes",
         {d64 + "/verylongname.dsk"},
         d64 + "/verylong.dsk",
         open_error(d64 + "/verylongname.dsk"),
         2},
        {"ImageDirectoryOf65Bytes", {"l", d64 + "/disk"}, d64 + "/disk.dsk", kSampleRows, 0},
        {"ImageWithLeadingBlanksAsTyped",
         {"l", "  " + d64 + "/verylongnam.dsk"},
         d64 + "/verylong.dsk",
         open_error("  " + d64 + "/verylongnam.dsk"),
         2},
        {"ImageWithLeadingBlanksOpens", {"l", "  disk.dsk"}, "  disk.dsk", kSampleRows, 0},

        // Which file is opened.
        {"LoneImagePath", {"disk"}, "disk.dsk", kSampleRows, 0},
        {"ListCommand", {"l", "disk"}, "disk.dsk", kSampleRows, 0},
        {"UpperCaseCommand", {"L", "DISK"}, "DISK.dsk", kSampleRows, 0},
        {"TwoLetterLoneImage", {"ab"}, "ab.dsk", kSampleRows, 0},
        {"OwnExtensionKept", {"l", "disk.img"}, "disk.img", kSampleRows, 0},
        {"TrailingDotOpensAsWritten", {"l", "disk."}, "disk.", kSampleRows, 0},
        {"TrailingDotGetsNoDefault", {"l", "disk."}, "disk.dsk", open_error("disk."), 2},
        {"LongNameNeverCut",
         {"l", "verylongname.image"},
         "verylong.ima",
         open_error("verylongname.image"),
         2},
        {"LongNameOpens", {"l", "verylongname.image"}, "verylongname.image", kSampleRows, 0},
        // ".dsk" is added to a path that names nothing as typed.
        {"MissingImage", {"l", "disk"}, "", open_error("disk.dsk"), 2},
        {"CommandAloneOpensDefault", {"l"}, "disk.dsk", open_error(".dsk"), 2},

        // Options: anywhere after the letter, either case, "/" or "-".
        {"PathsOptionBeforeImage", {"l", "/x", "disk"}, "disk.dsk", kSamplePathRows, 0},
        {"PathsOptionDashUpper", {"l", "disk", "-X"}, "disk.dsk", kSamplePathRows, 0},
        {"WideOptionDashUpper", {"l", "-W", "disk"}, "disk.dsk", kSampleWide, 0},
        {"WideBeforePathsWins", {"l", "disk", "/w", "/x"}, "disk.dsk", kSampleWide, 0},
        {"PathsBeforeWideWins", {"l", "disk", "/x", "/w"}, "disk.dsk", kSamplePathRows, 0},
        {"ExtraActsAsGeometry",
         {"l", "disk", "/extra"},
         "disk.dsk",
         kSampleGeometry + kSampleRows,
         0},
        {"GeometryWithWide",
         {"l", "-E", "disk", "/W"},
         "disk.dsk",
         kSampleGeometry + kSampleWide,
         0},

        // A destination only prefixes /x rows and never selects entries.
        {"DestinationPrefixesEveryPathRow",
         {"l", "disk", "a:\\dir\\*.txt", "/x"},
         "disk.dsk",
         "  a:\\dir\\README.TXT\n"
         "                     1234  95-03-15  12:34:10   _ _ _ A   0002\n"
         "  a:\\dir\\SUB\n"
         "                    <DIR>  93-04-12  10:24:36   _ _ _ _   0005\n"
         "  a:\\dir\\NOTE.TXT\n"
         "                        6  93-04-12  10:24:36   R _ _ A   0006\n",
         0},
        {"DestinationOnlyDirectory",
         {"l", "/x", "disk", "c:/mnt/a/"},
         "disk.dsk",
         "  c:/mnt/a/README.TXT\n"
         "                     1234  95-03-15  12:34:10   _ _ _ A   0002\n"
         "  c:/mnt/a/SUB\n"
         "                    <DIR>  93-04-12  10:24:36   _ _ _ _   0005\n"
         "  c:/mnt/a/NOTE.TXT\n"
         "                        6  93-04-12  10:24:36   R _ _ A   0006\n",
         0},
        {"DestinationWithoutPathsOption",
         {"l", "disk", "a:\\dir\\*.txt"},
         "disk.dsk",
         kSampleRows,
         0},
        // Printed whole, as typed.
        {"LongDestinationWholeInPathRows",
         {"l", "disk", "a:\\" + std::string(70, 'o') + "\\x", "/x"},
         "disk.dsk",
         "  a:\\" + std::string(70, 'o') + "\\README.TXT\n" +
             "                     1234  95-03-15  12:34:10   _ _ _ A   0002\n"
             "  a:\\" +
             std::string(70, 'o') + "\\SUB\n" +
             "                    <DIR>  93-04-12  10:24:36   _ _ _ _   0005\n"
             "  a:\\" +
             std::string(70, 'o') + "\\NOTE.TXT\n" +
             "                        6  93-04-12  10:24:36   R _ _ A   0006\n",
         0},
    };
}

// Every case gets a fresh directory, so an image left by one case cannot be opened by another.
class ListingCommandLine : public ::testing::TestWithParam<CliCase> {
  protected:
    TempDir tmp;
};

TEST_P(ListingCommandLine, PrintsExactly) {
    const CliCase &c = GetParam();
    // The case puts an image at "disk." and expects that very name to open, which cannot be set up
    // on a host that drops the dot. TrailingDotGetsNoDefault still runs there.
    if (testing_windows_binary() && std::string(c.name) == "TrailingDotOpensAsWritten") {
        GTEST_SKIP() << "Windows drops the trailing dot of a name it is given: \"disk.\" is "
                        "\"disk\" there";
    }
    // MissingImage leaves image_at empty, so its directory holds no image at all.
    if (!c.image_at.empty()) {
        write_sample(tmp, c.image_at);
    }
    expect_run(tmp, c.args, c.expected, c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(Listing, ListingCommandLine, ::testing::ValuesIn(cli_cases()),
                         case_name<CliCase>);

// /w and /x belong to the listing; extraction takes no notice of them.
TEST(ListingOptionsInExtraction, WideAndPathsAreIgnored) {
    // The trace line below reads args[1] and args[2], so a new argument list needs at least three
    // elements.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"e", "disk", "/w"}, {"e", "/x", "disk"}, {"e", "-W", "disk", "-X"}}) {
        SCOPED_TRACE(args[1] + " " + args[2]);
        // The directory is made anew in each round: the files extracted by one run would otherwise
        // already exist for the next.
        TempDir tmp;
        write_sample(tmp, "disk.dsk");
        // Extraction prints name, size and start cluster. SUB gets no row, and NOTE.TXT shows no
        // plus sign although it comes from a subdirectory.
        expect_run(tmp, args,
                   "  README.TXT        1234 0002\n"
                   "  NOTE.TXT             6 0006\n",
                   0);
        // Without a destination both files land in the working directory itself, NOTE.TXT not
        // under a SUB directory.
        EXPECT_EQ(read_file(tmp.file("README.TXT")), std::string(1234, 'r'));
        EXPECT_EQ(read_file(tmp.file("NOTE.TXT")), "note\r\n");
    }
}

// ---------------------------------------------------------------------------
// Rows of single entries: every column of the one-line layout

struct RowCase {
    const char *name;
    // The raw 32 bytes of the entry, written to root slot 0 as they are; linked_or_warned decodes
    // them again to find the cluster and size.
    Dirent dirent;
    // The listing's row alone. A warning, where the entry's chain cannot be laid out, is worked
    // out by linked_or_warned and added by the test.
    const char *row;
};

void PrintTo(const RowCase &c, std::ostream *os) {
    *os << c.name;
}

// Directory entries point at kEmptyDir, which every image of this table has,
// so their walk adds nothing to the row under test.
constexpr uint16_t kEmptyDir = 0x10;

// The stored fields are printed without range checks. In FieldsPrintedAsStored the date 0xFFFF
// holds year 127, month 15 and day 31; 1980 + 127 is 2107, so the row shows 07-15-31. The time
// 0xFFFF holds 31, 63 and 31, and the seconds double to 62. Attribute 0x27 sets read-only, hidden,
// system and archive together. An entry with the directory bit lists as <DIR> even when the label
// bit is set too, and neither kind of row shows its stored size.
const RowCase kRowCases[] = {
    {"ArchivedFile",
     dirent(name83("README", "TXT"), kAttrArchive, dos_time(12, 34, 10), 0x1E6F, 2, 1234),
     "  README.TXT        1234  95-03-15  12:34:10   _ _ _ A   0002\n"},
    {"EveryAttributeLetter",
     dirent(name83("IO", "SYS"), 0x27, dos_time(11, 15, 30), dos_date(1994, 11, 3), 0xABC, 40000),
     "  IO.SYS           40000  94-11-03  11:15:30   R H S A   0ABC\n"},
    {"NoAttributeLetter", entry(name83("PLAIN", ""), 0, 3, 1),
     "  PLAIN                1  93-04-12  10:24:36   _ _ _ _   0003\n"},
    {"HiddenAlone", entry(name83("SECRET", "DAT"), kAttrHidden, 0x7FF, 12),
     "  SECRET.DAT          12  93-04-12  10:24:36   _ H _ _   07FF\n"},
    {"ReadOnlyAndSystem", entry(name83("MSDOS", "SYS"), kAttrReadOnly | kAttrSystem, 0xFFF, 37),
     "  MSDOS.SYS           37  93-04-12  10:24:36   R _ S _   0FFF\n"},
    {"NineDigitSizeFits", entry(name83("NINE", "DAT"), kAttrArchive, 9, 999999999),
     "  NINE.DAT     999999999  93-04-12  10:24:36   _ _ _ A   0009\n"},
    {"TenDigitSizeWidensColumn", entry(name83("BIG", "DAT"), kAttrArchive, 9, 0xFFFFFFFF),
     "  BIG.DAT      4294967295  93-04-12  10:24:36   _ _ _ A   0009\n"},
    {"ZeroDateAndTime", dirent(name83("ZERO", "DAT"), kAttrArchive, 0, 0, 0, 0),
     "  ZERO.DAT             0  80-00-00  00:00:00   _ _ _ A   0000\n"},
    {"YearTwoThousand",
     dirent(name83("Y2K", "TXT"), kAttrArchive, dos_time(23, 59, 58), dos_date(2000, 2, 29), 4, 2),
     "  Y2K.TXT              2  00-02-29  23:59:58   _ _ _ A   0004\n"},
    {"LastYearOfTheField",
     dirent(name83("Y2107", "TXT"), kAttrArchive, dos_time(0, 0, 2), dos_date(2107, 12, 31), 4, 2),
     "  Y2107.TXT            2  07-12-31  00:00:02   _ _ _ A   0004\n"},
    {"SecondsDoubled",
     dirent(name83("ODD", "SEC"), kAttrArchive, (13 << 11) | (45 << 5) | 5, 0x1E6F, 4, 3),
     "  ODD.SEC              3  95-03-15  13:45:10   _ _ _ A   0004\n"},
    {"FieldsPrintedAsStored", dirent(name83("RAW", "BIN"), kAttrArchive, 0xFFFF, 0xFFFF, 4, 3),
     "  RAW.BIN              3  07-15-31  31:63:62   _ _ _ A   0004\n"},
    {"Label", entry("VOXDISK    ", kAttrVolume, 0),
     "  VOXDISK        <LABEL>  93-04-12  10:24:36   _ _ _ _   0000\n"},
    {"LabelWithOtherBits",
     entry("VOXDISK    ", kAttrVolume | kAttrReadOnly | kAttrSystem | kAttrArchive, 0, 999),
     "  VOXDISK        <LABEL>  93-04-12  10:24:36   R _ S A   0000\n"},
    {"Directory", entry(name83("DOCS", ""), kAttrDirectory, kEmptyDir),
     "  DOCS             <DIR>  93-04-12  10:24:36   _ _ _ _   0010\n"},
    {"DirectoryAndLabelBits", entry(name83("BOTH", ""), kAttrDirectory | kAttrVolume, kEmptyDir),
     "  BOTH             <DIR>  93-04-12  10:24:36   _ _ _ _   0010\n"},
    {"DirectoryWithOtherBitsAndSize",
     entry(name83("ODDDIR", ""), kAttrDirectory | kAttrReadOnly | kAttrHidden | kAttrArchive,
           kEmptyDir, 512),
     "  ODDDIR           <DIR>  93-04-12  10:24:36   R H _ A   0010\n"},
    {"NameWithoutExtension", entry(name83("README", ""), kAttrArchive, 2, 57),
     "  README              57  93-04-12  10:24:36   _ _ _ A   0002\n"},
    {"FullLengthName", entry("ABCDEFGHIJK", kAttrArchive, 2, 5),
     "  ABCDEFGH.IJK         5  93-04-12  10:24:36   _ _ _ A   0002\n"},
    {"OneLetterName", entry("A       B  ", kAttrArchive, 2, 1),
     "  A.B                  1  93-04-12  10:24:36   _ _ _ A   0002\n"},
    // 0x05 stands for a first byte 0xE5, here the lead byte of a kanji.
    {"LeadByteE5Escaped",
     entry("\x05"
           "\x9F"
           "DATA  TXT",
           kAttrArchive, 2, 10),
     "  \xE5\x9F"
     "DATA.TXT          10  93-04-12  10:24:36   _ _ _ A   0002\n"},
    // Two kanji; the first ends in 0x5C, which as a second byte is no separator.
    {"KanjiWithSecondByte5C",
     entry("\x95\x5C\x8E\xA6"
           "    BAS",
           kAttrArchive, 0x11, 26),
     "  \x95\x5C\x8E\xA6"
     ".BAS            26  93-04-12  10:24:36   _ _ _ A   0011\n"},
};

class ListingRow : public ::testing::TestWithParam<RowCase> {
  protected:
    TempDir tmp;
};

// The chain a row's file needs, where the volume holds one: its clusters in
// a row from the first. Sizes no floppy holds, and starts on no data
// cluster, stay as they are, and the listing says the chain is broken.
std::string linked_or_warned(Floppy &f, const Dirent &e) {
    // The start cluster is at byte 26 and the size at byte 28, both little-endian. The size's top
    // byte is widened to unsigned before its shift, because 0xFF shifted by 24 does not fit a
    // signed int.
    uint16_t first = static_cast<uint16_t>(e[26] | (e[27] << 8));
    uint32_t size = static_cast<uint32_t>(e[28] | (e[29] << 8) | (e[30] << 16)) |
                    (static_cast<uint32_t>(e[31]) << 24);
    // Directories, labels and empty files need no file chain, so nothing is linked and no warning
    // is expected.
    if ((e[11] & (kAttrDirectory | kAttrVolume)) != 0 || size == 0) {
        return "";
    }
    // Rounds up to whole 512-byte clusters: 1234 bytes give 3 and 40000 give 79. The sum is made
    // in 64 bits because 0xFFFFFFFF + 511 would wrap to a small number in 32.
    uint64_t needed = (uint64_t{size} + 511) / 512;
    // Cluster numbers start at 2, so the last one is the count plus 1, here 2848. The run also has
    // to stay clear of cluster 0x10, which the test's empty directory occupies. From 0xABC (2748),
    // 79 clusters end at 2826 and fit; the 1953125 clusters that 999999999 bytes need do not.
    if (first >= 2 && first + needed - 1 <= cluster_count(f) + 1 &&
        (first > kEmptyDir || first + needed - 1 < kEmptyDir)) {
        std::vector<uint16_t> chain;
        for (uint64_t i = 0; i < needed; ++i) {
            chain.push_back(static_cast<uint16_t>(first + i));
        }
        // Changes the FAT in f, so the caller has to write the image after this call.
        link_chain(f, chain);
        return "";
    }
    std::string name;
    // Rebuilds the printed name from the 11 stored bytes by dropping the blanks and putting a dot
    // before a non-blank byte 8: "MSDOS   SYS" gives MSDOS.SYS.
    for (int i = 0; i < 11; ++i) {
        if (e[static_cast<std::size_t>(i)] != ' ') {
            name += (i == 8 ? "." : "") +
                    std::string(1, static_cast<char>(e[static_cast<std::size_t>(i)]));
        }
    }
    char tail[96];
    // A start inside the data area still yields its one cluster of 512 bytes, and the warning then
    // shows cluster 0000. A start outside yields nothing, and the warning shows the start itself.
    // So the 37 bytes at 0xFFF give size = 0 / 37 and cluster = 0FFF, and the 999999999 bytes at
    // cluster 9 give size = 512 / 999999999 and cluster = 0000.
    bool data = first >= 2 && first <= cluster_count(f) + 1;
    std::snprintf(tail, sizeof tail, " ] size = %u / %lu  cluster = %04X\n", data ? 512u : 0u,
                  static_cast<unsigned long>(size), data ? 0u : first);
    return std::string(MSG_WARN_FILE_BROKEN) + "[ \\" + name + tail;
}

// The empty directory is put into every image, whether or not the entry points at it, so one
// fixture serves the whole table. The entry under test is in the root's first slot and the zero
// slot after it ends the listing. Any warning is expected right after the row.
TEST_P(ListingRow, OneEntry) {
    Floppy f = make_floppy_1440();
    make_subdir(f, 0, {kEmptyDir});
    put_root_entry(f, 0, GetParam().dirent);
    std::string warning = linked_or_warned(f, GetParam().dirent);
    write_image(f, tmp.file("disk.dsk"));
    expect_run(tmp, {"l", "disk"}, GetParam().row + warning, 0);
}

INSTANTIATE_TEST_SUITE_P(Listing, ListingRow, ::testing::ValuesIn(kRowCases), case_name<RowCase>);

// ---------------------------------------------------------------------------
// A tree of twelve listed entries, with deleted and dot entries between them
// that must not count, in the one-line and the wide layout

class ListingTree : public ::testing::Test {
  protected:
    void SetUp() override {
        // Builds the tree once for the three tests below. The single-cluster files use clusters 4
        // to 9 and the directories 10 and 11, so the longer chains continue from 20 on.
        Floppy f = make_floppy_1440();
        put_root_entry(f, 0, entry("VOXDISK    ", kAttrVolume, 0));
        put_root_entry(f, 1, deleted_entry());
        put_root_entry(
            f, 2,
            dirent(name83("README", "TXT"), kAttrArchive, dos_time(12, 34, 10), 0x1E6F, 2, 1234));
        put_root_entry(f, 3, entry(name83("IO", "SYS"), 0x27, 3, 800));
        // SUB lies between other root files, and DEEP likewise between files of SUB. The rows then
        // show that the walk enters a directory at its entry and afterwards resumes the parent at
        // the next slot.
        put_root_entry(f, 4, entry(name83("SUB", ""), kAttrDirectory, 10));
        put_root_entry(f, 5, entry(name83("F", "TXT"), kAttrArchive, 4, 6));
        put_root_entry(f, 6, entry(name83("G", "TXT"), kAttrArchive, 5, 7));
        // Slot 7 stays 0x00: the root ends there.
        put_root_entry(f, 8, entry(name83("STRAY", "TXT"), kAttrArchive, 2, 1));

        make_subdir(f, 0, {10});
        put_dir_entry(f, 10, 2, entry(name83("A", "TXT"), kAttrArchive, 6, 1));
        put_dir_entry(f, 10, 3, deleted_entry());
        put_dir_entry(f, 10, 4, entry(name83("B", "TXT"), kAttrArchive, 7, 2));
        put_dir_entry(f, 10, 5, entry(name83("DEEP", ""), kAttrDirectory, 11));
        put_dir_entry(f, 10, 6, entry(name83("E", "TXT"), kAttrArchive, 8, 5));

        // The parent is SUB's cluster 10, not 0 as for a directory directly under the root.
        make_subdir(f, 10, {11});
        put_dir_entry(f, 11, 2, entry(name83("C", "TXT"), kAttrArchive, 9, 3));
        // A label inside a subdirectory is unusual but counts as an entry: it gets a row with the
        // depth marker, and a place in the wide layout.
        put_dir_entry(f, 11, 3, entry("INNERLBL   ", kAttrVolume, 0));
        // Slot 4 stays 0x00.
        put_dir_entry(f, 11, 5, entry(name83("STRAY2", "TXT"), kAttrArchive, 2, 1));
        // Chains that cover the two files of more than one cluster.
        link_chain(f, {2, 20, 21});
        // IO.SYS has 800 bytes and so needs two clusters. README.TXT's 1234 bytes take the three
        // linked above.
        link_chain(f, {3, 22});
        write_image(f, tmp.file("disk.dsk"));
    }

    TempDir tmp;
};

// The STRAY entries lie behind a zero slot and get no row, but each costs a message that live
// entries follow the end mark. It comes where its directory ends: DEEP's before E.TXT, while SUB
// is still being listed, and the root's after G.TXT. The plus sign is the same at depth one and
// two.
TEST_F(ListingTree, OneLinePerEntryInWalkOrder) {
    expect_run(tmp, {"l", "disk"},
               "  VOXDISK        <LABEL>  93-04-12  10:24:36   _ _ _ _   0000\n"
               "  README.TXT        1234  95-03-15  12:34:10   _ _ _ A   0002\n"
               "  IO.SYS             800  93-04-12  10:24:36   R H S A   0003\n"
               "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   000A\n"
               "+ A.TXT                1  93-04-12  10:24:36   _ _ _ A   0006\n"
               "+ B.TXT                2  93-04-12  10:24:36   _ _ _ A   0007\n"
               "+ DEEP             <DIR>  93-04-12  10:24:36   _ _ _ _   000B\n"
               "+ C.TXT                3  93-04-12  10:24:36   _ _ _ A   0009\n"
               "+ INNERLBL       <LABEL>  93-04-12  10:24:36   _ _ _ _   0000\n" +
                   past_end_mark("\\SUB\\DEEP", 1) +
                   "+ E.TXT                5  93-04-12  10:24:36   _ _ _ A   0008\n"
                   "  F.TXT                6  93-04-12  10:24:36   _ _ _ A   0004\n"
                   "  G.TXT                7  93-04-12  10:24:36   _ _ _ A   0005\n" +
                   past_end_mark("\\", 1),
               0);
}

TEST_F(ListingTree, WideBreaksEveryFifthEntryAcrossDirectories) {
    expect_run(tmp, {"l", "disk", "/w"},
               "<<VOXDISK     >>"
               "  README.TXT    "
               "  IO.SYS        "
               " <SUB         > "
               "+ A.TXT         "
               "\n"
               "+ B.TXT         "
               "+<DEEP        > "
               "+ C.TXT         "
               "<<INNERLBL    >>"
               "\n" +
                   past_end_mark("\\SUB\\DEEP", 1) +
                   "+ E.TXT         "
                   "\n"
                   "  F.TXT         "
                   "  G.TXT         "
                   "\n" +
                   past_end_mark("\\", 1),
               0);
}

TEST_F(ListingTree, WideEndsWithBreakWhenLastEntryEndsALine) {
    // Two more root entries make fourteen; a fifteenth ends the third line.
    Floppy f{geometry_1440(), {}};
    // Starts from the image SetUp wrote and adds to it, so the twelve entries and their chains
    // stay as they were.
    std::string raw = read_file(tmp.file("disk.dsk"));
    f.bytes.assign(raw.begin(), raw.end());
    // Slot 7 was the root's end mark and slot 8 held STRAY.TXT. Filling both, and slot 9, moves
    // the end to slot 10 with nothing behind it, so the root no longer causes a message and the
    // output ends with the entries.
    put_root_entry(f, 7, entry(name83("H", "TXT"), kAttrArchive, 12, 1));
    put_root_entry(f, 8, entry(name83("I", "TXT"), kAttrArchive, 13, 1));
    put_root_entry(f, 9, entry(name83("J", "TXT"), kAttrArchive, 14, 1));
    write_image(f, tmp.file("disk.dsk"));
    RunResult r = run_voxen({"l", "disk", "/w"}, tmp.path);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    // The suffix starts at F.TXT, the eleventh entry, and ends with one newline. A second break
    // added at the end of the listing, after the regular one for the fifteenth entry, would make
    // the comparison fail.
    const std::string tail = "  F.TXT         "
                             "  G.TXT         "
                             "  H.TXT         "
                             "  I.TXT         "
                             "  J.TXT         "
                             "\n";
    // Without this check a shorter output would make the unsigned subtraction below wrap, and
    // substr would throw.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

// ---------------------------------------------------------------------------
// Where a directory ends

TEST(ListingRootEnd, EndMarkInFirstSlotListsNothing) {
    TempDir tmp;
    Floppy f = make_floppy_1440();
    // Slot 0 is left zero, so the directory ends before this entry. It must not be listed, only
    // counted in the message.
    put_root_entry(f, 1, entry(name83("HIDDEN", "TXT"), kAttrArchive, 2, 1));
    write_image(f, tmp.file("disk.dsk"));
    // DOS's reading of the end mark stays; what looks live past it is said.
    expect_run(tmp, {"l", "disk"}, past_end_mark("\\", 1), 0);
}

TEST(ListingRootEnd, FullRootEndsAfterItsLastSlot) {
    // A root of one sector; cluster 2 follows it directly and holds what
    // would list as an entry if the walk read one slot too many.
    TempDir tmp;
    // 16 entries of 32 bytes fill one 512-byte sector. The root is then sector 19, after the boot
    // sector and two FATs of nine, and cluster 2 is sector 20.
    Floppy f = make_floppy(Geometry{512, 1, 1, 2, 16, 2880, 0xF0, 9});
    put_root_entry(f, 0, entry(name83("FIRST", "TXT"), kAttrArchive, 3, 1));
    // The slots between FIRST and LAST are marked deleted, because a zero slot there would end the
    // directory before its last slot is reached.
    fill_deleted(f, 0, 1, 15);
    put_root_entry(f, 15, entry(name83("LAST", "TXT"), kAttrArchive, 4, 2));
    // Written by byte offset, as this slot belongs to a data cluster and not to the root.
    put_dirent(f, cluster_offset(f, 2), entry(name83("BAIT", "TXT"), kAttrArchive, 5, 3));
    write_image(f, tmp.file("disk.dsk"));
    expect_run(tmp, {"l", "disk"},
               "  FIRST.TXT            1  93-04-12  10:24:36   _ _ _ A   0003\n"
               "  LAST.TXT             2  93-04-12  10:24:36   _ _ _ A   0004\n",
               0);
}

// ---------------------------------------------------------------------------
// Subdirectories beyond one simple cluster

TEST(ListingSubdirectory, FragmentedChainListedInChainOrder) {
    // Clusters 7, 3, 9 in that order; the clusters physically after 7 and 3
    // hold entries that only a walk in disk order would show.
    TempDir tmp;
    Floppy f = make_floppy_1440();
    // A 512-byte cluster holds 16 slots, and the slot numbers below count along the chain: 0 to 15
    // lie in cluster 7, 16 to 31 in cluster 3, and 32 onwards in cluster 9.
    make_subdir(f, 0, {7, 3, 9});
    put_root_entry(f, 0, entry(name83("FRAG", ""), kAttrDirectory, 7));
    put_root_entry(f, 1, entry(name83("TAIL", "TXT"), kAttrArchive, 20, 4));
    fill_deleted(f, 7, 2, 15);
    // ONE and TWO sit on either side of the step from cluster 7 to 3, THREE and FOUR on either
    // side of the step from 3 to 9. A slot lost or read twice at a step would change the rows. The
    // deleted entries between them keep a zero slot from ending the walk early.
    put_dir_entry(f, 7, 15, entry(name83("ONE", "TXT"), kAttrArchive, 21, 1));
    put_dir_entry(f, 7, 16, entry(name83("TWO", "TXT"), kAttrArchive, 22, 2));
    fill_deleted(f, 7, 17, 31);
    put_dir_entry(f, 7, 31, entry(name83("THREE", "TXT"), kAttrArchive, 23, 3));
    put_dir_entry(f, 7, 32, entry(name83("FOUR", "TXT"), kAttrArchive, 24, 4));
    // put_dirent takes a byte offset, so the bait goes into clusters 8 and 4, which are not in the
    // chain.
    put_dirent(f, cluster_offset(f, 8), entry(name83("BAIT8", "TXT"), kAttrArchive, 25, 5));
    put_dirent(f, cluster_offset(f, 4), entry(name83("BAIT4", "TXT"), kAttrArchive, 26, 6));
    write_image(f, tmp.file("disk.dsk"));
    expect_run(tmp, {"l", "disk"},
               "  FRAG             <DIR>  93-04-12  10:24:36   _ _ _ _   0007\n"
               "+ ONE.TXT              1  93-04-12  10:24:36   _ _ _ A   0015\n"
               "+ TWO.TXT              2  93-04-12  10:24:36   _ _ _ A   0016\n"
               "+ THREE.TXT            3  93-04-12  10:24:36   _ _ _ A   0017\n"
               "+ FOUR.TXT             4  93-04-12  10:24:36   _ _ _ A   0018\n"
               "  TAIL.TXT             4  93-04-12  10:24:36   _ _ _ A   0014\n",
               0);
}

TEST(ListingSubdirectory, EntriesRunIntoSecondSectorOfCluster) {
    // 720 KB layout: two sectors per cluster, so 32 entries to a cluster.
    TempDir tmp;
    // The cluster is 1024 bytes, and slot 16 is the first slot of its second sector.
    Floppy f = make_floppy(Geometry{512, 2, 1, 2, 112, 1440, 0xF9, 3});
    make_subdir(f, 0, {5});
    put_root_entry(f, 0, entry(name83("PAIR", ""), kAttrDirectory, 5));
    put_root_entry(f, 1, entry(name83("TAIL", "TXT"), kAttrArchive, 9, 4));
    fill_deleted(f, 5, 2, 15);
    // The last slot of the first sector and the first slot of the second. A walk that read one
    // sector per cluster would show END1.TXT and lose START2.TXT.
    put_dir_entry(f, 5, 15, entry(name83("END1", "TXT"), kAttrArchive, 6, 1));
    put_dir_entry(f, 5, 16, entry(name83("START2", "TXT"), kAttrArchive, 7, 2));
    write_image(f, tmp.file("disk.dsk"));
    expect_run(tmp, {"l", "disk"},
               "  PAIR             <DIR>  93-04-12  10:24:36   _ _ _ _   0005\n"
               "+ END1.TXT             1  93-04-12  10:24:36   _ _ _ A   0006\n"
               "+ START2.TXT           2  93-04-12  10:24:36   _ _ _ A   0007\n"
               "  TAIL.TXT             4  93-04-12  10:24:36   _ _ _ A   0009\n",
               0);
}

TEST(ListingSubdirectory, AllClustersFullEndsAtChainEnd) {
    // No 0x00 entry anywhere in the chain 5 -> 6 -> end; cluster 7, next on
    // the disk, would list if the walk ran on.
    TempDir tmp;
    Floppy f = make_floppy_1440();
    // Two clusters hold slots 0 to 31. The dot entries, the deleted ones and LAST.TXT fill them
    // all, so the end of the chain in the FAT is what has to stop the walk.
    make_subdir(f, 0, {5, 6});
    put_root_entry(f, 0, entry(name83("FULL", ""), kAttrDirectory, 5));
    put_root_entry(f, 1, entry(name83("TAIL", "TXT"), kAttrArchive, 9, 4));
    fill_deleted(f, 5, 2, 31);
    put_dir_entry(f, 5, 31, entry(name83("LAST", "TXT"), kAttrArchive, 8, 1));
    put_dirent(f, cluster_offset(f, 7), entry(name83("BAIT", "TXT"), kAttrArchive, 3, 3));
    write_image(f, tmp.file("disk.dsk"));
    expect_run(tmp, {"l", "disk"},
               "  FULL             <DIR>  93-04-12  10:24:36   _ _ _ _   0005\n"
               "+ LAST.TXT             1  93-04-12  10:24:36   _ _ _ A   0008\n"
               "  TAIL.TXT             4  93-04-12  10:24:36   _ _ _ A   0009\n",
               0);
}

// ---------------------------------------------------------------------------
// Errors that end the run

struct ErrorCase {
    // One damaged image and how the run on it ends. The make function writes disk.dsk into the
    // directory it is given; it is a plain function pointer, so the lambdas in the table cannot
    // capture anything and build their images from scratch.
    const char *name;
    void (*make)(const TempDir &tmp);
    std::vector<std::string> args;
    std::string expected;
    // In this table 0 goes with damage that is reported as a warning while the listing carries on,
    // 3 with the memory error and 4 with a failed read that ends the run.
    int exit_code;
};

void PrintTo(const ErrorCase &c, std::ostream *os) {
    *os << c.name;
}

// Three files, so that a cut inside the root leaves rows before it.
Floppy three_files() {
    Floppy f = make_floppy_1440();
    // Each file starts at its own cluster, 2 to 4, and has at most 3 bytes, so one cluster covers
    // it.
    put_root_entry(f, 0, entry(name83("A", "TXT"), kAttrArchive, 2, 1));
    put_root_entry(f, 1, entry(name83("B", "TXT"), kAttrArchive, 3, 2));
    put_root_entry(f, 2, entry(name83("C", "TXT"), kAttrArchive, 4, 3));
    return f;
}

std::vector<ErrorCase> error_cases() {
    // The nine lines come out before the read that fails when the image holds all the boot fields.
    // A case that is cut earlier expects no geometry, even with /e.
    const std::string geometry_1440 =
        geometry_lines({"512", "1", "1", "2", "224", "2880", "240", "9", "33"});
    return {
        {"FiveByteImage",
         [](const TempDir &tmp) { write_image_truncated(three_files(), tmp.file("disk.dsk"), 5); },
         {"l", "disk"},
         read_error(1, 5),
         4},
        {"ImageEndsInsideBootFields",
         [](const TempDir &tmp) { write_image_truncated(three_files(), tmp.file("disk.dsk"), 20); },
         {"l", "disk", "/e"},
         read_error(13, 0),
         4},
        {"ImageShorterThanOneSector",
         [](const TempDir &tmp) {
             // 100 bytes hold every boot field that /e prints but not the whole 512-byte sector,
             // so the geometry appears and the error follows it.
             write_image_truncated(three_files(), tmp.file("disk.dsk"), 100);
         },
         {"l", "disk", "/e"},
         geometry_1440 + read_error(488, 0),
         4},
        {"ImageEndsInsideSecondFat",
         [](const TempDir &tmp) {
             // The boot sector takes 512 bytes and the first FAT 9 * 512 = 4608, so the cut falls
             // 1000 bytes into the second copy. The root would start at byte 9728 (sector 19) and
             // is lost whole, 14 sectors up to 32.
             write_image_truncated(three_files(), tmp.file("disk.dsk"), 512 + 4608 + 1000);
         },
         {"l", "disk"},
         // The first copy is whole; the root past the image's end is named.
         std::string(MSG_WARN_DIR_SECTOR_UNREADABLE) + "[ \\ ] sectors = 19-32\n",
         0},
        {"ImageEndsInsideRoot",
         [](const TempDir &tmp) {
             // The cut leaves two whole entries and half of the third. A.TXT and B.TXT are still
             // listed, the torn C.TXT is not, and the warning names all the root's sectors.
             Floppy f = three_files();
             write_image_truncated(f, tmp.file("disk.dsk"), root_offset(f) + 2 * 32 + 16);
         },
         {"l", "disk"},
         "  A.TXT                1  93-04-12  10:24:36   _ _ _ A   0002\n"
         "  B.TXT                2  93-04-12  10:24:36   _ _ _ A   0003\n" +
             std::string(MSG_WARN_DIR_SECTOR_UNREADABLE) + "[ \\ ] sectors = 19-32\n",
         0},
        // Sectors shorter than an entry: the skip past each lost sector
        // passes over the next one unread, and the run stays one line.
        {"RootOfTinySectorsBeyondImageEnd",
         [](const TempDir &tmp) {
             Floppy f = three_files();
             // Bytes 11 and 12 hold the sector size, low byte first, so sectors become 25 bytes
             // long. The root at sector 19 would then start at byte 475, past the 300 bytes kept.
             f.bytes[11] = 25;
             f.bytes[12] = 0;
             write_image_truncated(f, tmp.file("disk.dsk"), 300);
         },
         {"l", "disk"},
         std::string(MSG_WARN_FAT_COPIES_DIFFER) + "copies = 2\n" + MSG_WARN_DIR_SECTOR_UNREADABLE +
             "[ \\ ] sectors = 19-304\n",
         0},
        // The one directory lost, and the listing goes on.
        {"SubdirectoryBeyondImageEnd",
         [](const TempDir &tmp) {
             // Cluster 3000 has its entry inside the 4608-byte FAT, but its
             // sector lies past the 2880 of the image.
             Floppy f = three_files();
             // Replaces B.TXT in slot 1, so a row before and a row after show that the listing
             // goes on. A FAT12 entry takes one and a half bytes, which puts entry 3000 at byte
             // 4500 of the FAT, while the cluster itself would be sector 33 + 2998 = 3031.
             put_root_entry(f, 1, entry(name83("FAR", ""), kAttrDirectory, 3000));
             // The end mark makes the chain itself valid, so the directory is lost for its sector
             // alone.
             set_fat12(f, 3000, kFatEnd);
             write_image(f, tmp.file("disk.dsk"));
         },
         {"l", "disk"},
         "  A.TXT                1  93-04-12  10:24:36   _ _ _ A   0002\n"
         "  FAR              <DIR>  93-04-12  10:24:36   _ _ _ _   0BB8\n" +
             std::string(MSG_WARN_DIR_UNREADABLE) + "[ \\FAR ] cluster = 0BB8\n" +
             "  C.TXT                3  93-04-12  10:24:36   _ _ _ A   0004\n",
         0},
        {"FatOfNoSectors",
         [](const TempDir &tmp) {
             Floppy f = three_files();
             // With no FAT sectors the printed data start falls to 1 + 14 = 15. The geometry is
             // still shown before the run ends with the memory error.
             poke16(f, kSectorsPerFatAt, 0);
             write_image(f, tmp.file("disk.dsk"));
         },
         {"l", "disk", "/e"},
         geometry_lines({"512", "1", "1", "2", "224", "2880", "240", "0", "15"}) + MSG_ERR_MEMORY,
         3},
        {"FatOf65536BytesIsNoFatOfNone",
         [](const TempDir &tmp) {
             // 4096 x 16 = 65536, 0 in 16 bits but a FAT all the same: the
             // two copies, the floppy's bytes from 4096 on, differ; the root
             // after them, at byte 135168, holds no entry.
             Floppy f = three_files();
             // The data behind these two fields is left as it was for 512-byte sectors. The root
             // moves to sector 1 + 2 * 16 = 33, and 33 * 4096 is byte 135168, which still lies
             // inside the floppy's 1474560 bytes.
             poke16(f, kBytesPerSectorAt, 4096);
             poke16(f, kSectorsPerFatAt, 16);
             write_image(f, tmp.file("disk.dsk"));
         },
         {"l", "disk"},
         std::string(MSG_WARN_FAT_COPIES_DIFFER) + "copies = 2\n",
         0},
    };
}

class ListingError : public ::testing::TestWithParam<ErrorCase> {
  protected:
    TempDir tmp;
};

TEST_P(ListingError, EndsWithItsMessage) {
    const ErrorCase &c = GetParam();
    // The image is written before the run and into the same directory, where the argument "disk"
    // finds it as disk.dsk.
    c.make(tmp);
    expect_run(tmp, c.args, c.expected, c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(Listing, ListingError, ::testing::ValuesIn(error_cases()),
                         case_name<ErrorCase>);

// ---------------------------------------------------------------------------
// The /e printout

struct GeometryCase {
    const char *name;
    Geometry g;
    // Eight boot sector fields in the order they are stored, then the first data sector, which is
    // computed. They are kept as text to show the expected decimal form: media byte 0xF9 prints as
    // 249.
    std::array<const char *, 9> printed;
};

void PrintTo(const GeometryCase &c, std::ostream *os) {
    *os << c.name;
}

// The ninth value is reserved sectors + FATs * FAT size + root sectors, with a partly used root
// sector counted whole. For 100 entries that is 1 + 2 * 1 + 7 = 10, where rounding down would give
// 9. With two-sector clusters it is 1 + 2 * 3 + 7 = 14: the value counts sectors, so the cluster
// size plays no part.
const GeometryCase kGeometryCases[] = {
    {"Dos1440", geometry_1440(), {"512", "1", "1", "2", "224", "2880", "240", "9", "33"}},
    // The root fills exactly six 1024-byte sectors.
    {"Pc98_1232", geometry_pc98_1232(), {"1024", "1", "1", "2", "192", "1232", "254", "2", "11"}},
    // 100 entries take 3200 bytes: six full sectors and part of a seventh.
    {"PartRootSectorCounts",
     Geometry{512, 1, 1, 2, 100, 720, 0xF9, 1},
     {"512", "1", "1", "2", "100", "720", "249", "1", "10"}},
    {"TwoSectorClusters",
     Geometry{512, 2, 1, 2, 112, 1440, 0xF9, 3},
     {"512", "2", "1", "2", "112", "1440", "249", "3", "14"}},
};

class ListingGeometry : public ::testing::TestWithParam<GeometryCase> {
  protected:
    TempDir tmp;
};

TEST_P(ListingGeometry, NineLinesBeforeTheRows) {
    Floppy f = make_floppy(GetParam().g);
    // One entry, so the output also shows that the rows follow the nine lines directly.
    put_root_entry(f, 0, entry(name83("ONLY", "TXT"), kAttrArchive, 2, 3));
    write_image(f, tmp.file("disk.dsk"));
    expect_run(tmp, {"l", "disk", "/e"},
               geometry_lines(GetParam().printed) +
                   "  ONLY.TXT             3  93-04-12  10:24:36   _ _ _ A   0002\n",
               0);
}

INSTANTIATE_TEST_SUITE_P(Listing, ListingGeometry, ::testing::ValuesIn(kGeometryCases),
                         case_name<GeometryCase>);

TEST(ListingGeometryFields, PrintedAsUnsignedWithoutChecks) {
    // Fields nothing else reads: a total larger than the image and a media
    // byte with the top bit set.
    TempDir tmp;
    Floppy f = make_floppy_1440();
    // 40000 is above 32767 and 0xF8 above 127, so a signed 16-bit or 8-bit reading would print
    // negative numbers. The data start stays 33, since neither field enters into it, and the empty
    // root adds no row.
    poke16(f, kTotalSectorsAt, 40000);
    f.bytes[kMediaAt] = 0xF8;
    write_image(f, tmp.file("disk.dsk"));
    expect_run(tmp, {"l", "disk", "/e"},
               geometry_lines({"512", "1", "1", "2", "224", "40000", "248", "9", "33"}), 0);
}

} // namespace
