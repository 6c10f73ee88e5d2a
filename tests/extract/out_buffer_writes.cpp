// The output writer's flush rule, seen from the stream's side: a host that
// records every write shows exactly which blocks reach the file, and when.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extract/extract.h"
#include "guarded/messages.h"
#include "recording_host.h"

// Runs the output writer against the recording host and checks the host calls it makes. A test
// opens a stream, appends pieces cut from distinct_bytes, closes the stream and compares the
// recorded writes, events and console text with what a 65535-byte block should cause. The
// recording and run_state are global, so the fixture resets both before a test, and the table test
// clears the recording again for each case. The two error tests inject a fault first and catch the
// HostExit that takes the place of the end of the process.
RunState run_state;

namespace {

// Sizes of the writes that carried bytes, from the index `from` on.
std::vector<std::size_t> carrying(std::size_t from = 0) {
    std::vector<std::size_t> sizes;
    const std::vector<RecordedWrite> &w = recording().writes;
    for (std::size_t i = from; i < w.size(); ++i) {
        // The host records zero-length writes too. They add nothing to the file, so they are left
        // out and the expectations hold whether or not the writer makes them.
        if (!w[i].bytes.empty()) {
            sizes.push_back(w[i].bytes.size());
        }
    }
    return sizes;
}

std::string everything_written() {
    std::string all;
    for (const RecordedWrite &w : recording().writes) {
        all += w.bytes;
    }
    return all;
}

// Since 31 is odd, each run of 256 bytes holds every value once, and i / 256 shifts the next run
// by one: index 0 gives 7, index 1 gives 38, index 256 gives 8. A block written out of order
// therefore changes the text that everything_written returns.
std::string distinct_bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 31 + i / 256 + 7) & 0xFF);
    }
    return s;
}

// One out_write call, which appends size * count bytes.
struct Piece {
    std::uint32_t size;
    std::uint32_t count;
};

std::vector<Piece> times(int n, std::uint32_t size) {
    return std::vector<Piece>(static_cast<std::size_t>(n), Piece{size, 1});
}

std::vector<Piece> then(std::vector<Piece> a, const std::vector<Piece> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct FlushCase {
    const char *name;
    std::vector<Piece> pieces;
    std::vector<std::size_t> while_writing; // writes made by out_write
    std::vector<std::size_t> at_close;      // writes made by out_close
};

class OutBufferWrites : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_recording();
        run_state = RunState{};
    }
    void TearDown() override { reset_recording(); }
};

TEST_F(OutBufferWrites, FlushesOnlyWhenTheNewBytesWouldNotFit) {
    // For 256 pieces of 512, 127 pieces make 65024 bytes and one more would make 65536, one over
    // the block. So piece 128 flushes the first 65024, piece 255 flushes the next, and the last
    // two pieces, 1024 bytes, wait for out_close.
    const FlushCase cases[] = {
        {"65000 then 535 fills the block exactly", {{65000, 1}, {535, 1}}, {}, {65535}},
        {"65000 then 536 flushes the 65000 first", {{65000, 1}, {536, 1}}, {65000}, {536}},
        {"full block, then one byte", {{65535, 1}, {1, 1}}, {65535}, {1}},
        {"127 pieces of 512 are held", times(127, 512), {}, {65024}},
        {"the 128th piece of 512 flushes 65024", times(128, 512), {65024}, {512}},
        {"127 pieces of 512 and one of 511", then(times(127, 512), {{511, 1}}), {}, {65535}},
        {"256 pieces of 512", times(256, 512), {65024, 65024}, {1024}},
        {"33 pieces of 2000", times(33, 2000), {64000}, {2000}},
        {"size times count is what counts", {{500, 131}, {1, 36}}, {65500}, {36}},
        {"one byte", {{1, 1}}, {}, {1}},
    };
    for (const FlushCase &c : cases) {
        SCOPED_TRACE(c.name);
        reset_recording();
        std::size_t total = 0;
        for (const Piece &p : c.pieces) {
            total += static_cast<std::size_t>(p.size) * p.count;
        }
        const std::string data = distinct_bytes(total);

        HostStream *stream = out_open(HostPath{"OUT.BIN", 0});
        std::size_t at = 0;
        for (const Piece &p : c.pieces) {
            out_write(data.data() + at, p.size, p.count, stream);
            at += static_cast<std::size_t>(p.size) * p.count;
        }
        EXPECT_EQ(carrying(), c.while_writing);
        // Counts all the writes so far, empty ones included, because carrying takes an index into
        // the unfiltered list. What follows it is the work of out_close alone.
        std::size_t before_close = recording().writes.size();
        out_close(stream);
        EXPECT_EQ(carrying(before_close), c.at_close);
        // Every byte arrives once, in the order it was appended.
        EXPECT_TRUE(everything_written() == data);
        EXPECT_EQ(recording().console, "");
    }
}

TEST_F(OutBufferWrites, OpenThenCloseWritesNoBytesAndIsNoError) {
    HostStream *stream = out_open(HostPath{"EMPTY.DAT", 0});
    out_close(stream);
    EXPECT_EQ(carrying(), std::vector<std::size_t>{});
    std::vector<std::string> events;
    // An empty write at close is allowed but not required, so it is dropped before the order of
    // the other calls is compared.
    for (const std::string &e : recording().events) {
        if (e != "write 0") {
            events.push_back(e);
        }
    }
    // The file is opened before its block is allocated, and closed before
    // the block is released.
    EXPECT_EQ(events,
              (std::vector<std::string>{"open EMPTY.DAT wb", "alloc 65535", "close", "free"}));
    EXPECT_EQ(recording().console, "");
}

TEST_F(OutBufferWrites, FlushRightAfterAFlushWritesNothing) {
    const std::string data = distinct_bytes(100);
    HostStream *stream = out_open(HostPath{"OUT.BIN", 0});
    out_write(data.data(), 100, 1, stream);
    out_flush(stream);
    EXPECT_EQ(carrying(), std::vector<std::size_t>{100});
    // The first flush emptied the block, so neither this one nor the close may send the 100 bytes
    // again.
    out_flush(stream);
    out_close(stream);
    EXPECT_EQ(carrying(), std::vector<std::size_t>{100});
    EXPECT_EQ(everything_written(), data);
    EXPECT_EQ(recording().console, "");
}

TEST_F(OutBufferWrites, ShortWriteEndsTheRunWithTheWriteError) {
    // Index 0 is the first flush. The 65000 bytes are only held, and the 536 after them would make
    // 65536, so the fault strikes inside the second out_write.
    recording().failing_write = 0;
    const std::string data = distinct_bytes(65536);
    HostStream *stream = out_open(HostPath{"FULL.BIN", 0});
    out_write(data.data(), 65000, 1, stream);
    try {
        out_write(data.data() + 65000, 536, 1, stream);
        ADD_FAILURE() << "the failed write was not reported";
    } catch (const HostExit &e) {
        EXPECT_EQ(e.code, 5);
    }
    EXPECT_EQ(recording().console, MSG_ERR_WRITE);
}

TEST_F(OutBufferWrites, FailedAllocationLeavesTheFileOpenedFirst) {
    // host_alloc logs the request before it refuses it, so "alloc 65535" still appears in the
    // events. No "close" follows; the stream stays in live_streams until TearDown resets the
    // recording.
    recording().alloc_fails = true;
    try {
        out_open(HostPath{"OUT.BIN", 0});
        ADD_FAILURE() << "the failed allocation was not reported";
    } catch (const HostExit &e) {
        EXPECT_EQ(e.code, 3);
    }
    EXPECT_EQ(recording().events, (std::vector<std::string>{"open OUT.BIN wb", "alloc 65535"}));
    EXPECT_EQ(recording().console, MSG_ERR_MEMORY);
}

} // namespace
