// Running an extraction again, over what an earlier run left: each file is
// written under a temporary name and renamed over its name, so read-only
// copies are replaced, hard links are never written through, and a run that
// dies inside a file leaves the name as it was. Files that meet a name
// already used in the same run, or a directory, are warned about. Images are
// made by mkfs.fat and mtools.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "extract_support.h"
#include "mtools_image.h"

using namespace extract_support;

namespace {

const std::string kReadme = "read me\r\n";
const std::string kDeep = "deep down\r\n";

// SUB (cluster 2) holding DEEP.TXT (read-only and hidden, 4); README.TXT (3,
// read-only) in the root.
void write_disk(const std::string &path) {
    make_tool_image(path, {"SUB"},
                    {{"README.TXT", kReadme, "+r"}, {"SUB/DEEP.TXT", kDeep, "+r +h"}});
}

const std::vector<std::string> kTree = {"disk.dsk", "out/", "out/README.TXT", "out/SUB/",
                                        "out/SUB/DEEP.TXT"};

class Rerun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_fat_tools()) {
            GTEST_SKIP() << "mkfs.fat or mtools is not installed";
        }
        write_disk(t.file("disk.dsk"));
    }

    RunResult extract() { return run_voxen({"x", "disk.dsk", "out/", "--yes"}, t.path); }

    TempDir t;
};

const std::string kFirstRun = kBanner + missing_dir_prompt("out/SUB") +
                              extract_line("DEEP.TXT", 11, 4) + extract_line("README.TXT", 9, 3);
const std::string kAgain =
    kBanner + extract_line("DEEP.TXT", 11, 4) + extract_line("README.TXT", 9, 3);

TEST_F(Rerun, SecondRunReplacesItsReadOnlyCopies) {
    RunResult once = extract();
    ASSERT_EQ(once.exit_code, 0);
    EXPECT_EQ(once.out, kFirstRun);
    FileInfo first = file_info(t.file("out/SUB/DEEP.TXT"));
    ASSERT_EQ(first.mode & 0222, 0u);
    // Other bytes in both, so that a copy left in place would show.
    for (const char *file : {"out/README.TXT", "out/SUB/DEEP.TXT"}) {
        ASSERT_EQ(::chmod(t.file(file).c_str(), 0644), 0);
        write_file(t.file(file), "changed since");
        ASSERT_EQ(::chmod(t.file(file).c_str(), 0444), 0);
    }

    RunResult again = extract();
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.out, kAgain);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(list_tree(t.path), kTree);
    EXPECT_EQ(read_file(t.file("out/README.TXT")), kReadme);
    EXPECT_EQ(read_file(t.file("out/SUB/DEEP.TXT")), kDeep);
    FileInfo second = file_info(t.file("out/SUB/DEEP.TXT"));
    EXPECT_EQ(second.mode & 0222, 0u);
    EXPECT_EQ(second.mtime.tv_sec, first.mtime.tv_sec);
    EXPECT_EQ(second.dosattrib, first.dosattrib);
}

// A tree copied with hard links (cp -al, backup snapshots): the new file
// takes the name, the other name keeps its bytes, its date and its mode.
TEST_F(Rerun, HardLinkIsNeverWrittenThrough) {
    ASSERT_EQ(extract().exit_code, 0);
    make_dir(t.file("elsewhere"));
    write_file(t.file("elsewhere/keep.txt"), "not the image's");
    ASSERT_EQ(::unlink(t.file("out/README.TXT").c_str()), 0);
    ASSERT_EQ(::link(t.file("elsewhere/keep.txt").c_str(), t.file("out/README.TXT").c_str()), 0);
    FileInfo before = file_info(t.file("elsewhere/keep.txt"));

    RunResult again = extract();
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.out, kAgain);
    EXPECT_EQ(read_file(t.file("out/README.TXT")), kReadme);
    EXPECT_EQ(read_file(t.file("elsewhere/keep.txt")), "not the image's");
    FileInfo after = file_info(t.file("elsewhere/keep.txt"));
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec);
    EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec);
    struct stat st;
    ASSERT_EQ(::stat(t.file("elsewhere/keep.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
}

// A run that dies inside a file (killed by SIGXFSZ past the size limit), or
// whose write fails (the signal ignored): the name keeps what it had. The
// killed run leaves its temporary file, the failed one removes it.
TEST_F(Rerun, RunThatEndsInsideAFileLeavesTheNameAsItWas) {
    if (testing_windows_binary()) {
        GTEST_SKIP() << "a POSIX size limit";
    }
    std::string big(200000, 'b');
    make_tool_image(t.file("big.dsk"), {}, {{"BIG.DAT", big}});
    make_dir(t.file("out"));
    write_file(t.file("out/BIG.DAT"), "the old copy");
    struct Case {
        const char *name;
        std::string shell;
        int exit_code;
        bool temp_left;
    };
    const Case cases[] = {
        {"killed", "ulimit -f 64; exec ", -1 - SIGXFSZ, true},
        {"write fails", "trap '' XFSZ; ulimit -f 64; exec ", 5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = run_command({"sh", "-c", c.shell + voxen_shell_command() + " e big.dsk out/"},
                                  t.path, {"LC_ALL=C", "TZ=UTC"});
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(read_file(t.file("out/BIG.DAT")), "the old copy");
        std::vector<std::string> files = list_tree(t.file("out"));
        std::vector<std::string> temps;
        for (const std::string &name : files) {
            if (name.rfind(".voxen-", 0) == 0) {
                temps.push_back(name);
                ::unlink(t.file("out/" + name).c_str());
            }
        }
        EXPECT_EQ(temps.size(), c.temp_left ? 1u : 0u);
        EXPECT_EQ(files.size(), 1 + temps.size());
    }
}

// A directory in the way of a file costs only that file: its warning, the
// rest written, and the summary at the end.
TEST_F(Rerun, DirectoryAtAFileNameIsThatFilesWarning) {
    make_dir(t.file("out"));
    make_dir(t.file("out/README.TXT"));
    make_dir(t.file("out/SUB"));
    RunResult r = extract();
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, kBanner + extract_line("DEEP.TXT", 11, 4) +
                         name_is_directory("out/README.TXT") + incomplete_summary(1, 0));
    EXPECT_EQ(read_file(t.file("out/SUB/DEEP.TXT")), kDeep);
    EXPECT_EQ(list_tree(t.path),
              sorted({"disk.dsk", "out/", "out/README.TXT/", "out/SUB/", "out/SUB/DEEP.TXT"}));
}

// e flattens the tree: a second file of a name replaces the first, and the
// warning names both entries.
TEST_F(Rerun, FlatteningNamesBothEntries) {
    make_tool_image(t.file("two.dsk"), {"A", "B"},
                    {{"A/SAME.TXT", "first\r\n"}, {"B/SAME.TXT", "second\r\n"}});
    RunResult r = run_voxen({"e", "two.dsk", "out/", "--yes"}, t.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBanner + missing_dir_prompt("out") + extract_line("SAME.TXT", 7, 4) +
                         replaces_earlier("\\B\\SAME.TXT", "\\A\\SAME.TXT") +
                         extract_line("SAME.TXT", 8, 5));
    EXPECT_EQ(read_file(t.file("out/SAME.TXT")), "second\r\n");
    // In a second run the first file replaces the earlier run's copy
    // without a word; only this run's own files count.
    RunResult again = run_voxen({"e", "two.dsk", "out/"}, t.path);
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.out, kBanner + extract_line("SAME.TXT", 7, 4) +
                             replaces_earlier("\\B\\SAME.TXT", "\\A\\SAME.TXT") +
                             extract_line("SAME.TXT", 8, 5));
}

} // namespace

namespace {

// Windows writes the characters it does not allow in names as U+F000 plus
// the byte (A?B.TXT as A\uF03FB.TXT). A long name holding that range is not
// used there, so it never names the file of the other entry; the POSIX host
// writes both names as they are. Two entries, two files, on every host.
TEST(WrittenNames, LongNameInTheEscapeRangeNeverNamesAnotherEntrysFile) {
    Floppy f = make_floppy_1440();
    std::uint16_t first = add_file(f, 0, 0, "A?B     TXT", "first");
    std::uint16_t second = alloc_data(f, "second");
    put_long_entry(f, 0, 1, long_name_slots(u"A\uF03FB.TXT", "AB~1    TXT"),
                   dirent("AB~1    TXT", kAttrArchive, kFixtureTime, kFixtureDate, second, 6));
    // The POSIX host writes long names as they are under a UTF-8 locale.
    const bool posix = !testing_windows_binary();
    if (posix && !have_utf8_locale()) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    RunResult r =
        run_voxen({"e", "disk.dsk", "out/", "/n"}, t.path, "",
                  posix ? std::vector<std::string>{"LC_ALL=C.UTF-8"} : std::vector<std::string>{});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string first_name = host_path_for("A?B.TXT");
    const std::string second_name = posix ? "A\xEF\x80\xBF"
                                            "B.TXT"
                                          : "AB~1.TXT";
    EXPECT_EQ(list_tree(t.file("out")), sorted({first_name, second_name}));
    EXPECT_EQ(read_file(t.file("out/" + first_name)), "first");
    EXPECT_EQ(read_file(t.file("out/" + second_name)), "second");
    (void)first;
}

} // namespace

namespace {

// Names equal but for case: one file where the host folds case (Windows),
// so the later entry replaces the earlier one with the warning; two files
// where it does not.
TEST(WrittenNames, NamesEqualButForCase) {
    Floppy f = make_floppy_1440();
    std::uint16_t a = add_dir(f, 0, 0, name83("A", ""));
    std::uint16_t b = add_dir(f, 0, 1, name83("B", ""));
    std::uint16_t upper = add_file(f, a, 2, name83("README", "TXT"), "upper");
    std::uint16_t lower = alloc_data(f, "lower!");
    put_long_entry(f, b, 2, long_name_slots(u"readme.txt", "README~1TXT"),
                   dirent("README~1TXT", kAttrArchive, kFixtureTime, kFixtureDate, lower, 6));
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    RunResult r = run_voxen({"e", "disk.dsk", "out/", "/n"}, t.path);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    if (testing_windows_binary()) {
        EXPECT_EQ(r.out, kBanner + extract_line("README.TXT", 5, upper) +
                             replaces_earlier("\\B\\README~1.TXT", "\\A\\README.TXT") +
                             extract_line("readme.txt", 6, lower));
        // The one file keeps the case of the name it had first.
        std::vector<std::string> files = list_tree(t.file("out"));
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(read_file(t.file("out/" + files[0])), "lower!");
        return;
    } else {
        EXPECT_EQ(r.out, kBanner + extract_line("README.TXT", 5, upper) +
                             extract_line("readme.txt", 6, lower));
        EXPECT_EQ(list_tree(t.file("out")), sorted({"README.TXT", "readme.txt"}));
        EXPECT_EQ(read_file(t.file("out/README.TXT")), "upper");
    }
    EXPECT_EQ(read_file(t.file("out/readme.txt")), "lower!");
}

} // namespace

namespace {

// A long name equal to another entry's 8.3 name in the same directory: with
// /n both name one file, the later replaces the earlier, and the warning
// names both (x keeps the directory, so the names meet in out/SUB).
TEST(WrittenNames, LongNameEqualToAnotherEntrysName) {
    Floppy f = make_floppy_1440();
    std::uint16_t sub = add_dir(f, 0, 0, name83("SUB", ""));
    std::uint16_t plain = add_file(f, sub, 2, name83("DATA", "TXT"), "plain");
    std::uint16_t named = alloc_data(f, "long-named");
    put_long_entry(f, sub, 3, long_name_slots(u"DATA.TXT", "DATA~1  TXT"),
                   dirent("DATA~1  TXT", kAttrArchive, kFixtureTime, kFixtureDate, named, 10));
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    RunResult r = run_voxen({"x", "disk.dsk", "out/", "/n", "--yes"}, t.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBanner + missing_dir_prompt("out/SUB") + extract_line("DATA.TXT", 5, plain) +
                         replaces_earlier("\\SUB\\DATA~1.TXT", "\\SUB\\DATA.TXT") +
                         extract_line("DATA.TXT", 10, named));
    EXPECT_EQ(list_tree(t.file("out")), sorted({"SUB/", "SUB/DATA.TXT"}));
    EXPECT_EQ(read_file(t.file("out/SUB/DATA.TXT")), "long-named");
}

} // namespace
