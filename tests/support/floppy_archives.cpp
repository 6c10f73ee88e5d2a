/*
 * Builds test disk images in memory: a raw sector image goes in, and a TD0, CQM or HFE container
 * comes out as a string of bytes. The TD0 writer makes a plain header and a body, and in its
 * advanced form passes the body alone through the LZHUF compressor, which can also be called by
 * itself. The CQM writer treats the image as one flat run of bytes, while the HFE writer spells
 * out each track side as bit cells with gaps, marks and CRCs. None of them checks the raw image's
 * size, so it must be as long as the shape says. The two checksum setters recompute a header's
 * check bytes in place, for use after a field is changed.
 */
#include "floppy_archives.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace {

// Low byte first. Bits above the 16th are dropped silently, so counts passed here must stay below
// 65536.
void put16(std::string &out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

bool has(const std::vector<uint32_t> &v, uint32_t x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// The smallest code whose size, 128 shifted left by the code, reaches the sector size: 512 gives 2
// and 1024 gives 3. A size between two powers is rounded up.
uint8_t code_of(uint32_t size) {
    uint8_t code = 0;
    while ((128u << code) < size) {
        ++code;
    }
    return code;
}

// ---------------------------------------------------------------------------
// LZHUF

constexpr int kWindow = 4096;
constexpr int kLookahead = 60;
constexpr int kThreshold = 2;
// Literals take symbols 0 to 255 and match lengths 3 to 60 take 256 to 313, so there are 314
// symbols.
constexpr int kSymbols = 256 - kThreshold + kLookahead;
// A binary tree with 314 leaves has 313 inner nodes, 627 in all, which puts the root at index 626.
constexpr int kNodes = kSymbols * 2 - 1;
constexpr int kRoot = kNodes - 1;

// An adaptive Huffman tree kept as arrays. Nodes stand in order of rising frequency and siblings
// stand side by side, so a child's odd or even index is its code bit. Both sides of the
// compression must begin with this same tree and change it in the same way after each symbol, or
// the codes drift apart.
struct HuffTree {
    std::array<unsigned, kNodes + 1> freq{};
    // Indexes below kNodes give a node's parent; index kNodes + c gives the leaf that holds symbol
    // c.
    std::array<int, kNodes + kSymbols> parent{};
    // A value of kNodes or more marks a leaf and names its symbol; a smaller one is the first of
    // two adjacent children.
    std::array<int, kNodes> son{};

    HuffTree() {
        for (int i = 0; i < kSymbols; ++i) {
            freq[i] = 1;
            son[i] = i + kNodes;
            parent[i + kNodes] = i;
        }
        // Pairs neighbours from the bottom up: nodes 0 and 1 go under 314, 2 and 3 under 315, and
        // at last 624 and 625 under the root, 626.
        for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
            freq[j] = freq[i] + freq[i + 1];
            son[j] = i;
            parent[i] = parent[i + 1] = j;
        }
        // A sentinel above any count a node can reach, so the scan in update stops here without a
        // bounds check.
        freq[kNodes] = 0xFFFF;
        parent[kRoot] = 0;
    }

    // Halves the counts and builds the tree anew. The leaves are first packed to the front in
    // their existing order; halving rounds up, so no count falls to 0.
    void rebuild() {
        int j = 0;
        for (int i = 0; i < kNodes; ++i) {
            if (son[i] >= kNodes) {
                freq[j] = (freq[i] + 1) / 2;
                son[j] = son[i];
                ++j;
            }
        }
        // Joins the next two nodes and slides their parent into its place by frequency. The search
        // for that place stops at node i + 1 at the latest, because the sum is never less than
        // either child, so a parent always lands above its children.
        for (int i = 0, n = kSymbols; n < kNodes; i += 2, ++n) {
            unsigned f = freq[i] + freq[i + 1];
            int k = n - 1;
            while (f < freq[k]) {
                --k;
            }
            ++k;
            for (int m = n; m > k; --m) {
                freq[m] = freq[m - 1];
                son[m] = son[m - 1];
            }
            freq[k] = f;
            son[k] = i;
        }
        // The nodes have moved, so the parent links are derived again from son. An inner node's
        // link covers both children, a leaf's only its symbol. No node has the root as a child, so
        // the root's parent stays 0.
        for (int i = 0; i < kNodes; ++i) {
            int k = son[i];
            parent[k] = i;
            if (k < kNodes) {
                parent[k + 1] = i;
            }
        }
    }

    // Counts one more use of symbol c, from its leaf up to the root, and restores the frequency
    // order at each step. The rebuild comes first, at a root count of 0x8000, so that the counts
    // stay below the sentinel.
    void update(int c) {
        if (freq[kRoot] == 0x8000) {
            rebuild();
        }
        c = parent[c + kNodes];
        do {
            unsigned k = ++freq[c];
            int l = c + 1;
            // The raised count has passed its neighbour, so the node trades places with the last
            // one whose count is still smaller. On a fresh tree, symbol 0 raises node 0 to 2;
            // nodes 1 to 313 hold 1 and node 314 holds 2, so nodes 0 and 313 swap.
            if (k > freq[l]) {
                while (k > freq[++l]) {
                }
                --l;
                freq[c] = freq[l];
                freq[l] = k;
                // The subtrees change places along with the counts, and their parent links must
                // follow; an inner node has two children to relink.
                int i = son[c];
                parent[i] = l;
                if (i < kNodes) {
                    parent[i + 1] = l;
                }
                int j = son[l];
                son[l] = i;
                parent[j] = c;
                if (j < kNodes) {
                    parent[j + 1] = c;
                }
                son[c] = j;
                c = l;
            }
            // Climbs from the node's new position, so the counts are raised on the new ancestors.
            // The root's parent of 0 ends the loop.
            c = parent[c];
        } while (c != 0);
    }
};

// Collects bits into bytes, the first bit written becoming the highest.
struct BitWriter {
    std::string out;
    unsigned byte = 0;
    int used = 0;
    void bit(unsigned b) {
        byte = (byte << 1) | (b & 1);
        if (++used == 8) {
            out.push_back(static_cast<char>(byte));
            byte = 0;
            used = 0;
        }
    }
    void bits(unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            bit(value >> i);
        }
    }
    // Fills up the last byte with zero bits; on a byte boundary it adds nothing.
    void flush() {
        while (used != 0) {
            bit(0);
        }
    }
};

// The walk runs from leaf to root but the code is read from the root down, so the bits are
// gathered and written in reverse. The tree is updated only after the code is out, since a reader
// knows the symbol only then.
void encode_symbol(HuffTree &t, BitWriter &w, int c) {
    std::vector<unsigned> path;
    for (int k = t.parent[c + kNodes]; k != kRoot; k = t.parent[k]) {
        path.push_back(static_cast<unsigned>(k & 1));
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        w.bit(*it);
    }
    t.update(c);
}

// The upper 6 bits of a distance: 1 value coded in 3 bits, 3 in 4, 8 in 5,
// 12 in 6, 24 in 7, 16 in 8, the codes counting up from 0.
void encode_distance(BitWriter &w, unsigned distance) {
    static const int counts[6] = {1, 3, 8, 12, 24, 16};
    unsigned upper = distance >> 6;
    unsigned first_value = 0;
    unsigned code = 0;
    // Tries the code lengths from short to long. For distance 100 the upper part is 1: it is past
    // the single 3-bit value, code becomes (0 + 1) << 1 = 2, and 0010 is written, followed by the
    // low six bits 100100.
    for (int i = 0; i < 6; ++i) {
        int length = 3 + i;
        if (upper < first_value + static_cast<unsigned>(counts[i])) {
            w.bits(code + (upper - first_value), length);
            break;
        }
        first_value += static_cast<unsigned>(counts[i]);
        code = (code + static_cast<unsigned>(counts[i])) << 1;
    }
    w.bits(distance & 0x3F, 6);
}

} // namespace

// Greedy matching through hash chains: head holds the newest position for each hash of three
// bytes, and prev links each position to the one before it with the same hash. Empty input gives
// an empty string.
std::string lzhuf_compress(const std::string &plain) {
    // The window's blanks, then the text; matches reach back at most 4095.
    const std::size_t base = kWindow - kLookahead;
    std::string v(base, ' ');
    v += plain;
    HuffTree tree;
    BitWriter w;
    std::vector<int> head(1 << 16, -1);
    std::vector<int> prev(v.size(), -1);
    auto hash = [&](std::size_t p) {
        return (static_cast<unsigned>(static_cast<uint8_t>(v[p])) << 8 ^
                static_cast<unsigned>(static_cast<uint8_t>(v[p + 1])) << 4 ^
                static_cast<unsigned>(static_cast<uint8_t>(v[p + 2]))) &
               0xFFFF;
    };
    auto insert = [&](std::size_t p) {
        // The hash reads three bytes, so the last two positions are never entered.
        if (p + 2 < v.size()) {
            unsigned h = hash(p);
            prev[p] = head[h];
            head[h] = static_cast<int>(p);
        }
    };
    // Only the last 64 blanks are entered as match starts, enough for text that begins with blanks
    // to match at once.
    for (std::size_t p = base >= 64 ? base - 64 : 0; p < base; ++p) {
        insert(p);
    }
    std::size_t p = base;
    while (p < v.size()) {
        std::size_t best = 0;
        std::size_t from = 0;
        if (p + 2 < v.size()) {
            int chain = 0;
            // Candidates come newest first, so distances only grow and the first one out of reach
            // ends the search. The limit of 128 bounds the work on repetitive data.
            for (int q = head[hash(p)]; q >= 0 && chain < 128; q = prev[q], ++chain) {
                if (p - static_cast<std::size_t>(q) > kWindow - 1) {
                    break;
                }
                std::size_t n = 0;
                std::size_t limit = std::min<std::size_t>(kLookahead, v.size() - p);
                // The match may run on past p into the text it is producing: for "aaaaa" the first
                // byte is a literal, and the other four are a match at distance 1.
                while (n < limit && v[static_cast<std::size_t>(q) + n] == v[p + n]) {
                    ++n;
                }
                // Strictly longer only, so of equal matches the nearest is kept.
                if (n > best) {
                    best = n;
                    from = static_cast<std::size_t>(q);
                }
            }
        }
        // Length 3 becomes symbol 256 and length 60 symbol 313. The distance is stored less one,
        // so the nearest position is 0.
        if (best > kThreshold) {
            encode_symbol(tree, w, static_cast<int>(255 - kThreshold + best));
            encode_distance(w, static_cast<unsigned>(p - from - 1));
        } else {
            best = 1;
            encode_symbol(tree, w, static_cast<uint8_t>(v[p]));
        }
        // Every position covered is entered, so later matches can start inside this one. This
        // comes after the search, or p would find itself.
        for (std::size_t i = 0; i < best; ++i) {
            insert(p + i);
        }
        p += best;
    }
    w.flush();
    return w.out;
}

// ---------------------------------------------------------------------------
// TD0

namespace {

// A CRC-16 with polynomial 0xA097, starting from 0, high bit first. The range must lie inside the
// string.
uint16_t td0_crc(const std::string &bytes, std::size_t from, std::size_t length) {
    uint16_t crc = 0;
    for (std::size_t i = from; i < from + length; ++i) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) << 8);
        for (int b = 0; b < 8; ++b) {
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0xA097 : crc << 1);
        }
    }
    return crc;
}

// Method 2: 8-byte patterns repeated (k = 3), 2-byte ones (k = 1), literal
// runs of up to 255 bytes between.
std::string method2(const uint8_t *p, std::size_t n) {
    std::string out;
    std::string literal;
    auto flush = [&] {
        // The run length is a single byte, hence pieces of at most 255.
        for (std::size_t at = 0; at < literal.size(); at += 255) {
            std::size_t take = std::min<std::size_t>(255, literal.size() - at);
            out.push_back(0);
            out.push_back(static_cast<char>(take));
            out += literal.substr(at, take);
        }
        literal.clear();
    };
    std::size_t at = 0;
    while (at < n) {
        bool done = false;
        for (unsigned k : {3u, 1u}) {
            std::size_t len = std::size_t{1} << k;
            std::size_t reps = 0;
            // The first comparison is of the pattern with itself, so reps counts the first copy
            // too.
            while (at + (reps + 1) * len <= n && reps < 255 &&
                   std::memcmp(p + at, p + at + reps * len, len) == 0) {
                ++reps;
            }
            if (reps >= (k == 3 ? 2u : 3u)) {
                // Waiting literals come earlier in the sector, so they must go out before the
                // pattern.
                flush();
                out.push_back(static_cast<char>(k));
                out.push_back(static_cast<char>(reps));
                out.append(reinterpret_cast<const char *>(p + at), len);
                at += reps * len;
                done = true;
                break;
            }
        }
        if (!done) {
            literal.push_back(static_cast<char>(p[at++]));
        }
    }
    flush();
    return out;
}

// A sector made of one repeated byte pair is stored as a count and that pair. Others are stored by
// method 2 for even records and verbatim for odd ones, so an ordinary image exercises both forms.
std::string td0_data_block(const uint8_t *p, std::size_t n, int record) {
    std::string block;
    bool pairs = true;
    for (std::size_t i = 2; i < n && pairs; ++i) {
        pairs = p[i] == p[i % 2];
    }
    if (pairs) {
        block.push_back(1);
        put16(block, static_cast<uint32_t>(n / 2));
        block.push_back(static_cast<char>(p[0]));
        block.push_back(static_cast<char>(p[1]));
    } else if (record % 2 == 0) {
        block.push_back(2);
        block += method2(p, n);
    } else {
        block.push_back(0);
        block.append(reinterpret_cast<const char *>(p), n);
    }
    std::string out;
    // The size word counts the method byte as well: a 512-byte sector of one value gives 1, 256 as
    // a word, and the pair, so the size is 5.
    put16(out, static_cast<uint32_t>(block.size()));
    return out + block;
}

} // namespace

std::string to_td0(const std::vector<uint8_t> &raw, const DiskShape &s, const ContainerOptions &o,
                   const Td0Options &t) {
    std::string header;
    header += t.advanced ? "td" : "TD";
    header.push_back(0);    // volume sequence
    header.push_back(0x2A); // check signature
    header.push_back(21);   // version 2.1
    // 7680 bytes is 15 sectors of 512; tracks of 9 such sectors fall below it.
    const bool high = s.sector_size * s.sectors_per_track >= 7680;
    header.push_back(high ? 2 : 0);                                  // data rate: 500 or 250 kbps
    header.push_back(high ? 4 : 3);                                  // drive: 1.44 MB or 720 KB
    header.push_back(o.label.empty() ? 0 : static_cast<char>(0x80)); // comment follows
    header.push_back(1);                                             // DOS allocation
    header.push_back(static_cast<char>(s.heads));
    // Covers exactly the ten bytes pushed so far, so a field added above would shift the CRC and
    // its range.
    put16(header, td0_crc(header, 0, 10));

    std::string body;
    if (!o.label.empty()) {
        std::string comment;
        // The length counts the text and its closing NUL, not the six date bytes that come in
        // between.
        put16(comment, static_cast<uint32_t>(o.label.size() + 1));
        for (char c : {126, 11, 20, 10, 0, 0}) { // 2026-12-20 10:00:00
            comment.push_back(c);
        }
        comment += o.label;
        comment.push_back('\0');
        std::string block;
        // The CRC stands in front of the block it covers: length, date and text.
        put16(block, td0_crc(comment, 0, comment.size()));
        body += block + comment;
    }
    const std::vector<int> order = [&] {
        std::vector<int> v(static_cast<std::size_t>(s.sectors_per_track));
        for (int i = 0; i < s.sectors_per_track; ++i) {
            // Any factor above 1 gives plain reverse order here. The sector number written with
            // each record still names its data.
            v[static_cast<std::size_t>(i)] = o.interleave > 1 ? s.sectors_per_track - 1 - i : i;
        }
        return v;
    }();
    const uint32_t tracks = static_cast<uint32_t>(s.cylinders) * s.heads;
    for (uint32_t k = 0; k < tracks; ++k) {
        // Only the order in the output changes; the header below names the true cylinder and head.
        uint32_t track = o.tracks_reversed ? tracks - 1 - k : k;
        std::string th;
        th.push_back(static_cast<char>(s.sectors_per_track));
        th.push_back(static_cast<char>(track / s.heads));
        th.push_back(static_cast<char>(track % s.heads));
        th.push_back(static_cast<char>(td0_crc(th, 0, 3) & 0xFF));
        body += th;
        for (int r : order) {
            uint32_t linear = track * s.sectors_per_track + static_cast<uint32_t>(r);
            const uint8_t *p = raw.data() + static_cast<std::size_t>(linear) * s.sector_size;
            uint8_t flags = 0;
            // Either flag marks a sector with no data, and the 0x30 test below then leaves out its
            // data block. Error, deleted and no-ID sectors keep theirs.
            if (has(o.missing, linear)) {
                flags |= t.skipped_flag ? 0x10 : 0x20;
            }
            if (has(o.errors, linear)) {
                flags |= 0x02;
            }
            if (has(t.deleted, linear)) {
                flags |= 0x04;
            }
            if (has(t.no_id, linear)) {
                flags |= 0x40;
            }
            std::string data(reinterpret_cast<const char *>(p), s.sector_size);
            body.push_back(static_cast<char>(track / s.heads));
            body.push_back(static_cast<char>(track % s.heads));
            body.push_back(static_cast<char>(r + 1));
            body.push_back(static_cast<char>(code_of(s.sector_size)));
            body.push_back(static_cast<char>(flags));
            // The low byte of the CRC over the unpacked sector, whichever method stores it, and
            // present even when the data is left out.
            body.push_back(static_cast<char>(td0_crc(data, 0, data.size()) & 0xFF));
            if ((flags & 0x30) == 0) {
                body += td0_data_block(p, s.sector_size, r + 1);
            }
        }
    }
    // An 0xFF where the next track's sector count would stand ends the list.
    body.push_back(static_cast<char>(0xFF));
    // The header stays uncompressed; the comment block and the tracks form one compressed stream.
    // The slack bytes follow it only in the advanced form.
    return header + (t.advanced ? lzhuf_compress(body) + std::string(t.slack, '\0') : body);
}

// Works for both forms, as the header is plain in each. The string must hold at least 12 bytes.
void td0_set_header_crc(std::string &td0) {
    uint16_t crc = td0_crc(td0, 0, 10);
    td0[10] = static_cast<char>(crc & 0xFF);
    td0[11] = static_cast<char>(crc >> 8);
}

// ---------------------------------------------------------------------------
// CQM

void cqm_set_checksum(std::string &cqm) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < 132; ++i) {
        sum += static_cast<uint8_t>(cqm[i]);
    }
    cqm[132] = static_cast<char>((256 - (sum & 0xFF)) & 0xFF);
}

std::string to_cqm(const std::vector<uint8_t> &raw, const DiskShape &s,
                   const std::string &description, const std::string &comment,
                   int stored_cylinders) {
    // A negative count stores every cylinder. A smaller one ends the data early, while the header
    // still gives the full count beside it.
    const int stored = stored_cylinders < 0 ? s.cylinders : stored_cylinders;
    std::string h(133, '\0');
    h[0] = 'C';
    h[1] = 'Q';
    h[2] = 0x14;
    // The BPB copy: the boot sector's own bytes 11 to 35.
    std::memcpy(h.data() + 3, raw.data() + 11, 25);
    // The copy moved each boot field down by 8, so these are its sectors per track and heads; the
    // shape's values replace whatever the boot sector claims.
    h[0x10] = static_cast<char>(s.sectors_per_track);
    h[0x11] = 0;
    h[0x12] = static_cast<char>(s.heads);
    h[0x13] = 0;
    std::memcpy(h.data() + 0x1C, description.data(), std::min<std::size_t>(description.size(), 60));
    h[0x58] = 0; // DOS read mode
    // The density byte: CopyQM's notes and SAMdisk read 0, 1, 2 as 250, 500
    // and 1000 kbps; MAME's loader as 250, 300 and 500. voxen reads neither,
    // and 2 for a high-density disk is what floptool can convert.
    h[0x59] = static_cast<char>(s.sector_size * s.sectors_per_track >= 7680 ? 2 : 0);
    h[0x5A] = static_cast<char>(stored);
    h[0x5B] = static_cast<char>(s.cylinders);
    std::memcpy(h.data() + 0x60, "NO NAME    ", 11);
    h[0x6F] = static_cast<char>(comment.size() & 0xFF);
    h[0x70] = static_cast<char>(comment.size() >> 8);
    h[0x71] = 0; // sectors from 1
    h[0x74] = 1; // no interleave
    h[0x76] = static_cast<char>(s.sector_size * s.sectors_per_track >= 7680 ? 4 : 3);
    // Must follow the last header field, since it covers them all.
    cqm_set_checksum(h);
    std::string out = h + comment;
    const std::size_t length =
        static_cast<std::size_t>(stored) * s.heads * s.sectors_per_track * s.sector_size;
    // Runs of 8 or more equal bytes repeat; the rest goes as literal blocks.
    std::size_t at = 0;
    std::string literal;
    // Pieces of 30000 keep the count positive as a signed 16-bit word, because a negative one
    // announces a run.
    auto flush = [&] {
        for (std::size_t i = 0; i < literal.size(); i += 30000) {
            std::size_t take = std::min<std::size_t>(30000, literal.size() - i);
            put16(out, static_cast<uint32_t>(take));
            out += literal.substr(i, take);
        }
        literal.clear();
    };
    while (at < length) {
        std::size_t run = 1;
        while (at + run < length && run < 30000 && raw[at + run] == raw[at]) {
            ++run;
        }
        if (run >= 8) {
            flush();
            // A run is its negated length and one byte: 512 zeros become -512, stored as 00 FE,
            // then 00.
            put16(out, static_cast<uint32_t>(static_cast<uint16_t>(-static_cast<int>(run))));
            out.push_back(static_cast<char>(raw[at]));
            at += run;
        } else {
            // Short runs join the waiting literal whole, so they are not scanned again.
            literal.append(reinterpret_cast<const char *>(raw.data() + at), run);
            at += run;
        }
    }
    flush();
    return out;
}

// ---------------------------------------------------------------------------
// HFE

namespace {

uint16_t ccitt(const std::vector<uint8_t> &bytes) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i) {
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

// A track side as bit cells, in time order: MFM, or FM with each FM cell as
// two HFE cells (a 0, then the cell), as FM is recorded at twice its rate.
struct CellTrack {
    bool fm = false;
    std::vector<uint8_t> cells;
    // The data bit before the next one, which MFM needs to choose the clock cell between them.
    int last_data = 0;
    void cell(int c) { cells.push_back(static_cast<uint8_t>(c)); }
    void fm_cell(int c) {
        cell(0);
        cell(c);
    }
    void byte_with_clock(uint8_t b, uint8_t clock) {
        for (int i = 7; i >= 0; --i) {
            fm_cell((clock >> i) & 1);
            fm_cell((b >> i) & 1);
        }
    }
    void byte(uint8_t b) {
        if (fm) {
            byte_with_clock(b, 0xFF);
            return;
        }
        for (int i = 7; i >= 0; --i) {
            int d = (b >> i) & 1;
            // A clock is set only between two zero bits, so 0x4E after a zero bit comes out as the
            // cells 0x9254.
            cell(d == 0 && last_data == 0 ? 1 : 0);
            cell(d);
            last_data = d;
        }
    }
    void bytes(uint8_t b, int n) {
        for (int i = 0; i < n; ++i) {
            byte(b);
        }
    }
    // A sync byte with a clock left out: 0xA1 as 0x4489, 0xC2 as 0x5224.
    void sync(uint16_t pattern) {
        for (int i = 15; i >= 0; --i) {
            cell((pattern >> i) & 1);
        }
        // The pattern's last cell is its last data bit, and the clock of the byte that follows
        // depends on it.
        last_data = pattern & 1;
    }
    void gap(int n) { bytes(fm ? 0xFF : 0x4E, n); }
    // The zeros before a mark, then the mark: MFM's three syncs and the
    // mark byte, or FM's mark byte with clock 0xC7 (0xD7 for the index mark).
    void mark(uint8_t b) {
        bytes(0x00, fm ? 6 : 12);
        if (fm) {
            byte_with_clock(b, b == 0xFC ? 0xD7 : 0xC7);
            return;
        }
        for (int i = 0; i < 3; ++i) {
            sync(b == 0xFC ? 0x5224 : 0x4489);
        }
        byte(b);
    }
    // The CRC of a mark and what follows it (MFM's syncs included).
    uint16_t crc(const std::vector<uint8_t> &from_mark) const {
        std::vector<uint8_t> all;
        if (!fm) {
            all = {0xA1, 0xA1, 0xA1};
        }
        all.insert(all.end(), from_mark.begin(), from_mark.end());
        return ccitt(all);
    }
};

} // namespace

std::string to_hfe(const std::vector<uint8_t> &raw, const DiskShape &s, const ContainerOptions &o,
                   int shift, bool fm) {
    // The sector size alone decides this, and with it the gap length, the speed and the cell
    // count.
    const bool pc98 = s.sector_size == 1024;
    const int gap3 = fm ? 27 : pc98 ? 116 : 84;
    const std::size_t cells_per_byte = fm ? 32 : 16;
    // 500 kbps at 300 rpm (1.44 MB) or 360 rpm (PC-98): cells per side, as
    // whole 256-byte halves of the 512-byte blocks. Other shapes get a
    // track just long enough (small fixtures).
    const bool standard = !fm && s.sectors_per_track * s.sector_size >= 8192;
    // One sector's length in track bytes, from the zeros before its ID mark to the end of its gap.
    // In MFM with 512-byte sectors it is 62 + 512 + 84 = 658, so 18 sectors and the 146 bytes
    // before them need 191840 cells of the 200000.
    const std::size_t sector_bytes =
        (fm ? 6 + 1 + 4 + 2 + 11 + 6 + 1 + 2 : 12 + 4 + 4 + 2 + 22 + 12 + 4 + 2) + s.sector_size +
        static_cast<std::size_t>(gap3);
    const std::size_t side_cells =
        standard ? (pc98 ? 166667 : 200000)
                 : (146 + sector_bytes * static_cast<std::size_t>(s.sectors_per_track) + 16) *
                           cells_per_byte +
                       static_cast<std::size_t>(shift);
    // For 1.44 MB, 25000 bytes round up to 98 halves, or 25088.
    const std::size_t side_bytes = (side_cells / 8 + 255) / 256 * 256;
    std::string header(512, static_cast<char>(0xFF));
    std::memcpy(header.data(), "HXCPICFE", 8);
    header[8] = 0; // format revision
    header[9] = static_cast<char>(s.cylinders);
    header[10] = static_cast<char>(s.heads);
    header[11] = fm ? 2 : 0; // ISO IBM FM or MFM
    const unsigned rate = fm ? 250 : 500;
    header[12] = static_cast<char>(rate & 0xFF);
    header[13] = static_cast<char>(rate >> 8);
    header[14] = static_cast<char>((pc98 ? 360 : 300) & 0xFF);
    header[15] = static_cast<char>((pc98 ? 360 : 300) >> 8);
    header[16] = 1; // IBM PC HD
    header[17] = 0;
    header[18] = 1; // the track table at block 1
    header[19] = 0;
    // Four bytes per cylinder, so the one block has room for 128 cylinders.
    std::string table(512, static_cast<char>(0xFF));
    std::string data;
    const std::size_t first_block = 2;
    for (int c = 0; c < s.cylinders; ++c) {
        std::vector<std::vector<uint8_t>> sides;
        for (int h = 0; h < s.heads; ++h) {
            CellTrack t;
            t.fm = fm;
            // Moves all that follows by single cells, so the track's bytes need not line up with
            // the file's.
            for (int i = 0; i < shift; ++i) {
                t.cell(i % 2); // a gap's cells
            }
            t.gap(fm ? 40 : 80);
            t.mark(0xFC);
            t.gap(fm ? 26 : 50);
            for (int r = 0; r < s.sectors_per_track; ++r) {
                uint32_t linear = (static_cast<uint32_t>(c) * s.heads + static_cast<uint32_t>(h)) *
                                      s.sectors_per_track +
                                  static_cast<uint32_t>(r);
                if (has(o.missing, linear)) {
                    // A gap of the same length, so the sectors after it keep their places.
                    t.gap(static_cast<int>(sector_bytes));
                    continue;
                }
                std::vector<uint8_t> id = {0xFE, static_cast<uint8_t>(c), static_cast<uint8_t>(h),
                                           static_cast<uint8_t>(r + 1), code_of(s.sector_size)};
                t.mark(0xFE);
                for (std::size_t i = 1; i < id.size(); ++i) {
                    t.byte(id[i]);
                }
                uint16_t crc = t.crc(id);
                t.byte(static_cast<uint8_t>(crc >> 8));
                t.byte(static_cast<uint8_t>(crc));
                t.gap(fm ? 11 : 22);
                std::vector<uint8_t> block(1 + s.sector_size);
                block[0] = 0xFB;
                const uint8_t *p = raw.data() + static_cast<std::size_t>(linear) * s.sector_size;
                std::memcpy(block.data() + 1, p, s.sector_size);
                t.mark(0xFB);
                // Starts at 1 because mark has already written the first byte; it is in the block
                // only for the CRC.
                for (std::size_t i = 1; i < block.size(); ++i) {
                    t.byte(block[i]);
                }
                crc = t.crc(block);
                if (has(o.errors, linear)) {
                    // Flipping fixed bits makes the CRC wrong for any data, while the ID and the
                    // data themselves stay intact.
                    crc ^= 0x5A5A;
                }
                t.byte(static_cast<uint8_t>(crc >> 8));
                t.byte(static_cast<uint8_t>(crc));
                t.gap(gap3);
            }
            // Gap bytes are added whole and may overshoot when shift is not a multiple of a byte's
            // cells; the resize cuts the side to its exact length.
            while (t.cells.size() < side_bytes * 8) {
                t.gap(1);
            }
            t.cells.resize(side_bytes * 8);
            // Least significant bit first.
            std::vector<uint8_t> packed(side_bytes, 0);
            // The earliest cell goes to bit 0, so the cells 1 0 0 1 0 0 1 0 are stored as 0x49.
            for (std::size_t i = 0; i < t.cells.size(); ++i) {
                packed[i / 8] = static_cast<uint8_t>(packed[i / 8] | (t.cells[i] << (i % 8)));
            }
            sides.push_back(packed);
        }
        // The position counts 512-byte blocks from the start of the file: at 1.44 MB a cylinder
        // takes 98, so cylinder 1 starts at block 100.
        const std::size_t at = first_block + data.size() / 512;
        table[static_cast<std::size_t>(c) * 4] = static_cast<char>(at & 0xFF);
        table[static_cast<std::size_t>(c) * 4 + 1] = static_cast<char>(at >> 8);
        // Counts both sides, and must fit 16 bits.
        const std::size_t length = side_bytes * 2;
        table[static_cast<std::size_t>(c) * 4 + 2] = static_cast<char>(length & 0xFF);
        table[static_cast<std::size_t>(c) * 4 + 3] = static_cast<char>(length >> 8);
        // Each block holds 256 bytes of side 0 and then 256 of side 1. A one-sided disk gets zeros
        // for the second half, which keeps the data in whole blocks.
        for (std::size_t half = 0; half < side_bytes; half += 256) {
            for (int h = 0; h < 2; ++h) {
                if (h < s.heads) {
                    data.append(reinterpret_cast<const char *>(
                                    sides[static_cast<std::size_t>(h)].data() + half),
                                256);
                } else {
                    data.append(256, '\0');
                }
            }
        }
    }
    return header + table + data;
}
