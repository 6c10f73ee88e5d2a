// LZHUF decoding for TD0's advanced compression.
#include "media/lzhuf.h"

#include <cstring>

namespace {

// Turns the bits of the compressed input into bytes as the caller asks for them. lzhuf_start must
// run before the first lzhuf_take; after that all state lives in LzhufStream, so a call may stop
// inside a match and the next one carries on there. Each symbol is found by walking the tree from
// the root one bit at a time, then counted, which reshapes the tree for the next symbol. A literal
// goes to the output and the ring, while a match also reads a distance and is copied from the
// ring. Exhausted input sets `ended`, checked before a decoded value is used.
constexpr std::uint32_t ROOT = LZHUF_NODES - 1;
// The root's count is the sum of all leaves, so this limit keeps every node below the 0xFFFF
// guard.
constexpr std::uint16_t MAX_FREQ = 0x8000;

// The upper 6 bits of a match distance are coded in 3 to 8 bits: 1 value in
// 3 bits, 3 in 4, 8 in 5, 12 in 6, 24 in 7 and 16 in 8. Indexed by the next
// 8 input bits: the value and the code's length.
struct DistanceCodes {
    std::uint8_t value[256];
    std::uint8_t length[256];
};

DistanceCodes make_distance_codes() {
    DistanceCodes d{};
    constexpr std::uint8_t counts[6] = {1, 3, 8, 12, 24, 16};
    unsigned byte = 0;
    unsigned value = 0;
    for (unsigned i = 0; i < 6; ++i) {
        const unsigned bits = 3 + i;
        // A 3-bit code owns 256 >> 3 = 32 table entries, an 8-bit code just one; the spans add up
        // to exactly 256.
        const unsigned span = 256u >> bits; // bytes that begin with one code
        for (unsigned n = 0; n < counts[i]; ++n, ++value) {
            for (unsigned k = 0; k < span; ++k, ++byte) {
                d.value[byte] = static_cast<std::uint8_t>(value);
                d.length[byte] = static_cast<std::uint8_t>(bits);
            }
        }
    }
    return d;
}

const DistanceCodes distance_codes = make_distance_codes();

// More input bits: as many whole bytes as the buffer takes. False, with
// `ended` set, when the input has none left.
bool refill(LzhufStream *z, MediaStream *m) {
    if (z->input_used == z->input_length) {
        if (z->input_at >= m->file_size) {
            z->ended = true;
            return false;
        }
        std::uint64_t left = m->file_size - z->input_at;
        std::size_t take =
            left < LZHUF_INPUT_BLOCK ? static_cast<std::size_t>(left) : LZHUF_INPUT_BLOCK;
        if (!media_read_at(m, z->input_at, z->input, take)) {
            z->ended = true;
            return false;
        }
        z->input_at += take;
        z->input_length = take;
        z->input_used = 0;
    }
    // Stopping above 56 leaves room for a whole byte in the 64 bits. Used bits stay above
    // bit_count, so readers mask what they take.
    while (z->bit_count <= 56 && z->input_used < z->input_length) {
        z->bits = (z->bits << 8) | z->input[z->input_used++];
        z->bit_count += 8;
    }
    return true;
}

unsigned take_bit(LzhufStream *z, MediaStream *m) {
    if (z->bit_count == 0 && !refill(z, m)) {
        return 0;
    }
    --z->bit_count;
    return static_cast<unsigned>(z->bits >> z->bit_count) & 1u;
}

unsigned take_byte(LzhufStream *z, MediaStream *m) {
    unsigned b = 0;
    if (z->bit_count < 8) {
        // The byte may straddle a block of input.
        for (int i = 0; i < 8; ++i) {
            b = (b << 1) | take_bit(z, m);
        }
        return b;
    }
    z->bit_count -= 8;
    return static_cast<unsigned>(z->bits >> z->bit_count) & 0xFFu;
}

void start_tree(LzhufStream *z) {
    for (std::uint32_t i = 0; i < LZHUF_SYMBOLS; ++i) {
        z->freq[i] = 1;
        // A son of LZHUF_NODES or more is a leaf and stands for symbol son - LZHUF_NODES.
        z->son[i] = static_cast<std::int16_t>(i + LZHUF_NODES);
        z->parent[i + LZHUF_NODES] = static_cast<std::int16_t>(i);
    }
    // Sons sit side by side, so one index names both: node 314 gets 0 and 1, and the root, 626,
    // gets 624 and 625.
    for (std::uint32_t i = 0, j = LZHUF_SYMBOLS; j <= ROOT; i += 2, ++j) {
        z->freq[j] = static_cast<std::uint16_t>(z->freq[i] + z->freq[i + 1]);
        z->son[j] = static_cast<std::int16_t>(i);
        z->parent[i] = z->parent[i + 1] = static_cast<std::int16_t>(j);
    }
    z->freq[LZHUF_NODES] = 0xFFFF; // a guard above every count
    // Ends the climb in count_symbol; 0 is free for this because a parent sits above its sons, so
    // node 0 is no parent.
    z->parent[ROOT] = 0;
}

// When the root's count reaches the limit: every leaf's count halved, and
// the tree built again from them.
void rebuild_tree(LzhufStream *z) {
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < LZHUF_NODES; ++i) {
        if (z->son[i] >= static_cast<std::int16_t>(LZHUF_NODES)) {
            // Rounding up keeps a count of 1 at 1, so no leaf drops to zero. Leaves are packed to
            // the front in their old order, still sorted.
            z->freq[j] = static_cast<std::uint16_t>((z->freq[i] + 1) / 2);
            z->son[j] = z->son[i];
            ++j;
        }
    }
    for (std::uint32_t i = 0, node = LZHUF_SYMBOLS; node < LZHUF_NODES; i += 2, ++node) {
        const std::uint16_t f = static_cast<std::uint16_t>(z->freq[i] + z->freq[i + 1]);
        z->freq[node] = f;
        // Looks down from the end for the new node's place, after equal counts. The sum exceeds
        // either son's count, so it stops above them.
        std::uint32_t k = node - 1;
        while (f < z->freq[k]) {
            --k;
        }
        ++k;
        const std::size_t moved = (node - k) * sizeof z->freq[0];
        std::memmove(&z->freq[k + 1], &z->freq[k], moved);
        z->freq[k] = f;
        std::memmove(&z->son[k + 1], &z->son[k], moved);
        z->son[k] = static_cast<std::int16_t>(i);
    }
    // Parents are set only now, because the insertions above kept shifting nodes.
    for (std::uint32_t i = 0; i < LZHUF_NODES; ++i) {
        const auto k = static_cast<std::uint32_t>(z->son[i]);
        if (k >= LZHUF_NODES) {
            z->parent[k] = static_cast<std::int16_t>(i);
        } else {
            z->parent[k] = z->parent[k + 1] = static_cast<std::int16_t>(i);
        }
    }
}

// The symbol's count goes up by one along its path to the root; a node whose
// count passes its right neighbours' swaps with the last of them, so that the
// counts stay in order.
void count_symbol(LzhufStream *z, std::uint32_t symbol) {
    if (z->freq[ROOT] == MAX_FREQ) {
        rebuild_tree(z);
    }
    auto c = static_cast<std::uint32_t>(z->parent[symbol + LZHUF_NODES]);
    do {
        const std::uint16_t k = ++z->freq[c];
        std::uint32_t l = c + 1;
        if (k > z->freq[l]) {
            // The guard past the root stops this scan. With counts 4, 4, 4, 6, raising the first
            // to 5 swaps it with the third: 4, 4, 5, 6.
            while (k > z->freq[++l]) {
            }
            --l;
            z->freq[c] = z->freq[l];
            z->freq[l] = k;
            const auto i = static_cast<std::uint32_t>(z->son[c]);
            // The subtree moves with its count, so its sons must point to the new place; a leaf
            // has one entry to update, an inner node two.
            z->parent[i] = static_cast<std::int16_t>(l);
            if (i < LZHUF_NODES) {
                z->parent[i + 1] = static_cast<std::int16_t>(l);
            }
            const auto j = static_cast<std::uint32_t>(z->son[l]);
            z->son[l] = static_cast<std::int16_t>(i);
            z->parent[j] = static_cast<std::int16_t>(c);
            if (j < LZHUF_NODES) {
                z->parent[j + 1] = static_cast<std::int16_t>(c);
            }
            z->son[c] = static_cast<std::int16_t>(j);
            c = l;
        }
        c = static_cast<std::uint32_t>(z->parent[c]);
    } while (c != 0);
}

std::uint32_t decode_symbol(LzhufStream *z, MediaStream *m) {
    auto c = static_cast<std::uint32_t>(z->son[ROOT]);
    while (c < LZHUF_NODES) {
        if (z->bit_count == 0 && !refill(z, m)) {
            return 0;
        }
        --z->bit_count;
        c = static_cast<std::uint32_t>(
            z->son[c + (static_cast<std::uint32_t>(z->bits >> z->bit_count) & 1u)]);
    }
    c -= LZHUF_NODES;
    if (!z->ended) {
        count_symbol(z, c);
    }
    return c;
}

std::uint32_t decode_distance(LzhufStream *z, MediaStream *m) {
    unsigned i = take_byte(z, m);
    const unsigned upper = distance_codes.value[i];
    // The byte already holds 8 - length of the 6 plain bits, so length - 2 are still due: 1 after
    // a 3-bit code, 6 after an 8-bit one.
    for (unsigned n = distance_codes.length[i] - 2u; n > 0; --n) {
        i = (i << 1) | take_bit(z, m);
    }
    return (upper << 6) | (i & 0x3Fu);
}

void put(LzhufStream *z, std::uint8_t b) {
    z->ring[z->ring_at] = b;
    z->ring_at = (z->ring_at + 1) & (LZHUF_WINDOW - 1);
}

} // namespace

void lzhuf_start(LzhufStream *z, std::uint64_t at) {
    // Zeroed input counters make the first bit request read a block.
    std::memset(z, 0, sizeof *z);
    start_tree(z);
    std::memset(z->ring, ' ', sizeof z->ring);
    z->ring_at = LZHUF_WINDOW - LZHUF_LOOKAHEAD;
    z->input_at = at;
}

std::size_t lzhuf_take(LzhufStream *z, MediaStream *m, std::uint8_t *dst, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        if (z->copy_left != 0) {
            // Going byte by byte through the ring lets a match overlap its own output: distance 0
            // repeats the last byte.
            const std::uint8_t b = z->ring[z->copy_from];
            z->copy_from = (z->copy_from + 1) & (LZHUF_WINDOW - 1);
            --z->copy_left;
            put(z, b);
            dst[done++] = b;
            continue;
        }
        if (z->ended) {
            break;
        }
        const std::uint32_t c = decode_symbol(z, m);
        if (z->ended) {
            break;
        }
        if (c < 256) {
            put(z, static_cast<std::uint8_t>(c));
            dst[done++] = static_cast<std::uint8_t>(c);
            continue;
        }
        const std::uint32_t distance = decode_distance(z, m);
        if (z->ended) {
            break;
        }
        // Distance 0 is the byte last written; the mask also wraps a negative difference, so
        // ring_at 0 gives 4095.
        z->copy_from = (z->ring_at - distance - 1) & (LZHUF_WINDOW - 1);
        // Symbol 256 gives 3 bytes, symbol 313 gives 60.
        z->copy_left = c - 255 + LZHUF_THRESHOLD;
    }
    return done;
}
