// The bundled sample image: the README's first command lists it, and its
// generator must still make it byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "guarded/messages.h"
#include "run_voxen.h"

namespace {

// Anchored to the source directory because the tests run with a temporary directory as their
// working directory.
const std::string kSample = std::string(VOXEN_SOURCE_DIR) + "/samples/demo.dsk";

TEST(Sample, GeneratorRebuildsItByteForByte) {
    TempDir dir;
    // The generator writes to the path given as its argument, so the bundled sample stays
    // untouched.
    RunResult r = run_command({MAKE_DEMO_IMAGE, dir.file("demo.dsk")}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Compared inside EXPECT_TRUE so that a mismatch prints the hint below instead of two binary
    // images.
    EXPECT_TRUE(read_file(dir.file("demo.dsk")) == read_file(kSample))
        << "samples/demo.dsk differs from what tests/tools/make_demo_image.cpp makes; "
           "run make sample";
}

TEST(Sample, ListsEveryKindOfEntry) {
    TempDir dir;
    RunResult r = run_voxen({"l", "c:" + kSample}, dir.path);
    EXPECT_EQ(r.exit_code, 0);
    // The whole output must match, banner and spacing included. Rows run depth first, and "+ "
    // marks any depth below the root. Names stay raw Shift-JIS, padded by bytes; two contain 0x5C,
    // the backslash, as a second byte. The last column is the first cluster, 0000 for the label
    // and the empty file: MANUAL.TXT's 3960 bytes fill eight 512-byte clusters from 0007, so the
    // next entry starts at 000F.
    EXPECT_EQ(
        r.out,
        std::string(MSG_BANNER) +
            "  DEMODISK       <LABEL>  94-11-01  08:15:30   _ _ _ _   0000\n"
            "  README.TXT          57  94-11-02  10:15:30   _ _ _ A   0002\n"
            "  IO.SYS             800  94-11-03  11:15:30   R H S _   0003\n"
            "  AUTOEXEC.BAT        28  94-11-04  12:15:30   _ _ _ A   0005\n"
            "  EMPTY.DAT            0  94-11-05  13:15:30   _ _ _ A   0000\n"
            "  DOCS             <DIR>  94-11-06  09:15:30   _ _ _ _   0006\n"
            "+ MANUAL.TXT        3960  94-11-07  14:15:30   _ _ _ A   0007\n"
            "+ \x83\x5C\x83\x74\x83\x67.DOC          81  94-11-08  15:15:30   R _ _ A   000F\n"
            "+ PC98             <DIR>  94-11-09  09:15:30   _ _ _ _   0010\n"
            "+ \x95\x5C\x8E\xA6.BAS            26  94-11-10  16:15:30   _ _ _ A   0011\n"
            "+ \xC3\xBD\xC4.TXT             26  94-11-11  17:15:30   _ H _ A   0012\n"
            "  GAMES            <DIR>  94-11-12  09:15:30   _ _ _ _   0013\n"
            "+ DATA.BIN          3000  94-11-13  18:15:30   _ _ _ A   0014\n");
}

} // namespace
