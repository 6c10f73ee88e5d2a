// Damaged disks as a rescuer meets them, each built from a mkfs.fat and
// mtools image, rescued by voxen and by the other FAT tools of the field:
// mtools (mcopy), fsck.fat's repair followed by mcopy, 7-Zip (7zz x) and
// The Sleuth Kit (tsk_recover -e, its fls and icat over every entry,
// deleted ones too). What each gets out is scored against the files that
// were put on the disk: the files it got whole, and the bytes that stand
// where they stood in the file. voxen, given every rescue option, must get
// at least as many of both as the best of them, on every case; the scores
// go to rescue-comparison/ in the build directory, one row per case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "containers.h"
#include "extract_support.h"

using namespace extract_support;

namespace {

const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1"};

struct SourceFile {
    std::string path; // below the root, upper-case 8.3 components
    std::size_t size;
};

std::vector<SourceFile> source_files() {
    std::vector<SourceFile> files = {
        {"BIG.BIN", 300000},     {"MID.DAT", 20000},     {"SMALL.TXT", 700},
        {"SUB/INNER.TXT", 5000}, {"SUB/DEEP.BIN", 3000},
    };
    // Enough root entries to fill its first sector and part of the second.
    for (int i = 1; i <= 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "FILE%02d.TXT", i);
        files.push_back({name, 100u + static_cast<std::size_t>(i) * 37u});
    }
    return files;
}

std::string file_bytes(const SourceFile &f, unsigned seed) {
    return content(f.size, seed);
}

// The 1.44 MB layout mkfs.fat writes: FAT copies at sectors 1 and 10, the
// root at 19 (14 sectors), cluster 2 at 33.
constexpr std::size_t kSector = 512;
constexpr std::size_t kFat1 = 1 * kSector;
constexpr std::size_t kFat2 = 10 * kSector;
constexpr std::size_t kRoot = 19 * kSector;
std::size_t cluster_at(std::uint16_t cluster) {
    return (33u + cluster - 2u) * kSector;
}

std::uint16_t root_start_cluster(const std::string &img, const std::string &name11) {
    for (std::size_t at = kRoot; at < kRoot + 224 * 32; at += 32) {
        if (img.compare(at, 11, name11) == 0) {
            return static_cast<std::uint16_t>(static_cast<std::uint8_t>(img[at + 26]) |
                                              (static_cast<std::uint8_t>(img[at + 27]) << 8));
        }
    }
    throw std::runtime_error("no root entry " + name11);
}

std::uint16_t fat12_get(const std::string &img, std::size_t fat, std::uint16_t cluster) {
    std::size_t at = fat + cluster + cluster / 2;
    unsigned pair =
        static_cast<std::uint8_t>(img[at]) | (static_cast<std::uint8_t>(img[at + 1]) << 8);
    return static_cast<std::uint16_t>((cluster & 1) ? pair >> 4 : pair & 0xFFF);
}

void fat12_set(std::string &img, std::size_t fat, std::uint16_t cluster, std::uint16_t value) {
    std::size_t at = fat + cluster + cluster / 2;
    unsigned pair =
        static_cast<std::uint8_t>(img[at]) | (static_cast<std::uint8_t>(img[at + 1]) << 8);
    pair = (cluster & 1) ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | value;
    img[at] = static_cast<char>(pair & 0xFF);
    img[at + 1] = static_cast<char>(pair >> 8);
}

// The n-th cluster (from 0) of a chain in the first FAT.
std::uint16_t nth_cluster(const std::string &img, std::uint16_t start, int n) {
    std::uint16_t c = start;
    for (int i = 0; i < n; ++i) {
        c = fat12_get(img, kFat1, c);
    }
    return c;
}

void zero_sector(std::string &img, std::size_t sector) {
    std::fill(img.begin() + static_cast<std::ptrdiff_t>(sector * kSector),
              img.begin() + static_cast<std::ptrdiff_t>((sector + 1) * kSector), '\0');
}

// One case: the raw image the peers read (a sector a container lacks is
// zeros to them, as a sector-by-sector copy would give it), and the file
// voxen reads (the container itself, or the same raw image).
struct Damaged {
    std::string raw;
    std::string voxen_file; // "" for the raw image
    std::string voxen_name = "disk.img";
};

struct PeerCase {
    const char *name;
    Damaged (*damage)(const std::string &img);
};

Damaged in_container(std::string raw, const std::vector<std::uint32_t> &missing) {
    Floppy f{geometry_1440(), std::vector<std::uint8_t>(raw.begin(), raw.end())};
    ContainerOptions o;
    o.missing = missing;
    std::string d88 = to_d88(f.bytes, shape_of(f), o);
    for (std::uint32_t s : missing) {
        zero_sector(raw, s);
    }
    return Damaged{raw, d88, "disk.d88"};
}

Damaged fat_copy_2_stale(const std::string &img) {
    std::string out = img;
    const std::uint16_t big = root_start_cluster(img, "BIG     BIN");
    fat12_set(out, kFat2, nth_cluster(img, big, 199), 0xFFF);
    return Damaged{out, ""};
}

Damaged fat_copy_1_stale(const std::string &img) {
    std::string out = img;
    const std::uint16_t big = root_start_cluster(img, "BIG     BIN");
    fat12_set(out, kFat1, nth_cluster(img, big, 199), 0xFFF);
    return Damaged{out, ""};
}

Damaged fat_sector_unreadable(const std::string &img) {
    // The first FAT's second sector holds BIG.BIN's entries from cluster 341.
    return in_container(img, {2});
}

Damaged root_sector_unreadable(const std::string &img) {
    return in_container(img, {20});
}

Damaged root_sector_zeroed(const std::string &img) {
    // DOS reads the zeros as the root's end: the second sector's entries
    // lie past it.
    std::string out = img;
    zero_sector(out, 19);
    return Damaged{out, ""};
}

Damaged file_sector_unreadable(const std::string &img) {
    const std::uint16_t big = root_start_cluster(img, "BIG     BIN");
    return in_container(
        img, {static_cast<std::uint32_t>(cluster_at(nth_cluster(img, big, 100)) / kSector)});
}

Damaged no_bpb(const std::string &img) {
    std::string out = img;
    std::fill(out.begin() + 11, out.begin() + 62, '\0');
    return Damaged{out, ""};
}

Damaged name_with_slash(const std::string &img) {
    std::string out = img;
    for (std::size_t at = kRoot; at < kRoot + 224 * 32; at += 32) {
        if (out.compare(at, 11, "FILE01  TXT") == 0) {
            out[at + 4] = '/';
        }
    }
    return Damaged{out, ""};
}

// mdel, as DOS deletes: the entry's first byte 0xE5, its chain freed.
Damaged deleted_files(const std::string &img) {
    TempDir t;
    write_file(t.file("disk.img"), img);
    for (const char *victim : {"::/MID.DAT", "::/SUB/INNER.TXT"}) {
        if (run_command({"mdel", "-i", "disk.img", victim}, t.path, kMtoolsEnv).exit_code != 0) {
            throw std::runtime_error(std::string("mdel ") + victim);
        }
    }
    return Damaged{read_file(t.file("disk.img")), ""};
}

const PeerCase kCases[] = {
    {"deleted_files", deleted_files},
    {"fat_copy_2_stale", fat_copy_2_stale},
    {"fat_copy_1_stale", fat_copy_1_stale},
    {"fat_sector_unreadable", fat_sector_unreadable},
    {"root_sector_unreadable", root_sector_unreadable},
    {"root_sector_zeroed", root_sector_zeroed},
    {"file_sector_unreadable", file_sector_unreadable},
    {"no_bpb", no_bpb},
    {"name_with_slash", name_with_slash},
};

struct Score {
    unsigned files = 0;      // files got out whole
    std::uint64_t bytes = 0; // bytes in their place
};

// Every regular file below root, as bytes.
std::vector<std::string> outputs(const std::string &root) {
    std::vector<std::string> got;
    for (const std::string &path : list_tree(root)) {
        if (path.back() != '/') {
            got.push_back(read_file(root + "/" + path));
        }
    }
    return got;
}

// Each source file scored by the output that holds most of its bytes in
// place, whatever name the tool gave it.
Score score(const std::vector<std::string> &sources, const std::vector<std::string> &got) {
    Score s;
    for (const std::string &want : sources) {
        std::uint64_t best = 0;
        bool whole = false;
        for (const std::string &have : got) {
            std::uint64_t same = 0;
            for (std::size_t i = 0; i < want.size() && i < have.size(); ++i) {
                same += want[i] == have[i] ? 1 : 0;
            }
            best = std::max(best, same);
            whole = whole || have == want;
        }
        s.bytes += best;
        s.files += whole ? 1 : 0;
    }
    return s;
}

struct Peer {
    const char *name;
    std::vector<std::vector<std::string>> commands; // run in turn; "IMG" and "OUT" replaced
};

const Peer kPeers[] = {
    {"mcopy", {{"mcopy", "-s", "-n", "-m", "-i", "IMG", "::*", "OUT/"}}},
    {"fsck.fat -a + mcopy",
     {{"fsck.fat", "-a", "IMG"}, {"mcopy", "-s", "-n", "-m", "-i", "IMG", "::*", "OUT/"}}},
    {"7zz x", {{"7zz", "x", "-y", "-oOUT", "IMG"}}},
    {"tsk_recover -e", {{"tsk_recover", "-e", "IMG", "OUT"}}},
};

Score run_peer(const Peer &peer, const std::string &raw, const TempDir &t,
               const std::vector<std::string> &sources) {
    const std::string img = t.file(std::string("peer.img"));
    write_file(img, raw);
    const std::string out = t.file(std::string("peer-out"));
    run_command({"rm", "-rf", out}, t.path);
    make_dir(out);
    for (const auto &words : peer.commands) {
        std::vector<std::string> argv;
        for (const std::string &w : words) {
            std::string word = w;
            for (const char *key : {"IMG", "OUT"}) {
                std::size_t at = word.find(key);
                if (at != std::string::npos) {
                    word.replace(at, 3, std::string(key) == "IMG" ? img : out);
                }
            }
            argv.push_back(word);
        }
        run_command(argv, t.path, kMtoolsEnv); // a tool that gives up scores what it left
    }
    return score(sources, outputs(out));
}

std::string cell(const Score &s) {
    return std::to_string(s.files) + " / " + std::to_string(s.bytes);
}

class RescuePeers : public ::testing::TestWithParam<PeerCase> {};

TEST_P(RescuePeers, VoxenGetsOutAtLeastWhatTheBestPeerGets) {
    for (const char *tool :
         {"mkfs.fat", "mmd", "mcopy", "mdel", "fsck.fat", "7zz", "tsk_recover"}) {
        if (find_tool(tool).empty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    TempDir t;
    make_dir(t.file("src"));
    make_dir(t.file("src/SUB"));
    std::vector<std::string> sources;
    unsigned seed = 0;
    for (const SourceFile &f : source_files()) {
        sources.push_back(file_bytes(f, ++seed));
        write_file(t.file("src/" + f.path), sources.back());
    }
    ASSERT_EQ(run_command({"mkfs.fat", "-C", "-F", "12", "--invariant", "disk.img", "1440"}, t.path,
                          kMtoolsEnv)
                  .exit_code,
              0);
    ASSERT_EQ(run_command({"mmd", "-i", "disk.img", "::/SUB"}, t.path, kMtoolsEnv).exit_code, 0);
    for (const SourceFile &f : source_files()) {
        ASSERT_EQ(run_command({"mcopy", "-m", "-i", "disk.img", "src/" + f.path, "::/" + f.path},
                              t.path, kMtoolsEnv)
                      .exit_code,
                  0)
            << f.path;
    }
    const Damaged d = GetParam().damage(read_file(t.file("disk.img")));

    // voxen with every rescue option.
    write_file(t.file(d.voxen_name), d.voxen_file.empty() ? d.raw : d.voxen_file);
    RunResult r = run_voxen({"x", d.voxen_name, "out/", "--yes", "--deleted", "--fill"}, t.path);
    ASSERT_FALSE(r.timed_out);
    const Score ours = score(sources, outputs(t.file("out")));

    std::string row = std::string("| ") + GetParam().name + " | " + cell(ours);
    for (const Peer &peer : kPeers) {
        SCOPED_TRACE(peer.name);
        const Score theirs = run_peer(peer, d.raw, t, sources);
        EXPECT_GE(ours.files, theirs.files) << r.out;
        EXPECT_GE(ours.bytes, theirs.bytes) << r.out;
        row += " | " + cell(theirs);
    }
    // One row per case, for the table: files whole / bytes in place.
    const std::string dir = std::string(VOXEN_BUILD_DIR) + "/rescue-comparison";
    run_command({"mkdir", "-p", dir}, t.path);
    std::ofstream(dir + "/" + GetParam().name + ".row") << row << " |\n";
}

INSTANTIATE_TEST_SUITE_P(Rescue, RescuePeers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PeerCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
