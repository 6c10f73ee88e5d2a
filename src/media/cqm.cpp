// CQM (CopyQM): a 133-byte header whose bytes sum to 0 (modulo 256) holding
// a copy of the disk's BPB (sector size at 3, sectors per track at 0x10,
// heads at 0x12), a description (60 bytes at 0x1C), the read mode at 0x58
// (0 = only the sectors DOS uses), the cylinders stored (0x5A) and on the
// disk (0x5B), the comment's length (0x6F), and the first sector number less
// one (0x71); then the comment, then the disk's bytes track after track as
// runs: a signed 16-bit count, positive for that many bytes as they are,
// zero or negative for one byte repeated -count times. Cylinders past those
// stored read as the blank a formatter leaves (0xE5 after a DOS-mode copy,
// else 0).
#include <cstring>

#include "media/media_index.h"

namespace {

constexpr std::size_t HEADER_SIZE = 133;
constexpr std::uint32_t TRACK_SLOTS = 512;

} // namespace

struct CqmState {
    std::uint32_t sector_size;
    std::uint32_t sectors;
    std::uint32_t heads;
    std::uint32_t stored_cylinders;
    std::uint32_t cylinders;
    std::uint8_t first_record;
    std::uint8_t blank;
    std::uint32_t next_track; // cylinder x heads + head
    // The run being decoded.
    std::uint32_t run_left;
    bool run_repeats;
    std::uint8_t run_byte;
    ReadWindow window;
};

namespace {

// Decodes up to `length` bytes of the run stream into out.
std::uint32_t take_runs(MediaStream *m, std::uint8_t *out, std::uint32_t length) {
    CqmState *s = m->cqm;
    std::uint32_t done = 0;
    while (done < length) {
        if (s->run_left == 0) {
            const std::uint8_t *c = window_at(m, &s->window, m->scan.at, 2);
            if (c == nullptr) {
                break;
            }
            auto count = static_cast<std::int16_t>(ld16(c));
            m->scan.at += 2;
            s->run_repeats = count <= 0;
            s->run_left = static_cast<std::uint32_t>(count <= 0 ? -count : count);
            if (s->run_repeats) {
                const std::uint8_t *b = window_at(m, &s->window, m->scan.at, 1);
                if (b == nullptr) {
                    break;
                }
                s->run_byte = *b;
                m->scan.at += 1;
            }
            continue;
        }
        std::uint32_t n = s->run_left < length - done ? s->run_left : length - done;
        if (s->run_repeats) {
            std::memset(out + done, s->run_byte, n);
        } else {
            n = n < s->window.span ? n : static_cast<std::uint32_t>(s->window.span);
            const std::uint8_t *b = window_at(m, &s->window, m->scan.at, n);
            if (b == nullptr) {
                break;
            }
            std::memcpy(out + done, b, n);
            m->scan.at += n;
        }
        done += n;
        s->run_left -= n;
    }
    return done;
}

bool is_sector_size(std::uint32_t size) {
    for (std::uint8_t code = 0; code <= MEDIA_MAX_SIZE_CODE; ++code) {
        if ((128u << code) == size) {
            return true;
        }
    }
    return false;
}

std::uint8_t size_code_of(std::uint32_t size) {
    std::uint8_t code = 0;
    while ((128u << code) < size) {
        ++code;
    }
    return code;
}

// The description, and after it the comment's first line.
void set_label(MediaStream *m, const std::uint8_t *header, std::uint32_t comment_length) {
    std::uint8_t text[MEDIA_LABEL_SIZE * 2];
    std::size_t n = 0;
    for (std::size_t i = 0; i < 60 && header[0x1C + i] != 0; ++i) {
        text[n++] = header[0x1C + i];
    }
    while (n > 0 && text[n - 1] == ' ') {
        --n;
    }
    std::uint8_t comment[MEDIA_LABEL_SIZE];
    std::size_t take = comment_length < sizeof comment ? comment_length : sizeof comment;
    if (take != 0 && media_read_at(m, HEADER_SIZE, comment, take)) {
        std::size_t start = 0;
        while (start < take &&
               (comment[start] == ' ' || comment[start] == '\r' || comment[start] == '\n')) {
            ++start;
        }
        if (start < take && comment[start] != 0) {
            if (n != 0) {
                text[n++] = ' ';
                text[n++] = ' ';
            }
            for (std::size_t i = start; i < take && n < sizeof text; ++i) {
                text[n++] = comment[i];
            }
        }
    }
    media_set_label(&m->info, text, n);
}

} // namespace

bool cqm_matches(const MediaProbe &probe) {
    if (probe.length < HEADER_SIZE || std::memcmp(probe.bytes, "CQ\x14", 3) != 0) {
        return false;
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i < HEADER_SIZE; ++i) {
        sum += probe.bytes[i];
    }
    return (sum & 0xFF) == 0;
}

bool cqm_scan_track(MediaStream *m) {
    CqmState *s = m->cqm;
    const std::uint32_t cylinder = s->next_track / s->heads;
    const std::uint32_t head = s->next_track % s->heads;
    if (cylinder >= s->cylinders) {
        return false;
    }
    ++s->next_track;
    const std::uint32_t slot = cylinder * 2 + head;
    m->index.track[slot].scanned = 1;
    m->scan.has_head_1 = m->scan.has_head_1 || head == 1;
    m->scan.slots_used = cylinder * 2 + 2;
    index_open_track(m, slot);
    const std::uint32_t track_bytes = s->sector_size * s->sectors;
    SectorRecord r{};
    r.size_code = size_code_of(s->sector_size);
    if (cylinder >= s->stored_cylinders) {
        for (std::uint32_t i = 0; i < s->sectors; ++i) {
            r.record = static_cast<std::uint8_t>(s->first_record + i);
            r.state = RECORD_FILLED;
            r.fill = s->blank;
            r.length = s->sector_size;
            index_add(m, r);
        }
        return true;
    }
    std::uint8_t *room = store_reserve(m, track_bytes);
    if (room == nullptr) {
        return false;
    }
    const std::uint32_t got = take_runs(m, room, track_bytes);
    const std::uint32_t base = m->decoded.length;
    store_commit(m, got);
    for (std::uint32_t i = 0; i < s->sectors && i * s->sector_size < got; ++i) {
        r.record = static_cast<std::uint8_t>(s->first_record + i);
        r.state = RECORD_DECODED;
        r.offset = base + i * s->sector_size;
        r.length =
            got - i * s->sector_size < s->sector_size ? got - i * s->sector_size : s->sector_size;
        index_add(m, r);
    }
    return got == track_bytes;
}

MediaProblem cqm_build(MediaStream *m) {
    std::uint8_t h[HEADER_SIZE];
    if (!media_read_at(m, 0, h, sizeof h)) {
        return MEDIA_HEADER_PAST_FILE;
    }
    const std::uint32_t sector_size = ld16(h + 3);
    const std::uint32_t sectors = ld16(h + 0x10);
    const std::uint32_t heads = ld16(h + 0x12);
    const std::uint32_t first_record = (h[0x71] + 1u) & 0xFFu;
    if (!is_sector_size(sector_size) || sectors == 0 ||
        first_record + sectors > MEDIA_MAX_RECORDS || (heads != 1 && heads != 2) ||
        h[0x5A] > h[0x5B]) {
        return MEDIA_BAD_HEADER;
    }
    const std::uint32_t comment_length = ld16(h + 0x6F);
    if (HEADER_SIZE + comment_length > m->file_size) {
        return MEDIA_HEADER_PAST_FILE;
    }
    m->cqm = static_cast<CqmState *>(host_alloc(sizeof(CqmState)));
    if (m->cqm == nullptr) {
        return MEDIA_NO_MEMORY;
    }
    std::memset(m->cqm, 0, sizeof(CqmState));
    CqmState *s = m->cqm;
    s->sector_size = sector_size;
    s->sectors = sectors;
    s->heads = heads;
    s->stored_cylinders = h[0x5A];
    s->cylinders = h[0x5B];
    s->first_record = static_cast<std::uint8_t>(first_record);
    s->blank = h[0x58] == 0 ? 0xE5 : 0x00;
    s->window.span = READ_WINDOW_SIZE;
    set_label(m, h, comment_length);
    m->scan.at = HEADER_SIZE + comment_length;
    m->area_start = m->file_size;
    m->area_end = m->file_size;
    MediaProblem problem = index_begin(m, TRACK_SLOTS, static_cast<std::uint8_t>(heads));
    if (problem != MEDIA_OK) {
        return problem;
    }
    return scan_tracks(m);
}
