// Writes samples/demo.dsk, the image the README's first command lists: a
// 1.44 MB floppy with a volume label, directories two levels deep, hidden,
// read-only and archived files, and Shift-JIS names. With --long-names it
// writes samples/longnames.dsk instead, the README's /n example: long names
// as Windows 95 and Linux leave them, lower-case flags and an orphan set.
// With --d88 it writes samples/demo.d88, the README's container and rescue
// examples: one D88 file holding two disks, the first the demo disk, the
// second the same disk damaged (a file's chain cut short by a free cluster,
// a sector of another file stored with a CRC error). Every byte comes from
// this file, so the images are the same on every machine.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "containers.h"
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

Dirent long_stamped(const std::string &name11, uint8_t attr, uint16_t cluster, uint32_t size) {
    return dirent(name11, attr, dos_time(10, 24, 36), dos_date(1993, 4, 12), cluster, size);
}

int place_long_file(Floppy &f, uint16_t dir, int index, const std::string &long_name,
                    const std::string &name11, const std::string &data, uint8_t case_flags = 0) {
    Dirent e =
        long_stamped(name11, kAttrArchive, alloc_data(f, data), static_cast<uint32_t>(data.size()));
    e[12] = case_flags;
    std::vector<Dirent> slots;
    if (!long_name.empty()) {
        slots = long_name_slots(utf16(long_name), name11);
    }
    return put_long_entry(f, dir, index, slots, e);
}

Floppy long_names_floppy() {
    Floppy f = make_floppy_1440();
    int i = 0;
    put_root_entry(f, i++, long_stamped(name83("LFNDISK", ""), kAttrVolume, 0, 0));
    i = place_long_file(f, 0, i, "very-long-file-name.txt", "VERY-L~1TXT",
                        "a file with a long name");
    // Both lower-case flags (0x08 name, 0x10 extension), no slots.
    i = place_long_file(f, 0, i, "", "README  TXT", "readme\n", 0x18);
    i = place_long_file(f, 0, i, "Makefile", "MAKEFILE   ", "all:\n\t@:\n");
    i = place_long_file(f, 0, i, "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\xE4\xB8\x80\xE8\xA6\xA7.txt",
                        "_____   TXT", "list of 11\n"); // データ一覧.txt
    // Slots whose checksum is another name's: an orphan set, its entry 8.3.
    for (const Dirent &slot : long_name_slots(u"orphaned-name.txt", "OTHER   TXT")) {
        put_root_entry(f, i++, slot);
    }
    i = place_long_file(f, 0, i, "", "ORPHAN  TXT", "stray");
    uint16_t docs = alloc_subdir(f, 0, 2);
    put_long_entry(f, 0, i, long_name_slots(u"My Documents", "MYDOCU~1   "),
                   long_stamped("MYDOCU~1   ", kAttrDirectory, docs, 0));
    place_long_file(f, docs, 2, "notes-from-the-meeting.txt", "NOTES-~1TXT",
                    lines("Notes from the meeting.\r\n", 24));
    return f;
}

Floppy demo_floppy() {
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
    return f;
}

// MANUAL.TXT lies in clusters 7 to 14 and DATA.BIN in 20 to 25; the data
// area starts at sector 33, one 512-byte sector per cluster.
constexpr uint16_t kManualThirdCluster = 9;
constexpr uint32_t kDataBinThirdSector = 33 + (22 - 2);

void write_d88(const char *path) {
    Floppy demo = demo_floppy();
    Floppy damaged = demo_floppy();
    set_fat12(damaged, kManualThirdCluster, 0x000);
    ContainerOptions first;
    first.label = "DEMODISK";
    ContainerOptions second;
    second.label = "DAMAGED";
    second.errors = {kDataBinThirdSector};
    std::ofstream out(path, std::ios::binary);
    out << to_d88(demo.bytes, shape_of(demo), first)
        << to_d88(damaged.bytes, shape_of(damaged), second);
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--long-names") {
        write_image(long_names_floppy(), argv[2]);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--d88") {
        write_d88(argv[2]);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_image [--long-names | --d88] OUTPUT\n");
        return 2;
    }
    write_image(demo_floppy(), argv[1]);
    return 0;
}
