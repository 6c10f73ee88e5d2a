// `voxen e` and `voxen x` end to end: the built binary runs in a fresh
// directory on an image built for the case, and the test looks at the exact
// console bytes, the exit code and every file and directory left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extract_support.h"
#include "host_can.h"

using namespace extract_support;

namespace {

// A file placed on a fixture image, as the extraction line will show it.
struct Placed {
    // The display name, as the listing and the output file show it, not the padded 11-byte field
    // of the directory entry.
    std::string name;
    std::string data;
    // The first cluster, which the extraction line prints in its last column.
    std::uint16_t cluster;
};

// Writes one file into slot index of the directory and returns what the run should show for it.
// The display name is passed in rather than worked out from base and ext, so the expectation does
// not depend on the code that builds the entry. In subdirectories the callers begin at index 2,
// behind the two dot entries of a FAT directory.
Placed place(Floppy &f, std::uint16_t dir, int index, const std::string &base,
             const std::string &ext, const std::string &shown, unsigned seed,
             std::size_t size = 0) {
    // Size 0 asks for a length that follows from the seed: seed 3 gives 40 + 3 * 7 = 61 bytes.
    // Files with different seeds thus differ in length, and a mix-up shows in the listing line as
    // well as in the bytes.
    std::string data = content(size ? size : 40 + seed * 7, seed);
    std::uint16_t cluster = add_file(f, dir, index, name83(base, ext), data);
    return {shown, data, cluster};
}

// Joins the lines in the order given, so the files must be passed in the order the run visits
// them. Banner, prompts and warnings are not included; the tests put them between calls.
std::string lines_for(const std::vector<Placed> &files) {
    std::string out;
    for (const Placed &p : files) {
        out += extract_line(p.name, static_cast<std::uint32_t>(p.data.size()), p.cluster);
    }
    return out;
}

// ---------------------------------------------------------------------------

TEST(ExtractLine, NameSizeAndFirstClusterInFixedColumns) {
    Floppy f = make_floppy_1440();
    // 1300 bytes in clusters 2, 3 and 4; only 276 bytes of cluster 4 belong
    // to the file, the rest of it is junk that must not be copied.
    std::string readme = content(1300, 1);
    // The cluster numbers are asserted here because the expected text below holds them as
    // literals.
    ASSERT_EQ(add_file(f, 0, 0, name83("README", "TXT"), readme), 2);
    ASSERT_EQ(get_fat12(f, 0, 2), 3);
    ASSERT_EQ(get_fat12(f, 0, 3), 4);
    ASSERT_EQ(get_fat12(f, 0, 4), kFatEnd);
    junk_tail(f, 4, 1300 - 2 * 512);
    std::string autoexec = content(28, 2);
    // README.TXT took clusters 2 to 4, so the next file starts at 5.
    ASSERT_EQ(add_file(f, 0, 1, name83("AUTOEXEC", "BAT"), autoexec), 5);
    add_file(f, 0, 2, name83("EMPTY", "DAT"), "");
    std::string hex = content(100, 3);
    // Placed by hand far into the disk, at cluster 2748, so that the last column has to show
    // hexadecimal letters in upper case behind a leading zero. add_file picks its own cluster and
    // could not ask for this one.
    put_data(f, {0xABC}, hex);
    put_root_entry(
        f, 3, dirent(name83("HEX", "BIN"), kAttrArchive, kFixtureTime, kFixtureDate, 0xABC, 100));

    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path);

    EXPECT_EQ(r.exit_code, 0);
    // Written out instead of built with extract_line, so that this test pins the layout itself.
    // The name fills 12 columns and the size ends 10 columns after them: README.TXT is 10
    // characters, 8 blanks and 4 digits, 22 in all. An empty file shows cluster 0000.
    EXPECT_EQ(r.out, kBanner + "  README.TXT        1300 0002\n"
                               "  AUTOEXEC.BAT        28 0005\n"
                               "  EMPTY.DAT            0 0000\n"
                               "  HEX.BIN            100 0ABC\n");
    EXPECT_EQ(read_file(t.file("out/README.TXT")), readme);
    EXPECT_EQ(read_file(t.file("out/AUTOEXEC.BAT")), autoexec);
    EXPECT_EQ(read_file(t.file("out/EMPTY.DAT")), "");
    EXPECT_EQ(read_file(t.file("out/HEX.BIN")), hex);
    EXPECT_EQ(list_tree(t.file("out")),
              sorted({"README.TXT", "AUTOEXEC.BAT", "EMPTY.DAT", "HEX.BIN"}));
}

// ---------------------------------------------------------------------------

struct PatternCase {
    const char *pattern;
    // The order within this list does not matter; the test brings the names into walk order
    // itself.
    std::vector<std::string> extracted; // display names
};

// One image serves all patterns. It holds a volume label and a directory whose own names would
// match *.TXT, so a selection made by name alone would show up as an extra line or file.
TEST(ExtractPattern, DosWildcardsSelectFilesAndNeverDirectoriesOrLabels) {
    Floppy f = make_floppy_1440();
    put_root_entry(
        f, 0, dirent(name83("PATTERNS", "TXT"), kAttrVolume, kFixtureTime, kFixtureDate, 0, 0));
    // Collects the files in the order the run reaches them. A subdirectory is walked at its own
    // slot, so INNER.TXT and AC from slot 9 come before ZZ.TXT in slot 10.
    std::vector<Placed> walk;
    walk.push_back(place(f, 0, 1, "README", "TXT", "README.TXT", 1));
    walk.push_back(place(f, 0, 2, "NOTES", "TXT", "NOTES.TXT", 2));
    walk.push_back(place(f, 0, 3, "A", "", "A", 3));
    walk.push_back(place(f, 0, 4, "AB", "", "AB", 4));
    walk.push_back(place(f, 0, 5, "ABC", "", "ABC", 5));
    walk.push_back(place(f, 0, 6, "README", "", "README", 6));
    walk.push_back(place(f, 0, 7, "DATA", "BIN", "DATA.BIN", 7));
    // Stored in lower case: matched without regard to case, written under
    // the name as stored.
    walk.push_back(place(f, 0, 8, "lower", "txt", "lower.txt", 8));
    // A directory whose name matches *.TXT: walked, never extracted.
    std::uint16_t docs = add_dir(f, 0, 9, name83("DOCS", "TXT"));
    walk.push_back(place(f, docs, 2, "INNER", "TXT", "INNER.TXT", 9));
    walk.push_back(place(f, docs, 3, "AC", "", "AC", 10));
    walk.push_back(place(f, 0, 10, "ZZ", "TXT", "ZZ.TXT", 11));

    // A question mark also matches a missing character: A? takes A, AB and AC but not ABC. A
    // pattern without a dot asks for an empty extension, so * leaves README.TXT out, while *.*
    // takes names with and without one. The last two rows name the directory and the label exactly
    // and still select nothing.
    const PatternCase cases[] = {
        {"*.*",
         {"README.TXT", "NOTES.TXT", "A", "AB", "ABC", "README", "DATA.BIN", "lower.txt",
          "INNER.TXT", "AC", "ZZ.TXT"}},
        {"*.TXT", {"README.TXT", "NOTES.TXT", "lower.txt", "INNER.TXT", "ZZ.TXT"}},
        {"*.txt", {"README.TXT", "NOTES.TXT", "lower.txt", "INNER.TXT", "ZZ.TXT"}},
        {"A?", {"A", "AB", "AC"}},
        {"a?", {"A", "AB", "AC"}},
        {"?.*", {"A"}},
        {"README", {"README"}},
        {"readme.txt", {"README.TXT"}},
        {"LOWER.TXT", {"lower.txt"}},
        {"*", {"A", "AB", "ABC", "README", "AC"}},
        {"DOCS.TXT", {}},
        {"PATTERNS.TXT", {}},
    };
    for (const PatternCase &c : cases) {
        SCOPED_TRACE(c.pattern);
        TempDir t;
        write_image(f, t.file("disk.dsk"));
        make_dir(t.file("out"));
        RunResult r = run_voxen({"e", "disk.dsk", std::string("out/") + c.pattern}, t.path);

        std::vector<Placed> expected;
        for (const Placed &p : walk) {
            // Filtering the walk, rather than following the case's list, gives the expected lines
            // in the order of the run.
            if (std::find(c.extracted.begin(), c.extracted.end(), p.name) != c.extracted.end()) {
                expected.push_back(p);
            }
        }
        // Guards the table: a misspelled name in a case would otherwise just drop out of the
        // expectation.
        ASSERT_EQ(expected.size(), c.extracted.size());
        EXPECT_EQ(r.exit_code, 0);
        // A run that matched nothing says so.
        EXPECT_EQ(r.out, kBanner + lines_for(expected) +
                             (expected.empty() ? no_match_line(c.pattern) : std::string()));
        // The mode is e, so the files found inside DOCS.TXT land directly in out/ and no directory
        // appears.
        EXPECT_EQ(list_tree(t.file("out")), sorted(c.extracted));
        for (const Placed &p : expected) {
            EXPECT_EQ(read_file(t.file("out/" + p.name)), p.data) << p.name;
        }
    }
}

// ---------------------------------------------------------------------------

struct UnsafeCase {
    const char *mode;
    std::vector<std::string> tree; // below the run's directory
    std::string out;
};

// Names that would lead out of the output directory are written inside it
// under their escaped form, each with a line naming the entry; nothing lands
// beside out/, and no entry is left out.
TEST(ExtractUnsafe, NamesThatLeaveTheDestinationAreWrittenEscapedInsideIt) {
    Floppy f = make_floppy_1440();
    // Takes the 11 bytes of the name field as they stand, 8 for the name and 3 for the extension.
    // Each of these files has 30 bytes, the size that the escaped lines below expect.
    auto raw = [&](int index, const std::string &name11, unsigned seed) {
        return add_file(f, 0, index, name11, content(30, seed));
    };
    const std::uint16_t c0 = raw(0, "\\AUTOEXEBAT", 1); // \AUTOEXE.BAT
    const std::uint16_t c1 = raw(1, "A/B     TXT", 2);  // A/B.TXT
    const std::uint16_t c2 = raw(2, "C:NAME  TXT", 3);  // C:NAME.TXT
    // The leading blank sets these entries apart from the dot entries of a directory, yet the
    // display name drops it, so the run meets ordinary files called .. and a single dot.
    const std::uint16_t c3 = raw(3, " ..        ", 4);  // ..
    const std::uint16_t c4 = raw(4, " .         ", 5);  // .
    const std::uint16_t c5 = raw(5, "A=B     TXT", 6);  // A=B.TXT: "=" escaped too
    // A directory stored as a blank and three dots: its display name is "...".
    std::uint16_t dots = add_dir(f, 0, 6, " ...       ");
    Placed inside = place(f, dots, 2, "INSIDE", "TXT", "INSIDE.TXT", 7);
    Placed ok = place(f, 0, 7, "OK", "TXT", "OK.TXT", 8);

    // Builds the two lines of one renamed file: the extraction line under the written name, then
    // the warning with the entry's path on the image. An escaped byte becomes = and its two hex
    // digits, so A/B.TXT turns into A=2FB.TXT. As = itself becomes =3D, a stored = cannot be
    // mistaken for the start of an escape.
    auto escaped = [](const std::string &shown, const std::string &written, std::uint16_t cluster) {
        return extract_line(written, 30, cluster) + MSG_WARN_NAME_ESCAPED + "[ \\" + shown +
               " ] name = " + written + "\n";
    };
    const std::string files =
        escaped("\\AUTOEXE.BAT", "=5CAUTOEXE.BAT", c0) + escaped("A/B.TXT", "A=2FB.TXT", c1) +
        escaped("C:NAME.TXT", "C=3ANAME.TXT", c2) + escaped("..", "=2E=2E", c3) +
        escaped(".", "=2E", c4) + escaped("A=B.TXT", "A=3DB.TXT", c5);
    const std::string inside_line =
        extract_line(inside.name, static_cast<std::uint32_t>(inside.data.size()), inside.cluster);
    const std::string ok_line =
        extract_line(ok.name, static_cast<std::uint32_t>(ok.data.size()), ok.cluster);
    // The part common to both modes. Paths are relative to the run's directory, so the image and
    // out/ itself are listed too.
    const std::vector<std::string> written = {
        "disk.dsk",   "out/",    "out/=5CAUTOEXE.BAT", "out/A=2FB.TXT", "out/C=3ANAME.TXT",
        "out/=2E=2E", "out/=2E", "out/A=3DB.TXT",      "out/OK.TXT"};
    std::vector<std::string> tree_x = written;
    tree_x.insert(tree_x.end(), {"out/=2E=2E=2E/", "out/=2E=2E=2E/INSIDE.TXT"});
    std::vector<std::string> tree_e = written;
    tree_e.push_back("out/INSIDE.TXT");
    // With x the directory needs a host name, so its warning and the prompt come before the first
    // file in it. With e no directory is made, so neither line appears.
    const UnsafeCase cases[] = {
        {"x", tree_x,
         kBanner + files + std::string(MSG_WARN_NAME_ESCAPED) + "[ \\... ] name = =2E=2E=2E\n" +
             missing_dir_prompt("out/=2E=2E=2E") + inside_line + ok_line},
        // The flat walk puts every file into out/.
        {"e", tree_e, kBanner + files + inside_line + ok_line},
    };
    for (const UnsafeCase &c : cases) {
        SCOPED_TRACE(c.mode);
        TempDir t;
        write_image(f, t.file("disk.dsk"));
        make_dir(t.file("out"));
        // Only x asks a question, for the escaped directory; with e the answer stays unread.
        RunResult r = run_voxen({c.mode, "disk.dsk", "out/"}, t.path, "y");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, c.out);
        // Lists the whole run directory and not just out/, since a file that got out would lie
        // beside it.
        EXPECT_EQ(list_tree(t.path), sorted(c.tree));
        EXPECT_EQ(read_file(t.file("out/=5CAUTOEXE.BAT")), content(30, 1));
    }
}

// ---------------------------------------------------------------------------

struct SameNameCase {
    const char *name;
    // Attribute of the copy that is extracted first. With the read-only bit it leaves a host file
    // without write permission, which the second copy still has to replace.
    std::uint8_t first_attr;
    int exit_code;
    bool second_wins;
};

// The later file replaces the earlier one, read-only or not, and a warning
// names both entries.
TEST(ExtractFlat, SameNameInTwoDirectoriesLaterReplacesEarlierWithAWarning) {
    const SameNameCase cases[] = {
        {"archive", kAttrArchive, 0, true},
        {"read-only", kAttrReadOnly | kAttrArchive, 0, true},
    };
    for (const SameNameCase &c : cases) {
        SCOPED_TRACE(c.name);
        Floppy f = make_floppy_1440();
        // SUB1 is in the lower slot, so its file is extracted first and the one in SUB2 is the
        // later one.
        std::uint16_t sub1 = add_dir(f, 0, 0, name83("SUB1", ""));
        std::uint16_t sub2 = add_dir(f, 0, 1, name83("SUB2", ""));
        std::string first = "first copy";
        std::string second = "second, longer copy";
        std::uint16_t c1 = add_file(f, sub1, 2, name83("SAME", "TXT"), first, c.first_attr);
        std::uint16_t c2 = add_file(f, sub2, 2, name83("SAME", "TXT"), second);

        TempDir t;
        write_image(f, t.file("disk.dsk"));
        make_dir(t.file("out"));
        RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path);

        // The warning stands before the line of the second file and gives the later entry first.
        // 10 and 19 are the lengths of the two strings above.
        std::string expected = kBanner + extract_line("SAME.TXT", 10, c1) +
                               replaces_earlier("\\SUB2\\SAME.TXT", "\\SUB1\\SAME.TXT") +
                               extract_line("SAME.TXT", 19, c2);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(read_file(t.file("out/SAME.TXT")), c.second_wins ? second : first);
        // The mode has to come from the second entry; the read-only bit of the first must not
        // stick to the name.
        EXPECT_NE(file_info(t.file("out/SAME.TXT")).mode & 0200, 0u);
        EXPECT_EQ(list_tree(t.file("out")), std::vector<std::string>{"SAME.TXT"});
    }
}

// ---------------------------------------------------------------------------

TEST(ExtractTree, SubdirectoriesAreRecreatedOnlyOnTheWayToExtractedFiles) {
    Floppy f = make_floppy_1440();
    // Filled in the order of the expected walk; the index passed to line() below and the paths
    // table both rely on it.
    std::vector<Placed> got;
    got.push_back(place(f, 0, 0, "ROOT", "TXT", "ROOT.TXT", 1));
    std::uint16_t dir1 = add_dir(f, 0, 1, name83("DIR1", ""));
    got.push_back(place(f, dir1, 2, "A", "TXT", "A.TXT", 2));
    std::uint16_t dir2 = add_dir(f, dir1, 3, name83("DIR2", ""));
    got.push_back(place(f, dir2, 2, "B", "TXT", "B.TXT", 3));
    std::uint16_t dir3 = add_dir(f, dir2, 3, name83("DIR3", ""));
    got.push_back(place(f, dir3, 2, "C", "TXT", "C.TXT", 4));
    // After a subdirectory the walk is back in its parent.
    got.push_back(place(f, dir2, 4, "B2", "TXT", "B2.TXT", 5));
    got.push_back(place(f, dir1, 4, "D", "TXT", "D.TXT", 6));
    // Neither this empty directory nor NOMATCH, whose one file fails the pattern, may cause a
    // question or appear in the output tree.
    add_dir(f, 0, 2, name83("EMPTY", ""));
    std::uint16_t nomatch = add_dir(f, 0, 3, name83("NOMATCH", ""));
    place(f, nomatch, 2, "X", "BIN", "X.BIN", 7);
    place(f, 0, 4, "ROOT", "BIN", "ROOT.BIN", 8);
    // A directory stored in lower case is entered under its upper-cased
    // name; a file keeps the case it is stored in.
    std::uint16_t lower = add_dir(f, 0, 5, name83("sub", ""));
    got.push_back(place(f, lower, 2, "file", "txt", "file.txt", 9));
    got.push_back(place(f, 0, 6, "LAST", "TXT", "LAST.TXT", 10));

    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    // Four answers for the four directories that hold a match: DIR1, DIR2, DIR3 and SUB.
    RunResult r = run_voxen({"x", "disk.dsk", "out/*.TXT"}, t.path, "yyyy");

    auto line = [&](std::size_t i) { return lines_for({got[i]}); };
    EXPECT_EQ(r.exit_code, 0);
    // A directory is asked for just before the first file that needs it, and not again on the way
    // back, so B2.TXT and D.TXT follow without a prompt. The prompt keeps the typed out/ and joins
    // the levels taken from the image with backslashes.
    EXPECT_EQ(r.out, kBanner + line(0) + missing_dir_prompt("out/DIR1") + line(1) +
                         missing_dir_prompt("out/DIR1\\DIR2") + line(2) +
                         missing_dir_prompt("out/DIR1\\DIR2\\DIR3") + line(3) + line(4) + line(5) +
                         missing_dir_prompt("out/SUB") + line(6) + line(7));
    EXPECT_EQ(list_tree(t.file("out")),
              sorted({"ROOT.TXT", "DIR1/", "DIR1/A.TXT", "DIR1/D.TXT", "DIR1/DIR2/",
                      "DIR1/DIR2/B.TXT", "DIR1/DIR2/B2.TXT", "DIR1/DIR2/DIR3/",
                      "DIR1/DIR2/DIR3/C.TXT", "SUB/", "SUB/file.txt", "LAST.TXT"}));
    // Runs parallel to got: entry i is where file i must land.
    const char *paths[] = {
        "ROOT.TXT",         "DIR1/A.TXT", "DIR1/DIR2/B.TXT", "DIR1/DIR2/DIR3/C.TXT",
        "DIR1/DIR2/B2.TXT", "DIR1/D.TXT", "SUB/file.txt",    "LAST.TXT"};
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(read_file(t.file(std::string("out/") + paths[i])), got[i].data) << paths[i];
    }
}

// The host keeps the directories of the output tree open while their files
// are written, and some it has left; under a small limit on open files
// (ulimit -n) it keeps fewer, and a wide and deep tree still comes out
// whole.
TEST(ExtractTree, AWideAndDeepTreeComesOutUnderASmallLimitOnOpenFiles) {
    Floppy f = make_floppy_1440();
    std::vector<std::string> tree;
    std::vector<std::pair<std::string, std::string>> files;
    // Sixty directories side by side take root slots 0 to 59, each with one file.
    for (int i = 0; i < 60; ++i) {
        std::string name = "D" + std::to_string(i);
        std::uint16_t dir = add_dir(f, 0, i, name83(name, ""));
        std::string data = content(30 + static_cast<std::size_t>(i), static_cast<unsigned>(i));
        add_file(f, dir, 2, name83("F", "TXT"), data);
        tree.push_back(name + "/");
        tree.push_back(name + "/F.TXT");
        files.push_back({name + "/F.TXT", data});
    }
    std::uint16_t parent = 0;
    std::string path;
    for (int depth = 0; depth < 40; ++depth) {
        std::string name = "L" + std::to_string(depth);
        // A parent of 0 means the root, so L0 takes root slot 60, behind the wide part. Each
        // deeper level takes slot 2 of the one above, its first slot after the dot entries.
        parent = add_dir(f, parent, parent == 0 ? 60 : 2, name83(name, ""));
        path += name + "/";
        // Each level is listed on its own, since list_tree reports directories as well as files.
        tree.push_back(path);
    }
    std::string deep = content(500, 99);
    add_file(f, parent, 2, name83("DEEP", "TXT"), deep);
    tree.push_back(path + "DEEP.TXT");
    files.push_back({path + "DEEP.TXT", deep});

    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    // A shell sets the limit and exec hands it on to the program; the word after the script
    // becomes $0 and the rest "$@". 16 descriptors, standard streams included, are far fewer than
    // the 60 directories side by side or the 40 levels. The 200 answers exceed the 100 directories
    // that have to be made.
    RunResult r = run_command(
        {"sh", "-c", "ulimit -n 16 && exec \"$0\" \"$@\"", VOXEN_BINARY, "x", "disk.dsk", "out/"},
        t.path, {}, std::string(200, 'y'));

    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(list_tree(t.file("out")), sorted(tree));
    for (const auto &[name, data] : files) {
        EXPECT_EQ(read_file(t.file("out/" + name)), data) << name;
    }
}

// The run remembers the deepest output directory it found or made and takes
// every directory above it as there. A directory whose name begins with a
// known one's, or is a known one's first bytes, is still a directory of its
// own: it is asked for and made. "\x83" alone is a lone Shift-JIS first
// byte; in "\x83\x5C" (katakana so) the 0x5C is its second byte, not a
// separator, so neither name is above the other.
TEST(ExtractTree, DirectoriesWhoseNamesBeginAlikeAreEachAskedFor) {
    SKIP_UNLESS_HOST_CAN(HostCan::PosixPaths);
    Floppy f = make_floppy_1440();
    std::vector<Placed> got;
    // AB comes before A on purpose: when A is reached, the known directory begins with its name,
    // and a plain comparison of the first bytes would take A as already there.
    std::uint16_t ab = add_dir(f, 0, 0, name83("AB", ""));
    got.push_back(place(f, ab, 2, "F1", "TXT", "F1.TXT", 1));
    std::uint16_t a = add_dir(f, 0, 1, name83("A", ""));
    got.push_back(place(f, a, 2, "F2", "TXT", "F2.TXT", 2));
    std::uint16_t a_ab = add_dir(f, a, 3, name83("AB", ""));
    got.push_back(place(f, a_ab, 2, "F3", "TXT", "F3.TXT", 3));
    // Back in A after A\AB: above the known directory, nothing is asked.
    got.push_back(place(f, a, 4, "F4", "TXT", "F4.TXT", 4));
    std::uint16_t so = add_dir(f, 0, 2, name83("\x83\x5C", ""));
    // The directory above holds no file of its own, so a single question for the path down to SUB
    // covers both levels.
    std::uint16_t so_sub = add_dir(f, so, 2, name83("SUB", ""));
    got.push_back(place(f, so_sub, 2, "F5", "TXT", "F5.TXT", 5));
    std::uint16_t lone = add_dir(f, 0, 3, name83("\x83", ""));
    got.push_back(place(f, lone, 2, "F6", "TXT", "F6.TXT", 6));
    got.push_back(place(f, 0, 4, "F7", "TXT", "F7.TXT", 7));

    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    // LC_ALL=C keeps host names as the raw bytes of the image, which the expected tree relies on.
    // Five questions are expected; the sixth answer is spare, so a needless question would be
    // answered and show in the output.
    RunResult r = run_voxen({"x", "disk.dsk", "out/"}, t.path, "yyyyyy", {"LC_ALL=C"});

    auto line = [&](std::size_t i) { return lines_for({got[i]}); };
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBanner + missing_dir_prompt("out/AB") + line(0) +
                         missing_dir_prompt("out/A") + line(1) + missing_dir_prompt("out/A\\AB") +
                         line(2) + line(3) + missing_dir_prompt("out/\x83\x5C\\SUB") + line(4) +
                         missing_dir_prompt("out/\x83") + line(5) + line(6));
    EXPECT_EQ(list_tree(t.file("out")),
              sorted({"AB/", "AB/F1.TXT", "A/", "A/F2.TXT", "A/AB/", "A/AB/F3.TXT", "A/F4.TXT",
                      "\x83\x5C/", "\x83\x5C/SUB/", "\x83\x5C/SUB/F5.TXT", "\x83/", "\x83/F6.TXT",
                      "F7.TXT"}));
    const char *paths[] = {"AB/F1.TXT",           "A/F2.TXT",    "A/AB/F3.TXT", "A/F4.TXT",
                           "\x83\x5C/SUB/F5.TXT", "\x83/F6.TXT", "F7.TXT"};
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(read_file(t.file(std::string("out/") + paths[i])), got[i].data) << paths[i];
    }
}

// ---------------------------------------------------------------------------

struct DataCase {
    const char *name;
    Geometry geometry;
    // Clusters in the order of the file's data, not of the disk. The size has to reach into the
    // last one, or the tail computed below would be wrong.
    std::vector<std::uint16_t> chain;
    std::size_t size;
};

// Each chain visits its clusters in an order of its own over various sector and cluster sizes, so
// reading straight ahead from the first cluster, or using a fixed cluster size, gives wrong bytes.
TEST(ExtractData, ChainIsCopiedInChainOrderAndOnlyUpToTheFileSize) {
    const DataCase cases[] = {
        {"out of order, 1.44 MB", geometry_1440(), {10, 5, 20, 3}, 1800},
        {"exactly two clusters", geometry_1440(), {2, 3}, 1024},
        {"two sectors per cluster", Geometry{512, 2, 1, 2, 112, 1440, 0xF9, 3}, {4, 2, 7}, 2500},
        {"2048-byte clusters of four sectors",
         Geometry{512, 4, 1, 2, 224, 2880, 0xF0, 3},
         {5, 2, 9},
         5000},
        {"2048-byte sectors", Geometry{2048, 1, 1, 2, 128, 720, 0xF0, 1}, {3, 2, 6}, 4100},
        {"4096-byte clusters", Geometry{1024, 4, 1, 2, 192, 1232, 0xFE, 2}, {4, 2}, 6000},
        {"PC-98 1.2 MB", geometry_pc98_1232(), {7, 2, 5}, 2100},
    };
    for (const DataCase &c : cases) {
        SCOPED_TRACE(c.name);
        Floppy f = make_floppy(c.geometry);
        // The data area is filled before the file is placed; the other way round the filling would
        // overwrite the file.
        fill_data_area(f);
        std::string data = content(c.size, 42);
        put_data(f, c.chain, data);
        // The second number is how much of the last cluster belongs to the file: 1800 bytes in
        // four clusters of 512 leave 1800 - 3 * 512 = 264. For 1024 bytes in two clusters it is
        // the full 512, and no tail remains.
        junk_tail(f, c.chain.back(), c.size - (c.chain.size() - 1) * cluster_bytes(f));
        put_root_entry(f, 0,
                       dirent(name83("DATA", "BIN"), kAttrArchive, kFixtureTime, kFixtureDate,
                              c.chain.front(), static_cast<std::uint32_t>(c.size)));

        TempDir t;
        write_image(f, t.file("disk.dsk"));
        make_dir(t.file("out"));
        RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path);

        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, kBanner + extract_line("DATA.BIN", static_cast<std::uint32_t>(c.size),
                                                c.chain.front()));
        // Compared inside EXPECT_TRUE so that a mismatch does not print kilobytes of binary data.
        EXPECT_TRUE(read_file(t.file("out/DATA.BIN")) == data);
    }
}

// ---------------------------------------------------------------------------

struct StampCase {
    const char *name;
    std::uint16_t time;
    std::uint16_t date;
    // Kept in 64 bits because the last DOS year needs them: 4354819198 is beyond even an unsigned
    // 32-bit value.
    std::int64_t utc; // worked out by hand
};

// Dates that do not exist are carried over, not refused: 30 February 2021 is two days past the
// 28th and becomes 2 March, and month 0 is the December before. The expected values hold only for
// a run whose local time is UTC.
TEST(ExtractStamp, DosDateAndTimeBecomeModificationAndAccessTime) {
    const StampCase cases[] = {
        {"JUNE", 0x7BDD, 0x52CF, 1623771058},  // 2021-06-15 15:30:58
        {"FEB30", 0x0000, 0x525E, 1614643200}, // 2021-02-30 is 2021-03-02
        {"MONTH0", 0x0000, 0x1E01, 786240000}, // 1995-00-01 is 1994-12-01
        {"EPOCH", 0x0000, 0x0021, 315532800},  // 1980-01-01 00:00:00
        {"LAST", 0xBF7D, 0xFF9F, 4354819198},  // 2107-12-31 23:59:58
        {"EMPTY", 0x7BDD, 0x52CF, 1623771058}, // a zero-length file too
    };
    Floppy f = make_floppy_1440();
    int index = 0;
    for (const StampCase &c : cases) {
        std::string data = std::string(c.name) == "EMPTY" ? "" : content(100, index);
        // An empty file owns no cluster, so its entry starts at 0 and nothing is allocated.
        std::uint16_t first = data.empty() ? 0 : alloc_data(f, data);
        put_root_entry(f, index++,
                       dirent(name83(c.name, ""), kAttrArchive, c.time, c.date, first,
                              static_cast<std::uint32_t>(data.size())));
    }
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path);
    EXPECT_EQ(r.exit_code, 0);
    for (const StampCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The contents are not read back in this test, since reading a file can move its access
        // time, which is checked below.
        FileInfo info = file_info(t.file(std::string("out/") + c.name));
        ASSERT_TRUE(info.regular);
        EXPECT_EQ(info.mtime.tv_sec, c.utc);
        EXPECT_EQ(info.mtime.tv_nsec, 0);
        EXPECT_EQ(info.atime.tv_sec, c.utc);
    }
}

TEST(ExtractStamp, LocalTimeFollowsTheDaylightSavingRuleOfTheDate) {
    // Without the zone file the C library would fall back to UTC, and the test would fail for a
    // reason that has nothing to do with the program.
    if (::access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0) {
        GTEST_SKIP() << "no tzdata for Europe/Berlin";
    }
    Floppy f = make_floppy_1440();
    put_root_entry(
        f, 0,
        dirent(name83("SUMMER", ""), kAttrArchive, 0x7BDD, 0x52CF, alloc_data(f, "summer"), 6));
    // The same time of day as in SUMMER, with 15 January instead of 15 June, so only the daylight
    // saving rule separates the two offsets.
    put_root_entry(
        f, 1,
        dirent(name83("WINTER", ""), kAttrArchive, 0x7BDD, 0x522F, alloc_data(f, "winter"), 6));
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path, "", {"TZ=Europe/Berlin"});
    EXPECT_EQ(r.exit_code, 0);

    // The helper's results are first checked against constants worked out by hand: 15:30:58 in
    // Berlin is 13:30:58 UTC in June and 14:30:58 UTC in January. Only then do they serve as the
    // expectation.
    std::time_t summer = local_moment("Europe/Berlin", 2021, 6, 15, 15, 30, 58);
    std::time_t winter = local_moment("Europe/Berlin", 2021, 1, 15, 15, 30, 58);
    // CEST is UTC+2 and CET UTC+1.
    ASSERT_EQ(summer, 1623771058 - 2 * 3600);
    ASSERT_EQ(winter, 1610724658 - 1 * 3600);
    EXPECT_EQ(file_info(t.file("out/SUMMER")).mtime.tv_sec, summer);
    EXPECT_EQ(file_info(t.file("out/WINTER")).mtime.tv_sec, winter);
}

struct AttrCase {
    const char *name;
    std::uint8_t attr;
    bool writable;
    // The attribute's value includes a closing NUL byte, which the s suffix on the literals keeps;
    // a plain C string would lose it. The hex digits are not padded: 0x06 is written as 0x6.
    std::string dosattrib;
    bool empty = false;
};

// Only the read-only bit reaches the mode; hidden, system and archive show in the extended
// attribute alone. EMPTYRD covers a file that is created and closed without any data.
TEST(ExtractStamp, AttributeByteGoesToModeBitsAndDosAttrib) {
    using namespace std::string_literals;
    const AttrCase cases[] = {
        {"RDARCH", 0x21, false, "0x21\0"s},        {"HIDSYS", 0x06, true, "0x6\0"s},
        {"ARCH", 0x20, true, "0x20\0"s},           {"NONE", 0x00, true, "0x0\0"s},
        {"RDONLY", 0x01, false, "0x1\0"s},         {"ALL", 0x27, false, "0x27\0"s},
        {"EMPTYRD", 0x21, false, "0x21\0"s, true},
    };
    Floppy f = make_floppy_1440();
    int index = 0;
    for (const AttrCase &c : cases) {
        add_file(f, 0, index, name83(c.name, ""), c.empty ? "" : content(50, index), c.attr);
        ++index;
    }
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path);
    EXPECT_EQ(r.exit_code, 0);

    // The mask can only be read by setting it, so it is set to 0 and put back at once. The program
    // inherits it, and the expected modes depend on it.
    mode_t mask = ::umask(0);
    ::umask(mask);
    for (const AttrCase &c : cases) {
        SCOPED_TRACE(c.name);
        FileInfo info = file_info(t.file(std::string("out/") + c.name));
        ASSERT_TRUE(info.regular);
        EXPECT_EQ(info.size, c.empty ? 0 : 50);
        // With a mask of 022 a writable file gets 0644 and a read-only one 0444.
        mode_t created = 0666 & ~mask;
        EXPECT_EQ(info.mode, c.writable ? created : (created & ~mode_t{0222}));
        if (testing_windows_binary()) {
            // Wine keeps the hidden and system bits in user.DOSATTRIB and
            // read-only as the mode above; the archive bit it does not keep.
            // The Windows host's own tests read the whole byte back with
            // GetFileAttributesW.
            const int kept = c.attr & 0x06;
            EXPECT_EQ(info.has_dosattrib, kept != 0);
            if (kept != 0) {
                // Decimal digits do here, because the two bits can only give 2, 4 or 6, which look
                // the same in hex.
                EXPECT_EQ(info.dosattrib, "0x" + std::to_string(kept));
            }
        } else {
            ASSERT_TRUE(info.has_dosattrib);
            EXPECT_EQ(info.dosattrib, c.dosattrib);
        }
        // Checked for read-only files too: dropping the write permission must not cost a file its
        // stamp.
        EXPECT_EQ(info.mtime.tv_sec, 734610276) << "stamped 1993-04-12 10:24:36";
    }
}

// ---------------------------------------------------------------------------

struct DestCase {
    const char *name;
    const char *mode;
    std::vector<std::string> args; // after the image; "@" stands for the run's directory
    // One y for the modes that have to make SUB, empty where no question may come.
    const char *answers;
    std::string out;               // after the banner; "@" as above
    std::vector<std::string> tree; // below the run's directory, besides disk.dsk and out/
};

TEST(ExtractDest, DestinationNamesTheDirectoryAndThePattern) {
    Floppy f = make_floppy_1440();
    Placed readme = place(f, 0, 0, "README", "TXT", "README.TXT", 1);
    Placed data = place(f, 0, 1, "DATA", "BIN", "DATA.BIN", 2);
    // Has the same letters as the directory out/, so that the argument "out" without a separator
    // must prove to be a pattern: it selects this file and does not lead into the directory.
    Placed outfile = place(f, 0, 2, "OUT", "", "OUT", 3);
    std::uint16_t sub = add_dir(f, 0, 3, name83("SUB", ""));
    Placed inner = place(f, sub, 2, "INNER", "TXT", "INNER.TXT", 4);
    const std::string all = lines_for({readme, data, outfile, inner});
    const std::vector<std::string> flat = {"README.TXT", "DATA.BIN", "OUT", "INNER.TXT"};
    // Lists the directory itself as well as what lies in it, in the form list_tree reports.
    auto under = [](const std::string &dir, const std::vector<std::string> &names) {
        std::vector<std::string> v = {dir + "/"};
        for (const std::string &n : names) {
            v.push_back(dir + "/" + n);
        }
        return v;
    };
    // Takes the first list by value, so the shared lists flat and tree_names stay as they are.
    auto join = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Leaves INNER.TXT out, because with x the prompt for SUB comes between these lines and its
    // own.
    const std::string tree_lines = lines_for({readme, data, outfile});
    const std::vector<std::string> tree_names = {"README.TXT", "DATA.BIN", "OUT", "SUB/",
                                                 "SUB/INNER.TXT"};

    const DestCase cases[] = {
        {"directory", "e", {"out/"}, "", all, under("out", flat)},
        {"directory and pattern",
         "e",
         {"out/*.TXT"},
         "",
         lines_for({readme, inner}),
         under("out", {"README.TXT", "INNER.TXT"})},
        {"absolute with a drive", "e", {"c:@/out/"}, "", all, under("out", flat)},
        {"absolute with backslashes", "e", {"c:@\\out\\"}, "", all, under("out", flat)},
        {"none: the current directory", "e", {}, "", all, join({"out/"}, flat)},
        {"a bare drive: its current directory", "e", {"c:"}, "", all, join({"out/"}, flat)},
        {"no separator: the pattern alone",
         "e",
         {"out"},
         "",
         lines_for({outfile}),
         {"out/", "OUT"}},
        {"tree, none",
         "x",
         {},
         "y",
         tree_lines + missing_dir_prompt("SUB") + lines_for({inner}),
         join({"out/"}, tree_names)},
        {"tree, directory",
         "x",
         {"out/"},
         "y",
         tree_lines + missing_dir_prompt("out/SUB") + lines_for({inner}),
         under("out", tree_names)},
        {"tree, absolute",
         "x",
         {"c:@/out/"},
         "y",
         tree_lines + missing_dir_prompt("c:@/out/SUB") + lines_for({inner}),
         under("out", tree_names)},
    };
    for (const DestCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        std::string back = t.path;
        std::replace(back.begin(), back.end(), '/', '\\');
        // Turns the table's short forms into this run's real paths, for the arguments and for the
        // expected output alike. The drive is replaced before "@", so the run's own path is never
        // searched for "c:".
        auto fill = [&](std::string s) {
            // "c:" names the root of the file tree, as a drive of its own.
            for (std::size_t at; (at = s.find("c:")) != std::string::npos;) {
                // The byte 0x01 stands in for the colon until the loop is done. If the drive
                // letter is c, writing the colon at once would let the loop find its own result
                // for ever.
                s.replace(at, 2, root_drive().substr(0, 1) + "\x01");
            }
            std::replace(s.begin(), s.end(), '\x01', ':');
            for (std::size_t at; (at = s.find('@')) != std::string::npos;) {
                // The path takes the separators of the text after it: "c:@\out\" gets the
                // backslash form, "c:@/out/" the one with slashes.
                bool backslashes = s.find('\\', at) != std::string::npos;
                s.replace(at, 1, backslashes ? back : t.path);
            }
            return s;
        };
        if (testing_windows_binary() &&
            std::find(c.tree.begin(), c.tree.end(), "OUT") != c.tree.end()) {
            // Windows names do not differ by case: the file OUT is the
            // directory out there.
            continue;
        }
        write_image(f, t.file("disk.dsk"));
        // Made for every case, even those that do not extract into it, which is why their trees
        // list out/ too.
        make_dir(t.file("out"));
        std::vector<std::string> args = {c.mode, "disk.dsk"};
        for (const std::string &a : c.args) {
            args.push_back(fill(a));
        }
        RunResult r = run_voxen(args, t.path, c.answers);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, kBanner + fill(c.out));
        EXPECT_EQ(list_tree(t.path), sorted(join({"disk.dsk"}, c.tree)));
    }
}

// ---------------------------------------------------------------------------

// Directory names whose Shift-JIS characters end in the byte 0x5C: the
// katakana so (0x83 0x5C) and the kanji hyo (0x95 0x5C), as in "hyoji".
TEST(ExtractSjis, DirectoryNamesEndingInByte5CAreCreatedAndLeftUnderTheirOwnNames) {
    const std::string so = "\x83\x5C";
    const std::string hyoji = "\x95\x5C\x8E\xA6";
    Floppy f = make_floppy_1440();
    std::uint16_t d_so = add_dir(f, 0, 0, name83(so, ""));
    Placed a = place(f, d_so, 2, "A", "TXT", "A.TXT", 1);
    // Two such characters in a row, so this name holds the byte 0x5C twice and also ends in it.
    std::uint16_t d_soso = add_dir(f, d_so, 3, name83(so + so, ""));
    Placed b = place(f, d_soso, 2, "B", "TXT", "B.TXT", 2);
    std::uint16_t d_hyoji = add_dir(f, d_soso, 3, name83(hyoji, ""));
    Placed h = place(f, d_hyoji, 2, "H", "TXT", "H.TXT", 3);
    // Comes after the deeper directory, so the run has to step back up by exactly one level.
    // Cutting the path at its last 0x5C byte would split a character.
    Placed b2 = place(f, d_soso, 4, "B2", "TXT", "B2.TXT", 4);
    Placed c = place(f, d_so, 4, "C", "TXT", "C.TXT", 5);
    // A file name with 0x5C as its second byte: it belongs to the character and is neither taken
    // as a separator nor escaped, unlike the single backslash in the ExtractUnsafe test.
    Placed file_so = place(f, d_so, 5, so + "FT", "DOC", so + "FT.DOC", 6);
    Placed d = place(f, 0, 1, "D", "TXT", "D.TXT", 7);

    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    RunResult r = run_voxen({"x", "disk.dsk", "out/"}, t.path, "yyy");

    const std::string lvl1 = "out/" + so;
    // After "out/" the bytes are 83 5C, 5C, 83 5C 83 5C: of the four 0x5C only the second is a
    // separator.
    const std::string lvl2 = lvl1 + "\\" + so + so;
    const std::string lvl3 = lvl2 + "\\" + hyoji;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBanner + missing_dir_prompt(lvl1) + lines_for({a}) +
                         missing_dir_prompt(lvl2) + lines_for({b}) + missing_dir_prompt(lvl3) +
                         lines_for({h, b2, c, file_so, d}));
    // Under the C locale the host names are the raw bytes, 0x5C included
    // (voxen.exe: the characters).
    const std::string p1 = so, p2 = so + "/" + so + so, p3 = p2 + "/" + hyoji;
    std::vector<std::string> names = {
        p1 + "/",      p1 + "/A.TXT", p1 + "/C.TXT",  p1 + "/" + so + "FT.DOC",
        p2 + "/",      p2 + "/B.TXT", p2 + "/B2.TXT", p3 + "/",
        p3 + "/H.TXT", "D.TXT"};
    // Each path is converted before the list is sorted, since the host's form of a name may sort
    // differently from the image's bytes.
    for (std::string &name : names) {
        name = host_path_for(name);
    }
    EXPECT_EQ(list_tree(t.file("out")), sorted(names));
    EXPECT_EQ(read_file(t.file("out/" + host_path_for(p3 + "/H.TXT"))), h.data);
    EXPECT_EQ(read_file(t.file("out/" + host_path_for(p1 + "/C.TXT"))), c.data);
}

} // namespace
