// The Windows host's streams: bytes as they are, DOS open modes, read-only
// files refused, the stamp through the handle number, attributes read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/windows/windows_host.h"
#include "win_test_support.h"

// FSCTL_SET_SPARSE; after windows.h, which the headers above include.
#include <winioctl.h>

namespace {

// Paths the tests name are typed text, as the user's destination is.
HostStream *open_path(const std::string &path, const char *mode) {
    return host_open(HostPath{path.c_str(), path.size()}, mode);
}
int make_dir_path(const std::string &path) {
    return host_make_dir(HostPath{path.c_str(), path.size()});
}
int find_path(const std::string &path) {
    return host_find_first(HostPath{path.c_str(), path.size()});
}

std::string write_through_host(const std::string &dos, const char *mode, const std::string &b) {
    HostStream *s = open_path(dos, mode);
    if (s == nullptr) {
        return "<refused>";
    }
    std::size_t put = host_write(b.data(), 1, b.size(), s);
    host_close(s);
    return put == b.size() ? "ok" : "<short>";
}

// The C runtime's descriptors would read "A\r\nB\x1aC" as three bytes and
// write "\n" as "\r\n": the streams are binary both ways.
TEST(WindowsStreams, BytesGoThroughUnchanged) {
    WinTempDir dir;
    const std::string bytes("A\r\nB\x1a"
                            "C\n\x00\xff",
                            9);
    ASSERT_EQ(write_through_host(dir.typed("BIN.DAT"), "wb", bytes), "ok");
    EXPECT_EQ(read_whole(dir.wide(L"BIN.DAT")), bytes);

    HostStream *s = open_path(dir.typed("BIN.DAT"), "rb");
    ASSERT_NE(s, nullptr);
    char back[16] = {};
    EXPECT_EQ(host_read(back, 1, sizeof back, s), bytes.size());
    EXPECT_EQ(std::string(back, bytes.size()), bytes);
    EXPECT_EQ(host_tell(s), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(host_size(s), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(host_seek(s, 3), 0);
    EXPECT_EQ(host_read(back, 3, 1, s), 1u);
    EXPECT_EQ(std::string(back, 3), std::string("B\x1a"
                                                "C"));
    host_close(s);
}

// Writes `bytes` at `offset` of a file made sparse where the file system
// allows it; false when a call fails.
bool write_at(const std::wstring &path, std::uint64_t offset, const std::string &bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD returned = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    DWORD put = 0;
    bool ok = SetFilePointerEx(h, to, nullptr, FILE_BEGIN) &&
              WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
              put == bytes.size();
    CloseHandle(h);
    return ok;
}

// The bytes the file system set aside for the file (0 when it cannot tell).
std::uint64_t allocated(const std::wstring &path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return 0;
    }
    FILE_STANDARD_INFO info{};
    bool ok = GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info);
    CloseHandle(h);
    return ok ? static_cast<std::uint64_t>(info.AllocationSize.QuadPart) : 0;
}

// A hard-disk image passes 4 GiB: its size, seeks and reads there, and the
// position after them, in 64 bits.
TEST(WindowsStreams, PositionsPast4GiB) {
    WinTempDir dir;
    const std::uint64_t tail_at = (5ull << 30) + 3;
    const std::wstring path = dir.wide(L"LARGE.IMG");
    ASSERT_TRUE(write_at(path, 0, "HEAD"));
    ASSERT_TRUE(write_at(path, tail_at, "TAIL"));
    if (allocated(path) > (1ull << 30)) {
        GTEST_SKIP() << "the file system keeps no sparse files: the file takes 5 GiB";
    }
    HostStream *s = open_path(dir.typed("LARGE.IMG"), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host_size(s), static_cast<std::int64_t>(tail_at + 4));
    char back[4] = {};
    ASSERT_EQ(host_seek(s, tail_at), 0);
    EXPECT_EQ(host_read(back, 4, 1, s), 1u);
    EXPECT_EQ(std::string(back, 4), "TAIL");
    EXPECT_EQ(host_tell(s), static_cast<std::int64_t>(tail_at + 4));
    ASSERT_EQ(host_seek(s, 1), 0);
    EXPECT_EQ(host_read(back, 3, 1, s), 1u);
    EXPECT_EQ(std::string(back, 3), "EAD");
    // Past the end is no error; past what a file offset holds is.
    EXPECT_EQ(host_seek(s, tail_at + 100), 0);
    EXPECT_EQ(host_read(back, 1, 1, s), 0u);
    EXPECT_EQ(host_seek(s, UINT64_MAX), -1);
    host_close(s);
}

TEST(WindowsStreams, OpenModes) {
    WinTempDir dir;
    write_whole(dir.wide(L"OLD.TXT"), "old contents");
    ASSERT_EQ(write_through_host(dir.typed("OLD.TXT"), "wb", "new"), "ok");
    EXPECT_EQ(read_whole(dir.wide(L"OLD.TXT")), "new");
    ASSERT_EQ(write_through_host(dir.typed("OLD.TXT"), "ab", "er"), "ok");
    EXPECT_EQ(read_whole(dir.wide(L"OLD.TXT")), "newer");
    ASSERT_EQ(write_through_host(dir.typed("NEW.TXT"), "ab", "made"), "ok");
    EXPECT_EQ(read_whole(dir.wide(L"NEW.TXT")), "made");
    EXPECT_EQ(open_path(dir.typed("MISSING"), "rb"), nullptr);
    EXPECT_EQ(open_path(dir.typed("OLD.TXT"), "r+"), nullptr);
    // A directory is no stream.
    ASSERT_TRUE(CreateDirectoryW(dir.wide(L"SUB").c_str(), nullptr));
    EXPECT_EQ(open_path(dir.typed("SUB"), "rb"), nullptr);
}

// A read-only file is never appended to, and "wb" replaces it: a new file
// is moved over its name (an extraction run again over its own output).
TEST(WindowsStreams, ReadOnlyFilesAreReplacedNeverWrittenInPlace) {
    WinTempDir dir;
    write_whole(dir.wide(L"RO.TXT"), "keep");
    ASSERT_TRUE(SetFileAttributesW(dir.wide(L"RO.TXT").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(write_through_host(dir.typed("RO.TXT"), "ab", "lost"), "<refused>");
    EXPECT_EQ(read_whole(dir.wide(L"RO.TXT")), "keep");
    EXPECT_EQ(write_through_host(dir.typed("RO.TXT"), "wb", "new"), "ok");
    EXPECT_EQ(read_whole(dir.wide(L"RO.TXT")), "new");
    EXPECT_EQ(GetFileAttributesW(dir.wide(L"RO.TXT").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

// CREATE_ALWAYS refuses a hidden or system file; extracting over one works.
TEST(WindowsStreams, HiddenAndSystemFilesCanBeReplaced) {
    WinTempDir dir;
    write_whole(dir.wide(L"HID.SYS"), "old contents");
    ASSERT_TRUE(SetFileAttributesW(dir.wide(L"HID.SYS").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(write_through_host(dir.typed("HID.SYS"), "wb", "new"), "ok");
    EXPECT_EQ(read_whole(dir.wide(L"HID.SYS")), "new");
}

// The stamp goes through the stream the copy was written with (a HANDLE
// would not fit an int), to that file alone.
TEST(WindowsStreams, TheStampGoesThroughTheWrittenStream) {
    WinTempDir dir;
    HostStream *a = open_path(dir.typed("A.TXT"), "wb");
    HostStream *b = open_path(dir.typed("B.TXT"), "wb");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(host_write("a", 1, 1, a), 1u);
    EXPECT_EQ(host_write("b", 1, 1, b), 1u);
    const std::uint16_t time = (10 << 11) | (24 << 5) | 18; // 10:24:36
    const std::uint16_t date = (13 << 9) | (4 << 5) | 12;   // 1993-04-12
    EXPECT_EQ(host_set_file_time(b, time, date), 0);
    EXPECT_EQ(host_close(a), 0);
    EXPECT_EQ(host_close(b), 0);

    FILETIME expected;
    ASSERT_TRUE(dos_to_file_time(time, date, expected));
    HANDLE h = CreateFileW(dir.wide(L"B.TXT").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    FILETIME access, write;
    ASSERT_TRUE(GetFileTime(h, nullptr, &access, &write));
    CloseHandle(h);
    EXPECT_EQ(write.dwLowDateTime, expected.dwLowDateTime);
    EXPECT_EQ(write.dwHighDateTime, expected.dwHighDateTime);
    EXPECT_EQ(access.dwHighDateTime, expected.dwHighDateTime);
    h = CreateFileW(dir.wide(L"A.TXT").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    ASSERT_TRUE(GetFileTime(h, nullptr, &access, &write));
    CloseHandle(h);
    EXPECT_NE(write.dwHighDateTime, expected.dwHighDateTime) << "A was not stamped";
}

struct AttributeCase {
    const char *name;
    std::uint8_t dos;
    DWORD windows;
};

TEST(WindowsAttributes, TheDosByteReachesTheFile) {
    const AttributeCase cases[] = {
        {"READONLY", 0x01, FILE_ATTRIBUTE_READONLY},
        {"HIDDEN", 0x02, FILE_ATTRIBUTE_HIDDEN},
        {"SYSTEM", 0x04, FILE_ATTRIBUTE_SYSTEM},
        {"HIDSYS", 0x06, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"ALL", 0x27,
         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
             FILE_ATTRIBUTE_ARCHIVE},
    };
    WinTempDir dir;
    for (const AttributeCase &c : cases) {
        SCOPED_TRACE(c.name);
        HostStream *s = open_path(dir.typed(c.name), "wb");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(host_write("x", 1, 1, s), 1u);
        EXPECT_EQ(host_set_attributes(s, c.dos), 0);
        // Read-only does not keep the stream from closing.
        EXPECT_EQ(host_close(s), 0);
        DWORD got = GetFileAttributesW(
            dir.wide(std::wstring(c.name, c.name + std::strlen(c.name))).c_str());
        // The archive bit is left out of the comparison: Wine reports it on
        // every file (windows_attributes below checks what is asked for).
        const DWORD compared =
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        EXPECT_EQ(got & compared, c.windows & compared);
    }
}

// What SetFileAttributesW is asked for: the archive bit included, the bits
// that belong to no file left out.
TEST(WindowsAttributes, TheBitsAskedFor) {
    EXPECT_EQ(windows_attributes(0x00), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(windows_attributes(0x20), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(windows_attributes(0x21),
              static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(windows_attributes(0x27), static_cast<DWORD>(0x27));
    EXPECT_EQ(windows_attributes(0x08 | 0x10 | 0x40 | 0x80),
              static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(windows_attributes(0xFF), static_cast<DWORD>(0x27));
}

// Beyond MAX_PATH, directories and files are still made and written.
TEST(WindowsStreams, PathsPastMaxPath) {
    WinTempDir dir;
    std::string dos = dir.typed("");
    std::wstring wide = dir.path + L"\\";
    while (wide.size() < 300) {
        dos += "LONGNAME.DIR\\";
        wide += L"LONGNAME.DIR\\";
        std::string made = dos.substr(0, dos.size() - 1);
        ASSERT_EQ(make_dir_path(made), 0) << made;
        ASSERT_EQ(find_path(made), 0);
    }
    ASSERT_EQ(write_through_host(dos + "FILE.TXT", "wb", "deep"), "ok");
    EXPECT_EQ(read_whole(L"\\\\?\\" + wide + L"FILE.TXT"), "deep");
}

TEST(WindowsFiles, FindFirstAndMakeDir) {
    WinTempDir dir;
    EXPECT_EQ(find_path(dir.typed("NONE")), -1);
    write_whole(dir.wide(L"FILE"), "x");
    EXPECT_EQ(find_path(dir.typed("FILE")), 0);
    EXPECT_EQ(make_dir_path(dir.typed("SUB")), 0);
    EXPECT_EQ(find_path(dir.typed("SUB")), 0);
    EXPECT_EQ(make_dir_path(dir.typed("SUB")), -1);
    EXPECT_EQ(make_dir_path(dir.typed("NONE\\SUB")), -1);
}

} // namespace
