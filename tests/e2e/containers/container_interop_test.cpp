// Containers written by a real tool: LibDsk's dsktrans converts FAT12 images
// made by mkfs.fat and mtools into ImageDisk files, and voxen must list and
// extract them exactly as it does the raw images.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include <string>
#include <vector>

#include "extract_support.h"
#include "guarded/messages.h"
#include "run_voxen.h"

using namespace extract_support;

namespace {

// Pins time zone and locale so that neither the directory timestamps nor the tools' messages
// depend on the host; MTOOLS_SKIP_CHECK turns off mtools' own sanity checks of the disk.
const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1", "TZ=UTC", "LC_ALL=C"};

// A failure here is non-fatal and the caller carries on, so the test looks at HasFailure() once
// the images are built.
void expect_ran(const RunResult &r, const std::string &what) {
    EXPECT_EQ(r.exit_code, 0) << what << "\nstdout: " << r.out << "\nstderr: " << r.err;
}

struct DsktransCase {
    const char *name;
    const char *kib;
    const char *format; // dsktrans -format
};

class DsktransImd : public ::testing::TestWithParam<DsktransCase> {};

TEST_P(DsktransImd, ListsAndExtractsAsTheRawImage) {
    for (const char *tool : {"mkfs.fat", "mmd", "mcopy", "dsktrans"}) {
        if (find_tool(tool).empty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    const DsktransCase &c = GetParam();
    TempDir t;
    // --invariant replaces the volume ID and creation time, normally taken from the clock, with
    // constants, so each run starts from the same image.
    expect_ran(run_command({"mkfs.fat", "-C", "-F", "12", "--invariant", "-n", "INTEROP",
                            "disk.img", c.kib},
                           t.path, kMtoolsEnv),
               "mkfs.fat");
    expect_ran(run_command({"mmd", "-i", "disk.img", "::/DOCS"}, t.path, kMtoolsEnv), "mmd");
    unsigned seed = 0;
    for (const char *name : {"README.TXT", "DOCS/MANUAL.DOC", "DOCS/EMPTY.DAT", "BIG.BIN"}) {
        // The seed moves on for the size and again for the content: README.TXT gets 700 bytes from
        // seed 2, MANUAL.DOC 2100 from seed 4. BIG.BIN skips the first step and uses seed 7.
        std::size_t size = std::string(name) == "BIG.BIN" ? 150000 : 700u * ++seed;
        if (std::string(name) == "DOCS/EMPTY.DAT") {
            size = 0;
        }
        write_file(t.file("src.bin"), content(size, ++seed));
        expect_ran(run_command({"mcopy", "-i", "disk.img", "src.bin", std::string("::/") + name},
                               t.path, kMtoolsEnv),
                   std::string("mcopy ") + name);
    }
    RunResult made = run_command({"dsktrans", "-itype", "raw", "-otype", "imd", "-format", c.format,
                                  "-comment", "dsktrans interop", "disk.img", "disk.imd"},
                                 t.path);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // Stops here if any mkfs.fat, mmd or mcopy step failed, since comparing listings of a
    // half-built disk would prove nothing.
    ASSERT_FALSE(HasFailure());

    for (const std::vector<std::string> &mode :
         std::vector<std::vector<std::string>>{{"l"}, {"l", "/x"}, {"l", "/w"}, {"l", "/e"}}) {
        SCOPED_TRACE(mode.size() > 1 ? mode[1] : "l");
        std::vector<std::string> raw_args = mode;
        // The image name goes right after the command, before any switch: {"l", "/x"} becomes l
        // disk.img /x.
        raw_args.insert(raw_args.begin() + 1, "disk.img");
        std::vector<std::string> imd_args = mode;
        imd_args.insert(imd_args.begin() + 1, "disk.imd");
        RunResult raw = run_voxen(raw_args, t.path);
        RunResult imd = run_voxen(imd_args, t.path);
        std::string want = raw.out;
        if (mode.size() > 1 && mode[1] == "/e") {
            // Finds the start of the line after the data-start line, the one place where the two
            // /e listings may differ.
            std::size_t at = want.find('\n', want.find(MSG_GEO_DATA_START)) + 1;
            want.insert(at, std::string(MSG_GEO_CONTAINER) + "IMD  1/1  dsktrans interop\n");
        }
        EXPECT_EQ(imd.out, want);
        EXPECT_EQ(imd.exit_code, 0);
    }
    // Both extractions write to out/, so their lines name the same path.
    ASSERT_EQ(::mkdir(t.file("out").c_str(), 0755), 0);
    RunResult raw = run_voxen({"x", "disk.img", "out/"}, t.path, "yyyy");
    // Moving the tree aside leaves the name out/ free, so the second extraction also starts in an
    // empty directory.
    ASSERT_EQ(::rename(t.file("out").c_str(), t.file("raw").c_str()), 0);
    ASSERT_EQ(::mkdir(t.file("out").c_str(), 0755), 0);
    RunResult imd = run_voxen({"x", "disk.imd", "out/"}, t.path, "yyyy");
    ASSERT_EQ(::rename(t.file("out").c_str(), t.file("imd").c_str()), 0);
    EXPECT_EQ(imd.out, raw.out);
    EXPECT_EQ(imd.exit_code, 0);
    std::vector<std::string> files = list_tree(t.file("raw"));
    EXPECT_EQ(list_tree(t.file("imd")), files);
    // Four files and the DOCS/ directory; without this count two equally empty trees would pass.
    EXPECT_EQ(files.size(), 5u);
    for (const std::string &f : files) {
        if (f.back() != '/') {
            // Comparing inside EXPECT_TRUE reports just the file's name on a mismatch, not up to
            // 150000 bytes of content.
            EXPECT_TRUE(read_file(t.file("imd/" + f)) == read_file(t.file("raw/" + f))) << f;
        }
    }
}

// The size and the dsktrans format must describe the same disk, so change them together.
const DsktransCase kCases[] = {
    {"imd_1440", "1440", "pcw1440"},
    {"imd_720", "720", "pcw720"},
};

INSTANTIATE_TEST_SUITE_P(Formats, DsktransImd, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
