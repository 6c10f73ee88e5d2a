// One damaged file never costs the rest of the disk. Each kind of damage is
// put into a file that comes before intact files in its own directory, in a
// directory below it and in its parent; the extraction keeps what the
// damaged file's own chain held, names it in one warning, extracts every
// other file whole and ends with the summary and exit code 4, and a listing
// of the same image shows the same warning and ends 0.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "extract_support.h"

using namespace extract_support;

namespace {

std::string row(bool inside, const std::string &name, std::uint32_t size, std::uint16_t cluster) {
    char line[96];
    std::snprintf(line, sizeof line, "%c %-12s %9lu  93-04-12  10:24:36   _ _ _ A   %04X\n",
                  inside ? '+' : ' ', name.c_str(), static_cast<unsigned long>(size), cluster);
    return line;
}

std::string dir_row(bool inside, const std::string &name, std::uint16_t cluster) {
    char line[96];
    std::snprintf(line, sizeof line, "%c %-12s     <DIR>  93-04-12  10:24:36   _ _ _ _   %04X\n",
                  inside ? '+' : ' ', name.c_str(), cluster);
    return line;
}

struct Intact {
    std::string dir; // as x recreates it below out/
    std::string name;
    std::string data;
    std::uint16_t cluster;
};

// What the damaged file's chain looks like and what each run says of it.
struct DamageCase {
    const char *name;
    // The FAT value after the damaged file's two clusters, or, with
    // `start` set, the entry's start cluster itself.
    std::uint16_t next;
    bool start;
    // Extraction: which warning, bytes kept, the cluster named.
    const char *warning;
    std::uint32_t kept;
    std::uint16_t at;
    // Listing, from the FAT alone.
    const char *list_warning;
    std::uint32_t list_kept;
    std::uint16_t list_at;
};

constexpr std::uint32_t kDamagedSize = 2000;

// Root: FIRST.BIN (clusters 2, 3), SUB, AFTER.TXT. SUB: DAMAGED.BIN (its
// chain 10, 11, then the case's value), INSUB.TXT, DEEP. DEEP: LEAF.TXT.
struct Disk {
    Floppy f = make_floppy_1440();
    std::vector<Intact> intact;
    std::string damaged; // the bytes its own two clusters hold
    std::uint16_t damaged_start = 10;
    std::uint16_t sub = 0, deep = 0;

    explicit Disk(const DamageCase &c) {
        fill_data_area(f);
        std::string first = content(1000, 1);
        put_data(f, {2, 3}, first);
        put_root_entry(
            f, 0,
            dirent(name83("FIRST", "BIN"), kAttrArchive, kFixtureTime, kFixtureDate, 2, 1000));
        intact.push_back({"", "FIRST.BIN", first, 2});
        sub = 4;
        make_subdir(f, 0, {sub});
        put_root_entry(
            f, 1, dirent(name83("SUB", ""), kAttrDirectory, kFixtureTime, kFixtureDate, sub, 0));

        std::string data = content(kDamagedSize, 2);
        damaged = data.substr(0, 1024);
        put_data(f, {10, 11}, damaged);
        if (c.start) {
            damaged_start = c.next;
        } else {
            set_fat12(f, 11, c.next);
        }
        put_dir_entry(f, sub, 2,
                      dirent(name83("DAMAGED", "BIN"), kAttrArchive | kAttrReadOnly, kFixtureTime,
                             kFixtureDate, damaged_start, kDamagedSize));
        std::string insub = content(700, 3);
        put_data(f, {20, 21}, insub);
        put_dir_entry(
            f, sub, 3,
            dirent(name83("INSUB", "TXT"), kAttrArchive, kFixtureTime, kFixtureDate, 20, 700));
        intact.push_back({"SUB", "INSUB.TXT", insub, 20});
        deep = 5;
        make_subdir(f, sub, {deep});
        put_dir_entry(
            f, sub, 4,
            dirent(name83("DEEP", ""), kAttrDirectory, kFixtureTime, kFixtureDate, deep, 0));
        std::string leaf = content(300, 4);
        put_data(f, {22}, leaf);
        put_dir_entry(
            f, deep, 2,
            dirent(name83("LEAF", "TXT"), kAttrArchive, kFixtureTime, kFixtureDate, 22, 300));
        intact.push_back({"SUB/DEEP", "LEAF.TXT", leaf, 22});
        std::string after = content(50, 5);
        put_data(f, {23}, after);
        put_root_entry(
            f, 2, dirent(name83("AFTER", "TXT"), kAttrArchive, kFixtureTime, kFixtureDate, 23, 50));
        intact.push_back({"", "AFTER.TXT", after, 23});
    }
};

const DamageCase kCases[] = {
    {"ends_early", 0xFFF, false, MSG_WARN_FILE_BROKEN, 1024, 0xFFF, MSG_WARN_FILE_BROKEN, 1024,
     0xFFF},
    {"free_cluster", 0, false, MSG_WARN_FILE_BROKEN, 1024, 0, MSG_WARN_FILE_BROKEN, 1024, 0},
    {"cluster_1", 1, false, MSG_WARN_FILE_BROKEN, 1024, 1, MSG_WARN_FILE_BROKEN, 1024, 1},
    {"bad_cluster", 0xFF7, false, MSG_WARN_FILE_BROKEN, 1024, 0xFF7, MSG_WARN_FILE_BROKEN, 1024,
     0xFF7},
    // The 1.44 MB FAT's 4608 bytes hold entries up to cluster 3071.
    {"leaves_the_loaded_fat", 4000, false, MSG_WARN_FILE_BROKEN, 1024, 4000, MSG_WARN_FILE_BROKEN,
     1024, 4000},
    {"loops_back", 10, false, MSG_WARN_FILE_LOOP, 1024, 10, MSG_WARN_FILE_LOOP, 1024, 10},
    {"cross_linked_with_an_earlier_file", 3, false, MSG_WARN_FILE_LOOP, 1024, 3, MSG_WARN_FILE_LOOP,
     1024, 3},
    {"cross_linked_with_a_directory", 4, false, MSG_WARN_FILE_LOOP, 1024, 4, MSG_WARN_FILE_LOOP,
     1024, 4},
    // Cluster 3000 has its FAT entry, but its sector lies past the image's
    // 2880; the FAT says it is free, so a listing sees the chain end there.
    {"past_the_image_end", 3000, false, MSG_WARN_FILE_UNREADABLE, 1024, 3000, MSG_WARN_FILE_BROKEN,
     1536, 0},
    {"starts_at_0", 0, true, MSG_WARN_FILE_BROKEN, 0, 0, MSG_WARN_FILE_BROKEN, 0, 0},
    {"starts_past_the_image_end", 3000, true, MSG_WARN_FILE_UNREADABLE, 0, 3000,
     MSG_WARN_FILE_BROKEN, 512, 0},
};

void PrintTo(const DamageCase &c, std::ostream *os) {
    *os << c.name;
}

class DamagePerFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagePerFile, ListingWarnsAndEndsZero) {
    const DamageCase &c = GetParam();
    Disk d(c);
    TempDir t;
    write_image(d.f, t.file("disk.dsk"));
    RunResult r = run_voxen({"l", "disk.dsk"}, t.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(
        r.out, kBanner + row(false, "FIRST.BIN", 1000, 2) + dir_row(false, "SUB", d.sub) +
                   "+ DAMAGED.BIN       2000  93-04-12  10:24:36   R _ _ A   " +
                   [&] {
                       char hex[8];
                       std::snprintf(hex, sizeof hex, "%04X", d.damaged_start);
                       return std::string(hex);
                   }() +
                   "\n" +
                   file_warning(c.list_warning, "\\SUB\\DAMAGED.BIN", c.list_kept, kDamagedSize,
                                c.list_at) +
                   row(true, "INSUB.TXT", 700, 20) + dir_row(true, "DEEP", d.deep) +
                   row(true, "LEAF.TXT", 300, 22) + row(false, "AFTER.TXT", 50, 23));
    EXPECT_EQ(r.err, "");
}

void expect_files_left(const TempDir &t, const Disk &d, const DamageCase &c, bool tree) {
    for (const Intact &i : d.intact) {
        std::string path = t.file("out/" + (tree && !i.dir.empty() ? i.dir + "/" : "") + i.name);
        SCOPED_TRACE(path);
        FileInfo info = file_info(path);
        ASSERT_TRUE(info.regular);
        EXPECT_TRUE(read_file(path) == i.data);
        EXPECT_EQ(info.mtime.tv_sec, local_moment("UTC", 1993, 4, 12, 10, 24, 36));
        // Wine keeps no archive bit (the Windows host's own tests check it).
        EXPECT_EQ(info.dosattrib, testing_windows_binary() ? "" : std::string("0x20", 5));
    }
    // The damaged copy: its own chain's bytes before the damage, and neither
    // the entry's stamp nor its attributes (read-only here), so that nothing
    // takes it for the whole file.
    std::string path = t.file(tree ? "out/SUB/DAMAGED.BIN" : "out/DAMAGED.BIN");
    FileInfo info = file_info(path);
    ASSERT_TRUE(info.regular);
    EXPECT_TRUE(read_file(path) == d.damaged.substr(0, c.kept));
    EXPECT_FALSE(info.has_dosattrib);
    EXPECT_NE(info.mode & 0200, 0u);
    EXPECT_NE(info.mtime.tv_sec, local_moment("UTC", 1993, 4, 12, 10, 24, 36));
}

std::string damaged_line(const Disk &d) {
    return extract_line("DAMAGED.BIN", kDamagedSize, d.damaged_start);
}

TEST_P(DamagePerFile, FlatExtractionGoesOnAndEndsWithTheSummary) {
    const DamageCase &c = GetParam();
    Disk d(c);
    TempDir t;
    write_image(d.f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, kBanner + extract_line("FIRST.BIN", 1000, 2) + damaged_line(d) +
                         file_warning(c.warning, "\\SUB\\DAMAGED.BIN", c.kept, kDamagedSize, c.at) +
                         extract_line("INSUB.TXT", 700, 20) + extract_line("LEAF.TXT", 300, 22) +
                         extract_line("AFTER.TXT", 50, 23) + incomplete_summary(1, 0));
    EXPECT_EQ(list_tree(t.file("out")),
              sorted({"AFTER.TXT", "DAMAGED.BIN", "FIRST.BIN", "INSUB.TXT", "LEAF.TXT"}));
    expect_files_left(t, d, c, false);
}

TEST_P(DamagePerFile, TreeExtractionGoesOnAndEndsWithTheSummary) {
    const DamageCase &c = GetParam();
    Disk d(c);
    TempDir t;
    write_image(d.f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    RunResult r = run_voxen({"x", "disk.dsk", "out/"}, t.path, "yy");
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, kBanner + extract_line("FIRST.BIN", 1000, 2) + missing_dir_prompt("out/SUB") +
                         damaged_line(d) +
                         file_warning(c.warning, "\\SUB\\DAMAGED.BIN", c.kept, kDamagedSize, c.at) +
                         extract_line("INSUB.TXT", 700, 20) + missing_dir_prompt("out/SUB\\DEEP") +
                         extract_line("LEAF.TXT", 300, 22) + extract_line("AFTER.TXT", 50, 23) +
                         incomplete_summary(1, 0));
    EXPECT_EQ(list_tree(t.file("out")),
              sorted({"AFTER.TXT", "FIRST.BIN", "SUB/", "SUB/DAMAGED.BIN", "SUB/INSUB.TXT",
                      "SUB/DEEP/", "SUB/DEEP/LEAF.TXT"}));
    expect_files_left(t, d, c, true);
}

INSTANTIATE_TEST_SUITE_P(Rescue, DamagePerFile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase> &info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------

// The summary counts every file left incomplete and every directory whose
// entries were lost; a directory loop loses nothing and stays a warning.
TEST(RescueSummary, CountsDamagedFilesAndLostDirectories) {
    Floppy f = make_floppy_1440();
    fill_data_area(f);
    std::string good = content(100, 9);
    put_data(f, {2}, good);
    put_root_entry(f, 0,
                   dirent(name83("GOOD", "TXT"), kAttrArchive, kFixtureTime, kFixtureDate, 2, 100));
    put_data(f, {3}, content(512, 10));
    put_root_entry(f, 1,
                   dirent(name83("ONE", "BIN"), kAttrArchive, kFixtureTime, kFixtureDate, 3, 900));
    put_root_entry(f, 2,
                   dirent(name83("TWO", "BIN"), kAttrArchive, kFixtureTime, kFixtureDate, 0, 10));
    // A directory past the end of the image, and one that contains itself.
    set_fat12(f, 3000, kFatEnd);
    put_root_entry(f, 3,
                   dirent(name83("GONE", ""), kAttrDirectory, kFixtureTime, kFixtureDate, 3000, 0));
    make_subdir(f, 0, {6});
    put_dir_entry(f, 6, 2,
                  dirent(name83("SELF", ""), kAttrDirectory, kFixtureTime, kFixtureDate, 6, 0));
    put_root_entry(f, 4,
                   dirent(name83("LOOP", ""), kAttrDirectory, kFixtureTime, kFixtureDate, 6, 0));
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, kBanner + extract_line("GOOD.TXT", 100, 2) + extract_line("ONE.BIN", 900, 3) +
                         file_warning(MSG_WARN_FILE_BROKEN, "\\ONE.BIN", 512, 900, 0xFFF) +
                         extract_line("TWO.BIN", 10, 0) +
                         file_warning(MSG_WARN_FILE_BROKEN, "\\TWO.BIN", 0, 10, 0) +
                         MSG_WARN_DIR_UNREADABLE + "[ \\GONE ] cluster = 0BB8\n" +
                         MSG_WARN_DIR_LOOP + "[ \\LOOP\\SELF ] cluster = 0006\n" +
                         incomplete_summary(2, 1));
    EXPECT_TRUE(read_file(t.file("out/GOOD.TXT")) == good);
}

} // namespace
