// The guarded operations on the image, which is read through the media layer:
// the same doors as the host stream's, so that a read the container cannot
// serve ends the run as a short read of a raw image does.
#include "guarded/guarded.h"
#include "guarded/messages.h"

namespace {

// A format whose name is empty is shown as RAW, so the brackets in the messages below always hold
// a word.
const char *shown_format(MediaFormat format) {
    const char *name = media_format_name(format);
    return name[0] == '\0' ? "RAW" : name;
}

// Only for messages: media_open gets the number as the caller gave it, and the default is shown as
// disk 1.
std::uint32_t shown_disk(std::uint32_t disk) {
    return disk == MEDIA_DISK_DEFAULT ? 1 : disk;
}

// Each case ends in fail, which does not return, so none needs a break. The caller must have dealt
// with MEDIA_NO_FILE and MEDIA_NO_MEMORY before: here they would fall to the default and be
// reported as a container without sectors.
[[noreturn]] void container_failed(const MediaOpenResult &opened, std::uint32_t disk) {
    const char *name = shown_format(opened.format);
    const MediaPartition &p = opened.partition;
    switch (opened.problem) {
    case MEDIA_NOT_FAT:
        fail(EXIT_NOT_FAT, MSG_ERR_PARTITION_NOT_FAT, "#%u %s (type = 0x%02X)\n", p.number,
             media_kind_name(p.kind), p.type);
    case MEDIA_PAST_END:
        fail(EXIT_READ, MSG_ERR_PARTITION_PAST_END, "#%u  start = %llu  image = %llu\n", p.number,
             static_cast<unsigned long long>(p.start),
             static_cast<unsigned long long>(opened.disk_bytes));
    // The number asked for is the same argument as in MEDIA_NO_SUCH_DISK; here it is reported as a
    // partition.
    case MEDIA_NO_SUCH_PARTITION:
        fail(EXIT_READ, MSG_ERR_CONTAINER, "[ %s ] %spartition = %u  count = %u\n", name,
             MSG_CONTAINER_NO_SUCH_PARTITION, disk, opened.disk_count);
    case MEDIA_DIFFERENCING:
        fail(EXIT_READ, MSG_ERR_CONTAINER, "[ %s ] %s", name, MSG_CONTAINER_DIFFERENCING);
    case MEDIA_TABLE_SELF:
        fail(EXIT_READ, MSG_ERR_CONTAINER, "[ %s ] %s", name, MSG_CONTAINER_TABLE_SELF);
    case MEDIA_TABLE_LOOP:
        fail(EXIT_READ, MSG_ERR_CONTAINER, "[ %s ] %s", name, MSG_CONTAINER_TABLE_LOOP);
    case MEDIA_HEADER_PAST_FILE:
        fail(EXIT_READ, MSG_ERR_CONTAINER, "[ %s ] %s", name, MSG_CONTAINER_HEADER_PAST_FILE);
    case MEDIA_BAD_HEADER:
        fail(EXIT_READ, MSG_ERR_CONTAINER, "[ %s ] %s", name, MSG_CONTAINER_BAD_HEADER);
    case MEDIA_UNSUPPORTED:
        // The problem alone does not name the reason: HFE and TD0 have texts of their own, other
        // formats share the general one.
        fail(EXIT_READ, MSG_ERR_CONTAINER, "[ %s ] %s", name,
             opened.format == MEDIA_HFE   ? MSG_CONTAINER_HFE_V3
             : opened.format == MEDIA_TD0 ? MSG_CONTAINER_TD0_VOLUME
                                          : MSG_CONTAINER_UNSUPPORTED);
    case MEDIA_NO_SUCH_DISK:
        fail(EXIT_READ, MSG_ERR_CONTAINER, "[ %s ] %sdisk = %u  count = %u\n", name,
             MSG_CONTAINER_NO_SUCH_DISK, disk, opened.disk_count);
    default:
        fail(EXIT_READ, MSG_ERR_CONTAINER, "[ %s ] %s", name, MSG_CONTAINER_NO_SECTORS);
    }
}

// What a hard disk's header or table says against the file, once, before
// anything is read: the run goes on with the better source.
void warn_about_disk(MediaStream *image) {
    MediaInfo info;
    media_info(image, &info);
    const char *name = shown_format(info.format);
    switch (info.header_note) {
    case HEADER_AGREES:
        break;
    case HEADER_DATA_SIZE:
        con_text(MSG_WARN_HEADER_DATA_SIZE);
        con_printf("[ %s ]\n", name);
        break;
    case HEADER_GEOMETRY:
        con_text(MSG_WARN_HEADER_GEOMETRY);
        con_printf("[ %s ] heads = %u  sectors = %u\n", name, info.heads, info.sectors);
        break;
    case HEADER_CHECKSUM:
        con_text(MSG_WARN_VHD_CHECKSUM);
        con_printf("[ %s ]\n", name);
        break;
    }
    MediaPartition p;
    // Without partition_cut the loop ends before its first lookup. The index i only steps through
    // the table; the partition in use is found by its own number, which need not equal i.
    for (std::uint16_t i = 0; info.partition_cut && media_partition(image, i, &p); ++i) {
        if (p.number == info.partition) {
            con_text(MSG_WARN_PARTITION_CUT);
            // The end is the first position past the partition: start 512 and length 2048 give
            // 2560.
            con_printf("#%u  end = %llu  image = %llu\n", p.number,
                       static_cast<unsigned long long>(p.start + p.length),
                       static_cast<unsigned long long>(info.disk_bytes));
        }
    }
}

} // namespace

MediaStream *open_image_or_die(HostPath path, std::uint32_t disk) {
    MediaOpenResult opened = media_open(path, disk);
    if (opened.stream != nullptr) {
        warn_about_disk(opened.stream);
        return opened.stream;
    }
    // These two failures say nothing about the container, so they leave with their own messages
    // and exit codes.
    if (opened.problem == MEDIA_NO_FILE) {
        fail(EXIT_OPEN, MSG_ERR_OPEN, path);
    }
    if (opened.problem == MEDIA_NO_MEMORY) {
        fail(EXIT_MEMORY, MSG_ERR_MEMORY);
    }
    container_failed(opened, shown_disk(disk));
}

// The count is of whole items: 3 of 4 items of 512 bytes end the run through read_failed(512, 3).
// A size of 0 fails even when the counts match.
std::size_t read_or_die(void *dst, std::uint32_t size, std::uint32_t count, MediaStream *image) {
    std::size_t got = media_read(dst, size, count, image);
    if (got == count && size != 0) {
        return got;
    }
    read_failed(size, static_cast<std::uint32_t>(got));
}

// Items of one byte make the count a byte count: if 300 of 512 bytes are there, the caller learns
// 300.
std::size_t read_item_bytes(void *dst, std::uint32_t size, MediaStream *image) {
    return media_read(dst, 1, size, image);
}

int seek_or_die(MediaStream *image, std::int64_t offset) {
    // The sign is tested before the cast, which would turn -1 into a huge position.
    if (offset >= 0 && media_seek(image, static_cast<std::uint64_t>(offset)) == 0) {
        return 0;
    }
    fail(EXIT_SEEK, MSG_ERR_SEEK);
}
