/*
 * Wraps a raw sector image in disk-image container formats, in memory, as input for tests. Each
 * builder checks the raw size against a disk shape, then joins a header, its tables and the sector
 * data into one byte string. Sectors go by a linear number, the track times the sectors per track
 * plus the zero-based record, and the options use the same number to leave sectors out or mark
 * them as bad. Offsets in the tables count from the start of the result, so the header size has to
 * be known before data is placed.
 */
#include "containers.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace {

// Writes the low byte first and drops everything above 16 bits: 0x1234 becomes 34 12.
void append_le16(std::string &out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void append_le32(std::string &out, uint32_t v) {
    append_le16(out, v & 0xFFFF);
    append_le16(out, v >> 16);
}

// Finds the code for which 128 shifted left by it equals the size: 512 gives 2 and 1024 gives 3.
// The loop stops at the first power that is not smaller, so 600 ends at 1024, does not match and
// throws.
uint8_t size_code(uint32_t size) {
    uint8_t code = 0;
    while ((128u << code) < size) {
        ++code;
    }
    if ((128u << code) != size) {
        throw std::invalid_argument("sector size is no power of two from 128");
    }
    return code;
}

bool contains(const std::vector<uint32_t> &v, uint32_t x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// The order sectors are stored in a track: position i holds record order[i]
// (0-based).
std::vector<int> sector_order(int n, int interleave) {
    std::vector<int> order(static_cast<std::size_t>(n));
    if (interleave <= 1) {
        std::iota(order.begin(), order.end(), 0);
        return order;
    }
    // With a common factor the step below would come back to slots already used: 8 records at
    // interleave 2 reach only slots 0, 2, 4 and 6. Such tracks are stored in descending order
    // instead, which still holds each record once.
    if (std::gcd(n, interleave) != 1) {
        for (int i = 0; i < n; ++i) {
            order[static_cast<std::size_t>(i)] = n - 1 - i;
        }
        return order;
    }
    for (int i = 0; i < n; ++i) {
        // For 9 records at interleave 2, record 5 lands in slot 10 % 9 = 1, and the whole track
        // reads 0, 5, 1, 6, 2, 7, 3, 8, 4.
        order[static_cast<std::size_t>((i * interleave) % n)] = i;
    }
    return order;
}

// A track is one side of one cylinder. The builders number tracks with the heads alternating, so
// track t lies on cylinder t / heads, head t % heads.
uint32_t track_count(const DiskShape &s) {
    return static_cast<uint32_t>(s.cylinders) * s.heads;
}

// Every builder calls this before it touches the data, because sector_bytes and stored_tracks
// compute positions without a bounds check of their own.
void check_size(const std::vector<uint8_t> &raw, const DiskShape &s) {
    if (raw.size() != static_cast<std::size_t>(shape_sectors(s)) * s.sector_size) {
        throw std::invalid_argument("raw image size does not match its shape");
    }
}

// The pointer leads into raw and is valid only as long as raw is unchanged; linear must be below
// the shape's sector count.
const uint8_t *sector_bytes(const std::vector<uint8_t> &raw, const DiskShape &s, uint32_t linear) {
    return raw.data() + static_cast<std::size_t>(linear) * s.sector_size;
}

// True when one byte value fills the whole sector, so that the compressing formats can store that
// byte in place of the data.
bool uniform(const uint8_t *p, std::size_t n) {
    return std::all_of(p, p + n, [&](uint8_t b) { return b == p[0]; });
}

// Copies at most size - 1 bytes, so a long label is cut and the field still ends in a zero byte.
std::string label_field(const std::string &label, std::size_t size) {
    std::string field(size, '\0');
    std::memcpy(field.data(), label.data(), std::min(label.size(), size - 1));
    return field;
}

} // namespace

// Overwrites bytes in place and never grows the string; at() throws when the position lies outside
// it.
void poke_le16(std::string &bytes, std::size_t at, uint16_t value) {
    bytes.at(at) = static_cast<char>(value & 0xFF);
    bytes.at(at + 1) = static_cast<char>(value >> 8);
}

void poke_le32(std::string &bytes, std::size_t at, uint32_t value) {
    poke_le16(bytes, at, static_cast<uint16_t>(value & 0xFFFF));
    poke_le16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

uint32_t peek_le32(const std::string &bytes, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        // Goes from the highest byte down. The cast to uint8_t keeps a byte of 0x80 or more from
        // being sign-extended into the bits above it.
        v = (v << 8) | static_cast<uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
    }
    return v;
}

// Finds the shape from the sector size and the number of sectors together. An image of 1474560
// bytes with 512-byte sectors has 2880 of them and gives 18 sectors, 2 heads and 80 cylinders. A
// pair that is not in the table throws.
DiskShape shape_of(const Floppy &f) {
    struct Known {
        uint16_t bps;
        uint32_t total;
        DiskShape shape;
    };
    static constexpr Known known[] = {
        {512, 2880, {512, 18, 2, 80}}, {1024, 1232, {1024, 8, 2, 77}},
        {512, 2400, {512, 15, 2, 80}}, {512, 1440, {512, 9, 2, 80}},
        {512, 1280, {512, 8, 2, 80}},
    };
    uint32_t total = static_cast<uint32_t>(f.bytes.size() / f.g.bytes_per_sector);
    for (const Known &k : known) {
        if (k.bps == f.g.bytes_per_sector && k.total == total) {
            return k.shape;
        }
    }
    throw std::invalid_argument("no known disk shape for this image");
}

// D88: 0x2B0-byte header, then per track its sectors, each a 16-byte ID and
// status header followed by the data.
std::string to_d88(const std::vector<uint8_t> &raw, const DiskShape &s, const ContainerOptions &o) {
    check_size(raw, s);
    const uint32_t tracks = track_count(s);
    // The track table starts at 0x20 with 4 bytes per entry; 164 entries end at 0x2B0, where the
    // first track then begins.
    const uint32_t table_end = 0x20 + 4 * o.d88_table_entries;
    if (tracks > o.d88_table_entries) {
        throw std::invalid_argument("D88 track table too short for the disk");
    }
    // Tracks are built in disk order first and placed in the file afterwards, so reversing them
    // changes only the offsets and not their contents.
    std::vector<std::string> track_data(tracks);
    const std::vector<int> order = sector_order(s.sectors_per_track, o.interleave);
    for (uint32_t t = 0; t < tracks; ++t) {
        // Missing sectors are taken out before any header is written, since each sector's header
        // repeats the number of sectors stored in its track.
        std::vector<int> stored;
        for (int r : order) {
            if (!contains(o.missing, t * s.sectors_per_track + static_cast<uint32_t>(r))) {
                stored.push_back(r);
            }
        }
        std::string &out = track_data[t];
        for (int r : stored) {
            uint32_t linear = t * s.sectors_per_track + static_cast<uint32_t>(r);
            out.push_back(static_cast<char>(t / s.heads));
            out.push_back(static_cast<char>(t % s.heads));
            out.push_back(static_cast<char>(r + 1));
            out.push_back(static_cast<char>(size_code(s.sector_size)));
            uint16_t count = static_cast<uint16_t>(stored.size());
            if (o.count_zero) {
                count = 0;
            } else if (o.count_big_endian) {
                // Swaps the bytes so that the little-endian write below puts the high byte first:
                // a count of 9 is stored as 00 09.
                count = static_cast<uint16_t>((count >> 8) | (count << 8));
            }
            append_le16(out, count);
            out.push_back(0); // density: MFM
            out.push_back(0); // not deleted
            out.push_back(static_cast<char>(contains(o.errors, linear) ? 0xB0 : 0x00)); // status
            out.append(5, '\0');
            append_le16(out, s.sector_size);
            out.append(reinterpret_cast<const char *>(sector_bytes(raw, s, linear)), s.sector_size);
        }
    }
    std::vector<uint32_t> offsets(tracks, 0);
    std::string body;
    for (uint32_t k = 0; k < tracks; ++k) {
        uint32_t t = o.tracks_reversed ? tracks - 1 - k : k;
        if (track_data[t].empty()) {
            // A track that lost all its sectors keeps offset 0 in the table, the same value as the
            // entries past the end of the disk.
            continue;
        }
        // Must be set before the track is appended, while the body's size is still the track's
        // start.
        offsets[t] = table_end + static_cast<uint32_t>(body.size());
        body += track_data[t];
    }
    // The label's 17 bytes, 9 zeros, the protect byte, the media byte and the 4-byte file size
    // fill exactly the 0x20 bytes before the track table.
    std::string out = label_field(o.label, 17);
    out.append(9, '\0');
    out.push_back(0); // not write-protected
    // 1DD for one side, 2HD for the high-density shapes, 2DD otherwise.
    out.push_back(static_cast<char>(
        s.heads == 1 ? 0x40 : (s.sector_size == 1024 || s.sectors_per_track >= 15 ? 0x20 : 0x10)));
    append_le32(out, table_end + static_cast<uint32_t>(body.size()));
    for (uint32_t t = 0; t < o.d88_table_entries; ++t) {
        append_le32(out, t < tracks ? offsets[t] : 0);
    }
    return out + body;
}

// Writes eight 4-byte fields, pads with zeros to header_size and appends the raw image unchanged.
// The header must be at least 32 bytes, because resize would cut off fields in a smaller one.
// There are no entries per sector, so the function takes no options for missing or bad ones.
std::string to_fdi(const std::vector<uint8_t> &raw, const DiskShape &s, uint32_t header_size) {
    check_size(raw, s);
    std::string out;
    append_le32(out, 0);
    append_le32(out, s.sector_size == 1024 ? 0x90 : 0x30);
    append_le32(out, header_size);
    append_le32(out, static_cast<uint32_t>(raw.size()));
    append_le32(out, s.sector_size);
    append_le32(out, s.sectors_per_track);
    append_le32(out, s.heads);
    append_le32(out, s.cylinders);
    out.resize(header_size, '\0');
    out.append(raw.begin(), raw.end());
    return out;
}

namespace {

// Makes the first 0x120 bytes that both NFD revisions share; the caller appends its own tables
// right after. The resize calls fix the positions: the id fills up to 0x10, the label up to 0x110,
// and the header size follows there.
std::string nfd_common(const char *id, const std::string &label, uint32_t header_size,
                       uint8_t heads) {
    std::string out(id, std::strlen(id));
    out.resize(0x10, '\0');
    out += label_field(label, 0x100);
    append_le32(out, header_size);
    out.push_back(0);
    out.push_back(static_cast<char>(heads));
    out.resize(0x120, '\0');
    return out;
}

// The 16 bytes of an NFD sector ID; r1 keeps the retry count at 10.
std::string nfd_id(const DiskShape &s, uint32_t t, int r, bool error, uint8_t retry, bool r1) {
    std::string id(16, '\0');
    id[0] = static_cast<char>(t / s.heads);
    id[1] = static_cast<char>(t % s.heads);
    id[2] = static_cast<char>(r + 1);
    id[3] = static_cast<char>(size_code(s.sector_size));
    id[4] = 1;                                   // MFM
    id[6] = static_cast<char>(error ? 0xE0 : 0); // BIOS result
    // Revision 1 uses byte 10 for the retry count, which moves this value to byte 11.
    id[r1 ? 11 : 10] = static_cast<char>(s.sector_size == 1024 ? 0x90 : 0x30);
    if (r1) {
        id[10] = static_cast<char>(retry);
    }
    return id;
}

} // namespace

std::string to_nfd_r0(const std::vector<uint8_t> &raw, const DiskShape &s,
                      const ContainerOptions &o) {
    check_size(raw, s);
    if (track_count(s) > 163 || s.sectors_per_track > 26) {
        throw std::invalid_argument("NFD r0 holds 163 tracks of 26 sectors");
    }
    // The sector table has a fixed size whatever the disk: 288 + 163 * 26 * 16 + 16 = 68112 bytes,
    // and the data starts there.
    const uint32_t header_size = 0x120 + 163 * 26 * 16 + 0x10;
    std::string out = nfd_common("T98FDDIMAGE.R0", o.label, header_size, s.heads);
    std::string data;
    const std::vector<int> order = sector_order(s.sectors_per_track, o.interleave);
    // Runs over the whole table and not just the disk, so that slots without a sector are written
    // too, with 0xFF as their first byte.
    for (uint32_t t = 0; t < 163; ++t) {
        for (uint32_t slot = 0; slot < 26; ++slot) {
            std::string id(16, '\0');
            id[0] = static_cast<char>(0xFF);
            if (t < track_count(s) && slot < s.sectors_per_track) {
                int r = order[slot];
                uint32_t linear = t * s.sectors_per_track + static_cast<uint32_t>(r);
                // A missing sector leaves its slot marked as unused and adds no data. The IDs hold
                // no offsets, so the data must follow in exactly the order of the used slots.
                if (!contains(o.missing, linear)) {
                    id = nfd_id(s, t, r, contains(o.errors, linear), 0, false);
                    data.append(reinterpret_cast<const char *>(sector_bytes(raw, s, linear)),
                                s.sector_size);
                }
            }
            out += id;
        }
    }
    out.resize(header_size, '\0');
    return out + data;
}

std::string to_nfd_r1(const std::vector<uint8_t> &raw, const DiskShape &s,
                      const ContainerOptions &o) {
    check_size(raw, s);
    const uint32_t tracks = track_count(s);
    const std::vector<int> order = sector_order(s.sectors_per_track, o.interleave);
    // All the track tables come before all the data, so both are collected side by side and joined
    // at the end.
    std::string tables;
    std::string data;
    std::vector<uint32_t> offsets(164, 0);
    // 288 bytes of common header, 164 offsets of 4 bytes and 16 more bytes put the first track
    // table at 960.
    const uint32_t tables_at = 0x120 + 164 * 4 + 16;
    for (uint32_t t = 0; t < tracks; ++t) {
        std::vector<int> stored;
        for (int r : order) {
            if (!contains(o.missing, t * s.sectors_per_track + static_cast<uint32_t>(r))) {
                stored.push_back(r);
            }
        }
        // Taken before this track's table is appended, so it points to the track's own 16-byte
        // header.
        offsets[t] = tables_at + static_cast<uint32_t>(tables.size());
        std::string header;
        append_le16(header, static_cast<uint32_t>(stored.size()));
        append_le16(header, o.nfd_special ? 1 : 0);
        header.resize(16, '\0');
        tables += header;
        for (int r : stored) {
            uint32_t linear = t * s.sectors_per_track + static_cast<uint32_t>(r);
            tables += nfd_id(s, t, r, contains(o.errors, linear), o.nfd_retry, true);
            // The first read and each retry have their own copy in the data: a retry count of 2
            // stores the sector three times in a row.
            for (int copy = 0; copy <= o.nfd_retry; ++copy) {
                // Later copies differ, so a reader that takes one of them
                // instead of the first shows in the data.
                std::string bytes(reinterpret_cast<const char *>(sector_bytes(raw, s, linear)),
                                  s.sector_size);
                if (copy > 0) {
                    std::transform(bytes.begin(), bytes.end(), bytes.begin(),
                                   [](char c) { return static_cast<char>(c ^ 0x5A); });
                }
                data += bytes;
            }
        }
        // The special entry follows the sector IDs of its track, and its data follows their data.
        // Its length is 100 bytes, and with one retry that makes the 200 bytes appended here.
        if (o.nfd_special) {
            std::string special(16, '\0');
            special[0] = 0x02; // the command read
            special[1] = static_cast<char>(t / s.heads);
            special[3] = static_cast<char>(0xF7);
            special[9] = 1; // one retry: two copies
            poke_le32(special, 10, 100);
            tables += special;
            data += std::string(200, '\x77');
        }
    }
    // Covers all the track tables, so it is known only after the loop; the data begins at this
    // position.
    const uint32_t header_size = tables_at + static_cast<uint32_t>(tables.size());
    std::string out = nfd_common("T98FDDIMAGE.R1", o.label, header_size, s.heads);
    for (uint32_t t = 0; t < 164; ++t) {
        append_le32(out, offsets[t]);
    }
    out.resize(tables_at, '\0');
    return out + tables + data;
}

std::string to_fdd(const std::vector<uint8_t> &raw, const DiskShape &s, const ContainerOptions &o) {
    check_size(raw, s);
    if (track_count(s) > 160 || s.sectors_per_track > 26) {
        throw std::invalid_argument("FDD holds 160 tracks of 26 sectors");
    }
    // The table begins at 0xDC and takes 160 * 26 * 12 = 49920 bytes, ending at 50140. The final
    // resize pads 32 zero bytes up to this size, on which the stored offsets are based.
    const uint32_t header_size = 0xC3FC;
    std::string out = "VFD1.01";
    out.push_back('\0');
    out.resize(0xDC, '\0');
    std::string data;
    const std::vector<int> order = sector_order(s.sectors_per_track, o.interleave);
    // Data in reverse track order when asked: the table gives every offset.
    std::vector<std::string> entries(160 * 26, std::string(12, '\0'));
    // Each slot starts out as unused. Missing sectors and the slots beyond the disk's own keep
    // this mark.
    for (auto &e : entries) {
        e[0] = static_cast<char>(0xFF);
    }
    for (uint32_t k = 0; k < track_count(s); ++k) {
        // k counts the order in which data is stored, t is the track on the disk. Entries are
        // placed by t, so a reversed file differs only in its offsets and the order of its data.
        uint32_t t = o.tracks_reversed ? track_count(s) - 1 - k : k;
        for (uint32_t slot = 0; slot < s.sectors_per_track; ++slot) {
            int r = order[slot];
            uint32_t linear = t * s.sectors_per_track + static_cast<uint32_t>(r);
            if (contains(o.missing, linear)) {
                continue;
            }
            // Every track has 26 slots in the table however many sectors it holds: track 3, slot 2
            // is entry 80.
            std::string &e = entries[t * 26 + slot];
            e[0] = static_cast<char>(t / s.heads);
            e[1] = static_cast<char>(t % s.heads);
            e[2] = static_cast<char>(r + 1);
            e[3] = static_cast<char>(size_code(s.sector_size));
            e[5] = static_cast<char>(contains(o.errors, linear) ? 1 : 0); // DDAM
            e[6] = 1;
            const uint8_t *p = sector_bytes(raw, s, linear);
            // A sector of one repeated byte is kept in its entry alone: the byte goes into e[4],
            // and 0xFFFFFFFF in the offset field says that there is no data for it.
            if (o.compress && uniform(p, s.sector_size)) {
                e[4] = static_cast<char>(p[0]);
                poke_le32(e, 8, 0xFFFFFFFF);
            } else {
                poke_le32(e, 8, header_size + static_cast<uint32_t>(data.size()));
                data.append(reinterpret_cast<const char *>(p), s.sector_size);
            }
        }
    }
    for (const auto &e : entries) {
        out += e;
    }
    out.resize(header_size, '\0');
    return out + data;
}

namespace {

// The media byte alone decides the shape in this format, so a byte without a case throws instead
// of falling back to a default.
DiskShape dim_shape(uint8_t media) {
    switch (media) {
    case 0:
        return {1024, 8, 2, 77};
    case 1:
        return {1024, 9, 2, 80};
    case 2:
        return {512, 15, 2, 80};
    case 3:
    case 9:
        return {512, 18, 2, 80};
    case 17:
        return {256, 26, 2, 77};
    }
    throw std::invalid_argument("unknown DIM media byte");
}

// These codes are separate from those of dim_shape: 2 means 15 sectors in both, but 1 stands for 8
// sectors here and 9 there.
DiskShape dcp_shape(uint8_t media) {
    switch (media) {
    case 0x01:
        return {1024, 8, 2, 77};
    case 0x02:
        return {512, 15, 2, 80};
    case 0x03:
        return {512, 18, 2, 80};
    case 0x04:
        return {512, 8, 2, 80};
    case 0x05:
        return {512, 9, 2, 80};
    case 0x08:
        return {1024, 9, 2, 80};
    case 0x11:
    case 0x21:
        return {256, 26, 2, 77};
    case 0x19:
        return {256, 16, 2, 80};
    }
    throw std::invalid_argument("unknown DCP media byte");
}

// Joins the tracks that are present without leaving gaps, so a track's position depends on how
// many before it are absent. The flags in the header must come from the same absent_tracks list.
std::string stored_tracks(const std::vector<uint8_t> &raw, const DiskShape &s,
                          const ContainerOptions &o) {
    std::string data;
    const std::size_t track = static_cast<std::size_t>(s.sectors_per_track) * s.sector_size;
    for (uint32_t t = 0; t < track_count(s); ++t) {
        if (!contains(o.absent_tracks, t)) {
            data.append(reinterpret_cast<const char *>(raw.data() + t * track), track);
        }
    }
    return data;
}

} // namespace

std::string to_dim(const std::vector<uint8_t> &raw, uint8_t media, const ContainerOptions &o) {
    DiskShape s = dim_shape(media);
    // 9216-byte tracks hold the raw image's own sector size.
    if ((media == 3 || media == 9) && raw.size() == 160u * 9 * 1024) {
        s = {1024, 9, 2, 80};
    }
    check_size(raw, s);
    std::string out(0x100, '\0');
    out[0] = static_cast<char>(media);
    for (uint32_t t = 0; t < track_count(s); ++t) {
        // One flag byte per track, starting at byte 1. With 160 tracks they end at 0xA0, before
        // the text at 0xAB.
        out[1 + t] = contains(o.absent_tracks, t) ? 0 : 1;
    }
    std::memcpy(out.data() + 0xAB, "DIFC HEADER  ", 13);
    return out + stored_tracks(raw, s, o);
}

std::string to_dcp(const std::vector<uint8_t> &raw, uint8_t media, const ContainerOptions &o,
                   bool all_tracks_flag) {
    DiskShape s = dcp_shape(media);
    check_size(raw, s);
    // Room for the media byte, 160 track flags and the byte at 0xA1.
    std::string out(0xA2, '\0');
    out[0] = static_cast<char>(media);
    for (uint32_t t = 0; t < track_count(s); ++t) {
        out[1 + t] = contains(o.absent_tracks, t) ? 0 : 1;
    }
    // Written as the caller asks, whatever the track flags say, so a test can make the two
    // disagree.
    out[0xA1] = all_tracks_flag ? 1 : 0;
    return out + stored_tracks(raw, s, o);
}

// IMD: the text header and comment up to 0x1A, then per track mode,
// cylinder, head, count, size code, the numbering map and the records.
std::string to_imd(const std::vector<uint8_t> &raw, const DiskShape &s, const ContainerOptions &o) {
    check_size(raw, s);
    // The label serves as the comment, which ends at the first 0x1A, so the label must not contain
    // that byte.
    std::string out = "IMD 1.18: 20/12/2026 10:00:00\r\n" + o.label;
    out.push_back(0x1A);
    const std::vector<int> order = sector_order(s.sectors_per_track, o.interleave);
    for (uint32_t k = 0; k < track_count(s); ++k) {
        uint32_t t = o.tracks_reversed ? track_count(s) - 1 - k : k;
        out.push_back(s.sector_size == 1024 || s.sectors_per_track >= 15 ? 3 : 5);
        out.push_back(static_cast<char>(t / s.heads));
        out.push_back(static_cast<char>(t % s.heads));
        // Counts missing sectors too: they stay in the numbering map and only their record is
        // empty.
        out.push_back(static_cast<char>(s.sectors_per_track));
        out.push_back(static_cast<char>(size_code(s.sector_size)));
        // The map and the records below go through the same order, since a record has no number of
        // its own and belongs to the map entry at its position.
        for (int r : order) {
            out.push_back(static_cast<char>(r + 1));
        }
        for (int r : order) {
            uint32_t linear = t * s.sectors_per_track + static_cast<uint32_t>(r);
            const uint8_t *p = sector_bytes(raw, s, linear);
            if (contains(o.missing, linear)) {
                // A single zero byte is the whole record of a missing sector, with no data after
                // it.
                out.push_back(0);
                continue;
            }
            bool error = contains(o.errors, linear);
            if (o.compress && uniform(p, s.sector_size)) {
                // Type 1 is followed by the full data and type 2 by one fill byte; an error adds 4
                // to either, giving 5 and 6.
                out.push_back(error ? 6 : 2);
                out.push_back(static_cast<char>(p[0]));
            } else {
                out.push_back(error ? 5 : 1);
                out.append(reinterpret_cast<const char *>(p), s.sector_size);
            }
        }
    }
    return out;
}
