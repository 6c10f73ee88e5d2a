// Shared pieces of the listing tests: the few fixture steps every image of
// these tests takes, and one run-and-compare. The console lines around the
// rows come from console_lines.h; the rows themselves stay written out in
// each test.
#pragma once

#include "console_lines.h"
#include "floppy.h"
#include "guarded/messages.h"
#include "run_voxen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace listing {

inline std::string usage_text() {
    return MSG_USAGE;
}

// An entry with the builder's fixture stamp, which rows show as
// "93-04-12  10:24:36".
inline Dirent entry(const std::string &name11, uint8_t attr, uint16_t cluster, uint32_t size = 0) {
    return dirent(name11, attr, kFixtureTime, kFixtureDate, cluster, size);
}

// link_chain (the builder's) covers an entry's size: a listing warns about
// a file whose chain in the FAT is too short for its size.

// A deleted entry that would still list as a file if its mark were ignored.
inline Dirent deleted_entry() {
    return entry("\xE5"
                 "RASED  TXT",
                 kAttrArchive, 2, 77);
}

// Slots [from, to) of a directory hold deleted entries: the directory goes on
// past them without a row, so a live entry can sit at any slot.
inline void fill_deleted(Floppy &f, uint16_t dir_cluster, int from, int to) {
    for (int i = from; i < to; ++i) {
        put_dir_entry(f, dir_cluster, i, deleted_entry());
    }
}

// Runs voxen and checks everything it printed after the banner, its exit code
// and that nothing went to standard error. A hang fails rather than blocks.
inline void expect_run(const TempDir &tmp, const std::vector<std::string> &args,
                       const std::string &after_banner, int exit_code) {
    RunResult r = run_voxen(args, tmp.path);
    ASSERT_FALSE(r.timed_out) << "voxen did not finish";
    EXPECT_EQ(r.out, std::string(MSG_BANNER) + after_banner);
    EXPECT_EQ(r.exit_code, exit_code);
    EXPECT_EQ(r.err, "");
}

} // namespace listing
