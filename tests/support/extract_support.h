// Helpers shared by the end-to-end extraction tests: deterministic file
// contents, and what a test needs to know about the files and directories a
// run leaves behind. The console lines come from console_lines.h.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_lines.h"
#include "floppy.h"
#include "guarded/messages.h"
#include "run_voxen.h"

namespace extract_support {

inline const std::string kBanner = MSG_BANNER;

// A directory the test needs in place before the run.
inline void make_dir(const std::string &path) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
}

// Bytes that differ from position to position and from seed to seed, so a
// chunk copied from the wrong cluster or in the wrong order never matches.
inline std::string content(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 13 + i / 509 + seed * 71 + 1) & 0xFF);
    }
    return s;
}

// put_data zeroes the tail of a file's last cluster; this puts junk back.
inline void junk_tail(Floppy &f, std::uint16_t last_cluster, std::size_t used,
                      std::uint8_t junk = 0xEE) {
    std::size_t at = cluster_offset(f, last_cluster);
    std::fill(f.bytes.begin() + static_cast<std::ptrdiff_t>(at + used),
              f.bytes.begin() + static_cast<std::ptrdiff_t>(at + cluster_bytes(f)), junk);
}

struct FileInfo {
    bool exists = false;
    bool regular = false;
    mode_t mode = 0;
    off_t size = 0;
    timespec mtime{};
    timespec atime{};
    bool has_dosattrib = false;
    std::string dosattrib; // the raw value, NUL included
};

// Taken before the file is read: reading it moves its access time.
inline FileInfo file_info(const std::string &path) {
    FileInfo info;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        return info;
    }
    info.exists = true;
    info.regular = S_ISREG(st.st_mode);
    info.mode = st.st_mode & 07777;
    info.size = st.st_size;
    info.mtime = st.st_mtim;
    info.atime = st.st_atim;
    char value[64];
    ssize_t n = ::getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
    if (n >= 0) {
        info.has_dosattrib = true;
        info.dosattrib.assign(value, static_cast<std::size_t>(n));
    }
    return info;
}

// Every file and directory below root, as sorted relative paths; directories
// end in "/".
inline void list_tree_into(const std::string &root, const std::string &rel,
                           std::vector<std::string> &out) {
    std::string dir = rel.empty() ? root : root + "/" + rel;
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (struct dirent *e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(d);
    for (const std::string &name : names) {
        std::string child = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        if (::lstat((root + "/" + child).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            out.push_back(child + "/");
            list_tree_into(root, child, out);
        } else {
            out.push_back(child);
        }
    }
}

inline std::vector<std::string> list_tree(const std::string &root) {
    std::vector<std::string> out;
    list_tree_into(root, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The moment a local date and time names in time zone tz, by the C library.
inline std::time_t local_moment(const char *tz, int year, int month, int day, int hour, int minute,
                                int second) {
    const char *old = std::getenv("TZ");
    std::string saved = old ? old : "";
    ::setenv("TZ", tz, 1);
    ::tzset();
    struct tm when {};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    when.tm_isdst = -1;
    std::time_t moment = std::mktime(&when);
    if (old) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    return moment;
}

} // namespace extract_support
