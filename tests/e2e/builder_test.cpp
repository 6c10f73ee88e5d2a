// The fixture builder is only worth trusting if independent FAT tools read its
// images the way DOS would. These tests hand builder images to dosfstools and
// mtools, and read back with the builder what mtools wrote.

#include "case_name.h"
#include "floppy.h"
#include "mdir.h"
#include "run_voxen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

// heads and sectors_per_track serve only mkfs.fat's -g argument; the other numbers come from the
// Geometry that geometry() returns, so a row must describe the same disk in both places.
struct Format {
    const char *name;
    Geometry (*geometry)();
    int heads;
    int sectors_per_track;
};

// GoogleTest finds this overload through the argument's type and prints the name where it would
// otherwise dump the struct's bytes.
void PrintTo(const Format &f, std::ostream *os) {
    *os << f.name;
}

const Format kFormats[] = {
    {"Dos1440", geometry_1440, 2, 18},
    {"Pc98_1232", geometry_pc98_1232, 2, 8},
};

// Makes mtools skip most of its own sanity checks, so the strict check of the image is left to
// fsck.fat.
const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1"};

// Bytes that differ from cluster to cluster and cover every value, so data in
// the wrong cluster or the wrong order cannot compare equal by accident.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        // i * 7 alone repeats every 256 bytes, which would make whole clusters of 512 or 1024
        // bytes identical; i / 251 shifts the sequence as it goes. With seed 1, byte 0 is 31 and
        // byte 512 is (3584 + 2 + 31) & 0xFF = 33.
        s[i] = static_cast<char>((i * 7 + i / 251 + seed * 31) & 0xFF);
    }
    return s;
}

// "NAME.EXT" (or "NAME") as mtools prints it, from an 11-byte entry name.
std::string display_name(const std::string &name11) {
    // Expects the fixed 8 + 3 layout padded with blanks. A blank extension loses its dot too, so
    // the result is "EMPTY", not "EMPTY.".
    std::string base = trim(name11.substr(0, 8));
    std::string ext = trim(name11.substr(8, 3));
    return ext.empty() ? base : base + "." + ext;
}

// What a recursive mdir listing shows: path -> size, or "<DIR>".
std::map<std::string, std::string> mdir_sizes(const std::string &listing) {
    std::map<std::string, std::string> sizes;
    for (const auto &[path, e] : parse_mdir(listing).entries) {
        sizes[path] = e.size;
    }
    return sizes;
}

std::string fsck_report(const RunResult &r) {
    return r.out + r.err;
}

class BuilderAgainstPeers : public ::testing::TestWithParam<Format> {
  protected:
    // A skip raised here keeps the test body from running. One absent tool skips every test of the
    // suite, including those that do not call it.
    void SetUp() override {
        for (const char *tool : {"fsck.fat", "mkfs.fat", "mdir", "mcopy"}) {
            if (find_tool(tool).empty()) {
                GTEST_SKIP() << tool << " is not installed (packages dosfstools, mtools)";
            }
        }
    }

    TempDir tmp;
};

// content stays empty for a directory, so is_dir is what tells it from an empty file.
struct Expected {
    std::string path;
    std::string content;
    bool is_dir;
};

// A tree that exercises what fixtures lean on: a fragmented chain in reverse
// order, an empty file, a file of exactly one cluster, and a nested directory
// whose two clusters are not adjacent and whose entries overflow the first.
std::vector<Expected> build_tree(Floppy &f) {
    std::vector<Expected> tree;
    const std::size_t cb = cluster_bytes(f);
    auto file = [&](uint16_t dir, int index, const std::string &name11, const std::string &prefix,
                    const std::string &data) {
        // Writing and recording in one call keeps image and expectation on the same bytes. prefix
        // must be the path of dir with its trailing slash, since nothing derives it from dir.
        add_file(f, dir, index, name11, data);
        tree.push_back({prefix + display_name(name11), data, false});
    };

    file(0, 0, name83("README", "TXT"), "", "read me first\r\n");
    file(0, 1, name83("EMPTY", ""), "", "");
    file(0, 2, name83("ONECLUS", "BIN"), "", pattern(cb, 1));

    std::vector<uint16_t> c = alloc_clusters(f, 4);
    std::string frag = pattern(cb * 3 + cb / 2, 2);
    // The chain follows the order of this list, so the data starts in c[3] and the root entry must
    // carry the returned cluster. Three and a half clusters of data leave the last one, c[2], half
    // used.
    uint16_t first = put_data(f, {c[3], c[1], c[0], c[2]}, frag);
    put_root_entry(f, 3,
                   dirent(name83("FRAG", "DAT"), kAttrArchive, kFixtureTime, kFixtureDate, first,
                          static_cast<uint32_t>(frag.size())));
    tree.push_back({"FRAG.DAT", frag, false});

    uint16_t dir1 = add_dir(f, 0, 4, name83("DIR1", ""));
    tree.push_back({"DIR1", "", true});
    // Slots 0 and 1 of a subdirectory belong to "." and "..", so its own entries start at 2.
    file(dir1, 2, name83("INNER", "TXT"), "DIR1/", "inner\n");

    std::vector<uint16_t> d = alloc_clusters(f, 3);
    // DIR2 takes d[2] and then d[0], while GAP.BIN gets d[1], so the directory can only be read
    // whole by following the FAT.
    uint16_t dir2 = make_subdir(f, dir1, {d[2], d[0]});
    put_data(f, {d[1]}, pattern(10, 3));
    // FAT stores size 0 for a directory; its length follows from its cluster chain.
    put_dir_entry(f, dir1, 3,
                  dirent(name83("DIR2", ""), kAttrDirectory, kFixtureTime, kFixtureDate, dir2, 0));
    put_dir_entry(f, dir1, 4,
                  dirent(name83("GAP", "BIN"), kAttrArchive, kFixtureTime, kFixtureDate, d[1], 10));
    tree.push_back({"DIR1/DIR2", "", true});
    tree.push_back({"DIR1/GAP.BIN", pattern(10, 3), false});

    const int per_cluster = static_cast<int>(cb / 32);
    // Runs four slots past the first cluster. With 512-byte clusters of 16 entries, i goes from 2
    // to 19 and slots 16 to 19 land in the second cluster.
    for (int i = 2; i < per_cluster + 4; ++i) {
        // The + 1 keeps sizes between 1 and 2 * cb, so none of these files is empty: i = 2 gives
        // 75 bytes, and the last ones need two clusters.
        file(dir2, i, name83("F" + std::to_string(i), "TXT"), "DIR1/DIR2/",
             pattern(static_cast<std::size_t>(i) * 37 % (2 * cb) + 1, static_cast<unsigned>(i)));
    }
    return tree;
}

TEST_P(BuilderAgainstPeers, TreeChecksCleanAndReadsBackThroughMtools) {
    Floppy f = make_floppy(GetParam().geometry());
    std::vector<Expected> tree = build_tree(f);
    const std::string img = tmp.file("tree.img");
    write_image(f, img);

    // -n checks without writing, so mtools afterwards sees the image as the builder left it.
    RunResult fsck = run_command({"fsck.fat", "-n", img}, tmp.path);
    EXPECT_EQ(fsck.exit_code, 0) << fsck_report(fsck);

    RunResult mdir = run_command({"mdir", "-/", "-i", img, "::"}, tmp.path, kMtoolsEnv);
    ASSERT_EQ(mdir.exit_code, 0) << mdir.err;
    std::map<std::string, std::string> expected;
    for (const Expected &e : tree) {
        expected[e.path] = e.is_dir ? "<DIR>" : std::to_string(e.content.size());
    }
    // Comparing whole maps also catches an entry that mdir lists but build_tree never recorded.
    EXPECT_EQ(mdir_sizes(mdir.out), expected) << mdir.out;

    for (const Expected &e : tree) {
        if (e.is_dir) {
            continue;
        }
        SCOPED_TRACE(e.path);
        // The target "-" sends the file to standard output, so nothing is written to disk for the
        // comparison.
        RunResult copy =
            run_command({"mcopy", "-n", "-i", img, "::/" + e.path, "-"}, tmp.path, kMtoolsEnv);
        ASSERT_EQ(copy.exit_code, 0) << copy.err;
        EXPECT_TRUE(copy.out == e.content) << "content differs, " << copy.out.size() << " bytes";
    }
}

TEST_P(BuilderAgainstPeers, BootSectorAndLayoutAgreeWithMkfs) {
    const Format &fmt = GetParam();
    Floppy f = make_floppy(fmt.geometry());
    const Geometry &g = f.g;
    const std::string ours = tmp.file("ours.img");
    const std::string theirs = tmp.file("theirs.img");
    write_image(f, ours);

    // mkfs.fat takes the size in KiB: 2880 sectors of 512 bytes make 1440.
    uint32_t kib = static_cast<uint32_t>(g.total_sectors) * g.bytes_per_sector / 1024;
    RunResult mkfs = run_command(
        {"mkfs.fat", "-C",
         "-F",       "12",
         "-S",       std::to_string(g.bytes_per_sector),
         "-s",       std::to_string(g.sectors_per_cluster),
         "-R",       std::to_string(g.reserved_sectors),
         "-f",       std::to_string(g.fat_count),
         "-r",       std::to_string(g.root_entries),
         "-M",       std::to_string(g.media),
         "-g",       std::to_string(fmt.heads) + "/" + std::to_string(fmt.sectors_per_track),
         theirs,     std::to_string(kib)},
        tmp.path);
    ASSERT_EQ(mkfs.exit_code, 0) << mkfs.out << mkfs.err;

    std::string peer = read_file(theirs);
    // A size mismatch ends the test here, because the substr calls below apply offsets from our
    // layout to both images.
    ASSERT_EQ(peer.size(), f.bytes.size());
    std::string mine(f.bytes.begin(), f.bytes.end());
    // mkfs.fat works out sectors_per_fat itself, so equal BPBs also vouch for
    // the geometry presets.
    EXPECT_EQ(mine.substr(11, 17), peer.substr(11, 17)) << "BPB differs";
    EXPECT_EQ(mine.substr(510, 2), peer.substr(510, 2));
    // FAT12 entries are 12 bits wide, so the first three bytes hold just the reserved entries 0
    // and 1, the media byte among them.
    for (int copy = 0; copy < g.fat_count; ++copy) {
        SCOPED_TRACE("FAT copy " + std::to_string(copy));
        EXPECT_EQ(mine.substr(fat_offset(f, copy), 3), peer.substr(fat_offset(f, copy), 3));
    }

    RunResult fsck = run_command({"fsck.fat", "-n", "-v", ours}, tmp.path);
    EXPECT_EQ(fsck.exit_code, 0) << fsck_report(fsck);
    auto reported = [&](const std::string &re) -> long long {
        std::smatch m;
        // The match refers into this string, so the string has to live until m[1] has been
        // converted.
        std::string text = fsck.out;
        if (!std::regex_search(text, m, std::regex(re))) {
            ADD_FAILURE() << "fsck.fat -v says nothing matching " << re << "\n" << text;
            // No offset or count is negative, so -1 makes the caller's comparison fail as well.
            return -1;
        }
        return std::stoll(m[1]);
    };
    EXPECT_EQ(reported(R"(First FAT starts at byte (\d+))"), 1LL * fat_offset(f, 0));
    EXPECT_EQ(reported(R"(Root directory starts at byte (\d+))"), 1LL * root_offset(f));
    EXPECT_EQ(reported(R"(Data area starts at byte (\d+))"),
              1LL * data_start_sector(f) * g.bytes_per_sector);
    EXPECT_EQ(reported(R"((\d+) data clusters)"), 1LL * cluster_count(f));
}

// The reverse direction: chains laid down by mtools, followed with get_fat12
// and cluster_offset. A used cluster left in the middle of free space makes
// mtools allocate around it.
TEST_P(BuilderAgainstPeers, FollowsChainsThatMtoolsWrote) {
    Floppy f = make_floppy(GetParam().geometry());
    const std::size_t cb = cluster_bytes(f);
    // Cluster 2 stays free in front of the occupied one. The HOLE entry below owns cluster 3, with
    // size 8 for the eight letters of "occupied".
    put_data(f, {3}, "occupied");
    put_root_entry(f, 0,
                   dirent(name83("HOLE", ""), kAttrArchive, kFixtureTime, kFixtureDate, 3, 8));
    const std::string img = tmp.file("peer.img");
    write_image(f, img);

    const std::string content = pattern(cb * 4 + 5, 9);
    write_file(tmp.file("peer.bin"), content);
    RunResult copy = run_command({"mcopy", "-i", img, tmp.file("peer.bin"), "::/PEER.BIN"},
                                 tmp.path, kMtoolsEnv);
    ASSERT_EQ(copy.exit_code, 0) << copy.err;

    // Only the bytes are read back; the geometry is still the builder's, so all offsets below come
    // from the layout the image was made with.
    Floppy back{f.g, {}};
    std::string raw = read_file(img);
    back.bytes.assign(raw.begin(), raw.end());

    const std::string want = name83("PEER", "BIN");
    uint16_t cluster = 0;
    uint32_t size = 0;
    bool seen = false;
    for (int i = 0; i < f.g.root_entries && !seen; ++i) {
        const uint8_t *e = &back.bytes[root_offset(back) + static_cast<uint32_t>(i) * 32];
        if (std::string(reinterpret_cast<const char *>(e), 11) == want) {
            seen = true;
            // Offsets 26 and 28 of a directory entry hold the first cluster and the size, low byte
            // first.
            cluster = static_cast<uint16_t>(e[26] | (e[27] << 8));
            size = static_cast<uint32_t>(e[28] | (e[29] << 8) | (e[30] << 16) | (e[31] << 24));
        }
    }
    ASSERT_TRUE(seen) << "mcopy left no PEER.BIN entry in the root";
    ASSERT_EQ(size, content.size());

    std::string read_back;
    std::vector<uint16_t> chain;
    // Data clusters start at 2, and values from 0xFF8 up mark the end. The length limit stops a
    // chain that loops back on itself.
    while (cluster >= 2 && cluster < 0xFF8 && chain.size() <= cluster_count(back)) {
        chain.push_back(cluster);
        // Appends whole clusters, including the unused tail of the last; the comparison after the
        // loop cuts the result to size.
        read_back.append(reinterpret_cast<const char *>(&back.bytes[cluster_offset(back, cluster)]),
                         cb);
        for (int copy = 1; copy < f.g.fat_count; ++copy) {
            EXPECT_EQ(get_fat12(back, copy, cluster), get_fat12(back, 0, cluster))
                << "FAT copies disagree at cluster " << cluster;
        }
        cluster = get_fat12(back, 0, cluster);
    }
    // A chain that ran into 0 or 1, or was stopped by the length limit, fails here.
    EXPECT_GE(cluster, 0xFF8) << "chain does not end in an end marker";
    // Rounds up to whole clusters: 4 * cb + 5 bytes need five.
    ASSERT_EQ(chain.size(), (content.size() + cb - 1) / cb);
    EXPECT_TRUE(read_back.substr(0, size) == content) << "data read along the chain differs";
    EXPECT_EQ(std::count(chain.begin(), chain.end(), uint16_t{3}), 0)
        << "mtools was handed a cluster the builder had marked used";
}

INSTANTIATE_TEST_SUITE_P(Formats, BuilderAgainstPeers, ::testing::ValuesIn(kFormats),
                         case_name<Format>);

} // namespace
