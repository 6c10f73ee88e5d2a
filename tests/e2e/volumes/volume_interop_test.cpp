// FAT12, FAT16 and FAT32 volumes made by mkfs.fat (sector sizes from 512 to
// 4096 bytes) and filled by mcopy, read by voxen in every mode and compared
// with what the peers read in them: each listing row with mdir's entry in
// directory order and the first cluster mshowfat names, each extracted file
// with mcopy -s -m's copy and 7-Zip's, byte for byte and second for second.
// The images are sparse where mkfs.fat leaves them so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "extract_support.h"
#include "mdir.h"

using namespace extract_support;

namespace {

const std::vector<std::string> kToolEnv = {"MTOOLS_SKIP_CHECK=1", "TZ=UTC"};

struct Volume {
    const char *name;
    std::vector<std::string> mkfs; // after mkfs.fat -C --invariant
    const char *kib;
    const char *fat_type; // the type line of /e, "" for FAT12
};

void PrintTo(const Volume &v, std::ostream *os) {
    *os << v.name;
}

const Volume kVolumes[] = {
    {"Fat12FourKilobyteClusters", {"-F", "12", "-s", "8"}, "15000", ""},
    {"Fat16", {"-F", "16", "-s", "2"}, "8192", "FAT16"},
    {"Fat16TotalIn32Bits", {"-F", "16"}, "40960", "FAT16"},
    {"Fat16KilobyteSectors", {"-F", "16", "-S", "1024"}, "16384", "FAT16"},
    {"Fat16MoSectors", {"-F", "16", "-S", "2048"}, "32768", "FAT16"},
    {"Fat32", {"-F", "32"}, "34000", "FAT32"},
    {"Fat32FourKilobyteSectors", {"-F", "32", "-S", "4096"}, "266240", "FAT32"},
};

struct SourceFile {
    const char *path;
    std::size_t size;
};

// Sizes about sector and cluster sizes, a directory of 70 entries (more
// than a cluster of entries holds on most of the volumes) and 40 files in
// the root (past one cluster of a FAT32 root). No two files share a name:
// e extracts them all into one directory.
std::vector<SourceFile> source_files() {
    std::vector<SourceFile> files = {
        {"README.TXT", 1234},
        {"EMPTY.DAT", 0},
        {"ONE.BIN", 1},
        {"SECTOR.BIN", 512},
        {"SECTOR1.BIN", 513},
        {"KILO.BIN", 1024},
        {"BIG.BIN", 70000},
        {"DOCS/MANUAL.TXT", 3960},
        {"DOCS/INDEX.TXT", 4096},
        {"DOCS/SUB/NOTE.TXT", 31},
        {"DOCS/SUB/MID.DAT", 9000},
        {"DATA/DEEP/LEVEL2.BIN", 8191},
        {"DATA/DEEP/LAST.TXT", 32769},
    };
    static std::vector<std::string> names;
    if (names.empty()) {
        for (int i = 0; i < 70; ++i) {
            names.push_back("MANY/F" + std::to_string(i) + ".TXT");
        }
        for (int i = 0; i < 40; ++i) {
            names.push_back("R" + std::to_string(i) + ".TXT");
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        files.push_back({names[i].c_str(), 10 + i * 37});
    }
    return files;
}

const char *kDirs[] = {"DOCS", "DOCS/SUB", "DATA", "DATA/DEEP", "MANY"};

// Every stamp on one even second, 1995-03-15 12:34:10 UTC.
constexpr std::time_t kStamp = 795270850;

void set_mtime(const std::string &path) {
    timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// One entry of a directory as mdir shows it, in its order.
struct PeerEntry {
    std::string name; // "README.TXT"
    std::string size; // or "<DIR>"
};

// mdir -/ -a: each directory's entries in directory order, by path ("" for
// the root, "DOCS/SUB" below it); "." and ".." left out.
std::map<std::string, std::vector<PeerEntry>> parse_directories(const std::string &listing) {
    std::map<std::string, std::vector<PeerEntry>> dirs;
    std::istringstream in(listing);
    std::string current;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        const std::string heading = "Directory for ::/";
        if (line.rfind(heading, 0) == 0) {
            current = trim(line.substr(heading.size()));
            dirs[current];
            inside = true;
            continue;
        }
        if (!inside || line.size() < 23 || line[0] == ' ') {
            continue;
        }
        std::string base = trim(line.substr(0, 8));
        std::string ext = trim(line.substr(9, 3));
        if (base == "." || base == "..") {
            continue;
        }
        dirs[current].push_back({ext.empty() ? base : base + "." + ext, trim(line.substr(12, 10))});
    }
    return dirs;
}

struct Row {
    std::string path; // below the root, "/"-separated
    std::string name;
    bool in_subdirectory;
    bool directory;
    std::uint32_t size;
};

void walk_peer(const std::map<std::string, std::vector<PeerEntry>> &dirs, const std::string &dir,
               std::vector<Row> &rows) {
    for (const PeerEntry &e : dirs.at(dir)) {
        const std::string path = dir.empty() ? e.name : dir + "/" + e.name;
        const bool directory = e.size == "<DIR>";
        rows.push_back({path, e.name, !dir.empty(), directory,
                        directory ? 0u : static_cast<std::uint32_t>(std::stoul(e.size))});
        if (directory) {
            walk_peer(dirs, path, rows);
        }
    }
}

// mshowfat's first cluster of each path ("::/DOCS <5-6>"); 0 for an empty file.
std::map<std::string, std::uint32_t> first_clusters(const std::string &text) {
    std::map<std::string, std::uint32_t> clusters;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::size_t space = line.find(' ');
        if (line.rfind("::/", 0) != 0 || space == std::string::npos) {
            continue;
        }
        std::size_t open = line.find('<', space);
        clusters[line.substr(3, space - 3)] =
            open == std::string::npos
                ? 0
                : static_cast<std::uint32_t>(std::stoul(line.substr(open + 1)));
    }
    return clusters;
}

std::string details(const Row &r, std::uint32_t cluster) {
    char text[64];
    if (r.directory) {
        std::snprintf(text, sizeof text, "    <DIR>  95-03-15  12:34:10   _ _ _ _   %04X", cluster);
    } else {
        std::snprintf(text, sizeof text, "%9u  95-03-15  12:34:10   _ _ _ A   %04X", r.size,
                      cluster);
    }
    return text;
}

class VolumeInterop : public testing::TestWithParam<Volume> {
  protected:
    void SetUp() override {
        for (const char *tool : {"mkfs.fat", "mmd", "mcopy", "mdir", "mshowfat"}) {
            if (find_tool(tool).empty()) {
                GTEST_SKIP() << tool << " is not installed (packages dosfstools, mtools)";
            }
        }
        make_dir(t.file("src"));
        for (const char *d : kDirs) {
            make_dir(t.file(std::string("src/") + d));
        }
        for (const SourceFile &f : source_files()) {
            write_file(t.file(std::string("src/") + f.path),
                       content(f.size, static_cast<unsigned>(f.size)));
            set_mtime(t.file(std::string("src/") + f.path));
        }
        for (const char *d : kDirs) {
            set_mtime(t.file(std::string("src/") + d));
        }
        std::vector<std::string> mkfs = {"mkfs.fat", "-C", "--invariant"};
        mkfs.insert(mkfs.end(), GetParam().mkfs.begin(), GetParam().mkfs.end());
        mkfs.push_back("vol.img");
        mkfs.push_back(GetParam().kib);
        ran(mkfs);
        // One mcopy per root entry, in a fixed order: the directories'
        // entries then lie in the order mcopy met them, which mdir shows.
        for (const SourceFile &f : source_files()) {
            std::string path = f.path;
            if (path.find('/') == std::string::npos) {
                ran({"mcopy", "-m", "-i", "vol.img", "src/" + path, "::/" + path});
            }
        }
        for (const char *d : {"DOCS", "DATA", "MANY"}) {
            ran({"mcopy", "-s", "-m", "-i", "vol.img", std::string("src/") + d, "::/"});
        }
    }

    RunResult ran(const std::vector<std::string> &argv) {
        RunResult r = run_command(argv, t.path, kToolEnv);
        EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.out << r.err;
        return r;
    }

    // What the peers see, in voxen's walk order: depth first, directory order.
    std::vector<Row> peer_rows() {
        std::vector<Row> rows;
        walk_peer(parse_directories(ran({"mdir", "-/", "-a", "-i", "vol.img", "::"}).out), "",
                  rows);
        return rows;
    }

    std::map<std::string, std::uint32_t> peer_clusters(const std::vector<Row> &rows) {
        std::vector<std::string> argv = {"mshowfat", "-i", "vol.img"};
        for (const Row &r : rows) {
            argv.push_back("::/" + r.path);
        }
        return first_clusters(ran(argv).out);
    }

    TempDir t;
};

TEST_P(VolumeInterop, EveryListingLayoutShowsWhatMdirShows) {
    std::vector<Row> rows = peer_rows();
    ASSERT_EQ(rows.size(), source_files().size() + std::size(kDirs));
    std::map<std::string, std::uint32_t> clusters = peer_clusters(rows);
    ASSERT_EQ(clusters.size(), rows.size());
    std::string plain = kBanner, paths = kBanner, wide = kBanner;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        char name[16];
        std::snprintf(name, sizeof name, "%-12s", r.name.c_str());
        plain += std::string(r.in_subdirectory ? "+ " : "  ") + name + " " +
                 details(r, clusters.at(r.path)) + "\n";
        paths += "  " + r.name + "\n                " + details(r, clusters.at(r.path)) + "\n";
        char cell[24];
        std::snprintf(cell, sizeof cell, r.directory ? "%c<%-12s> " : "%c %-12s  ",
                      r.in_subdirectory ? '+' : ' ', r.name.c_str());
        wide += std::string(cell) + (i % 5 == 4 ? "\n" : "");
    }
    const std::pair<const char *, std::string> layouts[] = {
        {"", plain}, {"/x", paths}, {"/w", wide}};
    for (const auto &[option, expected] : layouts) {
        SCOPED_TRACE(option);
        std::vector<std::string> args = {"l", "vol.img"};
        if (option[0] != '\0') {
            args.push_back(option);
        }
        RunResult r = run_voxen(args, t.path);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, expected);
    }
    // The geometry names the type after the nine fields.
    RunResult e = run_voxen({"l", "vol.img", "/e"}, t.path);
    EXPECT_EQ(e.exit_code, 0);
    std::vector<std::string> lines = split_lines(e.out);
    ASSERT_GT(lines.size(), 10u);
    const std::string type = GetParam().fat_type;
    EXPECT_EQ(lines[10].rfind(MSG_GEO_FAT_TYPE, 0) == 0, !type.empty()) << lines[10];
    if (!type.empty()) {
        EXPECT_EQ(lines[10], std::string(MSG_GEO_FAT_TYPE) + type);
    }
}

TEST_P(VolumeInterop, ExtractionsMatchMcopyAnd7Zip) {
    std::vector<Row> rows = peer_rows();
    std::map<std::string, std::uint32_t> clusters = peer_clusters(rows);
    // The output directory, and in tree extraction each directory below it,
    // is found missing (and made, with --yes) as its first file comes.
    auto expected_output = [&](bool tree, const std::string &out) {
        std::string text = kBanner;
        std::string prompted = "none";
        for (const Row &r : rows) {
            if (r.directory) {
                continue;
            }
            std::string dir = tree && r.in_subdirectory ? r.path.substr(0, r.path.rfind('/')) : "";
            if (prompted == "none" || (tree && dir != prompted)) {
                std::string shown = dir;
                for (char &c : shown) {
                    c = c == '/' ? '\\' : c;
                }
                text += missing_dir_prompt(dir.empty() ? out : out + "/" + shown);
                prompted = dir;
            }
            text += extract_line(r.name, r.size, clusters.at(r.path));
        }
        return text;
    };
    make_dir(t.file("ref"));
    ran({"mcopy", "-s", "-m", "-n", "-i", "vol.img", "::*", "ref/"});
    const bool has_7zz = !find_tool("7zz").empty();
    if (has_7zz) {
        ran({"7zz", "x", "-y", "-oref7", "vol.img"});
    }
    for (const char *mode : {"x", "e"}) {
        SCOPED_TRACE(mode);
        const std::string out = std::string("out_") + mode;
        RunResult r = run_voxen({mode, "vol.img", out + "/", "--yes"}, t.path);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, expected_output(mode[0] == 'x', out));
        for (const SourceFile &f : source_files()) {
            const std::string path = f.path;
            SCOPED_TRACE(path);
            const std::string mine =
                t.file(out + "/" + (mode[0] == 'x' ? path : path.substr(path.rfind('/') + 1)));
            std::string data = read_file(mine);
            EXPECT_TRUE(data == read_file(t.file("ref/" + path)));
            EXPECT_TRUE(data == read_file(t.file("src/" + path)));
            if (has_7zz) {
                EXPECT_TRUE(data == read_file(t.file("ref7/" + path)));
            }
            FileInfo info = file_info(mine);
            EXPECT_EQ(info.mtime.tv_sec, file_info(t.file("ref/" + path)).mtime.tv_sec);
            EXPECT_EQ(info.mtime.tv_sec, kStamp);
        }
    }
    EXPECT_EQ(list_tree(t.file("out_x")), list_tree(t.file("ref")));
}

// A long name written by mcopy comes through /n on every type: in the
// listing and as the extracted file's name.
TEST_P(VolumeInterop, LongNamesComeThroughWithN) {
    const std::string name = "A long name, past 8.3.text";
    write_file(t.file(name), content(5000, 3));
    ran({"mcopy", "-m", "-i", "vol.img", name, "::/DOCS/" + name});
    RunResult l = run_voxen({"l", "vol.img", "/n"}, t.path, "", {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(l.exit_code, 0);
    EXPECT_NE(l.out.find(name), std::string::npos) << l.out;
    RunResult x =
        run_voxen({"x", "vol.img", "out/", "/n", "--yes"}, t.path, "", {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(x.exit_code, 0) << x.out;
    EXPECT_TRUE(read_file(t.file("out/DOCS/" + name)) == content(5000, 3));
}

// Damage on a big volume works as on a floppy. BIG.BIN's chain is cut
// after its first cluster in every FAT copy, as a bad write would leave it:
// the listing warns about it, e and x copy that cluster and warn, every
// other file comes out whole, and the run ends with the summary and exit
// status 4.
TEST_P(VolumeInterop, ABrokenChainCostsOnlyItsFile) {
    const std::uint32_t first = peer_clusters(peer_rows()).at("BIG.BIN");
    // Patched in place: the image stays sparse.
    std::fstream image(t.file("vol.img"), std::ios::in | std::ios::out | std::ios::binary);
    char boot[64];
    ASSERT_TRUE(image.read(boot, sizeof boot));
    const auto u8 = [&](std::size_t at) { return static_cast<std::uint8_t>(boot[at]); };
    const std::uint32_t bps = u8(11) | (u8(12) << 8);
    const std::uint32_t spc = u8(13);
    const std::uint32_t reserved = u8(14) | (u8(15) << 8);
    const std::uint32_t fat16 = u8(22) | (u8(23) << 8);
    const std::uint32_t fat32 = u8(36) | (u8(37) << 8) | (u8(38) << 16) | (u8(39) << 24);
    const std::string type = GetParam().fat_type;
    const std::uint64_t fat_bytes = static_cast<std::uint64_t>(fat16 != 0 ? fat16 : fat32) * bps;
    for (std::uint32_t copy = 0; copy < u8(16); ++copy) {
        const std::uint64_t base = reserved * std::uint64_t{bps} + copy * fat_bytes;
        // The entry's bytes, the 12-bit one's neighbour nibble kept.
        const std::uint64_t at = type == "FAT32"   ? base + first * 4
                                 : type == "FAT16" ? base + first * 2
                                                   : base + first + first / 2;
        char entry[4];
        image.seekg(static_cast<std::streamoff>(at));
        ASSERT_TRUE(image.read(entry, sizeof entry));
        if (type == "FAT32") {
            entry[0] = entry[1] = entry[2] = entry[3] = 0;
        } else if (type == "FAT16") {
            entry[0] = entry[1] = 0;
        } else if (first & 1) {
            entry[0] = static_cast<char>(entry[0] & 0x0F);
            entry[1] = 0;
        } else {
            entry[0] = 0;
            entry[1] = static_cast<char>(entry[1] & 0xF0);
        }
        image.seekp(static_cast<std::streamoff>(at));
        ASSERT_TRUE(image.write(entry, sizeof entry));
    }
    image.close();
    const std::uint32_t cluster_bytes = bps * spc;
    const std::string warning =
        file_warning(MSG_WARN_FILE_BROKEN, "\\BIG.BIN", cluster_bytes, 70000, 0);
    RunResult l = run_voxen({"l", "vol.img"}, t.path);
    EXPECT_EQ(l.exit_code, 0);
    EXPECT_NE(l.out.find(warning), std::string::npos) << l.out;
    for (const char *mode : {"x", "e"}) {
        SCOPED_TRACE(mode);
        const std::string out = std::string("out_") + mode;
        RunResult r = run_voxen({mode, "vol.img", out + "/", "--yes"}, t.path);
        EXPECT_EQ(r.exit_code, 4);
        EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - incomplete_summary(1, 0).size()),
                  incomplete_summary(1, 0));
        for (const SourceFile &f : source_files()) {
            const std::string path = f.path;
            const std::string mine =
                t.file(out + "/" + (mode[0] == 'x' ? path : path.substr(path.rfind('/') + 1)));
            const std::string source = read_file(t.file("src/" + path));
            if (path == "BIG.BIN") {
                EXPECT_TRUE(read_file(mine) == source.substr(0, cluster_bytes));
            } else {
                EXPECT_TRUE(read_file(mine) == source) << path;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, VolumeInterop, testing::ValuesIn(kVolumes), case_name<Volume>);

} // namespace
