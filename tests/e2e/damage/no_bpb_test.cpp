// Disks whose boot sector holds no BPB (DOS 1 wrote none; a damaged one may
// have lost it): the media byte that starts the FAT and the image's size
// give the layout of the standard formats. Each format is made by mkfs.fat
// with that format's own layout and filled by mcopy; with its BPB wiped,
// voxen lists and extracts it exactly as with the BPB, and /e says the
// layout was inferred.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract_support.h"

using namespace extract_support;

namespace {

const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1"};

struct Format {
    const char *name;
    std::vector<std::string> mkfs; // mkfs.fat's options for the layout
    const char *kib;               // the size mkfs.fat takes, in KiB
    std::size_t fat_at;            // where the FAT starts (one boot sector)
};

const Format kFormats[] = {
    {"160k",
     {"-g", "1/8", "-S", "512", "-s", "1", "-r", "64", "-M", "0xFE", "-f", "2"},
     "160",
     512},
    {"180k",
     {"-g", "1/9", "-S", "512", "-s", "1", "-r", "64", "-M", "0xFC", "-f", "2"},
     "180",
     512},
    {"320k",
     {"-g", "2/8", "-S", "512", "-s", "2", "-r", "112", "-M", "0xFF", "-f", "2"},
     "320",
     512},
    {"360k",
     {"-g", "2/9", "-S", "512", "-s", "2", "-r", "112", "-M", "0xFD", "-f", "2"},
     "360",
     512},
    {"640k_pc98",
     {"-g", "2/8", "-S", "512", "-s", "2", "-r", "112", "-M", "0xFB", "-f", "2"},
     "640",
     512},
    {"720k",
     {"-g", "2/9", "-S", "512", "-s", "2", "-r", "112", "-M", "0xF9", "-f", "2"},
     "720",
     512},
    {"1200k",
     {"-g", "2/15", "-S", "512", "-s", "1", "-r", "224", "-M", "0xF9", "-f", "2"},
     "1200",
     512},
    {"1232k_pc98",
     {"-g", "2/8", "-S", "1024", "-s", "1", "-r", "192", "-M", "0xFE", "-f", "2"},
     "1232",
     1024},
    {"1440k",
     {"-g", "2/18", "-S", "512", "-s", "1", "-r", "224", "-M", "0xF0", "-f", "2"},
     "1440",
     512},
};

void PrintTo(const Format &f, std::ostream *os) {
    *os << f.name;
}

class NoBpb : public ::testing::TestWithParam<Format> {};

void ran(const RunResult &r, const std::string &what) {
    ASSERT_EQ(r.exit_code, 0) << what << "\n" << r.out << r.err;
}

// The BPB and the extended boot record, bytes 11 to 61, as DOS 1 left them:
// nothing a reader could take for a layout. `whole`: the boot sector all
// zeros.
std::string wiped(const std::string &image, bool whole, std::size_t sector) {
    std::string out = image;
    if (whole) {
        std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(sector), '\0');
    } else {
        std::fill(out.begin() + 11, out.begin() + 62, '\x90');
    }
    return out;
}

TEST_P(NoBpb, LayoutOfTheStandardFormatFromTheMediaByteAndTheSize) {
    const Format &fmt = GetParam();
    for (const char *tool : {"mkfs.fat", "mcopy"}) {
        if (find_tool(tool).empty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    TempDir t;
    std::vector<std::string> mkfs = {"mkfs.fat", "-C", "--invariant"};
    mkfs.insert(mkfs.end(), fmt.mkfs.begin(), fmt.mkfs.end());
    mkfs.insert(mkfs.end(), {"-R", "1", "disk.img", fmt.kib});
    ran(run_command(mkfs, t.path, kMtoolsEnv), "mkfs.fat");
    write_file(t.file("A.TXT"), content(3000, 1));
    write_file(t.file("B.BIN"), content(20000, 2));
    ran(run_command({"mcopy", "-m", "-i", "disk.img", "A.TXT", "B.BIN", "::"}, t.path, kMtoolsEnv),
        "mcopy");
    const std::string image = read_file(t.file("disk.img"));
    ASSERT_EQ(image.substr(fmt.fat_at + 1, 2), "\xFF\xFF");
    RunResult with_bpb = run_voxen({"l", "disk.img"}, t.path);
    ASSERT_EQ(with_bpb.exit_code, 0);
    RunResult with_bpb_e = run_voxen({"l", "disk.img", "/e"}, t.path);
    for (bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "boot sector all zeros" : "BPB overwritten");
        write_file(t.file("nobpb.img"), wiped(image, whole, fmt.fat_at));
        RunResult l = run_voxen({"l", "nobpb.img"}, t.path);
        EXPECT_EQ(l.exit_code, 0);
        EXPECT_EQ(l.out, with_bpb.out);
        // The same nine lines, then the line that says where they came from.
        RunResult e = run_voxen({"l", "nobpb.img", "/e"}, t.path);
        const std::size_t rows = with_bpb_e.out.find("  A.TXT");
        ASSERT_NE(rows, std::string::npos);
        EXPECT_EQ(e.out, with_bpb_e.out.substr(0, rows) + MSG_NOTE_LAYOUT_INFERRED +
                             with_bpb_e.out.substr(rows));
        RunResult x = run_voxen({"x", "nobpb.img", "out/"}, t.path, "y");
        EXPECT_EQ(x.exit_code, 0) << x.out;
        EXPECT_TRUE(read_file(t.file("out/A.TXT")) == content(3000, 1));
        EXPECT_TRUE(read_file(t.file("out/B.BIN")) == content(20000, 2));
    }
    // One sector more than the format holds: no standard format, and the
    // boot sector without a BPB is refused as before.
    write_file(t.file("odd.img"), wiped(image, true, fmt.fat_at) + std::string(fmt.fat_at, '\0'));
    RunResult odd = run_voxen({"l", "odd.img"}, t.path);
    EXPECT_NE(odd.exit_code, 0);
    EXPECT_EQ(odd.out.find("A.TXT"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rescue, NoBpb, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
