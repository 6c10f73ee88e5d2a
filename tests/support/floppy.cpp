/*
 * Builds FAT12 floppy images in memory and writes them to disk as test fixtures. A geometry goes
 * into make_floppy, which lays down the boot sector and the FAT heads; the allocation, file and
 * directory helpers then fill the same byte vector. Offsets are computed from the geometry held
 * beside the bytes, not read back from the boot sector. Links are normally written to every FAT
 * copy, while allocation and directory walks read copy 0. A directory's clusters must be linked
 * before an entry beyond its first cluster can be placed, and bad arguments are reported by
 * throwing.
 */
#include "floppy.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

void put16(std::vector<uint8_t> &b, std::size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v & 0xFF);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

// The pointer forms do no bounds check, unlike the vector form above, so the caller must have all
// the bytes they write.
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

void put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Drive geometry is not part of what the FAT layout depends on, but real disks
// carry it and peer tools look at it, so the familiar formats get theirs.
struct Chs {
    uint16_t sectors_per_track;
    uint16_t heads;
};

// Both the sector size and the total must match: 1024-byte sectors with 1232 in total give 8 per
// track and 2 heads. A geometry outside the table gets zeros for both fields.
Chs chs_for(const Geometry &g) {
    struct Known {
        uint16_t bps;
        uint16_t total;
        Chs chs;
    };
    static constexpr Known known[] = {
        {512, 2880, {18, 2}}, {512, 2400, {15, 2}}, {512, 1440, {9, 2}},
        {512, 720, {9, 1}},   {1024, 1232, {8, 2}}, {512, 1280, {8, 2}},
    };
    for (const Known &k : known) {
        if (k.bps == g.bytes_per_sector && k.total == g.total_sectors) {
            return k.chs;
        }
    }
    return {0, 0};
}

void check_copy(const Floppy &f, int copy) {
    if (copy < 0 || copy >= f.g.fat_count) {
        throw std::out_of_range("FAT copy " + std::to_string(copy) + " does not exist");
    }
}

// Two 12-bit entries share three bytes, so entry n starts at byte n * 3 / 2 rounded down: cluster
// 2 at byte 3, cluster 3 at byte 4. The result is relative to the start of a FAT copy.
std::size_t fat_entry_byte(const Floppy &f, uint16_t cluster) {
    std::size_t at = static_cast<std::size_t>(cluster) * 3 / 2;
    std::size_t fat_bytes = static_cast<std::size_t>(f.g.sectors_per_fat) * f.g.bytes_per_sector;
    // An entry spans two bytes, so the second must fit as well. With a 4608-byte FAT, cluster 3071
    // uses bytes 4606 and 4607 and passes; cluster 3072 throws.
    if (at + 1 >= fat_bytes) {
        throw std::out_of_range("cluster " + std::to_string(cluster) + " lies past the FAT");
    }
    return at;
}

void check_data_cluster(const Floppy &f, uint16_t cluster) {
    // Data clusters are numbered from 2, so the last one is the count plus 1: 2847 clusters are
    // numbers 2 to 2848.
    if (cluster < 2 || cluster > cluster_count(f) + 1) {
        throw std::out_of_range("cluster " + std::to_string(cluster) + " is not in the data area");
    }
}

// The jump, the maker's name and the geometry fields of a boot sector.
void put_boot_fields(std::vector<uint8_t> &b, const Geometry &g) {
    // The short jump is two bytes long and skips 0x3C more, landing at byte 62, just past the
    // extended boot record that make_floppy writes.
    b.at(0) = 0xEB;
    b.at(1) = 0x3C;
    b.at(2) = 0x90;
    std::copy_n("VOXENTST", 8, b.begin() + 3);
    put16(b, kBytesPerSectorAt, g.bytes_per_sector);
    b.at(kSectorsPerClusterAt) = g.sectors_per_cluster;
    put16(b, kReservedSectorsAt, g.reserved_sectors);
    b.at(kFatCountAt) = g.fat_count;
    put16(b, kRootEntriesAt, g.root_entries);
    put16(b, kTotalSectorsAt, g.total_sectors);
    b.at(kMediaAt) = g.media;
    put16(b, kSectorsPerFatAt, g.sectors_per_fat);
}

} // namespace

Geometry geometry_1440() {
    // The root takes 224 * 32 / 512 = 14 sectors, so data starts at sector 1 + 2 * 9 + 14 = 33 and
    // 2847 clusters remain.
    return Geometry{512, 1, 1, 2, 224, 2880, 0xF0, 9};
}

Geometry geometry_pc98_1232() {
    // The root takes 192 * 32 / 1024 = 6 sectors, so data starts at sector 1 + 2 * 2 + 6 = 11 and
    // 1221 clusters remain.
    return Geometry{1024, 1, 1, 2, 192, 1232, 0xFE, 2};
}

Floppy make_floppy(const Geometry &g) {
    // Later arithmetic divides by the sector size and by the sectors per cluster, so zeros have to
    // be refused before anything is computed.
    if (g.bytes_per_sector < 32 || g.sectors_per_cluster == 0 || g.reserved_sectors == 0) {
        throw std::invalid_argument("geometry leaves no room for a boot sector or clusters");
    }
    Floppy f{
        g, std::vector<uint8_t>(static_cast<std::size_t>(g.total_sectors) * g.bytes_per_sector, 0)};
    std::vector<uint8_t> &b = f.bytes;
    // Equality passes: such a disk has a complete system area and no data clusters at all.
    if (data_start_sector(f) > g.total_sectors) {
        throw std::invalid_argument("geometry puts the data area past the end of the disk");
    }

    put_boot_fields(b, g);
    if (g.bytes_per_sector >= 28) {
        Chs chs = chs_for(g);
        put16(b, 24, chs.sectors_per_track);
        put16(b, 26, chs.heads);
    }
    // The DOS 4 extended boot record: peers read the label field whether or
    // not the signature is there, and a blank label reads as a damaged one.
    if (g.bytes_per_sector >= 62) {
        b[36] = 0x00;
        b[38] = 0x29;
        put16(b, 39, 0x1993);
        put16(b, 41, 0x0412);
        std::memcpy(&b[43], "NO NAME    ", 11);
        std::memcpy(&b[54], "FAT12   ", 8);
    }
    // The mark stays at bytes 510 and 511 even in a 1024-byte sector; smaller sectors go without
    // it.
    if (g.bytes_per_sector >= 512) {
        b[510] = 0x55;
        b[511] = 0xAA;
    }

    // Entries 0 and 1 are reserved, so files start at cluster 2. With media 0xF0 the bytes F0 FF
    // FF read back as 0xFF0 and 0xFFF. A geometry with no FAT sectors skips this, since the bytes
    // would land in whatever follows the reserved sectors.
    if (g.sectors_per_fat > 0) {
        for (int copy = 0; copy < g.fat_count; ++copy) {
            uint32_t at = fat_offset(f, copy);
            b.at(at) = g.media;
            b.at(at + 1) = 0xFF;
            b.at(at + 2) = 0xFF;
        }
    }
    return f;
}

Floppy make_floppy_1440() {
    return make_floppy(geometry_1440());
}

// The size is the caller's and may disagree with the geometry. No FAT is started and the geometry
// is not checked, so this serves layouts make_floppy refuses; the size must still cover the boot
// fields.
Floppy raw_floppy(const Geometry &g, std::size_t size) {
    Floppy f{g, std::vector<uint8_t>(size, 0)};
    put_boot_fields(f.bytes, g);
    return f;
}

// Only the image bytes change. If a boot field is poked, f.g keeps its old value and the other
// helpers go on using the old layout.
void poke16(Floppy &f, std::size_t at, uint16_t value) {
    put16(f.bytes, at, value);
}

uint32_t fat_offset(const Floppy &f, int copy) {
    check_copy(f, copy);
    return (static_cast<uint32_t>(f.g.reserved_sectors) +
            static_cast<uint32_t>(copy) * f.g.sectors_per_fat) *
           f.g.bytes_per_sector;
}

uint32_t root_offset(const Floppy &f) {
    return (static_cast<uint32_t>(f.g.reserved_sectors) +
            static_cast<uint32_t>(f.g.fat_count) * f.g.sectors_per_fat) *
           f.g.bytes_per_sector;
}

uint32_t data_start_sector(const Floppy &f) {
    uint32_t root_bytes = static_cast<uint32_t>(f.g.root_entries) * 32;
    // Rounded up, because a partly used sector still belongs to the root: 17 entries are 544 bytes
    // and take two 512-byte sectors.
    uint32_t root_sectors = (root_bytes + f.g.bytes_per_sector - 1) / f.g.bytes_per_sector;
    return static_cast<uint32_t>(f.g.fat_count) * f.g.sectors_per_fat + f.g.reserved_sectors +
           root_sectors;
}

uint32_t cluster_offset(const Floppy &f, uint16_t cluster) {
    check_data_cluster(f, cluster);
    // On the 1440 geometry cluster 2 is sector 33, byte 16896.
    return ((static_cast<uint32_t>(cluster) - 2) * f.g.sectors_per_cluster + data_start_sector(f)) *
           f.g.bytes_per_sector;
}

uint32_t cluster_bytes(const Floppy &f) {
    return static_cast<uint32_t>(f.g.sectors_per_cluster) * f.g.bytes_per_sector;
}

uint32_t cluster_count(const Floppy &f) {
    uint32_t start = data_start_sector(f);
    if (start >= f.g.total_sectors) {
        return 0;
    }
    uint32_t by_area = (f.g.total_sectors - start) / f.g.sectors_per_cluster;
    // A FAT too small for the data area caps the usable clusters too.
    uint32_t fat_entries =
        static_cast<uint32_t>(f.g.sectors_per_fat) * f.g.bytes_per_sector * 2 / 3;
    uint32_t by_fat = fat_entries > 2 ? fat_entries - 2 : 0;
    // The smallest limit wins; 0xFF4 (4084) is the most clusters a FAT12 volume can have. For the
    // 1440 geometry the area gives 2847 and the FAT 3070, so the answer is 2847.
    return std::min({by_area, by_fat, uint32_t{0xFF4}});
}

uint16_t cluster_sector16(const Floppy &f, uint16_t cluster) {
    if (cluster < 2) {
        throw std::out_of_range("cluster " + std::to_string(cluster) + " holds no data");
    }
    // The sum is cut to 16 bits on purpose of the return type, so high clusters wrap round. At 64
    // sectors per cluster, cluster 1026 is 65536 sectors past cluster 2 and yields the same
    // sector. No upper cluster limit is checked here.
    return static_cast<uint16_t>((static_cast<uint32_t>(cluster) - 2) * f.g.sectors_per_cluster +
                                 data_start_sector(f));
}

uint32_t cluster_offset16(const Floppy &f, uint16_t cluster) {
    return static_cast<uint32_t>(cluster_sector16(f, cluster)) * f.g.bytes_per_sector;
}

std::vector<uint16_t> clusters_held16(const Floppy &f) {
    std::size_t fat_bytes = static_cast<std::size_t>(f.g.sectors_per_fat) * f.g.bytes_per_sector;
    std::vector<uint16_t> held;
    // The bound on c * 3 / 2 + 1 is the same one fat_entry_byte enforces, so each cluster returned
    // has a FAT entry.
    for (uint32_t c = 2; c <= 0xFEF && c * 3 / 2 + 1 < fat_bytes; ++c) {
        uint16_t cluster = static_cast<uint16_t>(c);
        // Tested against the bytes really present, not the geometry's total. The loop carries on
        // after a miss because a wrapped sector number can bring a later cluster back inside the
        // image.
        if (static_cast<std::size_t>(cluster_offset16(f, cluster)) + cluster_bytes(f) <=
            f.bytes.size()) {
            held.push_back(cluster);
        }
    }
    return held;
}

// Writes links only and leaves cluster contents alone: {5, 9, 6} gives 5 to 9, 9 to 6 and 6 to the
// end mark. Clusters may repeat, in which case the last link written for one stays.
void link_chain(Floppy &f, const std::vector<uint16_t> &chain) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
        set_fat12(f, chain[i], i + 1 < chain.size() ? chain[i + 1] : kFatEnd);
    }
}

void set_fat12_copy(Floppy &f, int copy, uint16_t cluster, uint16_t value) {
    // set_fat12_at knows only the size of the whole vector, so without this call an entry past the
    // FAT would overwrite the next copy or the root directory.
    fat_entry_byte(f, cluster); // throws for a cluster past the FAT
    set_fat12_at(f.bytes, fat_offset(f, copy), cluster, value);
}

void set_fat12_at(std::vector<uint8_t> &bytes, std::size_t base, uint16_t cluster, uint16_t value) {
    if (value > 0xFFF) {
        throw std::out_of_range("FAT12 entries hold 12 bits");
    }
    // Both bytes are looked up before either is written, so an offset outside the vector throws
    // and changes nothing.
    std::size_t at = base + static_cast<std::size_t>(cluster) * 3 / 2;
    uint8_t &low = bytes.at(at);
    uint8_t &high = bytes.at(at + 1);
    // The middle byte is shared by two entries, so the neighbour's half has to be kept. Setting
    // cluster 2 to 0x123 and cluster 3 to 0x456 leaves the bytes 23 61 45.
    if (cluster % 2 == 0) {
        low = static_cast<uint8_t>(value & 0xFF);
        high = static_cast<uint8_t>((high & 0xF0) | (value >> 8));
    } else {
        low = static_cast<uint8_t>((low & 0x0F) | ((value & 0x0F) << 4));
        high = static_cast<uint8_t>(value >> 4);
    }
}

void set_fat12(Floppy &f, uint16_t cluster, uint16_t value) {
    for (int copy = 0; copy < f.g.fat_count; ++copy) {
        set_fat12_copy(f, copy, cluster, value);
    }
}

uint16_t get_fat12(const Floppy &f, int copy, uint16_t cluster) {
    const uint8_t *p = &f.bytes.at(fat_offset(f, copy) + fat_entry_byte(f, cluster));
    // Undoes the packing of set_fat12_at: from 23 61 45, cluster 2 reads 0x6123 and keeps the low
    // 12 bits, 0x123; cluster 3 reads 0x4561 and drops the low four, giving 0x456.
    uint16_t pair = static_cast<uint16_t>(p[0] | (p[1] << 8));
    return cluster % 2 == 0 ? static_cast<uint16_t>(pair & 0xFFF)
                            : static_cast<uint16_t>(pair >> 4);
}

Dirent dirent(const std::string &name11, uint8_t attr, uint16_t time, uint16_t date,
              uint16_t cluster, uint32_t size) {
    // The name is stored as given, without a dot and already padded, which is the form name83
    // returns.
    if (name11.size() != 11) {
        throw std::invalid_argument("a directory entry name is 11 bytes, got \"" + name11 + "\"");
    }
    Dirent e{};
    std::memcpy(e.data(), name11.data(), 11);
    e[11] = attr;
    put16(&e[22], time);
    put16(&e[24], date);
    put16(&e[26], cluster);
    put32(&e[28], size);
    return e;
}

std::string name83(const std::string &base, const std::string &ext) {
    if (base.size() > 8 || ext.size() > 3) {
        throw std::invalid_argument("8.3 name too long: \"" + base + "." + ext + "\"");
    }
    // Both parts are padded with spaces: "README" and "TXT" become "README  TXT". Case and
    // characters are left as they are, so odd names can be made.
    std::string n = base;
    n.resize(8, ' ');
    n += ext;
    n.resize(11, ' ');
    return n;
}

void put_dirent(Floppy &f, uint32_t byte_offset, const Dirent &entry) {
    // Widened before adding, so an offset near the top of 32 bits cannot wrap and pass the check.
    if (static_cast<std::size_t>(byte_offset) + entry.size() > f.bytes.size()) {
        throw std::out_of_range("directory entry past the end of the image");
    }
    std::copy(entry.begin(), entry.end(), f.bytes.begin() + byte_offset);
}

void put_root_entry(Floppy &f, int index, const Dirent &entry) {
    if (index < 0 || index >= f.g.root_entries) {
        throw std::out_of_range("root entry " + std::to_string(index) + " does not exist");
    }
    put_dirent(f, root_offset(f) + static_cast<uint32_t>(index) * 32, entry);
}

void put_dir_entry(Floppy &f, uint16_t dir_cluster, int index, const Dirent &entry) {
    // Cluster 0 stands for the root directory, which has a fixed area and no chain.
    if (dir_cluster == 0) {
        put_root_entry(f, index, entry);
        return;
    }
    if (index < 0) {
        throw std::out_of_range("negative directory index");
    }
    int per_cluster = static_cast<int>(cluster_bytes(f) / 32);
    uint16_t cluster = dir_cluster;
    // With 512-byte clusters there are 16 entries in each, so index 35 follows two links and lands
    // in slot 3. The chain is never extended here.
    for (int hops = index / per_cluster; hops > 0; --hops) {
        check_data_cluster(f, cluster);
        cluster = get_fat12(f, 0, cluster);
        // Catches the end mark as well as a free entry (0), so an index beyond the directory stops
        // here before anything is written.
        if (cluster < 2 || cluster > cluster_count(f) + 1) {
            throw std::out_of_range("directory entry " + std::to_string(index) +
                                    " lies past the directory's chain");
        }
    }
    put_dirent(f, cluster_offset(f, cluster) + static_cast<uint32_t>(index % per_cluster) * 32,
               entry);
}

uint16_t put_data(Floppy &f, const std::vector<uint16_t> &chain, const std::string &data) {
    std::size_t per_cluster = cluster_bytes(f);
    if (data.size() > chain.size() * per_cluster) {
        throw std::length_error("data of " + std::to_string(data.size()) +
                                " bytes needs more than " + std::to_string(chain.size()) +
                                " clusters");
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
        uint8_t *dst = &f.bytes.at(cluster_offset(f, chain[i]));
        std::size_t from = i * per_cluster;
        // Clusters past the end of the data get n = 0 and are only zeroed. 600 bytes over two
        // 512-byte clusters put 512 in the first, then 88 and 424 zeros in the second.
        std::size_t n = from < data.size() ? std::min(per_cluster, data.size() - from) : 0;
        std::memcpy(dst, data.data() + from, n);
        std::memset(dst + n, 0, per_cluster - n);
        set_fat12(f, chain[i], i + 1 < chain.size() ? chain[i + 1] : kFatEnd);
    }
    return chain.empty() ? 0 : chain.front();
}

// Takes the lowest free clusters, which need not be adjacent, and links them in that order. A
// count of zero or less returns an empty chain.
std::vector<uint16_t> alloc_clusters(Floppy &f, int n) {
    std::vector<uint16_t> got;
    uint32_t last = cluster_count(f) + 1;
    for (uint32_t c = 2; c <= last && got.size() < static_cast<std::size_t>(std::max(n, 0)); ++c) {
        if (get_fat12(f, 0, static_cast<uint16_t>(c)) == 0) {
            got.push_back(static_cast<uint16_t>(c));
        }
    }
    // Checked before any link is written, so a failed request leaves the FAT unchanged.
    if (got.size() < static_cast<std::size_t>(std::max(n, 0))) {
        throw std::length_error("image has fewer than " + std::to_string(n) + " free clusters");
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        set_fat12(f, got[i], i + 1 < got.size() ? got[i + 1] : kFatEnd);
    }
    return got;
}

uint16_t alloc_data(Floppy &f, const std::string &data) {
    std::size_t per_cluster = cluster_bytes(f);
    // Rounded up to whole clusters. Empty data needs none, and put_data then returns 0, the first
    // cluster FAT records for an empty file.
    int n = static_cast<int>((data.size() + per_cluster - 1) / per_cluster);
    return put_data(f, alloc_clusters(f, n), data);
}

uint16_t make_subdir(Floppy &f, uint16_t parent_cluster, const std::vector<uint16_t> &clusters) {
    if (clusters.empty()) {
        throw std::invalid_argument("a subdirectory needs at least one cluster");
    }
    // Empty data zeroes every cluster, and a zero first byte marks the end of a directory. The two
    // dot entries take slots 0 and 1, so further entries belong at index 2 and up.
    uint16_t self = put_data(f, clusters, std::string());
    uint32_t at = cluster_offset(f, self);
    put_dirent(f, at, dirent(".          ", kAttrDirectory, kFixtureTime, kFixtureDate, self, 0));
    put_dirent(
        f, at + 32,
        dirent("..         ", kAttrDirectory, kFixtureTime, kFixtureDate, parent_cluster, 0));
    return self;
}

uint16_t alloc_subdir(Floppy &f, uint16_t parent_cluster, int cluster_count) {
    return make_subdir(f, parent_cluster, alloc_clusters(f, cluster_count));
}

uint16_t add_file(Floppy &f, uint16_t dir_cluster, int index, const std::string &name11,
                  const std::string &data, uint8_t attr) {
    // Allocation comes first because the entry has to carry the first cluster. If the entry then
    // cannot be placed, the clusters stay allocated.
    uint16_t first = alloc_data(f, data);
    put_dir_entry(f, dir_cluster, index,
                  dirent(name11, attr, kFixtureTime, kFixtureDate, first,
                         static_cast<uint32_t>(data.size())));
    return first;
}

uint16_t add_dir(Floppy &f, uint16_t dir_cluster, int index, const std::string &name11,
                 int cluster_count) {
    // The directory that receives the entry is also the parent named in "..", with 0 for the root
    // in both uses.
    uint16_t first = alloc_subdir(f, dir_cluster, cluster_count);
    put_dir_entry(f, dir_cluster, index,
                  dirent(name11, kAttrDirectory, kFixtureTime, kFixtureDate, first, 0));
    return first;
}

// Overwrites everything after the root, including files and subdirectories already placed, so call
// it before adding content. The FAT is untouched, and the clusters still count as free.
void fill_data_area(Floppy &f, uint8_t junk) {
    std::size_t start = static_cast<std::size_t>(data_start_sector(f)) * f.g.bytes_per_sector;
    if (start < f.bytes.size()) {
        std::fill(f.bytes.begin() + static_cast<std::ptrdiff_t>(start), f.bytes.end(), junk);
    }
}

uint8_t slot_checksum(const std::string &name11) {
    if (name11.size() != 11) {
        throw std::invalid_argument("an 8.3 name is 11 bytes");
    }
    uint8_t sum = 0;
    for (char c : name11) {
        // Rotates the sum right by one bit, then adds the next byte modulo 256. After "A" the sum
        // is 0x41; rotated it is 0xA0, and adding "B" (0x42) gives 0xE2.
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(c));
    }
    return sum;
}

std::vector<Dirent> long_name_slots(const std::u16string &name, const std::string &name11,
                                    const SlotOptions &options) {
    // The 13 UTF-16 units of a slot are split into runs of 5, 6 and 2, leaving room for the
    // attribute, checksum and cluster fields between them.
    static constexpr int kUnitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::vector<uint16_t> units(name.begin(), name.end());
    std::size_t needed = (units.size() + 12) / 13;
    if (needed == 0) {
        needed = 1;
    }
    std::size_t slots = needed + static_cast<std::size_t>(std::max(options.extra_slots, 0));
    // A name that fills its slots exactly gets no terminator: 13 units in one slot leave no room,
    // while 14 units in two slots get a zero and then 11 fillers.
    if (options.end_mark && units.size() < slots * 13) {
        units.push_back(0x0000);
    }
    units.resize(slots * 13, options.filler);
    uint8_t checksum =
        options.checksum >= 0 ? static_cast<uint8_t>(options.checksum) : slot_checksum(name11);
    std::vector<Dirent> out;
    // Slots are stored last part first, so the one holding the start of the name ends up next to
    // the short entry. A 14-unit name gives the numbers 0x42 and then 0x01.
    for (std::size_t n = slots; n >= 1; --n) {
        Dirent e{};
        uint8_t number = static_cast<uint8_t>(n);
        if (n == slots) {
            // The 0x40 bit marks the final part, which comes first on disk. An overriding count
            // changes this number only; the slots actually produced stay the same.
            number = static_cast<uint8_t>(
                0x40 | (options.count >= 0 ? static_cast<uint8_t>(options.count) : number));
        }
        e[0] = number;
        e[11] = 0x0F;
        e[13] = checksum;
        put16(&e[26], options.cluster);
        for (int k = 0; k < 13; ++k) {
            put16(&e[static_cast<std::size_t>(kUnitOffsets[k])], units[(n - 1) * 13 + k]);
        }
        out.push_back(e);
    }
    return out;
}

// Slots and short entry take consecutive indices, and the next free one is returned: two slots at
// index 2 put the entry at 4 and return 5.
int put_long_entry(Floppy &f, uint16_t dir_cluster, int index, const std::vector<Dirent> &slots,
                   const Dirent &entry) {
    for (const Dirent &slot : slots) {
        put_dir_entry(f, dir_cluster, index++, slot);
    }
    put_dir_entry(f, dir_cluster, index++, entry);
    return index;
}

std::u16string utf16(const std::string &utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        uint8_t b = static_cast<uint8_t>(utf8[i]);
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three bytes to follow. The text is expected to be well formed; only a sequence cut off
        // at the end throws.
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        if (extra > 0 && i + static_cast<std::size_t>(extra) >= utf8.size()) {
            throw std::invalid_argument("cut UTF-8 text");
        }
        for (int k = 1; k <= extra; ++k) {
            c = (c << 6) | (static_cast<uint8_t>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        i += static_cast<std::size_t>(extra) + 1;
        // Characters past the 16-bit range become a surrogate pair: 0x1F600 less 0x10000 is
        // 0xF600, which gives 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

void write_image(const Floppy &f, const std::string &path) {
    write_image_truncated(f, path, f.bytes.size());
}

void write_image_truncated(const Floppy &f, const std::string &path, std::size_t length) {
    if (length > f.bytes.size()) {
        throw std::length_error("cannot cut an image to more than its own size");
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(f.bytes.data()), static_cast<std::streamsize>(length));
    // Closing flushes the buffer, so the test after it also catches a write that fails only at
    // that point, as well as a failed open.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write image " + path);
    }
}
