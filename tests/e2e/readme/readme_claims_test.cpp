// What the README's opening promises about the listing that no example of
// the sample shows: a long file name written by a later system (mtools
// here) lists as the DOS listing shows it, its slots as <LABEL> rows before
// the 8.3 entry they belong to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_voxen.h"

namespace {

TEST(ReadmeClaims, LongNameSlotsListAsLabelsBeforeTheirEntry) {
    TempDir dir;
    const std::string img = dir.file("lfn.img");
    write_file(dir.file("longfilename.txt"), "hi\n");
    const std::vector<std::string> env = {"MTOOLS_SKIP_CHECK=1"};
    RunResult mkfs =
        run_command({"mkfs.fat", "-C", "-F", "12", "--invariant", img, "1440"}, dir.path, env);
    ASSERT_EQ(mkfs.exit_code, 0) << mkfs.err;
    RunResult mcopy =
        run_command({"mcopy", "-m", "-i", img, dir.file("longfilename.txt"), "::/"}, dir.path, env);
    ASSERT_EQ(mcopy.exit_code, 0) << mcopy.err;

    RunResult r = run_voxen({"l", "lfn.img"}, dir.path);
    EXPECT_EQ(r.exit_code, 0);
    const std::vector<std::string> rows = split_lines(r.out);
    ASSERT_EQ(rows.size(), 4u) << r.out; // banner, two long-name slots, the file
    for (std::size_t i : {1u, 2u}) {
        SCOPED_TRACE(rows[i]);
        // Attribute 0x0F: read-only, hidden, system and the label bit.
        EXPECT_NE(rows[i].find("<LABEL>"), std::string::npos);
        EXPECT_EQ(rows[i].substr(rows[i].size() - 14), "R H S _   0000");
    }
    EXPECT_EQ(rows[3].rfind("  LONGFI~1.TXT         3  ", 0), 0u) << rows[3];
}

} // namespace
