// Partitioned hard disks made by real tools: parted (PC-98 and IBM tables)
// and sfdisk (an extended chain) write the tables, mkfs.fat --offset the
// volumes, mtools (-i disk.img@@OFFSET) the files; qemu-img wraps them as
// VHDs and the tests' own writers as the PC-98 emulators' containers. Each
// partition must list exactly as the same volume cut out into a file of its
// own, and extract exactly what mcopy -s -m and 7-Zip extract from it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "extract_support.h"
#include "guarded/messages.h"
#include "hard_disks.h"
#include "mdir.h"
#include "run_voxen.h"

using namespace extract_support;

namespace {

const std::vector<std::string> kToolEnv = {"MTOOLS_SKIP_CHECK=1", "TZ=UTC", "LC_ALL=C"};
constexpr std::size_t MiB = 1024 * 1024;

void expect_ran(const RunResult &r, const std::string &what) {
    EXPECT_EQ(r.exit_code, 0) << what << "\nstdout: " << r.out << "\nstderr: " << r.err;
}

bool have_tools(std::initializer_list<const char *> tools) {
    for (const char *tool : tools) {
        if (find_tool(tool).empty()) {
            return false;
        }
    }
    return true;
}

// A FAT12 volume at `offset` of disk.img, with a directory and files whose
// bytes differ from volume to volume.
void make_volume(const TempDir &t, std::uint64_t offset, std::size_t bytes, unsigned seed,
                 const char *fat = "12") {
    std::string at = "disk.img@@" + std::to_string(offset);
    expect_ran(run_command({"mkfs.fat", "-F", fat, "--invariant", "-n",
                            "VOL" + std::to_string(seed), "--offset", std::to_string(offset / 512),
                            "disk.img", std::to_string(bytes / 1024)},
                           t.path, kToolEnv),
               "mkfs.fat");
    expect_ran(run_command({"mmd", "-i", at, "::/DOCS"}, t.path, kToolEnv), "mmd");
    const char *names[] = {"README.TXT", "DOCS/MANUAL.DOC", "BIG.BIN"};
    const std::size_t sizes[] = {700u * seed, 5000u + seed, 40000u + 999u * seed};
    for (int i = 0; i < 3; ++i) {
        write_file(t.file("src.bin"), content(sizes[i], seed * 10 + static_cast<unsigned>(i)));
        expect_ran(run_command({"mcopy", "-i", at, "src.bin", std::string("::/") + names[i]},
                               t.path, kToolEnv),
                   std::string("mcopy ") + names[i]);
    }
}

struct Part {
    std::uint64_t start; // bytes
    std::size_t size;
    const char *fat = "12"; // mkfs.fat -F
};

// disk.img of `disk_mb` with a table (parted's "pc98" or "msdos") and FAT12
// volumes in the partitions.
void make_parted_disk(const TempDir &t, const char *label, std::size_t disk_mb,
                      const std::vector<Part> &parts) {
    std::vector<std::string> cmd = {"parted", "-s", "disk.img", "mklabel", label};
    for (const Part &p : parts) {
        for (const char *w : {"mkpart", "primary", "fat16"}) {
            cmd.emplace_back(w);
        }
        cmd.push_back(std::to_string(p.start / 512) + "s");
        cmd.push_back(std::to_string((p.start + p.size) / 512 - 1) + "s");
    }
    // A sparse file: mkfs.fat writes only the volumes' metadata.
    expect_ran(run_command({"truncate", "-s", std::to_string(disk_mb) + "M", "disk.img"}, t.path),
               "truncate");
    expect_ran(run_command(cmd, t.path, kToolEnv), "parted");
    unsigned seed = 0;
    for (const Part &p : parts) {
        make_volume(t, p.start, p.size, ++seed, p.fat);
    }
}

// disk.img of `disk_mb` with the table sfdisk writes from `script`.
void make_sfdisk_disk(const TempDir &t, std::size_t disk_mb, const std::string &script,
                      const std::string &label = "dos") {
    write_file(t.file("disk.img"), std::string(disk_mb * MiB, '\0'));
    write_file(t.file("table.txt"), "label: " + label + "\n" + script);
    expect_ran(run_command({"sh", "-c", find_tool("sfdisk") + " -q disk.img < table.txt"}, t.path,
                           kToolEnv),
               "sfdisk");
}

// The volume's bytes cut out into a file of its own.
void cut_volume(const TempDir &t, const Part &p, const std::string &name) {
    std::string disk = read_file(t.file("disk.img"));
    write_file(t.file(name), disk.substr(static_cast<std::size_t>(p.start), p.size));
}

// What /e adds for a hard disk, after the data-start line.
std::string disk_lines(const std::string &container, const std::string &geometry,
                       const std::string &partition) {
    std::string out;
    if (!container.empty()) {
        out += std::string(MSG_GEO_CONTAINER) + container + "\n";
    }
    out += std::string(MSG_GEO_DISK) + geometry + "\n";
    return out + MSG_GEO_PARTITION + partition + "\n";
}

// After the data-start line and the FAT type lines of a FAT16 or FAT32
// volume, which end the geometry.
std::string with_lines_after_data_start(std::string listing, const std::string &lines) {
    std::size_t at = listing.find('\n', listing.find(MSG_GEO_DATA_START)) + 1;
    for (const char *label : {MSG_GEO_FAT_TYPE, MSG_GEO_CLUSTERS, MSG_GEO_ROOT_CLUSTER}) {
        if (listing.compare(at, std::strlen(label), label) == 0) {
            at = listing.find('\n', at) + 1;
        }
    }
    listing.insert(at, lines);
    return listing;
}

// Each listing of `image` (with its #N) is that of the volume file `volume`
// with the note after the banner and, with /e, geo_lines after the data
// start, and ends with the same exit code (`code`, or the volume's when -1).
void expect_listings_as_volume(const TempDir &t, const std::string &image,
                               const std::string &volume, const std::string &note,
                               const std::string &geo_lines,
                               const std::vector<std::string> &options, int code) {
    for (const std::string &option : options) {
        SCOPED_TRACE(option);
        std::vector<std::string> args = {"l", image};
        std::vector<std::string> vol_args = {"l", volume};
        if (!option.empty()) {
            args.push_back(option);
            vol_args.push_back(option);
        }
        RunResult got = run_voxen(args, t.path);
        RunResult want = run_voxen(vol_args, t.path);
        std::string expected = want.out;
        expected.insert(kBanner.size(), note);
        if (option == "/e") {
            expected = with_lines_after_data_start(expected, geo_lines);
        }
        EXPECT_EQ(got.out, expected);
        EXPECT_EQ(got.exit_code, code < 0 ? want.exit_code : code);
    }
}

// The names and sizes of voxen's rows are those mdir -/ lists from the disk
// at `offset` (the volume label apart).
void expect_rows_as_mdir_lists(const TempDir &t, const std::string &image, std::uint64_t offset) {
    RunResult mdir = run_command(
        {"mdir", "-/", "-a", "-i", "disk.img@@" + std::to_string(offset), "::"}, t.path, kToolEnv);
    ASSERT_EQ(mdir.exit_code, 0) << mdir.err;
    std::multiset<std::pair<std::string, std::string>> theirs;
    for (const auto &[path, e] : parse_mdir(mdir.out).entries) {
        theirs.emplace(path.substr(path.rfind('/') + 1), e.size);
    }
    RunResult ours = run_voxen({"l", image}, t.path);
    std::multiset<std::pair<std::string, std::string>> rows;
    std::istringstream in(ours.out);
    for (std::string line; std::getline(in, line);) {
        if (line.size() == 61 && line.find("<LABEL>") == std::string::npos) {
            rows.emplace(trim(line.substr(2, 12)), trim(line.substr(15, 9)));
        }
    }
    EXPECT_EQ(rows, theirs) << ours.out << mdir.out;
    EXPECT_EQ(rows.size(), 4u);
}

// `image` (with its #N) reads as the volume file `volume`: every listing,
// the note after the banner, the /e lines, and the tree an extraction
// leaves, which must also be what mcopy -s -m takes from the disk at
// `offset` and 7-Zip from the volume.
void expect_reads_as_volume(const TempDir &t, const std::string &image, const std::string &volume,
                            const std::string &note, const std::string &geo_lines,
                            std::uint64_t offset) {
    SCOPED_TRACE(image);
    expect_listings_as_volume(t, image, volume, note, geo_lines, {"", "/x", "/w", "/e"}, 0);
    expect_rows_as_mdir_lists(t, image, offset);
    std::string out = "out" + std::to_string(offset);
    RunResult x = run_voxen({"x", image, out + "/"}, t.path, std::string(8, 'y'));
    EXPECT_EQ(x.exit_code, 0) << x.out;
    std::string ref = "ref" + std::to_string(offset);
    ASSERT_EQ(::mkdir(t.file(ref).c_str(), 0755), 0);
    expect_ran(run_command({"mcopy", "-s", "-m", "-n", "-i", "disk.img@@" + std::to_string(offset),
                            "::*", ref + "/"},
                           t.path, kToolEnv),
               "mcopy -s");
    std::vector<std::string> files = list_tree(t.file(out));
    EXPECT_EQ(files, list_tree(t.file(ref)));
    EXPECT_EQ(files.size(), 4u);
    std::string seven = "seven" + std::to_string(offset);
    bool have_7zz = !find_tool("7zz").empty();
    if (have_7zz) {
        expect_ran(run_command({"7zz", "x", "-y", "-o" + seven, volume}, t.path), "7zz");
    }
    for (const std::string &f : files) {
        if (f.back() == '/') {
            continue;
        }
        SCOPED_TRACE(f);
        std::string mine = read_file(t.file(out + "/" + f));
        EXPECT_TRUE(mine == read_file(t.file(ref + "/" + f)));
        EXPECT_EQ(file_info(t.file(out + "/" + f)).mtime.tv_sec,
                  file_info(t.file(ref + "/" + f)).mtime.tv_sec);
        if (have_7zz) {
            EXPECT_TRUE(mine == read_file(t.file(seven + "/" + f)));
        }
    }
}

std::string note_of_two(const std::string &image, const std::string &first,
                        const std::string &second) {
    return std::string(MSG_NOTE_PARTITIONS) + "count = 2  " + first + second + "[ " + image +
           "#N ]\n";
}

const std::vector<Part> kTwoParts = {{1 * MiB, 3 * MiB}, {4 * MiB, 2 * MiB}};

// A disk written by parted, as a raw dump and in each container: partition
// 1 without #N, partition 2 by number.
struct ContainerCase {
    const char *name;
    const char *label;     // parted's table
    const char *container; // "raw", "hdi", "nhd", "hdd", "slh", "vhd-fixed", "vhd-dynamic"
};

class PartedDisk : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(PartedDisk, EveryPartitionReadsAsItsVolume) {
    const ContainerCase &c = GetParam();
    if (!have_tools({"parted", "mkfs.fat", "mcopy", "mmd", "qemu-img"})) {
        GTEST_SKIP() << "parted, dosfstools, mtools or qemu-img is not installed";
    }
    TempDir t;
    make_parted_disk(t, c.label, 7, kTwoParts);
    cut_volume(t, kTwoParts[0], "vol1.img");
    cut_volume(t, kTwoParts[1], "vol2.img");
    ASSERT_FALSE(HasFailure());
    const bool pc98 = std::string(c.label) == "pc98";
    // parted writes a PC-98 table on a file with 4 heads of 32 sectors.
    HardDiskShape shape{7 * 2048 / (4 * 32), 4, 32, 512};
    std::string disk = read_file(t.file("disk.img"));
    std::string container = c.container;
    std::string image = "disk." + container;
    std::string geometry = pc98 ? "112/4/32  512" : "512";
    std::string format;
    if (container == "raw") {
        image = "disk.img";
        format = "RAW  1/1";
    } else if (container == "hdi") {
        write_file(t.file(image), to_hdi(disk, shape));
        format = "HDI  1/1";
        geometry = "112/4/32  512";
    } else if (container == "nhd") {
        write_file(t.file(image), to_nhd(disk, shape, "parted disk"));
        format = "NHD  1/1  parted disk";
        geometry = "112/4/32  512";
    } else if (container == "hdd") {
        write_file(t.file(image), to_hdd(disk, shape, "Virtual98"));
        format = "HDD  1/1  Virtual98";
        geometry = "112/4/32  512";
    } else if (container == "slh") {
        write_file(t.file(image), to_slh(disk, shape));
        format = "SLH  1/1";
        geometry = "112/4/32  512";
    } else {
        std::string subformat = container == "vhd-fixed" ? "fixed" : "dynamic";
        image = "disk.vhd";
        expect_ran(run_command({"qemu-img", "convert", "-f", "raw", "-O", "vpc", "-o",
                                "subformat=" + subformat + ",force_size=on", "disk.img", image},
                               t.path),
                   "qemu-img");
        format = "VHD " + subformat + "  1/1";
        // qemu-img's CHS for 7 MiB.
        geometry = (pc98 ? std::string("112/4/32  ") : std::string("")) + "512";
        RunResult info = run_voxen({"l", image, "/e"}, t.path);
        std::size_t at = info.out.find(MSG_GEO_DISK);
        ASSERT_NE(at, std::string::npos) << info.out;
        if (!pc98) {
            // The footer's CHS is qemu-img's own: take it as shown.
            std::size_t end = info.out.find('\n', at);
            geometry = info.out.substr(at + std::string(MSG_GEO_DISK).size(),
                                       end - at - std::string(MSG_GEO_DISK).size());
        }
    }
    std::string table = pc98 ? "PC-98" : "IBM";
    std::string name = pc98 ? "  primary" : "";
    std::string quoted = pc98 ? " \"primary\"  " : "  ";
    std::string note = note_of_two(image, "#1 FAT12 3MB" + quoted, "#2 FAT12 2MB" + quoted);
    expect_reads_as_volume(
        t, image, "vol1.img", note,
        disk_lines(format, geometry, table + "  #1/2  FAT12  1048576+3145728" + name),
        kTwoParts[0].start);
    expect_reads_as_volume(
        t, image + "#2", "vol2.img", note,
        disk_lines(format, geometry, table + "  #2/2  FAT12  4194304+2097152" + name),
        kTwoParts[1].start);
}

const ContainerCase kContainerCases[] = {
    {"pc98_raw", "pc98", "raw"},
    {"pc98_hdi", "pc98", "hdi"},
    {"pc98_nhd", "pc98", "nhd"},
    {"pc98_hdd", "pc98", "hdd"},
    {"pc98_slh", "pc98", "slh"},
    {"msdos_raw", "msdos", "raw"},
    {"msdos_vhd_fixed", "msdos", "vhd-fixed"},
    {"msdos_vhd_dynamic", "msdos", "vhd-dynamic"},
    {"pc98_vhd_dynamic", "pc98", "vhd-dynamic"},
};

INSTANTIATE_TEST_SUITE_P(Containers, PartedDisk, ::testing::ValuesIn(kContainerCases),
                         [](const auto &info) { return std::string(info.param.name); });

// sfdisk's extended chain: primaries by slot, logical partitions from 5.
TEST(HardDiskTables, LogicalPartitionsNumberFromFive) {
    if (!have_tools({"sfdisk", "mkfs.fat", "mcopy", "mmd"})) {
        GTEST_SKIP() << "sfdisk, dosfstools or mtools is not installed";
    }
    TempDir t;
    make_sfdisk_disk(t, 9,
                     "start=2048, size=4096, type=1\n"
                     "start=6144, size=10240, type=5\n"
                     "start=8192, size=3072, type=1\n"
                     "start=13312, size=3072, type=1\n");
    const std::vector<Part> parts = {
        {1 * MiB, 2 * MiB}, {4 * MiB, 1536 * 1024}, {13312 * 512, 1536 * 1024}};
    unsigned seed = 0;
    for (const Part &p : parts) {
        make_volume(t, p.start, p.size, ++seed);
        cut_volume(t, p, "vol" + std::to_string(seed) + ".img");
    }
    ASSERT_FALSE(HasFailure());
    std::string note = std::string(MSG_NOTE_PARTITIONS) +
                       "count = 3  #1 FAT12 2MB  #5 FAT12 1MB  #6 FAT12 1MB  [ disk.img#N ]\n";
    expect_reads_as_volume(t, "disk.img#5", "vol2.img", note,
                           disk_lines("RAW  1/1", "512", "IBM  #5/3  FAT12  4194304+1572864"),
                           parts[1].start);
    expect_reads_as_volume(t, "disk.img#6", "vol3.img", note,
                           disk_lines("RAW  1/1", "512", "IBM  #6/3  FAT12  6815744+1572864"),
                           parts[2].start);
    RunResult r = run_voxen({"l", "disk.img#2"}, t.path);
    EXPECT_EQ(r.out, kBanner + MSG_ERR_CONTAINER + "[ RAW ] " + MSG_CONTAINER_NO_SUCH_PARTITION +
                         "partition = 2  count = 3\n");
    EXPECT_EQ(r.exit_code, 4);
}

// A FAT12 volume made alone, with the files mtools puts on it.
std::string small_volume(const TempDir &t, const std::string &name, const char *sector_size,
                         const char *kib) {
    expect_ran(run_command({"mkfs.fat", "-C", "-F", "12", "--invariant", "-S", sector_size, "-n",
                            "SMALL", name, kib},
                           t.path, kToolEnv),
               "mkfs.fat");
    write_file(t.file("src.bin"), content(30000, 5));
    expect_ran(run_command({"mcopy", "-i", name, "src.bin", "::/DATA.BIN"}, t.path, kToolEnv),
               "mcopy");
    return read_file(t.file(name));
}

// Each container of a PC-98 disk built here: the table by the tests' own
// writer, with starts on and off cylinder boundaries.
TEST(HardDiskTables, LogicalSectorsLargerThanPhysicalAtAnyStart) {
    if (!have_tools({"mkfs.fat", "mcopy"})) {
        GTEST_SKIP() << "dosfstools or mtools is not installed";
    }
    TempDir t;
    // 1024-byte logical sectors over 256-byte physical ones (THD), the
    // partition at cylinder 1, head 0, sector 1: physical sector 265, not a
    // multiple of four.
    std::string volume = small_volume(t, "vol.img", "1024", "1024");
    ASSERT_FALSE(HasFailure());
    std::string disk(30 * 8 * 33 * 256, '\0');
    put_pc98_entry(disk, 256, 0, 0xA0, 0x81, Chs{1, 0, 1}, Chs{29, 0, 0}, "MS-DOS 3.30");
    splice(disk, 265 * 256, volume);
    write_file(t.file("disk.thd"), to_thd(disk));
    RunResult got = run_voxen({"l", "disk.thd", "/e"}, t.path);
    RunResult want = run_voxen({"l", "vol.img", "/e"}, t.path);
    std::size_t length = (30 * 8 * 33 - 265) * 256;
    EXPECT_EQ(got.out, with_lines_after_data_start(
                           want.out, disk_lines("THD  1/1", "30/8/33  256",
                                                "PC-98  #1/1  FAT12  67840+" +
                                                    std::to_string(length) + "  MS-DOS 3.30")));
    EXPECT_EQ(got.exit_code, 0);
    // 2048-byte logical sectors over 512-byte physical ones in an HDI of 8
    // heads of 17 sectors, the volume at cylinder 2, head 3, sector 5.
    std::string big = small_volume(t, "big.img", "2048", "4096");
    ASSERT_FALSE(HasFailure());
    HardDiskShape shape{40, 8, 17, 512};
    std::string hd(40 * 8 * 17 * 512, '\0');
    put_pc98_entry(hd, 512, 0, 0xA0, 0x91, Chs{2, 3, 5}, Chs{39, 7, 16}, "DATA");
    std::uint32_t start = (2 * 8 + 3) * 17 + 5;
    splice(hd, start * 512, big);
    write_file(t.file("disk.hdi"), to_hdi(hd, shape));
    got = run_voxen({"l", "disk.hdi", "/e"}, t.path);
    want = run_voxen({"l", "big.img", "/e"}, t.path);
    EXPECT_EQ(got.out, with_lines_after_data_start(
                           want.out,
                           disk_lines("HDI  1/1", "40/8/17  512",
                                      "PC-98  #1/1  FAT12  " + std::to_string(start * 512) + "+" +
                                          std::to_string((40 * 8 * 17 - start) * 512) + "  DATA")));
    EXPECT_EQ(got.exit_code, 0);
}

// A volume at sector 0 (a ZIP or MO disk) has no table: it reads as the
// volume, and in a container /e names the container and no partition.
TEST(HardDiskTables, SuperfloppyIsTheWholeDisk) {
    if (!have_tools({"mkfs.fat", "mcopy"})) {
        GTEST_SKIP() << "dosfstools or mtools is not installed";
    }
    TempDir t;
    std::string volume = small_volume(t, "mo.img", "2048", "8192");
    ASSERT_FALSE(HasFailure());
    write_file(t.file("mo.hdi"), to_hdi(volume, HardDiskShape{4, 16, 64, 2048}));
    RunResult want = run_voxen({"l", "mo.img", "/e"}, t.path);
    RunResult got = run_voxen({"l", "mo.hdi", "/e"}, t.path);
    EXPECT_EQ(got.out,
              with_lines_after_data_start(want.out, std::string(MSG_GEO_CONTAINER) + "HDI  1/1\n" +
                                                        MSG_GEO_DISK + "4/16/64  2048\n"));
    EXPECT_EQ(got.exit_code, 0);
    got = run_voxen({"l", "mo.hdi#2"}, t.path);
    EXPECT_EQ(got.out, kBanner + MSG_ERR_CONTAINER + "[ HDI ] " + MSG_CONTAINER_NO_SUCH_DISK +
                           "disk = 2  count = 1\n");
    EXPECT_EQ(got.exit_code, 4);
}

// What a header says against the file or the table is warned about once,
// and the better source used: the listing is the volume's.
TEST(HardDiskTables, WrongHeadersAreWarnedAboutAndTheBetterSourceUsed) {
    if (!have_tools({"mkfs.fat", "mcopy"})) {
        GTEST_SKIP() << "dosfstools or mtools is not installed";
    }
    TempDir t;
    std::string volume = small_volume(t, "vol.img", "512", "1024");
    ASSERT_FALSE(HasFailure());
    std::string hd(20 * 8 * 17 * 512, '\0');
    put_pc98_entry(hd, 512, 0, 0xA0, 0x81, Chs{1, 0, 0}, Chs{19, 0, 0}, "");
    splice(hd, 8 * 17 * 512, volume);
    RunResult want = run_voxen({"l", "vol.img"}, t.path);
    std::string listing = want.out.substr(kBanner.size());
    struct Case {
        const char *name;
        std::string image;
        std::string warning;
    };
    // A VHD's footer checksum broken: the fixed disk's only footer is used
    // with a warning; the dynamic disk's copy at 0 is used silently.
    std::string bad_fixed = to_vhd_fixed(hd);
    bad_fixed[bad_fixed.size() - 512 + 67] ^= 1;
    std::string bad_dynamic = to_vhd_dynamic(hd);
    bad_dynamic[bad_dynamic.size() - 512 + 67] ^= 1;
    const Case cases[] = {
        {"vhd fixed checksum", bad_fixed, std::string(MSG_WARN_VHD_CHECKSUM) + "[ VHD fixed ]\n"},
        {"vhd dynamic footer copy", bad_dynamic, ""},
        {"hdi data size counts the header", to_hdi(hd, {20, 8, 17, 512}, 4096, hd.size() + 4096),
         ""},
        {"hdi data size wrong", to_hdi(hd, {20, 8, 17, 512}, 4096, 12345),
         std::string(MSG_WARN_HEADER_DATA_SIZE) + "[ HDI ]\n"},
        {"hdi heads wrong", to_hdi(hd, {40, 4, 17, 512}),
         std::string(MSG_WARN_HEADER_GEOMETRY) + "[ HDI ] heads = 8  sectors = 17\n"},
        {"nhd sectors wrong", to_nhd(hd, {10, 8, 34, 512}, ""),
         std::string(MSG_WARN_HEADER_GEOMETRY) + "[ NHD ] heads = 8  sectors = 17\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(t.file("disk.img"), c.image);
        RunResult got = run_voxen({"l", "disk.img"}, t.path);
        EXPECT_EQ(got.out, kBanner + c.warning + listing);
        EXPECT_EQ(got.exit_code, 0);
    }
}

// A disk with both tables: the PC-98 one is read when one of its
// partitions starts with a boot sector, the IBM one otherwise.
TEST(HardDiskTables, DiskWithBothTables) {
    if (!have_tools({"parted", "mkfs.fat", "mcopy", "mmd"})) {
        GTEST_SKIP() << "parted, dosfstools or mtools is not installed";
    }
    TempDir t;
    make_parted_disk(t, "pc98", 7, kTwoParts);
    ASSERT_FALSE(HasFailure());
    // A third volume after the PC-98 ones, and an IBM entry naming it.
    make_volume(t, 6 * MiB, 1 * MiB, 3);
    ASSERT_FALSE(HasFailure());
    std::string disk = read_file(t.file("disk.img"));
    put_mbr_entry(disk, 0, 0, 0x01, 6 * 2048, 2048);
    write_file(t.file("disk.img"), disk);
    RunResult r = run_voxen({"l", "disk.img#2", "/e"}, t.path);
    EXPECT_NE(r.out.find("PC-98  #2/2  FAT12  4194304+2097152"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 0);
    // With the PC-98 volumes' boot sectors gone, the IBM table is read.
    splice(disk, 1 * MiB, std::string(512, '\0'));
    splice(disk, 4 * MiB, std::string(512, '\0'));
    write_file(t.file("disk.img"), disk);
    r = run_voxen({"l", "disk.img", "/e"}, t.path);
    EXPECT_NE(r.out.find("IBM  #1/1  FAT12  6291456+1048576"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("VOL3"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 0);
}

// Partitions that hold no FAT volume, and tables that cannot be believed:
// one clear line and the exit code, nothing read as FAT.
TEST(HardDiskTables, RefusedPartitionsAndHostileTables) {
    if (!have_tools({"sfdisk", "mkfs.fat", "mcopy", "mmd"})) {
        GTEST_SKIP() << "sfdisk, dosfstools or mtools is not installed";
    }
    TempDir t;
    make_sfdisk_disk(t, 8,
                     "start=2048, size=4096, type=83\n"
                     "start=6144, size=4096, type=7\n"
                     "start=10240, size=4096, type=1\n"
                     "start=14336, size=2048, type=5\n");
    make_volume(t, 5 * MiB, 2 * MiB, 1);
    ASSERT_FALSE(HasFailure());
    std::string disk = read_file(t.file("disk.img"));
    splice(disk, 3 * MiB + 3, "NTFS    ");
    // The extended partition's record, empty: no logical partitions.
    splice(disk, 7 * MiB + 510, "\x55\xAA");
    std::string looped = disk;
    put_mbr_entry(looped, 7 * MiB, 1, 0x05, 0, 2048); // the next record is this one
    std::string self = disk;
    put_mbr_entry(self, 0, 0, 0x01, 0, 100);
    std::string cut = disk.substr(0, 5 * MiB + 64 * 1024);
    std::string past = disk.substr(0, 4 * MiB);
    struct Case {
        const char *name;
        std::string image;
        const char *arg;
        std::string out;
        int code;
    };
    const std::string container = kBanner + MSG_ERR_CONTAINER + "[ RAW ] ";
    const Case cases[] = {
        {"linux", disk, "d.img#1", kBanner + MSG_ERR_PARTITION_NOT_FAT + "#1 Linux (type = 0x83)\n",
         10},
        {"ntfs", disk, "d.img#2", kBanner + MSG_ERR_PARTITION_NOT_FAT + "#2 NTFS (type = 0x07)\n",
         10},
        {"loop", looped, "d.img", container + MSG_CONTAINER_TABLE_LOOP, 4},
        {"self", self, "d.img", container + MSG_CONTAINER_TABLE_SELF, 4},
        {"past the end", past, "d.img#3",
         kBanner + MSG_ERR_PARTITION_PAST_END + "#3  start = 5242880  image = 4194304\n", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(t.file("d.img"), c.image);
        RunResult r = run_voxen({"l", c.arg}, t.path);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, c.code);
    }
    // A GUID table behind its protective entry is named, not read.
    {
        TempDir g;
        make_sfdisk_disk(g, 4, "start=2048, size=4096, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n",
                         "gpt");
        make_volume(g, 1 * MiB, 2 * MiB, 1);
        RunResult r = run_voxen({"l", "disk.img"}, g.path);
        EXPECT_EQ(r.out, kBanner + MSG_ERR_PARTITION_NOT_FAT + "#1 GPT (type = 0xEE)\n");
        EXPECT_EQ(r.exit_code, 10);
    }
    // Without #N the first FAT volume opens, and the note names them all.
    write_file(t.file("d.img"), disk);
    RunResult r = run_voxen({"l", "d.img"}, t.path);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', kBanner.size()) + 1),
              kBanner + MSG_NOTE_PARTITIONS +
                  "count = 3  #1 Linux 2MB  #2 NTFS 2MB  #3 FAT12 2MB  [ d.img#N ]\n");
    EXPECT_EQ(r.exit_code, 0);
    // A partition cut by the end of the image is damage: warned, then read.
    write_file(t.file("d.img"), cut);
    r = run_voxen({"l", "d.img#3"}, t.path);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', kBanner.size()) + 1),
              kBanner + MSG_WARN_PARTITION_CUT + "#3  end = 7340032  image = 5308416\n");
    // The files past the end are damaged as on a floppy: the others are
    // extracted, and the run ends with the summary and exit status 4.
    r = run_voxen({"x", "d.img#3", "out/"}, t.path, std::string(8, 'y'));
    EXPECT_NE(r.out.find(MSG_WARN_FILE_UNREADABLE), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(MSG_ERR_INCOMPLETE), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(read_file(t.file("out/README.TXT")), content(700, 10));
}

// A differencing VHD needs its parent: refused with its own reason.
TEST(HardDiskTables, DifferencingVhdIsRefused) {
    if (!have_tools({"qemu-img"})) {
        GTEST_SKIP() << "qemu-img is not installed";
    }
    TempDir t;
    write_file(t.file("raw.img"), std::string(2 * MiB, '\0'));
    expect_ran(run_command({"qemu-img", "convert", "-f", "raw", "-O", "vpc", "-o",
                            "subformat=dynamic", "raw.img", "d.vhd"},
                           t.path),
               "qemu-img");
    std::string vhd = read_file(t.file("d.vhd"));
    ASSERT_GT(vhd.size(), 1024u);
    // Type 4 in both footers, their checksums made again.
    for (std::size_t at : {std::size_t{0}, vhd.size() - 512}) {
        vhd[at + 63] = 4;
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < 512; ++i) {
            sum += (i >= 64 && i < 68) ? 0 : static_cast<std::uint8_t>(vhd[at + i]);
        }
        sum = ~sum;
        for (int i = 0; i < 4; ++i) {
            vhd[at + 64 + static_cast<std::size_t>(i)] = static_cast<char>(sum >> (24 - 8 * i));
        }
    }
    write_file(t.file("d.vhd"), vhd);
    RunResult r = run_voxen({"l", "d.vhd"}, t.path);
    EXPECT_EQ(r.out, kBanner + MSG_ERR_CONTAINER + "[ VHD dynamic ] " + MSG_CONTAINER_DIFFERENCING);
    EXPECT_EQ(r.exit_code, 4);
}

// FAT16 and FAT32 volumes in partitions read exactly as the same volumes cut
// out alone, whatever the volume layer makes of them: every listing, the
// exit code, and the tree an extraction leaves; where the volume alone
// extracts, mcopy -s -m agrees.
TEST(HardDiskTables, Fat16AndFat32PartitionsReadAsTheVolumeAlone) {
    if (!have_tools({"parted", "mkfs.fat", "mcopy", "mmd", "truncate"})) {
        GTEST_SKIP() << "parted, dosfstools, mtools or truncate is not installed";
    }
    const std::vector<Part> parts = {{1 * MiB, 24 * MiB, "16"}, {25 * MiB, 40 * MiB, "32"}};
    for (const char *label : {"pc98", "msdos"}) {
        SCOPED_TRACE(label);
        TempDir t;
        make_parted_disk(t, label, 66, parts);
        cut_volume(t, parts[0], "vol1.img");
        cut_volume(t, parts[1], "vol2.img");
        ASSERT_FALSE(HasFailure());
        const bool pc98 = std::string(label) == "pc98";
        const std::string quoted = pc98 ? " \"primary\"  " : "  ";
        const std::string note =
            note_of_two("disk.img", "#1 FAT16 24MB" + quoted, "#2 FAT32 40MB" + quoted);
        for (unsigned n = 1; n <= 2; ++n) {
            const std::string image = "disk.img#" + std::to_string(n);
            const std::string volume = "vol" + std::to_string(n) + ".img";
            SCOPED_TRACE(image);
            const Part &p = parts[n - 1];
            std::string partition = std::string(pc98 ? "PC-98" : "IBM") + "  #" +
                                    std::to_string(n) + "/2  FAT" + p.fat + "  " +
                                    std::to_string(p.start) + "+" + std::to_string(p.size) +
                                    (pc98 ? "  primary" : "");
            expect_listings_as_volume(
                t, image, volume, note,
                disk_lines("RAW  1/1", pc98 ? "1056/4/32  512" : "512", partition), {"", "/e"}, -1);
            std::string out = "out" + std::to_string(n);
            std::string alone = "alone" + std::to_string(n);
            RunResult x = run_voxen({"x", image, out + "/"}, t.path, std::string(8, 'y'));
            RunResult y = run_voxen({"x", volume, alone + "/"}, t.path, std::string(8, 'y'));
            EXPECT_EQ(x.exit_code, y.exit_code);
            EXPECT_EQ(list_tree(t.file(out)), list_tree(t.file(alone)));
            if (y.exit_code == 0) {
                std::string ref = "ref" + std::to_string(n);
                ASSERT_EQ(::mkdir(t.file(ref).c_str(), 0755), 0);
                expect_ran(run_command({"mcopy", "-s", "-m", "-n", "-i",
                                        "disk.img@@" + std::to_string(parts[n - 1].start), "::*",
                                        ref + "/"},
                                       t.path, kToolEnv),
                           "mcopy -s");
                EXPECT_EQ(list_tree(t.file(out)), list_tree(t.file(ref)));
            }
        }
    }
}

// ---- Disks past 4 GiB, in sparse files: truncate makes the disk, sfdisk
// its table, mkfs.fat and mtools the volumes; only their metadata and files
// take room.

constexpr std::uint64_t GiB = 1024ull * MiB;
constexpr std::uint64_t kLargeDisk = 8 * GiB;
// Room the data of one such disk takes at most: the table and three small
// volumes.
constexpr std::uint64_t kLargeDiskData = 64 * MiB;

// Whether the test's directory keeps a file with a hole as large as a disk
// sparse, so that the disk takes next to no room.
bool keeps_sparse(const TempDir &t, std::uint64_t bytes) {
    const std::string probe = t.file("sparse.probe");
    int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool sparse = ::pwrite(fd, "x", 1, static_cast<off_t>(bytes - 1)) == 1 &&
                  ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_blocks) * 512 < MiB;
    ::close(fd);
    ::unlink(probe.c_str());
    return sparse;
}

// `length` bytes of `file` at `offset`.
std::string read_range(const std::string &file, std::uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    int fd = ::open(file.c_str(), O_RDONLY);
    ssize_t got = fd < 0 ? -1 : ::pread(fd, bytes.data(), length, static_cast<off_t>(offset));
    if (fd >= 0) {
        ::close(fd);
    }
    return got == static_cast<ssize_t>(length) ? bytes : std::string();
}

// The data of `src` (what lies between its holes) written into `dst` from
// `at` on, `dst` made `at` bytes longer than `src`: the holes stay holes.
// False when a call fails or the data pass kLargeDiskData (a file system
// that tells no holes).
bool copy_sparse(const std::string &src, const std::string &dst, std::uint64_t at) {
    int in = ::open(src.c_str(), O_RDONLY);
    int out = ::open(dst.c_str(), O_WRONLY | O_CREAT, 0644);
    off_t size = in < 0 ? -1 : ::lseek(in, 0, SEEK_END);
    bool ok = out >= 0 && size >= 0 && ::ftruncate(out, static_cast<off_t>(at) + size) == 0;
    std::vector<char> buffer(MiB);
    std::uint64_t copied = 0;
    for (off_t data = ok ? ::lseek(in, 0, SEEK_DATA) : -1; ok && data >= 0 && data < size;
         data = ::lseek(in, data, SEEK_DATA)) {
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        ok = hole > data && copied + static_cast<std::uint64_t>(hole - data) <= kLargeDiskData;
        while (ok && data < hole) {
            std::size_t n = std::min(buffer.size(), static_cast<std::size_t>(hole - data));
            ok = ::pread(in, buffer.data(), n, data) == static_cast<ssize_t>(n) &&
                 ::pwrite(out, buffer.data(), n, static_cast<off_t>(at) + data) ==
                     static_cast<ssize_t>(n);
            data += static_cast<off_t>(n);
            copied += n;
        }
    }
    for (int fd : {in, out}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return ok;
}

// A disk of kLargeDisk: a FAT12 partition near its start, a FAT16 one just
// past 4 GiB, a FAT12 one ending at its last sector.
const std::vector<Part> kLargeParts = {
    {1 * MiB, 4 * MiB}, {4 * GiB + 1 * MiB, 16 * MiB, "16"}, {kLargeDisk - 4 * MiB, 4 * MiB}};

struct LargeCase {
    const char *name;
    const char *container; // "raw", "hdi", "nhd", "hdd", "slh", "vhd-fixed", "vhd-dynamic"
};

// The PC-98 containers' headers in front of the sparse disk.
std::string large_header(const std::string &container, const HardDiskShape &g) {
    if (container == "hdi") {
        return hdi_header(kLargeDisk, g); // the data size field reads 0
    }
    if (container == "nhd") {
        return nhd_header(g, "large disk");
    }
    return container == "hdd" ? hdd_header(kLargeDisk, g, "large disk") : slh_header(kLargeDisk, g);
}

class LargeDisk : public ::testing::TestWithParam<LargeCase> {};

// Every partition of the disk reads as its volume cut out, whatever lies
// past 4 GiB: the partitions themselves (raw, HDI, a fixed VHD), or only the
// disk's offsets (a dynamic VHD, whose blocks lie at the start of a small
// file).
TEST_P(LargeDisk, PartitionsPast4GiBReadAsTheirVolumes) {
    const LargeCase &c = GetParam();
    if (!have_tools({"sfdisk", "mkfs.fat", "mcopy", "mmd", "truncate", "qemu-img"})) {
        GTEST_SKIP() << "sfdisk, dosfstools, mtools, truncate or qemu-img is not installed";
    }
    TempDir t;
    if (!keeps_sparse(t, kLargeDisk)) {
        GTEST_SKIP() << "the file system of " << t.path
                     << " keeps no sparse files: each disk would take 8 GiB";
    }
    expect_ran(run_command({"truncate", "-s", std::to_string(kLargeDisk), "disk.img"}, t.path),
               "truncate");
    std::string script = "label: dos\n";
    for (const Part &p : kLargeParts) {
        script += "start=" + std::to_string(p.start / 512) +
                  ", size=" + std::to_string(p.size / 512) +
                  (std::string(p.fat) == "16" ? ", type=6\n" : ", type=1\n");
    }
    write_file(t.file("table.txt"), script);
    expect_ran(run_command({"sh", "-c", find_tool("sfdisk") + " -q disk.img < table.txt"}, t.path,
                           kToolEnv),
               "sfdisk");
    unsigned seed = 0;
    for (const Part &p : kLargeParts) {
        make_volume(t, p.start, p.size, ++seed, p.fat);
        write_file(t.file("vol" + std::to_string(seed) + ".img"),
                   read_range(t.file("disk.img"), p.start, p.size));
    }
    ASSERT_FALSE(HasFailure());

    const std::string container = c.container;
    std::string image = "disk.img";
    std::string format = "RAW  1/1";
    std::string geometry = "512";
    if (container != "raw" && container.rfind("vhd", 0) != 0) {
        image = "disk." + container;
        // HDD keeps 16-bit cylinders: 16 heads of 63 sectors. The others
        // keep 32-bit ones, past what a PC-98 table reaches: 8 heads of 17.
        const bool hdd = container == "hdd";
        const HardDiskShape shape{
            static_cast<std::uint32_t>(kLargeDisk / (hdd ? 16 * 63 * 512 : 8 * 17 * 512)),
            static_cast<std::uint16_t>(hdd ? 16 : 8), static_cast<std::uint16_t>(hdd ? 63 : 17),
            512};
        const std::string header = large_header(container, shape);
        write_file(t.file(image), header);
        ASSERT_TRUE(copy_sparse(t.file("disk.img"), t.file(image), header.size()));
        std::string upper = container;
        for (char &ch : upper) {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
        format = upper + "  1/1" + (container == "nhd" || hdd ? "  large disk" : "");
        geometry = std::to_string(shape.cylinders) + "/" + std::to_string(shape.heads) + "/" +
                   std::to_string(shape.sectors) + "  512";
    } else if (container != "raw") {
        image = "disk.vhd";
        std::string subformat = container == "vhd-fixed" ? "fixed" : "dynamic";
        expect_ran(run_command({"qemu-img", "convert", "-f", "raw", "-O", "vpc", "-o",
                                "subformat=" + subformat + ",force_size=on", "disk.img", image},
                               t.path),
                   "qemu-img");
        struct stat st {};
        ASSERT_EQ(::stat(t.file(image).c_str(), &st), 0);
        // The footer's CHS (big-endian cylinders, then heads and sectors),
        // which qemu-img chooses.
        std::string footer =
            read_range(t.file(image), static_cast<std::uint64_t>(st.st_size) - 512, 512);
        ASSERT_EQ(footer.substr(0, 8), "conectix");
        auto byte = [&footer](std::size_t at) { return static_cast<unsigned char>(footer[at]); };
        geometry = std::to_string(byte(56) * 256 + byte(57)) + "/" + std::to_string(byte(58)) +
                   "/" + std::to_string(byte(59)) + "  512";
        format = "VHD " + subformat + "  1/1";
        if (subformat == "dynamic") {
            EXPECT_LT(static_cast<std::uint64_t>(st.st_size), kLargeDiskData);
        }
    }
    const std::string note = std::string(MSG_NOTE_PARTITIONS) + "count = 3  #1 FAT12 4MB  " +
                             "#2 FAT16 16MB  #3 FAT12 4MB  [ " + image + "#N ]\n";
    for (unsigned n = 1; n <= 3; ++n) {
        const Part &p = kLargeParts[n - 1];
        const std::string partition = "IBM  #" + std::to_string(n) + "/3  FAT" + p.fat + "  " +
                                      std::to_string(p.start) + "+" + std::to_string(p.size);
        expect_reads_as_volume(t, n == 1 ? image : image + "#" + std::to_string(n),
                               "vol" + std::to_string(n) + ".img", note,
                               disk_lines(format, geometry, partition), p.start);
    }
}

const LargeCase kLargeCases[] = {
    {"raw", "raw"},
    {"hdi", "hdi"},
    {"nhd", "nhd"},
    {"hdd", "hdd"},
    {"slh", "slh"},
    {"vhd_fixed", "vhd-fixed"},
    {"vhd_dynamic", "vhd-dynamic"},
};

INSTANTIATE_TEST_SUITE_P(Containers, LargeDisk, ::testing::ValuesIn(kLargeCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
