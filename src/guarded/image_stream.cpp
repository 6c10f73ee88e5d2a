// The guarded operations on the image, which is read through the media layer:
// the same doors as the host stream's, so that a read the container cannot
// serve ends the run as a short read of a raw image does.
#include "guarded/guarded.h"
#include "guarded/messages.h"

namespace {

[[noreturn]] void container_failed(const MediaOpenResult &opened, std::uint16_t disk) {
    const char *name = media_format_name(opened.format);
    if (name[0] == '\0') {
        name = "RAW";
    }
    switch (opened.problem) {
    case MEDIA_HEADER_PAST_FILE:
        fail(EXIT_READ, MSG_ERR_CONTAINER, "[ %s ] %s", name, MSG_CONTAINER_HEADER_PAST_FILE);
    case MEDIA_BAD_HEADER:
        fail(EXIT_READ, MSG_ERR_CONTAINER, "[ %s ] %s", name, MSG_CONTAINER_BAD_HEADER);
    case MEDIA_UNSUPPORTED:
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

} // namespace

MediaStream *open_image_or_die(const char *path, std::size_t typed, std::uint16_t disk) {
    MediaOpenResult opened = media_open(path, typed, disk);
    if (opened.stream != nullptr) {
        return opened.stream;
    }
    if (opened.problem == MEDIA_NO_FILE) {
        fail(EXIT_OPEN, MSG_ERR_OPEN, ShownPath{path, typed});
    }
    if (opened.problem == MEDIA_NO_MEMORY) {
        fail(EXIT_MEMORY, MSG_ERR_MEMORY);
    }
    container_failed(opened, disk);
}

std::size_t read_or_die(void *dst, std::uint32_t size, std::uint32_t count, MediaStream *image) {
    std::size_t got = media_read(dst, size, count, image);
    if (got == count && size != 0) {
        return got;
    }
    read_failed(size, static_cast<std::uint32_t>(got));
}

std::size_t read_item_bytes(void *dst, std::uint32_t size, MediaStream *image) {
    return media_read(dst, 1, size, image);
}

int seek_or_die(MediaStream *image, std::int64_t offset) {
    if (offset >= 0 && offset <= UINT32_MAX &&
        media_seek(image, static_cast<std::uint32_t>(offset)) == 0) {
        return 0;
    }
    fail(EXIT_SEEK, MSG_ERR_SEEK);
}
