// The read cache of every host's read streams, over the host's one read of
// the file at an offset (host_read_parts).
#include <cstdlib>
#include <cstring>

#include "platform/common/host_common.h"

namespace {

// The read cache of a stream: a few aligned blocks of the file, the least
// recently used one refilled on a miss. The walk reads 32-byte entries and
// single clusters and seeks back to its directory after every file; with
// blocks for the directories and others for the data streaming past, a seek
// into data already read never reaches the kernel, and each block of a
// floppy image is read about once. Six blocks of 16 KiB (32 sectors of 512
// bytes): with the read-ahead below, blocks of 8 KiB took a third more reads
// of image a (89 against 56) for no measurable gain in peak RSS. With eight
// blocks an extraction's heap outgrew what the C library first sets aside,
// and its peak RSS rose by about 100 KB.
constexpr std::size_t CACHE_BLOCK_SIZE = 16384;
constexpr unsigned CACHE_BLOCKS = 6;
// A miss at the block right after the last ones filled is data streaming
// past: the blocks after it come in the same call (one read into as many
// slots), so that a copy costs one system call per 64 KiB instead of one per
// block, without a byte more of memory.
constexpr unsigned READ_AHEAD_BLOCKS = 4;
static_assert(READ_AHEAD_BLOCKS + 2 <= CACHE_BLOCKS, "read-ahead leaves room for the directories");

} // namespace

struct ReadCache {
    std::uint64_t start[CACHE_BLOCKS]; // file offset, a multiple of CACHE_BLOCK_SIZE
    std::size_t length[CACHE_BLOCKS];  // bytes held; 0 is an empty block
    std::uint32_t used[CACHE_BLOCKS];  // clock of the last use
    std::uint32_t clock;
    unsigned last;            // the block of the last hit, looked at first
    std::uint64_t next_start; // the block after the last ones filled
    unsigned char data[CACHE_BLOCKS][CACHE_BLOCK_SIZE];
};

namespace {

// Reads up to `length` bytes at `offset`, retrying short reads until the end.
std::size_t read_at(HostStream *s, unsigned char *dst, std::size_t length, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < length) {
        ReadPart part{dst + done, length - done};
        std::int64_t got = host_read_parts(s, &part, 1, offset + done);
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// The block holding `position`, or CACHE_BLOCKS.
unsigned find_block(const ReadCache *c, std::uint64_t position) {
    std::uint64_t start = position - position % CACHE_BLOCK_SIZE;
    if (c->length[c->last] != 0 && c->start[c->last] == start) {
        return c->last;
    }
    for (unsigned b = 0; b < CACHE_BLOCKS; ++b) {
        if (c->length[b] != 0 && c->start[b] == start) {
            return b;
        }
    }
    return CACHE_BLOCKS;
}

// The least recently used slot, or an empty one.
unsigned victim_slot(const ReadCache *c) {
    unsigned victim = 0;
    for (unsigned b = 1; b < CACHE_BLOCKS && c->length[victim] != 0; ++b) {
        if (c->length[b] == 0 || c->used[b] < c->used[victim]) {
            victim = b;
        }
    }
    return victim;
}

// Reads the aligned block around `position` into the least recently used
// slot, and when the read continues the last one, the blocks after it into
// the next least recently used slots; CACHE_BLOCKS when the file holds
// nothing there.
unsigned fill_block(ReadCache *c, HostStream *s, std::uint64_t position) {
    std::uint64_t start = position - position % CACHE_BLOCK_SIZE;
    unsigned count = start == c->next_start ? READ_AHEAD_BLOCKS : 1;
    unsigned slots[READ_AHEAD_BLOCKS];
    ReadPart parts[READ_AHEAD_BLOCKS];
    unsigned n = 0;
    for (; n < count; ++n) {
        if (n > 0 && find_block(c, start + n * CACHE_BLOCK_SIZE) != CACHE_BLOCKS) {
            break; // already held: the read stops in front of it
        }
        unsigned b = victim_slot(c);
        slots[n] = b;
        // Taken, until the read gives its length: the next slot is another.
        c->length[b] = CACHE_BLOCK_SIZE;
        c->start[b] = start + n * CACHE_BLOCK_SIZE;
        c->used[b] = ++c->clock;
        parts[n] = ReadPart{c->data[b], CACHE_BLOCK_SIZE};
    }
    std::int64_t got = host_read_parts(s, parts, n, start);
    std::size_t total = got > 0 ? static_cast<std::size_t>(got) : 0;
    // Whole blocks only after the first: one cut short is read again when
    // it is needed. The first is completed here, as a single read would be.
    for (unsigned k = 1; k < n; ++k) {
        std::size_t at = k * CACHE_BLOCK_SIZE;
        c->length[slots[k]] = total >= at + CACHE_BLOCK_SIZE ? CACHE_BLOCK_SIZE : 0;
    }
    unsigned first = slots[0];
    std::size_t first_length = total < CACHE_BLOCK_SIZE ? total : CACHE_BLOCK_SIZE;
    if (first_length < CACHE_BLOCK_SIZE && got >= 0) {
        first_length += read_at(s, c->data[first] + first_length, CACHE_BLOCK_SIZE - first_length,
                                start + first_length);
    }
    c->length[first] = first_length;
    c->next_start = start + n * CACHE_BLOCK_SIZE;
    if (first_length <= position - start) {
        return CACHE_BLOCKS;
    }
    return first;
}

} // namespace

std::size_t cached_read(HostStream *s, ReadCache **cache, std::uint64_t *position,
                        unsigned char *dst, std::size_t length) {
    if (*cache == nullptr) {
        *cache = static_cast<ReadCache *>(std::malloc(sizeof(ReadCache)));
        if (*cache == nullptr) {
            return 0;
        }
        std::memset(*cache, 0, offsetof(ReadCache, data));
    }
    ReadCache *c = *cache;
    std::size_t done = 0;
    while (done < length) {
        unsigned b = find_block(c, *position);
        if (b == CACHE_BLOCKS && length - done >= CACHE_BLOCK_SIZE) {
            // A read as large as a block gains nothing from a copy.
            std::size_t got = read_at(s, dst + done, length - done, *position);
            done += got;
            *position += got;
            break;
        }
        if (b == CACHE_BLOCKS) {
            b = fill_block(c, s, *position);
            if (b == CACHE_BLOCKS) {
                break;
            }
        }
        c->used[b] = ++c->clock;
        c->last = b;
        std::size_t at = static_cast<std::size_t>(*position - c->start[b]);
        if (at >= c->length[b]) {
            break; // the end of the file lies inside this block
        }
        std::size_t take = c->length[b] - at;
        if (take > length - done) {
            take = length - done;
        }
        std::memcpy(dst + done, c->data[b] + at, take);
        done += take;
        *position += take;
    }
    return done;
}

void cache_free(ReadCache *cache) {
    std::free(cache);
}
