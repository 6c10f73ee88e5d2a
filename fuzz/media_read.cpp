// Fuzz target: the media layer on an arbitrary file, opened as each of its
// first disks. Every byte a read returns must come from the file's data area
// for that sector (or be the sector's fill byte, or the length its reader
// decoded), no two sectors may share
// file bytes, and a read must stop exactly where a sector the container does
// not hold begins.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "media/media.h"

namespace {

std::string path;

[[noreturn]] void fail(const char *what, std::uint32_t sector) {
    std::fprintf(stderr, "media invariant broken: %s (sector %u)\n", what, sector);
    std::abort();
}

// Sectors checked one by one; larger disks are checked up to here.
constexpr std::uint32_t MAX_CHECKED = 4096;

void check_sectors(MediaStream *m, const std::uint8_t *data, std::size_t size) {
    const std::uint32_t sector_size = media_sector_size(m);
    const std::uint32_t count = media_sector_count(m);
    if (sector_size == 0) {
        return; // raw: the host stream itself
    }
    std::uint64_t area_start = 0;
    std::uint64_t area_end = 0;
    media_data_area(m, &area_start, &area_end);
    if (area_start > area_end || area_end > size) {
        fail("data area outside the file", 0);
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::vector<std::uint8_t> buffer(sector_size + 1);
    for (std::uint32_t s = 0; s < count && s < MAX_CHECKED; ++s) {
        MediaSector source = media_sector(m, s);
        if (media_seek(m, static_cast<std::uint64_t>(s) * sector_size) != 0) {
            fail("seek refused", s);
        }
        std::size_t got = media_read(buffer.data(), 1, sector_size, m);
        switch (source.source) {
        case SOURCE_MISSING:
            if (got != 0) {
                fail("bytes from a missing sector", s);
            }
            break;
        case SOURCE_FILL:
            if (got != sector_size) {
                fail("short fill sector", s);
            }
            for (std::size_t i = 0; i < got; ++i) {
                if (buffer[i] != source.fill) {
                    fail("fill sector with other bytes", s);
                }
            }
            break;
        case SOURCE_DECODED:
            // Decoded from a compressed stream or bit cells: no file range
            // to compare, but the read gives exactly the decoded length.
            if (source.length > sector_size || got != source.length) {
                fail("decoded sector read short or long", s);
            }
            break;
        case SOURCE_FILE:
            if (source.length > sector_size || source.offset < area_start ||
                source.offset + static_cast<std::uint64_t>(source.length) > area_end) {
                fail("sector data outside the data area", s);
            }
            if (got != source.length ||
                std::memcmp(buffer.data(), data + source.offset, got) != 0) {
                fail("bytes not those of the sector's data", s);
            }
            if (source.length != 0) {
                ranges.emplace_back(source.offset, source.offset + source.length);
            }
            break;
        }
    }
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first < ranges[i - 1].second) {
            fail("two sectors share file bytes", 0);
        }
    }
    // One read across the whole run gives the sectors in order and stops at
    // the first one that is missing or stored short.
    std::vector<std::uint8_t> run(static_cast<std::size_t>(sector_size) *
                                  std::min(count, MAX_CHECKED));
    media_seek(m, 0);
    std::size_t got = media_read(run.data(), 1, run.size(), m);
    std::size_t expected = 0;
    for (std::uint32_t s = 0; s < count && s < MAX_CHECKED; ++s) {
        MediaSector source = media_sector(m, s);
        std::size_t length = source.source == SOURCE_MISSING ? 0 : source.length;
        expected += length;
        if (length != sector_size) {
            break;
        }
    }
    if (got != expected) {
        fail("a long read did not stop where the sectors end", 0);
    }
}

// Every byte media_file_offset places in the file is the byte a read of the
// volume returns there.
void check_file_offsets(MediaStream *m, const std::uint8_t *data, std::size_t size) {
    std::uint8_t byte = 0;
    for (std::uint64_t at = 0; at < 64 * 1024; at += 509) {
        std::uint64_t in_file = 0;
        if (!media_file_offset(m, at, &in_file)) {
            continue;
        }
        if (in_file >= size) {
            fail("file offset past the file", static_cast<std::uint32_t>(at));
        }
        if (media_seek(m, at) != 0 || media_read(&byte, 1, 1, m) != 1 || byte != data[in_file]) {
            fail("file offset of another byte", static_cast<std::uint32_t>(at));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char pattern[] = "/tmp/voxen-media-fuzz-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) {
        std::abort();
    }
    close(fd);
    path = pattern;
    std::atexit([] { unlink(path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size)) {
        std::abort();
    }
    std::fclose(file);
    // No disk named (a partitioned disk's first FAT volume), then disks or
    // partitions 1 and 2.
    for (std::uint32_t disk : {MEDIA_DISK_DEFAULT, std::uint32_t{1}, std::uint32_t{2}}) {
        MediaOpenResult opened = media_open(HostPath{path.c_str(), path.size()}, disk);
        if (opened.stream == nullptr) {
            if (opened.problem == MEDIA_OK) {
                fail("no stream and no problem", 0);
            }
            continue;
        }
        MediaInfo info;
        media_info(opened.stream, &info);
        if (std::memchr(info.label, '\0', sizeof info.label) == nullptr) {
            fail("label without its end", 0);
        }
        check_sectors(opened.stream, data, size);
        check_file_offsets(opened.stream, data, size);
        media_close(opened.stream);
    }
    return 0;
}
