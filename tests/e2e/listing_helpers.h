// Shared pieces of the listing tests: the fixed console texts a run prints
// around its rows, and the few fixture steps every image of these tests
// takes. The rows themselves stay written out in each test.
#pragma once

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

inline std::string open_error(const std::string &path) {
    return std::string(MSG_ERR_OPEN) + "[ " + path + " ]\n";
}

inline std::string read_error(const std::string &size, const std::string &count) {
    return std::string(MSG_ERR_READ) + "size = " + size + "  n = " + count + "\n";
}

inline std::string broken_chain(const std::string &dir, const std::string &cluster) {
    return std::string(MSG_WARN_DIR_BROKEN) + "[ " + dir + " ] cluster = " + cluster + "\n";
}

inline std::string walked_twice(const std::string &dir, const std::string &cluster) {
    return std::string(MSG_WARN_DIR_LOOP) + "[ " + dir + " ] cluster = " + cluster + "\n";
}

// The nine /e lines, values in the order they are printed.
inline std::string geometry(const std::array<const char *, 9> &values) {
    const std::array<const char *, 9> labels = {
        MSG_GEO_BYTES_PER_SECTOR,
        MSG_GEO_SECTORS_PER_CLUSTER,
        MSG_GEO_RESERVED,
        MSG_GEO_FAT_COUNT,
        MSG_GEO_ROOT_ENTRIES,
        MSG_GEO_TOTAL_SECTORS,
        MSG_GEO_MEDIA,
        MSG_GEO_SECTORS_PER_FAT,
        MSG_GEO_DATA_START,
    };
    std::string text;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        text += std::string(labels[i]) + values[i] + "\n";
    }
    return text;
}

// An entry with the builder's fixture stamp, which rows show as
// "93-04-12  10:24:36".
inline Dirent entry(const std::string &name11, uint8_t attr, uint16_t cluster, uint32_t size = 0) {
    return dirent(name11, attr, kFixtureTime, kFixtureDate, cluster, size);
}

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

inline void poke16(Floppy &f, std::size_t at, uint16_t value) {
    f.bytes.at(at) = static_cast<uint8_t>(value & 0xFF);
    f.bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

// Boot-sector fields, for geometry the builder would refuse to lay out.
inline constexpr std::size_t kBytesPerSectorAt = 11;
inline constexpr std::size_t kReservedSectorsAt = 14;
inline constexpr std::size_t kFatCountAt = 16;
inline constexpr std::size_t kTotalSectorsAt = 19;
inline constexpr std::size_t kMediaAt = 21;
inline constexpr std::size_t kSectorsPerFatAt = 22;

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
