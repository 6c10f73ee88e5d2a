// Partitioned hard disks made by real tools: parted (PC-98 and IBM tables)
// and sfdisk (an extended chain) write the tables, mkfs.fat --offset the
// volumes, mtools (-i disk.img@@OFFSET) the files; qemu-img wraps them as
// VHDs and the tests' own writers as the PC-98 emulators' containers. Each
// partition must list exactly as the same volume cut out into a file of its
// own, and extract exactly what mcopy -s -m and 7-Zip extract from it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "extract_support.h"
#include "guarded/messages.h"
#include "hard_disks.h"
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
void make_volume(const TempDir &t, std::size_t offset, std::size_t bytes, unsigned seed) {
    std::string at = "disk.img@@" + std::to_string(offset);
    expect_ran(run_command({"mkfs.fat", "-F", "12", "--invariant", "-n",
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
    std::size_t start; // bytes
    std::size_t size;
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
    write_file(t.file("disk.img"), std::string(disk_mb * MiB, '\0'));
    expect_ran(run_command(cmd, t.path, kToolEnv), "parted");
    unsigned seed = 0;
    for (const Part &p : parts) {
        make_volume(t, p.start, p.size, ++seed);
    }
}

// The volume's bytes cut out into a file of its own.
void cut_volume(const TempDir &t, const Part &p, const std::string &name) {
    std::string disk = read_file(t.file("disk.img"));
    write_file(t.file(name), disk.substr(p.start, p.size));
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

std::string with_lines_after_data_start(std::string listing, const std::string &lines) {
    std::size_t at = listing.find('\n', listing.find(MSG_GEO_DATA_START)) + 1;
    listing.insert(at, lines);
    return listing;
}

// `image` (with its #N) reads as the volume file `volume`: every listing,
// the note after the banner, the /e lines, and the tree an extraction
// leaves, which must also be what mcopy -s -m takes from the disk at
// `offset` and 7-Zip from the volume.
void expect_reads_as_volume(const TempDir &t, const std::string &image, const std::string &volume,
                            const std::string &note, const std::string &geo_lines,
                            std::size_t offset) {
    SCOPED_TRACE(image);
    for (const char *option : {"", "/x", "/w", "/e"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> args = {"l", image};
        std::vector<std::string> vol_args = {"l", volume};
        if (option[0] != '\0') {
            args.emplace_back(option);
            vol_args.emplace_back(option);
        }
        RunResult got = run_voxen(args, t.path);
        RunResult want = run_voxen(vol_args, t.path);
        std::string expected = want.out;
        expected.insert(kBanner.size(), note);
        if (std::string(option) == "/e") {
            expected = with_lines_after_data_start(expected, geo_lines);
        }
        EXPECT_EQ(got.out, expected);
        EXPECT_EQ(got.exit_code, 0);
    }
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

} // namespace
