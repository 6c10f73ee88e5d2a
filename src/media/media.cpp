// Opening an image file: the container is chosen by the file's bytes, from
// the one table of readers below.
#include <cstring>

#include "media/media_index.h"

namespace {

// Head of a list linked through next_open. new_stream pushes at the front and free_stream unlinks,
// so a stream is on the list exactly as long as its memory is held.
MediaStream *open_media = nullptr;

MediaStream *new_stream(HostStream *host) {
    auto *m = static_cast<MediaStream *>(host_alloc(sizeof(MediaStream)));
    if (m == nullptr) {
        return nullptr;
    }
    // A build can fail before it has allocated anything, and free_stream still releases the index
    // and lazy.window, so both must start out null.
    std::memset(m, 0, sizeof *m);
    m->host = host;
    m->next_open = open_media;
    open_media = m;
    m->info.disk = 1;
    m->info.disk_count = 1;
    return m;
}

void free_stream(MediaStream *m) {
    for (MediaStream **link = &open_media; *link != nullptr; link = &(*link)->next_open) {
        if (*link == m) {
            *link = m->next_open;
            break;
        }
    }
    index_release(m);
    vhd_release(m);
    host_free(m->lazy.window);
    host_free(m->decoded.bytes);
    host_free(m->td0);
    host_free(m->cqm);
    host_free(m->hfe);
    host_free(m);
}

// One row per container format: its short name, how it is recognised from
// the file's first bytes (and its last 512, for a VHD footer) and how its
// index is built. The rows are asked in order: the formats with a magic text
// first, then those whose sizes must agree (FDI exactly, HDI more loosely),
// then D88, DCP and the THD header, whose only sign is its zeros. A file
// that no row claims is raw: a floppy, a superfloppy or a hard-disk dump.
struct ContainerReader {
    MediaFormat format;
    const char *name;
    bool (*matches)(const MediaProbe &probe);
    MediaProblem (*build)(MediaStream *m);
};

constexpr ContainerReader READERS[] = {
    {MEDIA_IMD, "IMD", imd_matches, imd_build},
    {MEDIA_TD0, "TD0", td0_matches, td0_build},
    {MEDIA_CQM, "CQM", cqm_matches, cqm_build},
    {MEDIA_HFE, "HFE", hfe_matches, hfe_build},
    {MEDIA_HFE, "HFE", hfe_v3_matches, hfe_v3_build},
    {MEDIA_NFD_R0, "NFD r0", nfd_r0_matches, nfd_build},
    {MEDIA_NFD_R1, "NFD r1", nfd_r1_matches, nfd_build},
    {MEDIA_FDD, "FDD", fdd_matches, fdd_build},
    {MEDIA_DIM, "DIM", dim_matches, dim_build},
    {MEDIA_NHD, "NHD", nhd_matches, nhd_build},
    {MEDIA_HDD, "HDD", hdd_matches, hdd_build},
    {MEDIA_SLH, "SLH", slh_matches, slh_build},
    {MEDIA_VHD_FIXED, "VHD fixed", vhd_fixed_matches, vhd_build},
    {MEDIA_VHD_DYNAMIC, "VHD dynamic", vhd_dynamic_matches, vhd_build},
    {MEDIA_FDI, "FDI", fdi_matches, fdi_build},
    {MEDIA_HDI, "HDI", hdi_matches, hdi_build},
    {MEDIA_D88, "D88", d88_matches, d88_build},
    {MEDIA_DCP, "DCP", dcp_matches, dcp_build},
    {MEDIA_THD, "THD", thd_matches, thd_build},
};

// No floppy container comes near 4 GiB, and their sector records keep
// 32-bit offsets: a larger file is a hard disk's, or raw.
constexpr std::uint64_t FLOPPY_FILE_LIMIT = UINT32_MAX;

bool is_hard_disk(MediaFormat format) {
    return format >= MEDIA_HDI || format == MEDIA_RAW;
}

// The one place the container is chosen.
MediaProblem build(MediaStream *m, const MediaProbe &probe, std::uint32_t disk) {
    m->disk_asked = disk;
    for (const ContainerReader &reader : READERS) {
        if (m->file_size > FLOPPY_FILE_LIMIT && !is_hard_disk(reader.format)) {
            continue;
        }
        if (reader.matches(probe)) {
            m->info.format = reader.format;
            // A disk number past the disks the file holds is refused once
            // the partitions are known (check_single_disk).
            return reader.build(m);
        }
    }
    m->info.format = MEDIA_RAW;
    m->raw = true;
    return MEDIA_OK;
}

// A disk number past the disks the file holds: D88 counts its own, every
// other file without a partition table holds one.
MediaProblem check_single_disk(const MediaStream *m, std::uint32_t disk) {
    if (m->info.format == MEDIA_D88 || disk == MEDIA_DISK_DEFAULT || disk == 1) {
        return MEDIA_OK;
    }
    return MEDIA_NO_SUCH_DISK;
}

std::uint64_t volume_length(const MediaStream *m) {
    return m->windowed ? m->window_length : m->length;
}

// Bytes from 0x80 up pass, so both halves of a two-byte character survive.
bool is_label_byte(std::uint8_t b) {
    return b >= 0x20 && b != 0x7F;
}

} // namespace

bool media_read_at(MediaStream *m, std::uint64_t offset, void *dst, std::size_t length) {
    // Offsets come from headers and tables: no sum of them may wrap.
    if (length > m->file_size || offset > m->file_size - length) {
        return false;
    }
    if (host_seek(m->host, offset) != 0) {
        return false;
    }
    return length == 0 || host_read(dst, length, 1, m->host) == 1;
}

const std::uint8_t *window_at(MediaStream *m, ReadWindow *w, std::uint64_t offset,
                              std::size_t length) {
    if (length > w->span || length > m->file_size || offset > m->file_size - length) {
        return nullptr;
    }
    if (w->length == 0 || offset < w->start || offset + length > w->start + w->length) {
        std::uint64_t left = m->file_size - offset;
        std::size_t take = left < w->span ? static_cast<std::size_t>(left) : w->span;
        w->length = 0;
        if (!media_read_at(m, offset, w->bytes, take)) {
            return nullptr;
        }
        w->start = offset;
        w->length = take;
    }
    return w->bytes + (offset - w->start);
}

void media_set_label(MediaInfo *info, const std::uint8_t *text, std::size_t length) {
    std::size_t n = 0;
    // At most 63 bytes are stored, which leaves room for the NUL.
    for (std::size_t i = 0; i < length && n + 1 < MEDIA_LABEL_SIZE; ++i) {
        if (text[i] == 0 || text[i] == '\r' || text[i] == '\n' || text[i] == 0x1A) {
            break;
        }
        info->label[n++] = static_cast<char>(is_label_byte(text[i]) ? text[i] : '.');
    }
    while (n > 0 && info->label[n - 1] == ' ') {
        --n;
    }
    // A two-byte character cut by the limit leaves a lone first byte, which
    // would join whatever is printed next.
    std::size_t at = 0;
    std::size_t end = 0;
    // Walked from the start, because a byte in the lead range can also be a second byte. With 63
    // bytes of two-byte characters, 31 pairs reach 62, the next step would pass 63, and the label
    // ends at 62.
    while (at < n) {
        auto b = static_cast<std::uint8_t>(info->label[at]);
        std::size_t step = ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ? 2 : 1;
        if (at + step > n) {
            break;
        }
        at += step;
        end = at;
    }
    info->label[end] = '\0';
}

MediaOpenResult media_open(HostPath path, std::uint32_t disk) {
    MediaOpenResult result{};
    HostStream *host = host_open(path, "rb");
    if (host == nullptr) {
        result.problem = MEDIA_NO_FILE;
        return result;
    }
    MediaStream *m = new_stream(host);
    if (m == nullptr) {
        host_close(host);
        result.problem = MEDIA_NO_MEMORY;
        return result;
    }
    MediaProbe probe{};
    std::int64_t size = host_size(host);
    // A stream whose length is unknown is read as the raw disk it must then
    // be. Every length the host tells is taken: hard disks pass 4 GiB.
    if (size >= 0) {
        m->file_size = static_cast<std::uint64_t>(size);
        probe.file_size = m->file_size;
        probe.length = host_read(probe.bytes, 1, sizeof probe.bytes, host);
        m->area_end = m->file_size;
        probe.has_tail =
            m->file_size >= sizeof probe.tail &&
            media_read_at(m, m->file_size - sizeof probe.tail, probe.tail, sizeof probe.tail);
    } else {
        m->file_size = 0;
        probe.length = 0;
    }
    MediaProblem problem = build(m, probe, disk);
    if (problem == MEDIA_OK && is_hard_disk(m->info.format)) {
        problem = partition_choose(m, disk, &result.partition);
    }
    if (problem == MEDIA_OK && !m->windowed) {
        problem = check_single_disk(m, disk);
    }
    m->info.disk_bytes = m->raw ? m->file_size : m->length;
    result.format = m->info.format;
    result.disk_count =
        problem == MEDIA_NO_SUCH_PARTITION ? m->info.partition_count : m->info.disk_count;
    result.disk_bytes = m->info.disk_bytes;
    if (problem != MEDIA_OK) {
        free_stream(m);
        host_close(host);
        result.problem = problem;
        return result;
    }
    // Raw images start where the host stream starts; everything else is
    // reached through seeks of its own.
    host_seek(host, m->raw ? 0 : m->base);
    result.stream = m;
    return result;
}

bool media_disk_read(MediaStream *m, std::uint64_t offset, void *dst, std::size_t length) {
    auto *out = static_cast<std::uint8_t *>(dst);
    std::size_t done = 0;
    while (done < length) {
        Extent e = media_extent(m, offset + done);
        if (e.source == SOURCE_MISSING || e.length == 0) {
            return false;
        }
        std::size_t take =
            e.length < length - done ? static_cast<std::size_t>(e.length) : length - done;
        if (e.source == SOURCE_FILL) {
            std::memset(out + done, e.fill, take);
        } else if (e.source == SOURCE_DECODED) {
            std::memcpy(out + done, m->decoded.bytes + e.file_offset, take);
        } else if (!media_read_at(m, e.file_offset, out + done, take)) {
            return false;
        }
        done += take;
    }
    return true;
}

std::size_t media_read(void *dst, std::size_t size, std::size_t count, MediaStream *m) {
    if (m->raw) {
        return host_read(dst, size, count, m->host);
    }
    if (size == 0 || count == 0) {
        return 0;
    }
    auto *out = static_cast<std::uint8_t *>(dst);
    const std::uint64_t wanted = static_cast<std::uint64_t>(size) * count;
    std::uint64_t done = 0;
    bool damaged = false;
    while (done < wanted && m->position < volume_length(m)) {
        Extent e = media_extent(m, m->window_start + m->position);
        if (e.source == SOURCE_MISSING || e.length == 0) {
            break;
        }
        std::uint64_t take = e.length;
        take = take < wanted - done ? take : wanted - done;
        take = take < volume_length(m) - m->position ? take : volume_length(m) - m->position;
        if (e.source == SOURCE_FILL) {
            std::memset(out + done, e.fill, static_cast<std::size_t>(take));
        } else if (e.source == SOURCE_DECODED) {
            std::memcpy(out + done, m->decoded.bytes + e.file_offset,
                        static_cast<std::size_t>(take));
        } else if (!media_read_at(m, e.file_offset, out + done, static_cast<std::size_t>(take))) {
            break;
        }
        damaged = damaged || e.damaged;
        done += take;
        m->position += take;
        if (e.short_stored && take == e.length) {
            break; // a sector stored shorter than its size ends the read
        }
    }
    if (damaged) {
        ++m->damaged_reads;
    }
    return static_cast<std::size_t>(done / size);
}

std::int64_t media_tell(MediaStream *m) {
    if (m->raw) {
        return host_tell(m->host);
    }
    return static_cast<std::int64_t>(m->position);
}

int media_seek(MediaStream *m, std::uint64_t offset) {
    if (m->raw) {
        return host_seek(m->host, offset);
    }
    m->position = offset;
    return 0;
}

bool media_file_offset(MediaStream *m, std::uint64_t offset, std::uint64_t *file_offset) {
    if (m->raw) {
        *file_offset = offset;
        return offset < m->file_size;
    }
    if (offset >= volume_length(m)) {
        return false;
    }
    Extent e = media_extent(m, m->window_start + offset);
    if (e.source != SOURCE_FILE || e.length == 0) {
        return false;
    }
    *file_offset = e.file_offset;
    return true;
}

MediaPlace media_place(MediaStream *m, std::uint64_t offset) {
    MediaPlace place{};
    if (m->raw) {
        if (offset < m->file_size) {
            place.source = SOURCE_FILE;
            place.file_offset = offset;
            place.length = m->file_size - offset;
        }
        return place;
    }
    if (offset >= volume_length(m)) {
        return place;
    }
    const Extent e = media_extent(m, m->window_start + offset);
    if (e.source == SOURCE_MISSING || e.length == 0) {
        return place;
    }
    place.source = e.source;
    place.fill = e.fill;
    place.file_offset = e.file_offset;
    const std::uint64_t left = volume_length(m) - offset;
    place.length = e.length < left ? e.length : left;
    return place;
}

bool media_partition(const MediaStream *m, std::uint16_t index, MediaPartition *out) {
    if (index >= m->partition_count) {
        return false;
    }
    *out = m->partitions[index];
    return true;
}

int media_close(MediaStream *m) {
    // The host stream is closed first because free_stream frees the memory that holds its pointer.
    int result = host_close(m->host);
    free_stream(m);
    return result;
}

// Still owned by m. Moving its position shifts a raw image's reads, while other reads seek before
// each access.
HostStream *media_host_stream(MediaStream *m) {
    return m->host;
}

void media_release_all() {
    // Ends because free_stream unlinks the head on each pass.
    while (open_media != nullptr) {
        free_stream(open_media);
    }
}

void media_info(const MediaStream *m, MediaInfo *info) {
    *info = m->info;
}

std::uint32_t media_damaged_reads(const MediaStream *m) {
    return m->damaged_reads;
}

const char *media_format_name(MediaFormat format) {
    if (format == MEDIA_RAW_DISK) {
        return "RAW";
    }
    for (const ContainerReader &reader : READERS) {
        if (reader.format == format) {
            return reader.name;
        }
    }
    return "";
}

const char *media_kind_name(PartitionKind kind) {
    switch (kind) {
    case KIND_FAT12:
        return "FAT12";
    case KIND_FAT16:
        return "FAT16";
    case KIND_FAT32:
        return "FAT32";
    case KIND_NTFS:
        return "NTFS";
    case KIND_EXFAT:
        return "exFAT";
    case KIND_BSD:
        return "BSD";
    case KIND_LINUX:
        return "Linux";
    case KIND_FAT8:
        return "FAT8";
    case KIND_GPT:
        return "GPT";
    case KIND_UNKNOWN:
        break;
    }
    return "unknown";
}
