// Chains are checked against each other before anything is copied, so what
// a file gets never depends on which entry comes first: each case is run
// with its two entries in both orders, and every file must come out the
// same way, with the same line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extract_support.h"

using namespace extract_support;

namespace {

struct Placed {
    std::string name; // the display name
    std::string name11;
    std::uint8_t attr;
    std::uint16_t cluster;
    std::uint32_t size;
};

// What one file comes out as, in every order of the entries.
struct Outcome {
    std::string name;
    std::string bytes;   // the copy's bytes
    std::string warning; // "" for a whole copy with its stamp
};

struct CrossCase {
    const char *name;
    void (*build)(Floppy &f, std::vector<Placed> &entries, std::vector<Outcome> &outcomes);
};

// A file entry first, then a directory on the file's start cluster: the
// directory's entries are never a file's data.
void file_on_a_directory(Floppy &f, std::vector<Placed> &entries, std::vector<Outcome> &outcomes) {
    std::uint16_t sub = make_subdir(f, 0, {5});
    std::string inner = content(100, 3);
    put_data(f, {6}, inner);
    put_dir_entry(f, sub, 2,
                  dirent(name83("INNER", "TXT"), kAttrArchive, kFixtureTime, kFixtureDate, 6, 100));
    entries.push_back({"SUB", name83("SUB", ""), kAttrDirectory, sub, 0});
    entries.push_back({"FILE.BIN", name83("FILE", "BIN"), kAttrArchive, sub, 512});
    outcomes.push_back({"FILE.BIN", "", file_warning(MSG_WARN_FILE_LOOP, "\\FILE.BIN", 0, 512, 5)});
    outcomes.push_back({"INNER.TXT", inner, ""});
}

// A file that starts on another file's first cluster, its size one cluster
// while the chain runs on: the chain that fits its size (the other file's)
// owns the shared clusters.
void starts_on_another(Floppy &f, std::vector<Placed> &entries, std::vector<Outcome> &outcomes) {
    std::string owner = content(900, 4);
    put_data(f, {10, 11}, owner);
    entries.push_back({"OWNER.TXT", name83("OWNER", "TXT"), kAttrArchive, 10, 900});
    entries.push_back({"STRAY.TXT", name83("STRAY", "TXT"), kAttrArchive, 10, 300});
    outcomes.push_back({"OWNER.TXT", owner, ""});
    outcomes.push_back(
        {"STRAY.TXT", "", file_warning(MSG_WARN_FILE_LOOP, "\\STRAY.TXT", 0, 300, 10)});
}

// A one-cluster file whose FAT entry leads on into another file's chain:
// it keeps its own cluster and is damaged; the other file is whole.
void points_into_another(Floppy &f, std::vector<Placed> &entries, std::vector<Outcome> &outcomes) {
    std::string owner = content(900, 7);
    put_data(f, {10, 11}, owner);
    std::string stray = content(300, 8);
    put_data(f, {9}, stray);
    set_fat12(f, 9, 11);
    entries.push_back({"STRAY.TXT", name83("STRAY", "TXT"), kAttrArchive, 9, 300});
    entries.push_back({"OWNER.TXT", name83("OWNER", "TXT"), kAttrArchive, 10, 900});
    outcomes.push_back(
        {"STRAY.TXT", stray, file_warning(MSG_WARN_FILE_NO_END, "\\STRAY.TXT", 300, 300, 11)});
    outcomes.push_back({"OWNER.TXT", owner, ""});
}

// A one-cluster file whose FAT entry is free: all its bytes come, and it is
// damaged, whatever stands beside it.
void last_entry_free(Floppy &f, std::vector<Placed> &entries, std::vector<Outcome> &outcomes) {
    std::string lone = content(400, 5);
    put_data(f, {12}, lone);
    set_fat12(f, 12, 0);
    std::string other = content(50, 6);
    put_data(f, {13}, other);
    entries.push_back({"LONE.TXT", name83("LONE", "TXT"), kAttrArchive, 12, 400});
    entries.push_back({"OTHER.TXT", name83("OTHER", "TXT"), kAttrArchive, 13, 50});
    outcomes.push_back(
        {"LONE.TXT", lone, file_warning(MSG_WARN_FILE_NO_END, "\\LONE.TXT", 400, 400, 0)});
    outcomes.push_back({"OTHER.TXT", other, ""});
}

// A file that starts inside another file's chain, on no cluster that two
// clusters lead to: its start is taken for the other's, whose chain fits its
// size and owns it.
void starts_inside_another(Floppy &f, std::vector<Placed> &entries,
                           std::vector<Outcome> &outcomes) {
    std::string owner = content(900, 9);
    put_data(f, {10, 11}, owner);
    entries.push_back({"OWNER.TXT", name83("OWNER", "TXT"), kAttrArchive, 10, 900});
    entries.push_back({"STRAY.TXT", name83("STRAY", "TXT"), kAttrArchive, 11, 600});
    outcomes.push_back({"OWNER.TXT", owner, ""});
    outcomes.push_back(
        {"STRAY.TXT", "", file_warning(MSG_WARN_FILE_LOOP, "\\STRAY.TXT", 0, 600, 11)});
}

// A directory that starts on a file's second cluster: the file keeps its
// first cluster only.
void directory_inside_a_file(Floppy &f, std::vector<Placed> &entries,
                             std::vector<Outcome> &outcomes) {
    std::uint16_t sub = make_subdir(f, 0, {21});
    std::string inner = content(100, 10);
    put_data(f, {22}, inner);
    put_dir_entry(
        f, sub, 2,
        dirent(name83("INNER", "TXT"), kAttrArchive, kFixtureTime, kFixtureDate, 22, 100));
    std::string file = content(900, 11);
    put_data(f, {20}, file.substr(0, 512));
    set_fat12(f, 20, 21);
    entries.push_back({"FILE.BIN", name83("FILE", "BIN"), kAttrArchive, 20, 900});
    entries.push_back({"SUB", name83("SUB", ""), kAttrDirectory, sub, 0});
    outcomes.push_back({"FILE.BIN", file.substr(0, 512),
                        file_warning(MSG_WARN_FILE_LOOP, "\\FILE.BIN", 512, 900, 21)});
    outcomes.push_back({"INNER.TXT", inner, ""});
}

const CrossCase kCases[] = {
    {"file_on_a_directory", file_on_a_directory},
    {"starts_on_another", starts_on_another},
    {"points_into_another", points_into_another},
    {"last_entry_free", last_entry_free},
    {"starts_inside_another", starts_inside_another},
    {"directory_inside_a_file", directory_inside_a_file},
};

class CrossCheck : public ::testing::TestWithParam<CrossCase> {};

TEST_P(CrossCheck, EveryFileComesOutTheSameInEitherOrder) {
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "second entry first" : "first entry first");
        Floppy f = make_floppy_1440();
        fill_data_area(f);
        std::vector<Placed> entries;
        std::vector<Outcome> outcomes;
        GetParam().build(f, entries, outcomes);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Placed &p = entries[reversed ? entries.size() - 1 - i : i];
            put_root_entry(f, static_cast<int>(i),
                           dirent(p.name11, p.attr, kFixtureTime, kFixtureDate, p.cluster, p.size));
        }
        TempDir t;
        write_image(f, t.file("disk.dsk"));
        make_dir(t.file("out"));
        RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path);
        unsigned damaged = 0;
        for (const Outcome &o : outcomes) {
            SCOPED_TRACE(o.name);
            const std::string path = t.file("out/" + o.name);
            FileInfo info = file_info(path);
            ASSERT_TRUE(info.regular);
            EXPECT_TRUE(read_file(path) == o.bytes);
            const bool stamped = info.mtime.tv_sec == local_moment("UTC", 1993, 4, 12, 10, 24, 36);
            EXPECT_EQ(stamped, o.warning.empty());
            if (!o.warning.empty()) {
                ++damaged;
                EXPECT_NE(r.out.find(o.warning), std::string::npos) << r.out;
            }
        }
        EXPECT_EQ(r.exit_code, damaged == 0 ? 0 : 4);
        if (damaged != 0) {
            EXPECT_NE(r.out.find(incomplete_summary(damaged, 0)), std::string::npos) << r.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rescue, CrossCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CrossCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
