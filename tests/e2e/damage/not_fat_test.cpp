// Files that hold no FAT volume, made by the tools that make them where one
// is at hand (genisoimage, hformat): every mode names what the file is in
// one line, exits with 10 and leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console_lines.h"
#include "containers.h"
#include "extract_support.h"
#include "guarded/messages.h"
#include "run_voxen.h"

using namespace extract_support;

namespace {

// A D88 file of an N88-BASIC 2HD disk: 77 cylinders, two sides, 26 sectors
// a track, 256 bytes each, but for track 0's first side in 128-byte FM
// sectors; the directory track 35 holds an entry and the FAT.
std::string n88_d88() {
    std::string header(0x2B0, '\0');
    std::memcpy(header.data(), "N88DISK", 7);
    header[0x1B] = 0x20; // 2HD
    std::string tracks;
    for (unsigned t = 0; t < 154; ++t) {
        const bool fm = t == 0;
        const unsigned size = fm ? 128 : 256;
        const unsigned at = 0x2B0 + static_cast<unsigned>(tracks.size());
        for (int i = 0; i < 4; ++i) {
            header[0x20 + 4 * t + static_cast<unsigned>(i)] = static_cast<char>(at >> (8 * i));
        }
        for (unsigned r = 1; r <= 26; ++r) {
            std::string s(16, '\0');
            s[0] = static_cast<char>(t / 2);
            s[1] = static_cast<char>(t % 2);
            s[2] = static_cast<char>(r);
            s[3] = fm ? 0 : 1;
            s[4] = 26;
            s[6] = fm ? 0x40 : 0;
            s[0x0E] = static_cast<char>(size & 0xFF);
            s[0x0F] = static_cast<char>(size >> 8);
            std::string data(size, static_cast<char>(0xFF));
            if (t == 70 && r == 1) {
                data.replace(0, 16, std::string("PROG  \x80\x00\x25", 9) + std::string(7, '\0'));
            }
            if (t == 70 && r >= 14 && r <= 16) {
                data[0] = data[1] = static_cast<char>(0xFE); // the system tracks
            }
            tracks += s + data;
        }
    }
    std::string out = header + tracks;
    for (int i = 0; i < 4; ++i) {
        out[0x1C + static_cast<unsigned>(i)] = static_cast<char>(out.size() >> (8 * i));
    }
    return out;
}

struct NotFatCase {
    const char *name;
    const char *tool; // needed to make it, or ""
    std::function<std::string(const TempDir &)> make;
    const char *message;
};

std::string made(const TempDir &t, const std::vector<std::string> &argv, const std::string &out) {
    RunResult r = run_command(argv, t.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return read_file(t.file(out));
}

const NotFatCase kCases[] = {
    {"iso9660", "genisoimage",
     [](const TempDir &t) {
         ::mkdir(t.file("src").c_str(), 0755);
         write_file(t.file("src/README.TXT"), "on a CD\n");
         return made(t, {"genisoimage", "-quiet", "-o", "cd.iso", "src"}, "cd.iso");
     },
     MSG_NOT_FAT_ISO9660},
    {"hfs", "hformat",
     [](const TempDir &t) {
         write_file(t.file("mac.img"), std::string(1440 * 1024, '\0'));
         return made(t, {"hformat", "-l", "MACDISK", "mac.img"}, "mac.img");
     },
     MSG_NOT_FAT_APPLE},
    {"all_zeros", "", [](const TempDir &) { return std::string(1474560, '\0'); },
     MSG_NOT_FAT_ZEROS},
    {"text", "",
     [](const TempDir &) { return std::string("readme\r\nThese are notes, not a disk.\r\n\x1A"); },
     MSG_NOT_FAT_TEXT},
    {"amiga", "",
     [](const TempDir &) { return std::string("DOS\1", 4) + std::string(901116, '\0'); },
     MSG_NOT_FAT_AMIGA},
    {"n88_basic_d88", "", [](const TempDir &) { return n88_d88(); }, MSG_NOT_FAT_N88},
    // Zero at its start, bytes later: no boot sector, but not all zeros.
    {"no_boot_sector", "",
     [](const TempDir &) {
         std::string s(737280, '\0');
         s[5000] = 1;
         return s;
     },
     MSG_NOT_FAT_NO_BPB},
    {"random_bytes", "",
     [](const TempDir &) {
         std::string s(100000, '\0');
         unsigned v = 7;
         for (char &c : s) {
             v = v * 1103515245u + 12345u;
             c = static_cast<char>(v >> 16);
         }
         s[0] = 0x33; // no jump
         return s;
     },
     MSG_NOT_FAT_NO_BPB},
};

class NotFat : public ::testing::TestWithParam<NotFatCase> {};

TEST_P(NotFat, EveryModeNamesWhatTheFileIs) {
    const NotFatCase &c = GetParam();
    if (c.tool[0] != '\0' && find_tool(c.tool).empty()) {
        GTEST_SKIP() << c.tool << " is not installed";
    }
    TempDir t;
    write_file(t.file("disk.img"), c.make(t));
    for (const std::vector<std::string> &mode :
         std::vector<std::vector<std::string>>{{"l", "disk.img"},
                                               {"l", "disk.img", "/e"},
                                               {"e", "disk.img", "out/"},
                                               {"x", "disk.img", "out/"}}) {
        SCOPED_TRACE(mode[0] + (mode.size() > 2 ? " " + mode[2] : ""));
        ::mkdir(t.file("out").c_str(), 0755);
        RunResult r = run_voxen(mode, t.path, "yyyy");
        EXPECT_EQ(r.out, kBanner + c.message);
        EXPECT_EQ(r.exit_code, 10);
        EXPECT_TRUE(list_tree(t.file("out")).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, NotFat, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The refusal is for files with no FAT boot sector at all: a FAT boot
// sector with one broken field keeps the message that names the field.
TEST(NotFat, ABrokenBootSectorIsStillAFatOne) {
    TempDir t;
    Floppy f = make_floppy_1440();
    poke16(f, kBytesPerSectorAt, 0);
    write_image(f, t.file("disk.img"));
    RunResult r = run_voxen({"l", "disk.img"}, t.path);
    EXPECT_EQ(r.out, kBanner + sector_size_error(0));
    EXPECT_EQ(r.exit_code, 4);
}

} // namespace
