// Wraps a raw benchmark image in a container, with the tests' own writers:
//     wrap d88|fdi|imd|td0|td0a|cqm|hfe|hdi|vhd RAW OUT
// (td0a: TD0 with its advanced, LZHUF compression)
// The disk's shape comes from the volume's boot sector (sectors per track
// and heads), as mkfs.fat wrote it. hdi and vhd (dynamic) hold the volume
// as a hard disk's superfloppy: no table, the volume from sector 0.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "containers.h"
#include "floppy_archives.h"
#include "hard_disks.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: wrap d88|fdi|imd|td0|td0a|cqm|hfe|hdi|vhd RAW OUT\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (raw.size() < 512) {
        std::fprintf(stderr, "wrap: %s is no image\n", argv[2]);
        return 1;
    }
    auto field = [&](std::size_t at) {
        return static_cast<uint16_t>(raw[at] | (raw[at + 1] << 8));
    };
    DiskShape shape{field(11), field(24), static_cast<uint8_t>(field(26)), 0};
    shape.cylinders = static_cast<uint16_t>(
        raw.size() / (shape.sector_size * shape.sectors_per_track * shape.heads));
    const std::string format = argv[1];
    std::string out;
    if (format == "d88") {
        out = to_d88(raw, shape);
    } else if (format == "fdi") {
        out = to_fdi(raw, shape);
    } else if (format == "imd") {
        out = to_imd(raw, shape);
    } else if (format == "td0" || format == "td0a") {
        Td0Options t;
        t.advanced = format == "td0a";
        out = to_td0(raw, shape, {}, t);
    } else if (format == "cqm") {
        out = to_cqm(raw, shape);
    } else if (format == "hfe") {
        out = to_hfe(raw, shape);
    } else if (format == "hdi" || format == "vhd") {
        const std::string disk(raw.begin(), raw.end());
        // 8 heads of 17 sectors of 512 bytes, as a PC-98 SASI disk.
        HardDiskShape hard{static_cast<uint32_t>((disk.size() + 69631) / 69632), 8, 17, 512};
        out = format == "hdi" ? to_hdi(disk, hard) : to_vhd_dynamic(disk, 2 * 1024 * 1024);
    } else {
        std::fprintf(stderr, "wrap: unknown format %s\n", argv[1]);
        return 2;
    }
    std::ofstream(argv[3], std::ios::binary)
        .write(out.data(), static_cast<std::streamsize>(out.size()));
    return 0;
}
