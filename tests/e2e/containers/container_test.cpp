// voxen on container files end to end: every format, written by the tests'
// own writers around a raw image, gives in every mode exactly what the raw
// image gives (apart from the /e line naming the container); several disks
// in one D88 file; damage in a file, a directory and the FAT; containers that
// cannot be read at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console_lines.h"
#include "containers.h"
#include "extract_support.h"
#include "floppy.h"
#include "floppy_archives.h"
#include "guarded/messages.h"
#include "run_voxen.h"

using namespace extract_support;

namespace {

// A disk with files in the root, a subdirectory two levels deep, a file of
// many clusters and one whose clusters run backwards: sectors of every kind
// the walk and the copies read.
Floppy rich_floppy(bool pc98, unsigned seed) {
    Floppy f = pc98 ? make_floppy(geometry_pc98_1232()) : make_floppy_1440();
    put_root_entry(f, 0,
                   dirent(name83("VOLUME", "LBL"), kAttrVolume, kFixtureTime, kFixtureDate, 0, 0));
    add_file(f, 0, 1, name83("README", "TXT"), content(1300, seed));
    add_file(f, 0, 2, name83("BIG", "DAT"), content(40000, seed + 1));
    std::uint16_t sub = add_dir(f, 0, 3, name83("SUB", ""));
    add_file(f, sub, 2, name83("INNER", "BIN"), content(5000, seed + 2), kAttrReadOnly);
    std::uint16_t deep = add_dir(f, sub, 3, name83("DEEP", ""));
    add_file(f, deep, 2, name83("LEAF", "TXT"), content(77, seed + 3));
    std::vector<std::uint16_t> backwards = alloc_clusters(f, 4);
    std::reverse(backwards.begin(), backwards.end());
    std::uint16_t first = put_data(f, backwards, content(3 * cluster_bytes(f) + 10, seed + 4));
    put_root_entry(f, 4,
                   dirent(name83("BACK", "BIN"), kAttrArchive, kFixtureTime, kFixtureDate, first,
                          3 * cluster_bytes(f) + 10));
    add_file(f, 0, 5, name83("EMPTY", ""), "");
    return f;
}

using Tree = std::vector<std::pair<std::string, std::string>>;

Tree snapshot(const std::string &root) {
    Tree tree;
    for (const std::string &path : list_tree(root)) {
        std::string full = root + "/" + path;
        tree.emplace_back(path, path.back() == '/' ? "" : read_file(full));
    }
    return tree;
}

struct ModeRun {
    RunResult result;
    Tree tree;
};

// One mode on one image file in a fresh directory.
ModeRun run_mode(const std::vector<std::string> &words, const std::string &image_bytes,
                 const std::string &image_name) {
    TempDir t;
    write_file(t.file(image_name), image_bytes);
    ::mkdir(t.file("out").c_str(), 0755);
    std::vector<std::string> args;
    for (const std::string &w : words) {
        args.push_back(w == "IMG" ? image_name : w);
    }
    ModeRun run;
    run.result = run_voxen(args, t.path, "yyyyyyyy");
    run.tree = snapshot(t.file("out"));
    return run;
}

const std::vector<std::vector<std::string>> kModes = {
    {"l", "IMG"},         {"l", "IMG", "/x"},   {"l", "IMG", "/w"},        {"l", "IMG", "/e"},
    {"e", "IMG", "out/"}, {"x", "IMG", "out/"}, {"e", "IMG", "out/*.TXT"},
};

// The /e line after the nine geometry lines.
std::string container_line(const std::string &text) {
    return std::string(MSG_GEO_CONTAINER) + text + "\n";
}

// The raw run's output with the container's line where it belongs.
std::string with_container_line(const std::string &raw_out, const std::string &line) {
    std::size_t at = raw_out.find(MSG_GEO_DATA_START);
    if (at == std::string::npos) {
        return raw_out;
    }
    at = raw_out.find('\n', at) + 1;
    return raw_out.substr(0, at) + line + raw_out.substr(at);
}

struct FormatCase {
    const char *name;
    bool pc98;
    const char *file_name;
    const char *e_line; // what follows the label on the /e line
    std::function<std::string(const Floppy &)> wrap;
};

ContainerOptions shuffled(const std::string &label = "") {
    ContainerOptions o;
    o.interleave = 3;
    o.tracks_reversed = true;
    o.label = label;
    return o;
}

const FormatCase kFormats[] = {
    {"d88", true, "disk.d88", "D88  1/1  GAMEDISK",
     [](const Floppy &f) {
         ContainerOptions o;
         o.label = "GAMEDISK";
         return to_d88(f.bytes, shape_of(f), o);
     }},
    {"d88_1440_shuffled", false, "disk.d77", "D88  1/1",
     [](const Floppy &f) { return to_d88(f.bytes, shape_of(f), shuffled()); }},
    {"fdi", true, "disk.fdi", "FDI  1/1",
     [](const Floppy &f) { return to_fdi(f.bytes, shape_of(f)); }},
    {"fdi_1440", false, "DISK.FDI", "FDI  1/1",
     [](const Floppy &f) { return to_fdi(f.bytes, shape_of(f)); }},
    {"nfd_r0", true, "disk.nfd", "NFD r0  1/1  comment text",
     [](const Floppy &f) { return to_nfd_r0(f.bytes, shape_of(f), shuffled("comment text")); }},
    {"nfd_r1", true, "disk.nfd", "NFD r1  1/1",
     [](const Floppy &f) {
         ContainerOptions o = shuffled();
         o.nfd_special = true;
         return to_nfd_r1(f.bytes, shape_of(f), o);
     }},
    {"fdd", true, "disk.fdd", "FDD  1/1",
     [](const Floppy &f) { return to_fdd(f.bytes, shape_of(f), shuffled()); }},
    {"dim", true, "disk.dim", "DIM  1/1", [](const Floppy &f) { return to_dim(f.bytes, 0); }},
    {"dim_1440", false, "disk.dim", "DIM  1/1", [](const Floppy &f) { return to_dim(f.bytes, 3); }},
    {"dcp", true, "disk.dcp", "DCP  1/1", [](const Floppy &f) { return to_dcp(f.bytes, 0x01); }},
    {"dcu_1440", false, "disk.dcu", "DCP  1/1",
     [](const Floppy &f) { return to_dcp(f.bytes, 0x03); }},
    {"imd", true, "disk.imd", "IMD  1/1  archived 1994",
     [](const Floppy &f) { return to_imd(f.bytes, shape_of(f), shuffled("archived 1994")); }},
    {"imd_1440", false, "disk.imd", "IMD  1/1",
     [](const Floppy &f) { return to_imd(f.bytes, shape_of(f)); }},
    {"td0", true, "disk.td0", "TD0  1/1",
     [](const Floppy &f) { return to_td0(f.bytes, shape_of(f), shuffled()); }},
    {"td0_1440", false, "DISK.TD0", "TD0  1/1  archived 1994",
     [](const Floppy &f) { return to_td0(f.bytes, shape_of(f), shuffled("archived 1994")); }},
    // The compressed stream ends at its last code, as Teledisk writes it.
    {"td0_advanced", true, "disk.td0", "TD0  1/1  archived 1994",
     [](const Floppy &f) {
         Td0Options t;
         t.advanced = true;
         return to_td0(f.bytes, shape_of(f), shuffled("archived 1994"), t);
     }},
    {"td0_advanced_1440", false, "disk.td0", "TD0  1/1",
     [](const Floppy &f) {
         Td0Options t;
         t.advanced = true;
         t.slack = 2;
         return to_td0(f.bytes, shape_of(f), {}, t);
     }},
    {"cqm", true, "disk.cqm", "CQM  1/1  backup of 1994  made with care",
     [](const Floppy &f) {
         return to_cqm(f.bytes, shape_of(f), "backup of 1994", "made with care\r\n");
     }},
    // The last cylinders left out read as blank (the files lie before them).
    {"cqm_1440_short", false, "disk.cqm", "CQM  1/1",
     [](const Floppy &f) { return to_cqm(f.bytes, shape_of(f), "", "", 30); }},
    {"hfe", true, "disk.hfe", "HFE  1/1",
     [](const Floppy &f) { return to_hfe(f.bytes, shape_of(f)); }},
    {"hfe_1440", false, "disk.hfe", "HFE  1/1",
     [](const Floppy &f) { return to_hfe(f.bytes, shape_of(f)); }},
    // A boot sector that gives no sectors per track: every track is decoded
    // at once and the geometry found from the sectors.
    {"hfe_no_boot_geometry", true, "disk.hfe", "HFE  1/1",
     [](const Floppy &f) {
         std::vector<std::uint8_t> raw = f.bytes;
         raw[24] = 0;
         return to_hfe(raw, shape_of(f));
     }},
    {"td0_advanced_no_boot_geometry", false, "disk.td0", "TD0  1/1",
     [](const Floppy &f) {
         std::vector<std::uint8_t> raw = f.bytes;
         raw[24] = 0;
         Td0Options t;
         t.advanced = true;
         return to_td0(raw, shape_of(f), {}, t);
     }},
    // Every byte off the file's byte boundaries, by 5 cells.
    {"hfe_unaligned", true, "disk.hfe", "HFE  1/1",
     [](const Floppy &f) { return to_hfe(f.bytes, shape_of(f), {}, 5); }},
};

class ContainerModes : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ContainerModes, EveryModeGivesWhatTheRawImageGives) {
    const FormatCase &c = GetParam();
    Floppy f = rich_floppy(c.pc98, 5);
    const std::string raw(f.bytes.begin(), f.bytes.end());
    const std::string wrapped = c.wrap(f);
    for (const auto &mode : kModes) {
        SCOPED_TRACE(mode[0] + (mode.size() > 2 ? " " + mode[2] : ""));
        ModeRun expected = run_mode(mode, raw, "disk.dsk");
        ModeRun got = run_mode(mode, wrapped, c.file_name);
        ASSERT_FALSE(got.result.timed_out);
        EXPECT_EQ(got.result.exit_code, expected.result.exit_code);
        EXPECT_EQ(expected.result.exit_code, 0);
        std::string want = expected.result.out;
        if (mode.size() > 2 && mode[2] == "/e") {
            want = with_container_line(want, container_line(c.e_line));
        }
        EXPECT_EQ(got.result.out, want);
        EXPECT_EQ(got.result.err, "");
        EXPECT_TRUE(got.tree == expected.tree) << "extracted trees differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ContainerModes, ::testing::ValuesIn(kFormats),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Several disks in one D88 file.

class MultiDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        for (unsigned i = 0; i < 3; ++i) {
            disks.push_back(rich_floppy(i != 1, 10 + i));
            // Each disk tells itself apart by one file of its own.
            add_file(disks.back(), 0, 6, name83("DISK" + std::to_string(i + 1), "TXT"),
                     "disk " + std::to_string(i + 1));
            ContainerOptions o;
            o.label = "SET " + std::to_string(i + 1);
            set += to_d88(disks.back().bytes, shape_of(disks.back()), o);
        }
    }
    std::string raw(unsigned n) const {
        return std::string(disks[n - 1].bytes.begin(), disks[n - 1].bytes.end());
    }
    std::vector<Floppy> disks;
    std::string set;
};

std::string disks_note(const std::string &path) {
    return std::string(MSG_NOTE_DISKS) + "count = 3  [ " + path + "#N ]\n";
}

TEST_F(MultiDisk, EachDiskByItsNumberAndTheListingSaysThereAreMore) {
    for (unsigned n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        std::string arg = n == 1 ? std::string("set.d88") : "set.d88#" + std::to_string(n);
        for (const auto &mode : kModes) {
            SCOPED_TRACE(mode[0] + (mode.size() > 2 ? " " + mode[2] : ""));
            ModeRun expected = run_mode(mode, raw(n), "disk.dsk");
            TempDir t;
            write_file(t.file("set.d88"), set);
            ::mkdir(t.file("out").c_str(), 0755);
            std::vector<std::string> args = mode;
            args[1] = arg;
            RunResult got = run_voxen(args, t.path, "yyyyyyyy");
            std::string want = expected.result.out;
            if (mode.size() > 2 && mode[2] == "/e") {
                want = with_container_line(want, container_line("D88  " + std::to_string(n) +
                                                                "/3  SET " + std::to_string(n)));
            }
            if (mode[0] == "l") {
                want.insert(kBanner.size(), disks_note("set.d88"));
            }
            EXPECT_EQ(got.out, want);
            EXPECT_EQ(got.exit_code, 0);
            EXPECT_TRUE(snapshot(t.file("out")) == expected.tree);
        }
    }
}

TEST_F(MultiDisk, NumbersPastTheCountAreRefused) {
    TempDir t;
    write_file(t.file("set.d88"), set);
    for (const char *arg : {"set.d88#4", "set.d88#0", "set.d88#99999"}) {
        SCOPED_TRACE(arg);
        RunResult r = run_voxen({"l", arg}, t.path);
        std::string disk = std::string(arg).substr(8);
        if (disk == "99999") {
            disk = "0"; // past 65535: no disk of that number
        }
        EXPECT_EQ(r.out, kBanner + MSG_ERR_CONTAINER + "[ D88 ] " + MSG_CONTAINER_NO_SUCH_DISK +
                             "disk = " + disk + "  count = 3\n");
        EXPECT_EQ(r.exit_code, 4);
    }
    // Every other format holds one disk.
    for (const FormatCase &c : kFormats) {
        SCOPED_TRACE(c.name);
        Floppy one = rich_floppy(c.pc98, 1);
        write_file(t.file(c.file_name), c.wrap(one));
        RunResult r = run_voxen({"l", std::string(c.file_name) + "#2"}, t.path);
        const std::string name = std::string(c.e_line).substr(0, std::string(c.e_line).find("  "));
        EXPECT_EQ(r.out, kBanner + MSG_ERR_CONTAINER + "[ " + name + " ] " +
                             MSG_CONTAINER_NO_SUCH_DISK + "disk = 2  count = 1\n");
        EXPECT_EQ(r.exit_code, 4);
    }
    // A raw image holds one disk.
    Floppy f = rich_floppy(true, 1);
    write_image(f, t.file("raw.dsk"));
    RunResult r = run_voxen({"l", "raw.dsk#2"}, t.path);
    EXPECT_EQ(r.out, kBanner + MSG_ERR_CONTAINER + "[ RAW ] " + MSG_CONTAINER_NO_SUCH_DISK +
                         "disk = 2  count = 1\n");
    EXPECT_EQ(r.exit_code, 4);
}

TEST_F(MultiDisk, AnExistingFileNamedWithTheSuffixWins) {
    TempDir t;
    write_file(t.file("set.d88"), set);
    // "s#2" names the file s#2.dsk when there is one, as every name without
    // an extension does; otherwise disk 2 of s.dsk.
    write_file(t.file("s.dsk"), set);
    write_file(t.file("s#2.dsk"), raw(3));
    RunResult r = run_voxen({"l", "s#2"}, t.path);
    ModeRun third = run_mode({"l", "IMG"}, raw(3), "disk.dsk");
    EXPECT_EQ(r.out, third.result.out);
    RunResult d = run_voxen({"l", "s#3"}, t.path);
    std::string want = third.result.out;
    want.insert(kBanner.size(), disks_note("s.dsk"));
    EXPECT_EQ(d.out, want);
    // A '#' that starts the name, or digits without one, are no suffix.
    RunResult plain = run_voxen({"l", "#2"}, t.path);
    EXPECT_EQ(plain.out, kBanner + open_error("#2.dsk"));
}

// ---------------------------------------------------------------------------
// Damage: a sector the container does not hold fails to read, through the
// same read error a short raw image gives; one stored with an error status
// reads as stored.

struct Damage {
    const char *name;
    std::function<std::string(const Floppy &, const ContainerOptions &)> wrap;
};

const Damage kDamageFormats[] = {
    {"d88",
     [](const Floppy &f, const ContainerOptions &o) { return to_d88(f.bytes, shape_of(f), o); }},
    {"nfd_r0",
     [](const Floppy &f, const ContainerOptions &o) { return to_nfd_r0(f.bytes, shape_of(f), o); }},
    {"nfd_r1",
     [](const Floppy &f, const ContainerOptions &o) { return to_nfd_r1(f.bytes, shape_of(f), o); }},
    {"fdd",
     [](const Floppy &f, const ContainerOptions &o) { return to_fdd(f.bytes, shape_of(f), o); }},
    {"imd",
     [](const Floppy &f, const ContainerOptions &o) { return to_imd(f.bytes, shape_of(f), o); }},
    {"td0",
     [](const Floppy &f, const ContainerOptions &o) { return to_td0(f.bytes, shape_of(f), o); }},
    {"td0_advanced",
     [](const Floppy &f, const ContainerOptions &o) {
         Td0Options t;
         t.advanced = true;
         t.skipped_flag = true;
         return to_td0(f.bytes, shape_of(f), o, t);
     }},
    {"hfe",
     [](const Floppy &f, const ContainerOptions &o) { return to_hfe(f.bytes, shape_of(f), o); }},
};

class ContainerDamage : public ::testing::TestWithParam<Damage> {};

// The first cluster of a root entry, as the image holds it.
std::uint16_t root_entry_cluster(const Floppy &f, int index) {
    std::size_t at = root_offset(f) + 32u * static_cast<unsigned>(index) + 26;
    return static_cast<std::uint16_t>(f.bytes.at(at) | (f.bytes.at(at + 1) << 8));
}

// The plain-run sector holding byte `offset` of the image.
std::uint32_t sector_at(const Floppy &f, std::uint32_t offset) {
    return offset / f.g.bytes_per_sector;
}

// The output's lines without the given ones, and how often each was there.
std::string without_lines(const std::string &out, const std::vector<std::string> &drop,
                          std::vector<int> &seen) {
    seen.assign(drop.size(), 0);
    std::string kept;
    for (const std::string &line : split_lines(out)) {
        bool dropped = false;
        for (std::size_t i = 0; i < drop.size(); ++i) {
            if (line + "\n" == drop[i]) {
                ++seen[i];
                dropped = true;
            }
        }
        if (!dropped) {
            kept += line + "\n";
        }
    }
    return kept;
}

Tree without_file(Tree tree, const std::string &name) {
    tree.erase(std::remove_if(tree.begin(), tree.end(),
                              [&](const auto &entry) { return entry.first == name; }),
               tree.end());
    return tree;
}

std::string file_in(const Tree &tree, const std::string &name) {
    for (const auto &entry : tree) {
        if (entry.first == name) {
            return entry.second;
        }
    }
    return "(absent)";
}

TEST_P(ContainerDamage, MissingSectorsAreDamageWhereverTheyLie) {
    Floppy f = rich_floppy(true, 7);
    const std::string raw(f.bytes.begin(), f.bytes.end());
    const std::uint16_t big = root_entry_cluster(f, 2);
    const std::uint16_t sub = root_entry_cluster(f, 3);
    const ModeRun raw_e = run_mode({"e", "IMG", "out/"}, raw, "disk.dsk");
    const ModeRun raw_l = run_mode({"l", "IMG"}, raw, "disk.dsk");

    // Inside a file: that file keeps the clusters before the missing
    // sector and gets the warning; every other file comes out whole.
    ContainerOptions o;
    o.missing = {sector_at(f, cluster_offset(f, big + 4))};
    std::string bytes = GetParam().wrap(f, o);
    ModeRun e = run_mode({"e", "IMG", "out/"}, bytes, "disk.img");
    EXPECT_EQ(e.result.exit_code, 4);
    std::vector<int> seen;
    std::string rest = without_lines(
        e.result.out,
        {file_warning(MSG_WARN_FILE_UNREADABLE, "\\BIG.DAT", 4 * 1024, 40000, big + 4),
         incomplete_summary(1, 0)},
        seen);
    EXPECT_EQ(seen, (std::vector<int>{1, 1}));
    EXPECT_EQ(rest, raw_e.result.out);
    EXPECT_TRUE(without_file(e.tree, "BIG.DAT") == without_file(raw_e.tree, "BIG.DAT"));
    EXPECT_EQ(file_in(e.tree, "BIG.DAT"), file_in(raw_e.tree, "BIG.DAT").substr(0, 4096));
    // A listing reads no file data: it is the raw image's.
    ModeRun l = run_mode({"l", "IMG"}, bytes, "disk.img");
    EXPECT_EQ(l.result.out, raw_l.result.out);
    EXPECT_EQ(l.result.exit_code, 0);

    // Inside a directory: the directory is reported, its siblings walked.
    o.missing = {sector_at(f, cluster_offset(f, sub))};
    bytes = GetParam().wrap(f, o);
    l = run_mode({"l", "IMG"}, bytes, "disk.img");
    EXPECT_EQ(l.result.exit_code, 0);
    EXPECT_NE(l.result.out.find(dir_unreadable("\\SUB", sub)), std::string::npos) << l.result.out;
    EXPECT_NE(l.result.out.find("EMPTY"), std::string::npos);
    ModeRun x = run_mode({"x", "IMG", "out/"}, bytes, "disk.img");
    EXPECT_EQ(x.result.exit_code, 4);
    std::vector<std::string> lines = split_lines(x.result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back() + "\n", incomplete_summary(0, 1));

    // In the second FAT copy: taken from the first, as if nothing were amiss.
    o.missing = {sector_at(f, fat_offset(f, 1))};
    bytes = GetParam().wrap(f, o);
    l = run_mode({"l", "IMG"}, bytes, "disk.img");
    EXPECT_EQ(l.result.out, raw_l.result.out);
    EXPECT_EQ(l.result.exit_code, 0);
    e = run_mode({"e", "IMG", "out/"}, bytes, "disk.img");
    EXPECT_EQ(e.result.out, raw_e.result.out);
    EXPECT_EQ(e.result.exit_code, 0);
    EXPECT_TRUE(e.tree == raw_e.tree);

    // In the root: that sector is named, the run goes on, and an extraction
    // counts the root among the directories whose entries were lost.
    const std::uint32_t root_sector = sector_at(f, root_offset(f));
    o.missing = {root_sector};
    bytes = GetParam().wrap(f, o);
    l = run_mode({"l", "IMG"}, bytes, "disk.img");
    EXPECT_EQ(l.result.exit_code, 0);
    EXPECT_NE(l.result.out.find(std::string(MSG_WARN_DIR_SECTOR_UNREADABLE) +
                                "[ \\ ] sector = " + std::to_string(root_sector) + "\n"),
              std::string::npos)
        << l.result.out;
    x = run_mode({"x", "IMG", "out/"}, bytes, "disk.img");
    EXPECT_EQ(x.result.exit_code, 4);
    lines = split_lines(x.result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back() + "\n", incomplete_summary(0, 1));
}

// With --fill (or /z) a sector the container does not hold is written as
// zeros and the copy goes on to the file's size; every hole is named as
// bytes of the file, and the file still counts as damaged.
TEST_P(ContainerDamage, FillWritesMissingSectorsAsZerosAndNamesEachHole) {
    Floppy f = rich_floppy(true, 7);
    const std::uint16_t big = root_entry_cluster(f, 2);
    const std::uint32_t sector = f.g.bytes_per_sector;
    const std::uint32_t per_cluster = cluster_bytes(f);
    ContainerOptions o;
    // Two holes a cluster apart, the second in the file's last cluster.
    const std::uint16_t last = static_cast<std::uint16_t>(big + (40000 - 1) / per_cluster);
    o.missing = {sector_at(f, cluster_offset(f, big + 4)), sector_at(f, cluster_offset(f, last))};
    const std::string bytes = GetParam().wrap(f, o);
    std::string want = content(40000, 8);
    const std::uint32_t hole1 = 4 * per_cluster;
    const std::uint32_t hole2 = (last - big) * per_cluster;
    const std::uint32_t hole2_end = std::min<std::uint32_t>(hole2 + sector, 40000);
    std::fill(want.begin() + hole1, want.begin() + hole1 + sector, '\0');
    std::fill(want.begin() + hole2, want.begin() + hole2_end, '\0');
    const std::string warning =
        std::string(MSG_WARN_FILE_FILLED) +
        "[ \\BIG.DAT ] size = 40000 / 40000  holes = " + std::to_string(hole1) + "-" +
        std::to_string(hole1 + sector - 1) + ", " + std::to_string(hole2) + "-" +
        std::to_string(hole2_end - 1) + "\n";
    for (const char *option : {"--fill", "/z"}) {
        SCOPED_TRACE(option);
        ModeRun e = run_mode({"e", "IMG", "out/", option}, bytes, "disk.img");
        EXPECT_EQ(e.result.exit_code, 4);
        EXPECT_NE(e.result.out.find(warning), std::string::npos) << e.result.out;
        EXPECT_NE(e.result.out.find(incomplete_summary(1, 0)), std::string::npos);
        EXPECT_TRUE(file_in(e.tree, "BIG.DAT") == want);
    }
    // Without it, as before: the bytes before the first hole.
    ModeRun e = run_mode({"e", "IMG", "out/"}, bytes, "disk.img");
    EXPECT_EQ(e.result.exit_code, 4);
    EXPECT_TRUE(file_in(e.tree, "BIG.DAT") == content(40000, 8).substr(0, hole1));
}

// A sector stored with an error status is read as stored, and the file or
// directory holding it is named; such a file counts as damaged (no stamp,
// the summary, exit 4).
TEST_P(ContainerDamage, SectorsWithAnErrorStatusAreReadAsStoredAndNamed) {
    Floppy f = rich_floppy(true, 7);
    const std::uint16_t big = root_entry_cluster(f, 2);
    const std::uint16_t sub = root_entry_cluster(f, 3);
    ContainerOptions o;
    // In a file, the root, a subdirectory and the FAT (of which nothing is
    // said: the boot sector and the FAT are read as a whole).
    o.errors = {sector_at(f, cluster_offset(f, big + 1)), sector_at(f, root_offset(f)),
                sector_at(f, cluster_offset(f, sub)), sector_at(f, fat_offset(f, 0))};
    const std::string raw(f.bytes.begin(), f.bytes.end());
    const std::string bytes = GetParam().wrap(f, o);
    const std::string root_warning =
        std::string(MSG_WARN_DIR_SECTOR_ERROR) + "[ \\ ] cluster = 0000\n";
    char sub_cluster[8];
    std::snprintf(sub_cluster, sizeof sub_cluster, "%04X", sub);
    const std::string sub_warning =
        std::string(MSG_WARN_DIR_SECTOR_ERROR) + "[ \\SUB ] cluster = " + sub_cluster + "\n";
    const std::string file_line =
        file_warning(MSG_WARN_FILE_SECTOR_ERROR, "\\BIG.DAT", 40000, 40000, big + 1);
    for (const auto &mode : kModes) {
        SCOPED_TRACE(mode[0] + (mode.size() > 2 ? " " + mode[2] : ""));
        ModeRun expected = run_mode(mode, raw, "disk.dsk");
        ModeRun got = run_mode(mode, bytes, "disk.img");
        const bool copies_big = mode[0] != "l" && mode[2] == "out/";
        std::vector<int> seen;
        std::string rest = without_lines(
            got.result.out, {root_warning, sub_warning, file_line, incomplete_summary(1, 0)}, seen);
        // The directories' warnings in every mode; the file's (and the
        // summary) where BIG.DAT is copied.
        EXPECT_EQ(seen, (std::vector<int>{1, 1, copies_big ? 1 : 0, copies_big ? 1 : 0}));
        EXPECT_EQ(got.result.exit_code, copies_big ? 4 : 0);
        if (mode.size() > 2 && mode[2] == "/w") {
            // A warning starts a line of its own, in the middle of a row.
            std::erase(rest, '\n');
            std::string want = expected.result.out;
            std::erase(want, '\n');
            EXPECT_EQ(rest, want);
        } else if (mode.size() < 3 || mode[2] != "/e") {
            EXPECT_EQ(rest, expected.result.out);
        }
        // Every byte as stored, BIG.DAT too.
        EXPECT_TRUE(got.tree == expected.tree);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ContainerDamage, ::testing::ValuesIn(kDamageFormats),
                         [](const auto &info) { return std::string(info.param.name); });

// TD0's other sector flags: data with a deleted mark (0x04), or read without
// its ID (0x40), is the sector's data as stored, named as damaged.
TEST(ContainerDamage, Td0DeletedAndIdLessSectorsAreReadAndNamed) {
    Floppy f = rich_floppy(true, 7);
    const std::uint16_t big = root_entry_cluster(f, 2);
    const std::uint32_t sector = sector_at(f, cluster_offset(f, big + 1));
    const ModeRun raw =
        run_mode({"e", "IMG", "out/"}, std::string(f.bytes.begin(), f.bytes.end()), "disk.dsk");
    for (bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "no ID");
        Td0Options t;
        (deleted ? t.deleted : t.no_id) = {sector};
        ModeRun got =
            run_mode({"e", "IMG", "out/"}, to_td0(f.bytes, shape_of(f), {}, t), "disk.td0");
        std::vector<int> seen;
        std::string rest = without_lines(
            got.result.out,
            {file_warning(MSG_WARN_FILE_SECTOR_ERROR, "\\BIG.DAT", 40000, 40000, big + 1),
             incomplete_summary(1, 0)},
            seen);
        EXPECT_EQ(seen, (std::vector<int>{1, 1}));
        EXPECT_EQ(rest, raw.result.out);
        EXPECT_EQ(got.result.exit_code, 4);
        EXPECT_TRUE(got.tree == raw.tree);
    }
}

// FM-encoded HFE tracks (single density, each FM cell two HFE cells): a
// small disk of 5 sectors a track, whose tracks FM can hold.
TEST(ContainerModesFm, HfeFmGivesWhatTheRawImageGives) {
    Floppy f = make_floppy(Geometry{512, 1, 1, 2, 64, 400, 0xF8, 1});
    f.bytes[24] = 5; // sectors per track
    f.bytes[26] = 2; // heads
    add_file(f, 0, 0, name83("README", "TXT"), content(1300, 3));
    std::uint16_t sub = add_dir(f, 0, 1, name83("SUB", ""));
    add_file(f, sub, 2, name83("INNER", "BIN"), content(9000, 4));
    const DiskShape shape{512, 5, 2, 40};
    const std::string raw(f.bytes.begin(), f.bytes.end());
    ContainerOptions errors;
    errors.errors = {sector_at(f, cluster_offset(f, root_entry_cluster(f, 0)))};
    for (const auto &mode : kModes) {
        SCOPED_TRACE(mode[0] + (mode.size() > 2 ? " " + mode[2] : ""));
        ModeRun expected = run_mode(mode, raw, "disk.dsk");
        ModeRun got = run_mode(mode, to_hfe(f.bytes, shape, {}, 3, true), "disk.hfe");
        std::string want = expected.result.out;
        if (mode.size() > 2 && mode[2] == "/e") {
            want = with_container_line(want, container_line("HFE  1/1"));
        }
        EXPECT_EQ(got.result.out, want);
        EXPECT_EQ(got.result.exit_code, 0);
        EXPECT_TRUE(got.tree == expected.tree);
    }
    // A data CRC that fails is a damaged read, as in MFM.
    ModeRun e = run_mode({"e", "IMG", "out/"}, to_hfe(f.bytes, shape, errors, 0, true), "disk.hfe");
    EXPECT_NE(e.result.out.find(std::string(MSG_WARN_FILE_SECTOR_ERROR) + "[ \\README.TXT ]"),
              std::string::npos)
        << e.result.out;
    EXPECT_EQ(e.result.exit_code, 4);
}

TEST(ContainerDamage, AbsentTracksOfDimAndDcp) {
    Floppy f = rich_floppy(true, 7);
    const std::uint16_t big = root_entry_cluster(f, 2);
    ContainerOptions o;
    // The track holding BIG.DAT's seventh cluster.
    const std::uint32_t track = sector_at(f, cluster_offset(f, big + 6)) / 8;
    o.absent_tracks = {track};
    // The first cluster of BIG.DAT on that track.
    const std::uint16_t first_missing =
        static_cast<std::uint16_t>(track * 8 - data_start_sector(f) + 2);
    for (const std::string &bytes : {to_dim(f.bytes, 0, o), to_dcp(f.bytes, 0x01, o)}) {
        ModeRun got = run_mode({"e", "IMG", "out/"}, bytes, "disk.img");
        EXPECT_EQ(got.result.exit_code, 4);
        EXPECT_NE(
            got.result.out.find(file_warning(MSG_WARN_FILE_UNREADABLE, "\\BIG.DAT",
                                             (first_missing - big) * 1024u, 40000, first_missing)),
            std::string::npos)
            << got.result.out;
        std::vector<std::string> lines = split_lines(got.result.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back() + "\n", incomplete_summary(1, 0));
    }
}

// ---------------------------------------------------------------------------
// Containers that cannot be read at all: one line naming the format.

TEST(ContainerRefused, OneLineNamingTheFormatAndWhatIsWrong) {
    Floppy f = rich_floppy(true, 1);
    const DiskShape s = shape_of(f);
    std::string imd = to_imd(f.bytes, s);
    std::string nfd = to_nfd_r1(f.bytes, s);
    poke_le32(nfd, 0x110, static_cast<std::uint32_t>(nfd.size()) + 10);
    std::string dim = to_dim(f.bytes, 0);
    dim[0] = 0x44;
    std::string d88 = to_d88(f.bytes, s);
    for (std::uint32_t i = 0; i < 164; ++i) {
        poke_le32(d88, 0x20 + 4 * i, 0);
    }
    std::string hfe_v3 = to_hfe(f.bytes, s);
    std::memcpy(hfe_v3.data(), "HXCHFEV3", 8);
    std::string td0_volume = to_td0(f.bytes, s);
    td0_volume[2] = 1;
    td0_set_header_crc(td0_volume);
    std::string cqm = to_cqm(f.bytes, s);
    poke_le16(cqm, 3, 100);
    cqm_set_checksum(cqm);
    std::string td0_cut = to_td0(f.bytes, s, shuffled("a comment"));
    td0_cut.resize(20);
    struct Case {
        const char *name;
        std::string bytes;
        std::string line;
    };
    const Case cases[] = {
        {"hfe_revision_3", hfe_v3,
         std::string(MSG_ERR_CONTAINER) + "[ HFE ] " + MSG_CONTAINER_HFE_V3},
        {"td0_later_volume", td0_volume,
         std::string(MSG_ERR_CONTAINER) + "[ TD0 ] " + MSG_CONTAINER_TD0_VOLUME},
        {"td0_comment_cut", td0_cut,
         std::string(MSG_ERR_CONTAINER) + "[ TD0 ] " + MSG_CONTAINER_HEADER_PAST_FILE},
        {"cqm_sector_size", cqm,
         std::string(MSG_ERR_CONTAINER) + "[ CQM ] " + MSG_CONTAINER_BAD_HEADER},
        {"imd_without_comment_end", imd.substr(0, imd.find('\x1A')),
         std::string(MSG_ERR_CONTAINER) + "[ IMD ] " + MSG_CONTAINER_HEADER_PAST_FILE},
        {"nfd_header_size_past_file", nfd,
         std::string(MSG_ERR_CONTAINER) + "[ NFD r1 ] " + MSG_CONTAINER_HEADER_PAST_FILE},
        {"dim_unknown_media", dim,
         std::string(MSG_ERR_CONTAINER) + "[ DIM ] " + MSG_CONTAINER_BAD_HEADER},
        {"d88_unformatted", d88,
         std::string(MSG_ERR_CONTAINER) + "[ D88 ] " + MSG_CONTAINER_NO_SECTORS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &mode : kModes) {
            ModeRun got = run_mode(mode, c.bytes, "disk.img");
            EXPECT_EQ(got.result.out, kBanner + c.line);
            EXPECT_EQ(got.result.exit_code, 4);
            EXPECT_TRUE(got.tree.empty());
        }
    }
}

} // namespace
