// Times and attributes of the POSIX host: a file's DOS stamp as its
// modification time, its attribute byte as an extended attribute and, for
// read-only, as its permission bits.
#include <cstddef>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/posix/posix_host.h"

namespace {

// mktime for a local time, without mktime's re-reading of the time zone:
// with TZ unset glibc looks at /etc/localtime again on every call, one
// system call per extracted file. When the zone's offset at the moment found
// is also the offset a day before and a day after it, that local time
// exists exactly once and mktime gives the same moment. Anything near a
// clock change, and any zone whose local time does not read back as the
// fields (leap seconds), is left to mktime itself.
std::time_t local_moment(struct tm when) {
    static long offset = 0; // the last one found: the right guess nearly always
    const std::int64_t as_utc = utc_seconds(when);
    std::time_t moment = static_cast<std::time_t>(as_utc - offset);
    struct tm at;
    if (localtime_r(&moment, &at) != nullptr && at.tm_gmtoff != offset) {
        offset = at.tm_gmtoff;
        moment = static_cast<std::time_t>(as_utc - offset);
        if (localtime_r(&moment, &at) == nullptr) {
            return std::mktime(&when);
        }
    }
    std::time_t day_before = moment - 86400;
    std::time_t day_after = moment + 86400;
    struct tm before, after;
    if (at.tm_gmtoff == offset && utc_seconds(at) == as_utc &&
        localtime_r(&day_before, &before) != nullptr && before.tm_gmtoff == offset &&
        localtime_r(&day_after, &after) != nullptr && after.tm_gmtoff == offset) {
        return moment;
    }
    return std::mktime(&when);
}

// Stamps what the descriptor names with a packed DOS time and date.
int stamp_descriptor(int fd, std::uint16_t dos_time, std::uint16_t dos_date) {
    // DOS stamps are local time. mktime with tm_isdst -1 applies the
    // daylight-saving rule of that date, not today's; fields that name no
    // real moment (month 0, day 0, 24:00) are carried into the next unit.
    struct tm when = dos_local_fields(dos_time, dos_date);
    std::time_t moment = local_moment(when);
    if (moment == static_cast<std::time_t>(-1)) {
        return -1;
    }
    struct timespec times[2];
    times[0].tv_sec = moment;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return futimens(fd, times) == 0 ? 0 : -1;
}

} // namespace

int host_set_file_time(HostStream *stream, std::uint16_t dos_time, std::uint16_t dos_date) {
    // Writes reach the descriptor at once (the stream holds no bytes back),
    // so nothing written later can move the time.
    return stamp_descriptor(stream->fd, dos_time, dos_date);
}

int host_set_dir_time(HostPath given, std::uint16_t dos_time, std::uint16_t dos_date) {
    char path[HOST_PATH_SIZE];
    if (!to_host_path(given, path)) {
        return -1;
    }
    // Through the descriptor the host keeps for it: the files were just
    // written into it, so it is open already.
    int fd = open_directory(path);
    return fd < 0 ? -1 : stamp_descriptor(fd, dos_time, dos_date);
}

int host_set_attributes(HostStream *stream, std::uint8_t attributes) {
    int result = 0;
    // The whole byte, in the form Samba, Wine, dosemu2 and DOSBox read
    // ("0x%x" with its NUL), put together here: printf's machinery would be
    // the largest code the extraction runs.
    char value[8] = {'0', 'x'};
    std::size_t length = 2;
    if (attributes >= 0x10) {
        value[length++] = "0123456789abcdef"[attributes >> 4];
    }
    value[length++] = "0123456789abcdef"[attributes & 0x0F];
    value[length++] = '\0';
    if (fsetxattr(stream->fd, "user.DOSATTRIB", value, length, 0) != 0) {
        result = -1;
    }
    if (attributes & 0x01) {
        // The descriptor keeps its write access; only later openings meet
        // the read-only file.
        struct stat st;
        if (fstat(stream->fd, &st) != 0 || fchmod(stream->fd, st.st_mode & 07555) != 0) {
            result = -1;
        }
    }
    return result;
}
