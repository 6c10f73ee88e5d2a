// Read streams go through a cache of a few aligned blocks, filled several at
// a time when a read continues the last fill; memory blocks given back may
// be kept for the next request of their size. Whatever the order of reads,
// seeks and sizes, a stream must give the file's bytes, and no two live
// blocks may share memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run_voxen.h"

namespace {

std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    std::uint32_t x = 12345;
    for (char &c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

struct Step {
    std::uint32_t seek; // UINT32_MAX: read on from where the last read ended
    std::size_t size;
    std::size_t count;
};

constexpr std::uint32_t kOn = UINT32_MAX;
constexpr std::size_t kBlock = 16384; // the host's cache block

struct ReadCase {
    const char *name;
    std::size_t file_size;
    std::vector<Step> steps;
};

// What host_read must give: whole items from the position, as far as the
// file holds them.
std::size_t expected_items(std::size_t position, std::size_t file_size, const Step &s) {
    std::size_t left = position < file_size ? file_size - position : 0;
    std::size_t items = left / s.size;
    return items < s.count ? items : s.count;
}

std::vector<Step> sequential(std::uint32_t from, std::size_t piece, std::size_t pieces) {
    std::vector<Step> steps{{from, piece, 1}};
    for (std::size_t i = 1; i < pieces; ++i) {
        steps.push_back({kOn, piece, 1});
    }
    return steps;
}

// A walk: a directory entry, then a file's data streaming past, then back to
// the next entry, again and again.
std::vector<Step> walk_like(std::size_t files) {
    std::vector<Step> steps;
    for (std::size_t i = 0; i < files; ++i) {
        steps.push_back({static_cast<std::uint32_t>(kBlock + 32 * i), 32, 1});
        std::vector<Step> data =
            sequential(static_cast<std::uint32_t>(3 * kBlock + i * 20000), 512, 40);
        steps.insert(steps.end(), data.begin(), data.end());
    }
    return steps;
}

TEST(ReadStream, GivesTheFileBytesWhateverTheOrderOfReads) {
    const ReadCase cases[] = {
        {"512-byte pieces over many blocks", 40 * kBlock + 17, sequential(0, 512, 700)},
        {"2000-byte pieces, not block aligned", 11 * kBlock + 1234, sequential(100, 2000, 60)},
        {"pieces across the end of the file", 5 * kBlock + 1234, sequential(0, 3000, 16)},
        {"a file shorter than one block", 1000, sequential(0, 300, 5)},
        {"a file of exactly one block", kBlock, sequential(0, 1000, 10)},
        {"the end of a file one byte into a block", 4 * kBlock + 1, sequential(0, 4096, 10)},
        {"reads at and past the end",
         3 * kBlock + 5,
         {{static_cast<std::uint32_t>(3 * kBlock), 5, 1},
          {static_cast<std::uint32_t>(3 * kBlock), 6, 1},
          {static_cast<std::uint32_t>(3 * kBlock + 5), 1, 1},
          {static_cast<std::uint32_t>(9 * kBlock), 10, 1},
          {0, 7, 3}}},
        {"many items in one call", 20 * kBlock + 3, {{10, 512, 100}, {kOn, 512, 300}}},
        {"a walk seeking back to its directory", 64 * kBlock, walk_like(12)},
        {"backwards, block by block",
         16 * kBlock,
         {{static_cast<std::uint32_t>(15 * kBlock), 100, 1},
          {static_cast<std::uint32_t>(14 * kBlock), 100, 1},
          {static_cast<std::uint32_t>(13 * kBlock + 8000), 400, 1},
          {static_cast<std::uint32_t>(2 * kBlock), 100, 1},
          {static_cast<std::uint32_t>(3 * kBlock), 100, 1},
          {static_cast<std::uint32_t>(4 * kBlock), 100, 1}}},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const std::string bytes = pattern(c.file_size);
        write_file(t.file("image"), bytes);
        const std::string path = t.file("image");
        HostStream *s = host_open(HostPath{path.c_str(), path.size()}, "rb");
        ASSERT_NE(s, nullptr);
        std::size_t position = 0;
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            const Step &step = c.steps[k];
            SCOPED_TRACE("step " + std::to_string(k));
            if (step.seek != kOn) {
                ASSERT_EQ(host_seek(s, step.seek), 0);
                position = step.seek;
            }
            std::vector<char> got(step.size * step.count, '\x55');
            std::size_t items = host_read(got.data(), step.size, step.count, s);
            std::size_t want = expected_items(position, c.file_size, step);
            ASSERT_EQ(items, want);
            std::size_t n = items * step.size;
            ASSERT_TRUE(std::memcmp(got.data(), bytes.data() + position, n) == 0);
            // Bytes of a last partial item are consumed too: the position
            // moves on by whatever the file held.
            std::size_t held = position < c.file_size ? c.file_size - position : 0;
            std::size_t asked = step.size * step.count;
            position += held < asked ? held : asked;
            EXPECT_EQ(host_tell(s), static_cast<std::int64_t>(position));
        }
        host_close(s);
    }
}

TEST(HostMemory, BlocksGivenBackAndTakenAgainNeverShareMemory) {
    // The output block's life: taken and given back for every file, with
    // other blocks taken and given back in between and around it.
    constexpr std::size_t kOut = 65535;
    struct Live {
        unsigned char *block;
        std::size_t size;
        unsigned char mark;
    };
    std::vector<Live> live;
    unsigned char next_mark = 0;
    auto take = [&](std::size_t size) {
        auto *b = static_cast<unsigned char *>(host_alloc(size));
        ASSERT_NE(b, nullptr);
        std::memset(b, ++next_mark, size);
        live.push_back({b, size, next_mark});
    };
    auto check_and_give_back = [&](std::size_t index) {
        for (const Live &l : live) {
            for (std::size_t k = 0; k < l.size; k += 97) {
                ASSERT_EQ(l.block[k], l.mark) << "a live block was written over";
            }
        }
        host_free(live[index].block);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
    };
    for (int file = 0; file < 6; ++file) {
        SCOPED_TRACE("file " + std::to_string(file));
        take(kOut);
        take(kOut); // a second block of the same size while the first lives
        take(100);
        check_and_give_back(1);
        take(kOut); // may be the one just given back, never the first
        check_and_give_back(0);
        check_and_give_back(0);
        check_and_give_back(0);
    }
    EXPECT_EQ(host_alloc(0), nullptr);
}

} // namespace
