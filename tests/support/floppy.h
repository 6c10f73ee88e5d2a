// In-memory FAT12 floppy images for test fixtures.
//
// A test builds the image it needs byte by byte, so the bytes that matter to
// the case are visible in the test itself. The layout helpers compute offsets
// from the geometry the same way a DOS boot sector describes them; everything
// else (odd boot fields, broken chains, stray directory bytes) is poked into
// `bytes` directly.
//
// Misuse of the builder (a cluster outside the FAT, data larger than its chain,
// a name that is not 11 bytes) throws, so a broken fixture fails loudly rather
// than producing a silently different image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Geometry {
    uint16_t bytes_per_sector;
    uint8_t sectors_per_cluster;
    uint16_t reserved_sectors;
    uint8_t fat_count;
    uint16_t root_entries;
    uint16_t total_sectors;
    uint8_t media;
    uint16_t sectors_per_fat;
};

// 3.5" 2HD, 1.44 MB.
Geometry geometry_1440();
// PC-98 2HD, 1.2 MB in 1232 sectors of 1024 bytes.
Geometry geometry_pc98_1232();

struct Floppy {
    Geometry g;
    std::vector<uint8_t> bytes;
};

// Boot sector (BPB plus the DOS 4 extended boot record, which tests can blank
// out for older disks), empty FATs (media byte and end marker in entries 0 and
// 1), empty root directory and zeroed data area.
Floppy make_floppy(const Geometry &g);
Floppy make_floppy_1440();
// `size` bytes of zeros but for a boot sector holding g's fields (no extended
// boot record, no signature): for geometries make_floppy refuses to lay out.
// The layout helpers below still work from g.
Floppy raw_floppy(const Geometry &g, std::size_t size);

// Byte offsets of the boot-sector fields, for tests that poke a field the
// builder would not write.
inline constexpr std::size_t kBytesPerSectorAt = 11;
inline constexpr std::size_t kSectorsPerClusterAt = 13;
inline constexpr std::size_t kReservedSectorsAt = 14;
inline constexpr std::size_t kFatCountAt = 16;
inline constexpr std::size_t kRootEntriesAt = 17;
inline constexpr std::size_t kTotalSectorsAt = 19;
inline constexpr std::size_t kMediaAt = 21;
inline constexpr std::size_t kSectorsPerFatAt = 22;

// A little-endian 16-bit value at byte `at` of the image.
void poke16(Floppy &f, std::size_t at, uint16_t value);

// Attribute bits of a directory entry.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolume = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;

inline constexpr uint16_t kFatEnd = 0xFFF;

// DOS packed date and time as stored in a directory entry.
constexpr uint16_t dos_date(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t dos_time(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}
// What the convenience helpers stamp on entries they create.
inline constexpr uint16_t kFixtureDate = dos_date(1993, 4, 12);
inline constexpr uint16_t kFixtureTime = dos_time(10, 24, 36);

// Layout. Offsets are byte offsets into Floppy::bytes.
uint32_t fat_offset(const Floppy &f, int copy);
uint32_t root_offset(const Floppy &f);
uint32_t data_start_sector(const Floppy &f);
uint32_t cluster_offset(const Floppy &f, uint16_t cluster);
uint32_t cluster_bytes(const Floppy &f);
// Clusters that fit in the data area; valid cluster numbers are 2..count+1.
uint32_t cluster_count(const Floppy &f);

// Clusters as DOS locates them: the first sector is a 16-bit number, so with
// large clusters (cluster - 2) x sectors_per_cluster + first data sector
// wraps round past 65535 and lands inside the image again, on bytes that a
// lower cluster, the root or the FAT also names. cluster_offset refuses such
// clusters; these take any cluster with a FAT entry.
uint16_t cluster_sector16(const Floppy &f, uint16_t cluster);
uint32_t cluster_offset16(const Floppy &f, uint16_t cluster);
// Every cluster from 2 up to 0xFEF with a FAT entry whose bytes lie wholly
// inside the image at its 16-bit position, in ascending order: on a 1.44 MB
// image with 255 sectors per cluster, 2 to 12 and 121 clusters past the wrap.
std::vector<uint16_t> clusters_held16(const Floppy &f);
// Links the clusters into one chain ending in kFatEnd, in every FAT copy,
// without touching their bytes.
void link_chain(Floppy &f, const std::vector<uint16_t> &chain);

// FAT12 entries. set_fat12 writes every copy; set_fat12_copy only one, for
// images whose copies disagree.
void set_fat12(Floppy &f, uint16_t cluster, uint16_t value);
void set_fat12_copy(Floppy &f, int copy, uint16_t cluster, uint16_t value);
uint16_t get_fat12(const Floppy &f, int copy, uint16_t cluster);
// The entry of a cluster in a FAT that starts at byte `base`, for images
// where the program is to find a FAT somewhere the geometry puts none.
void set_fat12_at(std::vector<uint8_t> &bytes, std::size_t base, uint16_t cluster, uint16_t value);

// A raw 32-byte directory entry. name11 is exactly 11 bytes, stored verbatim
// (8 of name, 3 of extension), so a test can place 0x00, 0x05, 0xE5 or
// Shift-JIS lead bytes wherever it likes.
using Dirent = std::array<uint8_t, 32>;
Dirent dirent(const std::string &name11, uint8_t attr, uint16_t time, uint16_t date,
              uint16_t cluster, uint32_t size);
// "README", "TXT" -> "README  TXT".
std::string name83(const std::string &base, const std::string &ext);

void put_dirent(Floppy &f, uint32_t byte_offset, const Dirent &entry);
void put_root_entry(Floppy &f, int index, const Dirent &entry);
// Entry `index` of a directory: the root when dir_cluster is 0, otherwise the
// subdirectory starting at dir_cluster, following its chain in FAT copy 0 when
// the index lies past the first cluster.
void put_dir_entry(Floppy &f, uint16_t dir_cluster, int index, const Dirent &entry);

// Writes data across the clusters in the given order and links them into one
// chain ending in kFatEnd. The tail of the last cluster is zeroed. Returns the
// first cluster, or 0 for an empty chain (which only takes empty data).
uint16_t put_data(Floppy &f, const std::vector<uint16_t> &chain, const std::string &data);
// The lowest n free clusters (FAT copy 0), ascending. They are linked into a
// provisional chain at once, so the next call does not hand them out again;
// put_data or make_subdir relinks them in whatever order the test wants.
std::vector<uint16_t> alloc_clusters(Floppy &f, int n);
// alloc_clusters for as many clusters as data needs, then put_data.
uint16_t alloc_data(Floppy &f, const std::string &data);

// Zeroes the clusters, links them, and writes the "." and ".." entries. The
// caller still places the directory's own entry in its parent.
uint16_t make_subdir(Floppy &f, uint16_t parent_cluster, const std::vector<uint16_t> &clusters);
// make_subdir on freshly allocated clusters.
uint16_t alloc_subdir(Floppy &f, uint16_t parent_cluster, int cluster_count = 1);

// The common case in one call: allocates the data and places the entry (with
// kFixtureTime and kFixtureDate). Returns the first cluster, 0 for empty data.
uint16_t add_file(Floppy &f, uint16_t dir_cluster, int index, const std::string &name11,
                  const std::string &data, uint8_t attr = kAttrArchive);
// Allocates a subdirectory of dir_cluster and places its entry. Returns its
// first cluster.
uint16_t add_dir(Floppy &f, uint16_t dir_cluster, int index, const std::string &name11,
                 int cluster_count = 1);

// Every byte from the data area's start to the end of the image becomes
// `junk`, so that bytes read from outside a file's chain, or past its end,
// show up in a copy. Fixture files written afterwards overwrite it.
void fill_data_area(Floppy &f, uint8_t junk = 0xEE);
// Long-name slots, as Windows 95 and later, and Linux, write them in front of
// an 8.3 entry. The knobs break one rule at a time; anything else (a slot's
// number, one slot's checksum) is poked into the returned entries.
struct SlotOptions {
    int checksum = -1;        // every slot's checksum byte; -1: the 8.3 name's
    uint16_t cluster = 0;     // the cluster word of every slot
    uint16_t filler = 0xFFFF; // the units after the end mark
    bool end_mark = true;     // a 0x0000 after a name that does not fill its slots
    int extra_slots = 0;      // slots beyond the ones the name needs
    int count = -1;           // the count on the first slot; -1: the slots made
};
// The checksum of an 11-byte 8.3 name as stored.
uint8_t slot_checksum(const std::string &name11);
// The slots of `name` (UTF-16 units) for the 8.3 entry name11, in directory
// order: the one marked 0x40, holding the name's last units, comes first.
std::vector<Dirent> long_name_slots(const std::u16string &name, const std::string &name11,
                                    const SlotOptions &options = {});
// Puts the slots and then the entry at index, index + 1, ... of a directory
// (as put_dir_entry). Returns the index after the entry.
int put_long_entry(Floppy &f, uint16_t dir_cluster, int index, const std::vector<Dirent> &slots,
                   const Dirent &entry);
// UTF-8 text as UTF-16 units (pairs for characters past U+FFFF).
std::u16string utf16(const std::string &utf8);

void write_image(const Floppy &f, const std::string &path);
// Only the first `length` bytes, for images cut short.
void write_image_truncated(const Floppy &f, const std::string &path, std::size_t length);
