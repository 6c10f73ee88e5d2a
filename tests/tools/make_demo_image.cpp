// Writes samples/demo.dsk, the image the README's first command lists: a
// 1.44 MB floppy with a volume label, directories two levels deep, hidden,
// read-only and archived files, and Shift-JIS names. Every byte comes from
// this file, so the image is the same on every machine.
#include <cstdio>
#include <string>

#include "floppy.h"

namespace {

std::string lines(const std::string &line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += line;
    }
    return text;
}

Dirent stamped(const std::string &name11, uint8_t attr, uint16_t cluster, uint32_t size, int day,
               int hour) {
    return dirent(name11, attr, dos_time(hour, 15, 30), dos_date(1994, 11, day), cluster, size);
}

void place_file(Floppy &f, uint16_t dir, int index, const std::string &name11,
                const std::string &data, uint8_t attr, int day, int hour) {
    uint16_t first = data.empty() ? 0 : alloc_data(f, data);
    put_dir_entry(f, dir, index,
                  stamped(name11, attr, first, static_cast<uint32_t>(data.size()), day, hour));
}

uint16_t place_dir(Floppy &f, uint16_t parent, int index, const std::string &name11, int day) {
    uint16_t first = alloc_subdir(f, parent);
    put_dir_entry(f, parent, index, stamped(name11, kAttrDirectory, first, 0, day, 9));
    return first;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_image OUTPUT.dsk\n");
        return 2;
    }
    Floppy f = make_floppy_1440();
    // "ソ" is 0x83 0x5C: its second byte is a backslash.
    const std::string so = "\x83\x5C";
    const std::string software = so + "\x83\x74\x83\x67"; // ソフト
    const std::string kana_test = "\xC3\xBD\xC4";         // ﾃｽﾄ (half-width)
    const std::string hyouji = "\x95\x5C\x8E\xA6";        // 表示

    put_root_entry(f, 0, stamped(name83("DEMODISK", ""), kAttrVolume, 0, 0, 1, 8));
    place_file(f, 0, 1, name83("README", "TXT"),
               "voxen demo disk\r\nList it with: voxen l samples/demo.dsk\r\n", kAttrArchive, 2,
               10);
    place_file(f, 0, 2, name83("IO", "SYS"), lines("IO.SYS placeholder\r\n", 40),
               kAttrReadOnly | kAttrHidden | kAttrSystem, 3, 11);
    place_file(f, 0, 3, name83("AUTOEXEC", "BAT"), "@ECHO OFF\r\nPATH A:\\;A:\\DOS\r\n",
               kAttrArchive, 4, 12);
    place_file(f, 0, 4, name83("EMPTY", "DAT"), "", kAttrArchive, 5, 13);
    uint16_t docs = place_dir(f, 0, 5, name83("DOCS", ""), 6);
    place_file(f, docs, 2, name83("MANUAL", "TXT"),
               lines("The manual, one line at a time.\r\n", 120), kAttrArchive, 7, 14);
    place_file(f, docs, 3, name83(software, "DOC"), lines("Shift-JIS name with 0x5C.\r\n", 3),
               kAttrReadOnly | kAttrArchive, 8, 15);
    uint16_t pc98 = place_dir(f, docs, 4, name83("PC98", ""), 9);
    place_file(f, pc98, 2, name83(hyouji, "BAS"), "10 PRINT \"HELLO\"\r\n20 END\r\n", kAttrArchive,
               10, 16);
    place_file(f, pc98, 3, name83(kana_test, "TXT"), "half-width katakana name\r\n",
               kAttrHidden | kAttrArchive, 11, 17);
    uint16_t games = place_dir(f, 0, 6, name83("GAMES", ""), 12);
    std::string big;
    for (int i = 0; i < 3000; ++i) {
        big += static_cast<char>((i * 7 + i / 13) & 0xFF);
    }
    place_file(f, games, 2, name83("DATA", "BIN"), big, kAttrArchive, 13, 18);
    write_image(f, argv[1]);
    return 0;
}
