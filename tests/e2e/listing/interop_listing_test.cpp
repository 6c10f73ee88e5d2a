// Images that dosfstools and mtools wrote, listed by voxen and compared with
// what mtools itself shows. The start clusters come from the image bytes,
// read along the chains with the fixture builder's own FAT helpers.

#include "case_name.h"
#include "listing_helpers.h"
#include "mdir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace listing;

// One floppy layout as mkfs.fat makes it: the options go before the image path, kib is the size
// passed after it, and printed holds the nine values expected from /e. The ninth is derived: on
// Pc98_1232, 192 root entries of 32 bytes fill six 1024-byte sectors, so the data starts at sector
// 1 + 2 * 2 + 6 = 11.
struct PeerFormat {
    const char *name;
    std::vector<std::string> mkfs_options;
    const char *kib;
    std::array<const char *, 9> printed;
};

void PrintTo(const PeerFormat &f, std::ostream *os) {
    *os << f.name;
}

const PeerFormat kPeerFormats[] = {
    {"Dos1440", {}, "1440", {"512", "1", "1", "2", "224", "2880", "240", "9", "33"}},
    {"Pc98_1232",
     {"-S", "1024", "-s", "1", "-f", "2", "-r", "192", "-R", "1", "-M", "0xFE", "-g", "2/8"},
     "1232",
     {"1024", "1", "1", "2", "192", "1232", "254", "2", "11"}},
};

// Tells mtools to skip its sanity checks on the image; run_ok passes it to the tools it starts.
const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1"};

// ---------------------------------------------------------------------------
// What the image holds, read straight from its bytes

struct RawEntry {
    std::string path; // "DOCS/PC98/F01.TXT"
    std::string name; // "F01.TXT"
    int depth;
    uint8_t attr;
    uint16_t time;
    uint16_t date;
    uint16_t cluster;
    uint32_t size;
};

// Reads a little-endian 16-bit field: bytes 00 02 give 0x0200, which is 512. at() throws when the
// field lies outside the image, which fails the test.
uint16_t le16(const std::vector<uint8_t> &b, std::size_t at) {
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

Floppy load_image(const std::string &path) {
    std::string raw = read_file(path);
    Floppy f{{}, std::vector<uint8_t>(raw.begin(), raw.end())};
    const std::vector<uint8_t> &b = f.bytes;
    // The boot sector fields from byte 11 to byte 23, in the member order of Geometry. The total
    // comes from the 16-bit field, which is wide enough for the 2880 and 1232 sectors used here.
    f.g = Geometry{le16(b, 11), b.at(13),    le16(b, 14), b.at(16),
                   le16(b, 17), le16(b, 19), b.at(21),    le16(b, 22)};
    return f;
}

// Walks the tree depth first: root and directory collect slot offsets, slots decodes them and
// calls directory for a subdirectory. An entry therefore comes right before its contents, the
// order the rows are checked against. The Floppy is held by reference and has to outlive the walk.
struct RawWalk {
    const Floppy &f;
    std::vector<RawEntry> entries;
    // Clusters of each directory's chain, by path.
    std::map<std::string, std::vector<uint16_t>> chains;

    void slots(const std::vector<uint32_t> &offsets, const std::string &prefix, int depth) {
        for (uint32_t at : offsets) {
            const uint8_t *e = &f.bytes.at(at);
            // A zero first byte ends the whole directory, including the slots of any further
            // clusters in its chain.
            if (e[0] == 0x00) {
                return;
            }
            // 0xE5 marks a deleted entry. The dot entries point at the directory itself and its
            // parent, so following them would recurse without end.
            if (e[0] == 0xE5 || e[0] == '.') {
                continue;
            }
            std::string base(reinterpret_cast<const char *>(e), 8);
            std::string ext(reinterpret_cast<const char *>(e + 8), 3);
            if (base[0] == '\x05') {
                base[0] = '\xE5';
            }
            std::string name = trim(ext).empty() ? trim(base) : trim(base) + "." + trim(ext);
            RawEntry r{
                prefix + name,
                name,
                depth,
                e[11],
                le16(f.bytes, at + 22),
                le16(f.bytes, at + 24),
                le16(f.bytes, at + 26),
                static_cast<uint32_t>(le16(f.bytes, at + 28) | (le16(f.bytes, at + 30) << 16))};
            entries.push_back(r);
            // r is a local copy, so it stays valid when the nested walk grows entries and the
            // vector moves its storage.
            if (r.attr & kAttrDirectory) {
                directory(r.cluster, r.path, depth + 1);
            }
        }
    }

    void directory(uint16_t first, const std::string &path, int depth) {
        std::vector<uint32_t> offsets;
        // References into a std::map survive later insertions, so this one holds while nested
        // directories add their own chains.
        std::vector<uint16_t> &chain = chains[path];
        const uint32_t per_cluster = cluster_bytes(f) / 32;
        // Values below 2 name no data cluster, and 0xFF8 upwards ends a FAT12 chain. The size
        // limit stops a chain that loops back on itself.
        for (uint16_t c = first; c >= 2 && c < 0xFF8 && chain.size() <= cluster_count(f);
             c = get_fat12(f, 0, c)) {
            chain.push_back(c);
            for (uint32_t i = 0; i < per_cluster; ++i) {
                offsets.push_back(cluster_offset(f, c) + i * 32);
            }
        }
        slots(offsets, path + "/", depth);
    }

    void root() {
        std::vector<uint32_t> offsets;
        for (uint32_t i = 0; i < f.g.root_entries; ++i) {
            offsets.push_back(root_offset(f) + i * 32);
        }
        slots(offsets, "", 0);
    }
};

// ---------------------------------------------------------------------------

class InteropListing : public ::testing::TestWithParam<PeerFormat> {
  protected:
    void SetUp() override {
        // GoogleTest does not run the test body after a skip in SetUp, so img is not used unset.
        for (const char *tool : {"mkfs.fat", "mmd", "mcopy", "mdir", "mattrib"}) {
            if (find_tool(tool).empty()) {
                GTEST_SKIP() << tool << " is not installed (packages dosfstools, mtools)";
            }
        }
        img = tmp.file("peer.img");
    }

    // Runs a tool in the temporary directory. A non-zero exit records a failure and returns false
    // without stopping the test, so callers wrap the call in ASSERT_TRUE. result is written on
    // success only.
    bool run_ok(const std::vector<std::string> &argv, RunResult *result = nullptr) {
        RunResult r = run_command(argv, tmp.path, kMtoolsEnv);
        if (r.exit_code != 0) {
            ADD_FAILURE() << argv[0] << " failed (" << r.exit_code << "): " << r.out << r.err;
            return false;
        }
        if (result != nullptr) {
            *result = r;
        }
        return true;
    }

    bool mkfs(const std::vector<std::string> &extra) {
        // -C creates the image file, with its size in KiB as the last argument. --invariant puts
        // constants in place of the volume ID and times, so repeated runs give the same bytes.
        std::vector<std::string> argv = {"mkfs.fat", "-C", "-F", "12", "--invariant"};
        argv.insert(argv.end(), GetParam().mkfs_options.begin(), GetParam().mkfs_options.end());
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(img);
        argv.push_back(GetParam().kib);
        return run_ok(argv);
    }

    // A host file with a fixed modification time (UTC, as the tools run).
    std::string host_file(const std::string &name, std::size_t size, int year, int month, int day,
                          int hour, int minute, int second) {
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            data[i] = static_cast<char>((i * 31 + name.size()) & 0xFF);
        }
        const std::string path = tmp.file(name);
        write_file(path, data);
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        struct timespec times[2];
        // timegm reads the fields as UTC whatever the host's time zone; mktime would shift the
        // stamp.
        times[0].tv_sec = times[1].tv_sec = timegm(&tm);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }

    TempDir tmp;
    std::string img;
};

TEST_P(InteropListing, GeometryOfMkfsImage) {
    // No label is given, so the root is empty and nothing may follow the nine lines.
    ASSERT_TRUE(mkfs({}));
    RunResult r = run_voxen({"l", "peer.img", "/e"}, tmp.path);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, std::string(MSG_BANNER) + geometry_lines(GetParam().printed));
    EXPECT_EQ(r.exit_code, 0);
}

TEST_P(InteropListing, EveryEntryMdirShowsIsListedAlike) {
    ASSERT_TRUE(mkfs({"-n", "VOXTEST"}));
    auto mcopy_to = [&](const std::vector<std::string> &files, const std::string &target) {
        std::vector<std::string> argv = {"mcopy", "-m", "-i", img};
        argv.insert(argv.end(), files.begin(), files.end());
        argv.push_back(target);
        return run_ok(argv);
    };
    ASSERT_TRUE(mcopy_to({host_file("README.TXT", 1234, 1995, 3, 15, 12, 34, 10),
                          host_file("EMPTY.DAT", 0, 1994, 11, 5, 13, 15, 31),
                          host_file("BIG.BIN", 5000, 2000, 2, 29, 23, 59, 58)},
                         "::"));
    ASSERT_TRUE(run_ok({"mmd", "-i", img, "::DOCS", "::DOCS/PC98"}));
    ASSERT_TRUE(mcopy_to({host_file("MANUAL.TXT", 3960, 1994, 11, 7, 14, 15, 30)}, "::DOCS"));
    // PC98 is given more entries than one cluster holds in two rounds, with
    // GAMES allocated in between, so its chain is not contiguous.
    std::vector<std::string> first, second;
    // Ten files and two dot entries take 12 slots, which fit one cluster. All 35 files make 37
    // slots: three 512-byte clusters of 16, or two 1024-byte clusters of 32, so PC98 has to grow
    // on both formats.
    for (int i = 1; i <= 35; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.TXT", i);
        (i <= 10 ? first : second)
            .push_back(host_file(name, static_cast<std::size_t>(i) * 37, 1980 + i, i % 12 + 1,
                                 i % 28 + 1, i % 24, i % 60, i % 60));
    }
    ASSERT_TRUE(mcopy_to(first, "::DOCS/PC98"));
    ASSERT_TRUE(run_ok({"mmd", "-i", img, "::GAMES"}));
    ASSERT_TRUE(mcopy_to({host_file("DATA.BIN", 3000, 1994, 11, 13, 18, 15, 30)}, "::GAMES"));
    ASSERT_TRUE(mcopy_to(second, "::DOCS/PC98"));
    ASSERT_TRUE(run_ok({"mattrib", "-i", img, "+r", "::DOCS/MANUAL.TXT"}));
    ASSERT_TRUE(run_ok({"mattrib", "-i", img, "+h", "+s", "::BIG.BIN"}));

    RunResult mdir;
    // -/ descends into subdirectories and -a includes hidden files; without -a, BIG.BIN would be
    // left out.
    ASSERT_TRUE(run_ok({"mdir", "-/", "-a", "-i", img, "::"}, &mdir));
    MdirListing peer = parse_mdir(mdir.out);
    ASSERT_EQ(peer.label, "VOXTEST");

    Floppy f = load_image(img);
    RawWalk raw{f, {}, {}};
    raw.root();
    std::set<std::string> raw_paths;
    for (const RawEntry &e : raw.entries) {
        ASSERT_NE(e.attr & 0x0F, 0x0F) << e.path << " has a long-name entry";
        // mdir gives the label apart from the entries, so the label stays out of the path
        // comparison.
        if (!(e.attr & kAttrVolume) || (e.attr & kAttrDirectory)) {
            raw_paths.insert(e.path);
        }
    }
    std::set<std::string> peer_paths;
    for (const auto &[path, e] : peer.entries) {
        peer_paths.insert(path);
    }
    // The image bytes are read as mtools reads them, or nothing below counts.
    ASSERT_EQ(raw_paths, peer_paths) << mdir.out;
    // Root files, DOCS and PC98, MANUAL.TXT, the F files, GAMES and DATA.BIN: 43 in all. The count
    // catches two sets that agree but are both short.
    ASSERT_EQ(peer_paths.size(), 3u + 2 + 1 + 35 + 1 + 1);
    const std::vector<uint16_t> &pc98 = raw.chains["DOCS/PC98"];
    ASSERT_GE(pc98.size(), 2u);
    bool contiguous = true;
    for (std::size_t i = 1; i < pc98.size(); ++i) {
        contiguous = contiguous && pc98[i] == pc98[i - 1] + 1;
    }
    ASSERT_FALSE(contiguous) << "the fixture meant to fragment DOCS/PC98 did not";

    RunResult r = run_voxen({"l", "peer.img"}, tmp.path);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.out.rfind(MSG_BANNER, 0), 0u);
    std::vector<std::string> rows;
    std::istringstream in(r.out.substr(std::string(MSG_BANNER).size()));
    for (std::string line; std::getline(in, line);) {
        rows.push_back(line);
    }
    // Rows and raw entries are paired by index below, so the order is checked too. The label has a
    // row of its own, which makes 44.
    ASSERT_EQ(rows.size(), raw.entries.size()) << r.out;

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RawEntry &e = raw.entries[i];
        const std::string &row = rows[i];
        SCOPED_TRACE(e.path + ": " + row);
        ASSERT_EQ(row.size(), 61u);
        EXPECT_EQ(row.substr(0, 2), e.depth == 0 ? "  " : "+ ");
        EXPECT_EQ(trim(row.substr(2, 12)), e.name);

        std::string date, time;
        if ((e.attr & kAttrVolume) && !(e.attr & kAttrDirectory)) {
            EXPECT_EQ(e.name, peer.label);
            EXPECT_EQ(row.substr(15, 9), "  <LABEL>");
            char buf[16];
            // A FAT date packs seven bits of years since 1980, four of month and five of day:
            // 0x1E6F gives 15, 3 and 15, or 1995-03-15.
            std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", 1980u + (e.date >> 9),
                          (e.date >> 5) & 0xFu, e.date & 0x1Fu);
            date = buf;
            std::snprintf(buf, sizeof buf, "%u:%02u", e.time >> 11, (e.time >> 5) & 0x3Fu);
            time = buf;
        } else {
            const MdirEntry &p = peer.entries.at(e.path);
            EXPECT_EQ(trim(row.substr(15, 9)), p.size);
            date = p.date;
            time = p.time;
        }
        // mdir shows 1995-03-15 and 9:05 where a row shows 95-03-15 and 09:05.
        ASSERT_EQ(date.size(), 10u);
        EXPECT_EQ(row.substr(26, 8), date.substr(2));
        EXPECT_EQ(row.substr(36, 5), (time.size() == 4 ? "0" : "") + time);
        char seconds[4];
        // The seconds come from the image because mdir shows none. They are stored halved: 35
        // seconds is kept as 17 and listed as 34.
        std::snprintf(seconds, sizeof seconds, "%02u", (e.time & 0x1Fu) * 2);
        EXPECT_EQ(row.substr(42, 2), seconds);

        const std::string letters = {
            (e.attr & kAttrReadOnly) ? 'R' : '_', ' ', (e.attr & kAttrHidden) ? 'H' : '_', ' ',
            (e.attr & kAttrSystem) ? 'S' : '_',   ' ', (e.attr & kAttrArchive) ? 'A' : '_'};
        EXPECT_EQ(row.substr(47, 7), letters);
        char cluster[8];
        std::snprintf(cluster, sizeof cluster, "%04X", e.cluster);
        EXPECT_EQ(row.substr(57, 4), cluster);
    }

    // The stamps that were set by hand come through exactly; the rest only
    // had to agree with mdir.
    auto row_of = [&](const std::string &path) -> std::string {
        for (std::size_t i = 0; i < raw.entries.size(); ++i) {
            if (raw.entries[i].path == path) {
                return rows.at(i);
            }
        }
        return "";
    };
    // Column 15 starts the size and the 39 characters end after the attribute letters, so the
    // start cluster, which mtools chooses, stays out of the fixed text.
    EXPECT_EQ(row_of("README.TXT").substr(15, 39), "     1234  95-03-15  12:34:10   _ _ _ A");
    EXPECT_EQ(row_of("BIG.BIN").substr(24, 30), "  00-02-29  23:59:58   _ H S A");
    EXPECT_EQ(row_of("DOCS/MANUAL.TXT").substr(24, 30), "  94-11-07  14:15:30   R _ _ A");
}

INSTANTIATE_TEST_SUITE_P(InteropListing, InteropListing, ::testing::ValuesIn(kPeerFormats),
                         case_name<PeerFormat>);

} // namespace
