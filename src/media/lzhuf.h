// The advanced compression of TD0 files: LZSS over a 4096-byte window that
// starts filled with blanks (matches of 3 to 60 bytes), its literals and
// match lengths coded by an adaptive Huffman tree of 314 symbols, the match
// distance by a fixed code for its upper 6 bits and 6 plain bits, all read
// most significant bit first (Okumura's LZHUF). Decoded as a stream: the
// caller takes bytes as it needs them, and the input is read from the file
// a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/media_index.h"

inline constexpr std::uint32_t LZHUF_WINDOW = 4096;
inline constexpr std::uint32_t LZHUF_LOOKAHEAD = 60;
inline constexpr std::uint32_t LZHUF_THRESHOLD = 2;
inline constexpr std::uint32_t LZHUF_SYMBOLS = 256 - LZHUF_THRESHOLD + LZHUF_LOOKAHEAD;
inline constexpr std::uint32_t LZHUF_NODES = LZHUF_SYMBOLS * 2 - 1;
inline constexpr std::size_t LZHUF_INPUT_BLOCK = 4096;

struct LzhufStream {
    std::uint16_t freq[LZHUF_NODES + 1];
    std::int16_t son[LZHUF_NODES];
    // Parents of the nodes, then (from LZHUF_NODES) the leaf of each symbol.
    std::int16_t parent[LZHUF_NODES + LZHUF_SYMBOLS];
    std::uint8_t ring[LZHUF_WINDOW];
    std::uint32_t ring_at;
    // Bits not yet used (the low bit_count bits), the next one highest.
    std::uint64_t bits;
    std::uint32_t bit_count;
    // A match being copied out.
    std::uint32_t copy_from;
    std::uint32_t copy_left;
    // The file's compressed bytes, read a block at a time.
    std::uint64_t input_at;
    std::uint8_t input[LZHUF_INPUT_BLOCK];
    std::size_t input_length;
    std::size_t input_used;
    // The input ran out: a code cut there is no code, and nothing follows.
    bool ended;
};

// Starts decoding the compressed bytes that begin at file offset `at`.
void lzhuf_start(LzhufStream *z, std::uint64_t at);
// Decodes up to `length` bytes into dst; fewer only where the stream ends.
std::size_t lzhuf_take(LzhufStream *z, MediaStream *m, std::uint8_t *dst, std::size_t length);
