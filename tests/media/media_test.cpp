// The media layer on container files written by the tests' own writers: the
// plain run it presents is the raw image's bytes, damage reads as damage,
// and every header field out of bounds is caught.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "containers.h"
#include "floppy.h"
#include "media/media.h"
#include "run_voxen.h"

namespace {

// A raw PC-98 or 1.44 MB image with files in it: sectors of varied bytes,
// and zeroed ones that the compressing writers store as a fill byte.
Floppy sample_floppy(bool pc98, unsigned seed = 1) {
    // The two shapes differ in sector size, 1024 bytes against 512, and in sectors per track, 8
    // against 18, so a container reader cannot pass by assuming one of them.
    Floppy f = pc98 ? make_floppy(geometry_pc98_1232()) : make_floppy_1440();
    for (int i = 0; i < 6; ++i) {
        // The sizes run from 1500 bytes for file 0 to 16500 for file 5, 54000 bytes together, so
        // the rest of the data area stays zeroed and gives the compressing writers something to
        // shorten.
        std::string data(1500u + 3000u * static_cast<unsigned>(i), '\0');
        for (std::size_t k = 0; k < data.size(); ++k) {
            // 256 bytes further on, k * 7 repeats in its low byte, but k / 251 has grown by one or
            // two, so neighbouring sectors of a file differ and a swapped pair shows. The seed
            // shifts the whole pattern by 31, which tells apart two disks of the same shape.
            data[k] =
                static_cast<char>((k * 7 + k / 251 + seed * 31 + static_cast<unsigned>(i)) & 0xFF);
        }
        add_file(f, 0, i, name83("FILE" + std::to_string(i), "BIN"), data);
    }
    return f;
}

std::string raw_text(const Floppy &f) {
    return std::string(f.bytes.begin(), f.bytes.end());
}

// Owns the stream for one scope. A failed open leaves result.stream null while format, problem and
// disk_count can still be examined, so the destructor closes only a stream that exists. Keep one
// owner per stream: a copy would hold the same pointer and close it a second time.
struct Opened {
    MediaOpenResult result;
    Opened(const std::string &path, std::uint16_t disk = 1)
        : result(media_open(HostPath{path.c_str(), path.size()}, disk)) {}
    ~Opened() {
        if (result.stream != nullptr) {
            media_close(result.stream);
        }
    }
    MediaStream *m() const { return result.stream; }
};

// The whole plain run, read in pieces the size of the program's transfer
// buffer, as far as the reads go.
std::string read_run(MediaStream *m) {
    // Reading starts at the stream's current position, with no seek of its own, so a caller
    // wanting the whole image must not have moved the stream since the open.
    std::string out;
    // 2000 is no multiple of 256, 512 or 1024, so the pieces keep straddling sector boundaries.
    char buffer[2000];
    for (;;) {
        // With an item size of 1 the result is a byte count, so a piece cut short by the end or by
        // a missing sector still hands over what it got. The 1232-sector image is 1261568 bytes:
        // 630 full pieces, then one of 1568 that ends the loop. A length divisible by 2000 would
        // end on a read of 0.
        std::size_t got = media_read(buffer, 1, sizeof buffer, m);
        out.append(buffer, got);
        if (got < sizeof buffer) {
            return out;
        }
    }
}

// Reads one sector as a single item of its full size, so *items is 1 only when the whole sector
// arrived and 0 when it is missing or short. The returned string has the full length either way,
// so it means something only after *items has been checked.
std::string read_sector(MediaStream *m, std::uint32_t sector, std::uint32_t size,
                        std::size_t *items) {
    std::string buffer(size, '\0');
    EXPECT_EQ(media_seek(m, sector * size), 0);
    *items = media_read(buffer.data(), size, 1, m);
    return buffer;
}

// One row of the round-trip table: which sample to build, the writer that wraps it, and the format
// the open must report. Rows that leave out the last field keep the boot sector's geometry.
struct RoundTrip {
    const char *name;
    bool pc98;
    MediaFormat format;
    std::function<std::string(const Floppy &)> wrap;
    bool blank_boot_geometry = false; // sectors per track and heads set to 0
};

// Puts sectors and tracks in the file in another order than on the disk, so a reader that takes a
// record's position for its number returns the wrong bytes.
ContainerOptions shuffled() {
    ContainerOptions o;
    o.interleave = 3;
    o.tracks_reversed = true;
    return o;
}

// Each name becomes the suffix of a generated test name, so names must be unique and use only
// letters, digits and underscores.
const RoundTrip kRoundTrips[] = {
    {"d88_pc98", true, MEDIA_D88, [](const Floppy &f) { return to_d88(f.bytes, shape_of(f)); }},
    {"d88_1440", false, MEDIA_D88, [](const Floppy &f) { return to_d88(f.bytes, shape_of(f)); }},
    {"d88_interleaved_tracks_reversed", true, MEDIA_D88,
     [](const Floppy &f) { return to_d88(f.bytes, shape_of(f), shuffled()); }},
    {"d88_reverse_order_1440", false, MEDIA_D88,
     [](const Floppy &f) {
         ContainerOptions o;
         o.interleave = 2; // 18 sectors: no interleave of 2, so reversed
         return to_d88(f.bytes, shape_of(f), o);
     }},
    {"d88_short_table", true, MEDIA_D88,
     [](const Floppy &f) {
         // A table of 160 four-byte entries from 0x20 ends at 0x2A0, where one of 164 ends at
         // 0x2B0. The sample's 77 cylinders with two sides need 154 entries, so the shorter table
         // still names each track.
         ContainerOptions o;
         o.d88_table_entries = 160;
         return to_d88(f.bytes, shape_of(f), o);
     }},
    {"d88_count_big_endian", true, MEDIA_D88,
     [](const Floppy &f) {
         // The plain run must come out the same when a count is stored with its bytes swapped; 8
         // written that way reads as 2048 in little-endian order, so a reader cannot simply trust
         // it.
         ContainerOptions o;
         o.count_big_endian = true;
         return to_d88(f.bytes, shape_of(f), o);
     }},
    {"d88_count_zero", false, MEDIA_D88,
     [](const Floppy &f) {
         ContainerOptions o;
         o.count_zero = true;
         return to_d88(f.bytes, shape_of(f), o);
     }},
    // Without sectors per track and heads in the boot sector, every track is
    // read at open to find the geometry.
    {"d88_boot_sector_without_geometry", true, MEDIA_D88,
     [](const Floppy &f) { return to_d88(f.bytes, shape_of(f), shuffled()); }, true},
    {"fdi_pc98", true, MEDIA_FDI, [](const Floppy &f) { return to_fdi(f.bytes, shape_of(f)); }},
    {"fdi_1440_small_header", false, MEDIA_FDI,
     [](const Floppy &f) { return to_fdi(f.bytes, shape_of(f), 32); }},
    {"nfd_r0", true, MEDIA_NFD_R0, [](const Floppy &f) { return to_nfd_r0(f.bytes, shape_of(f)); }},
    {"nfd_r0_1440_interleaved", false, MEDIA_NFD_R0,
     [](const Floppy &f) { return to_nfd_r0(f.bytes, shape_of(f), shuffled()); }},
    {"nfd_r1", true, MEDIA_NFD_R1, [](const Floppy &f) { return to_nfd_r1(f.bytes, shape_of(f)); }},
    {"nfd_r1_special_reads_retry_0", true, MEDIA_NFD_R1,
     [](const Floppy &f) {
         ContainerOptions o;
         o.nfd_special = true;
         return to_nfd_r1(f.bytes, shape_of(f), o);
     }},
    {"nfd_r1_retry_copies", false, MEDIA_NFD_R1,
     [](const Floppy &f) {
         // Starts from shuffled() so that the retry and special options are tried together with
         // changed sector and track order, not on an ordered disk alone.
         ContainerOptions o = shuffled();
         o.nfd_retry = 2;
         o.nfd_special = true;
         return to_nfd_r1(f.bytes, shape_of(f), o);
     }},
    {"fdd", true, MEDIA_FDD, [](const Floppy &f) { return to_fdd(f.bytes, shape_of(f)); }},
    {"fdd_1440_shuffled_uncompressed", false, MEDIA_FDD,
     [](const Floppy &f) {
         ContainerOptions o = shuffled();
         o.compress = false;
         return to_fdd(f.bytes, shape_of(f), o);
     }},
    {"dim_2hd", true, MEDIA_DIM, [](const Floppy &f) { return to_dim(f.bytes, 0); }},
    {"dim_1440", false, MEDIA_DIM, [](const Floppy &f) { return to_dim(f.bytes, 3); }},
    {"dim_2hq", false, MEDIA_DIM, [](const Floppy &f) { return to_dim(f.bytes, 9); }},
    {"dcp_2hd", true, MEDIA_DCP, [](const Floppy &f) { return to_dcp(f.bytes, 0x01); }},
    {"dcp_1440", false, MEDIA_DCP, [](const Floppy &f) { return to_dcp(f.bytes, 0x03); }},
    {"dcp_all_tracks_flag", true, MEDIA_DCP,
     [](const Floppy &f) { return to_dcp(f.bytes, 0x01, {}, true); }},
    {"imd_pc98", true, MEDIA_IMD, [](const Floppy &f) { return to_imd(f.bytes, shape_of(f)); }},
    {"imd_1440_shuffled", false, MEDIA_IMD,
     [](const Floppy &f) { return to_imd(f.bytes, shape_of(f), shuffled()); }},
    {"imd_boot_sector_without_geometry", false, MEDIA_IMD,
     [](const Floppy &f) { return to_imd(f.bytes, shape_of(f), shuffled()); }, true},
    {"imd_uncompressed", true, MEDIA_IMD,
     [](const Floppy &f) {
         // Uniform sectors are now stored in full instead of as a fill byte, which takes the
         // reader down its other path for the same image.
         ContainerOptions o;
         o.compress = false;
         return to_imd(f.bytes, shape_of(f), o);
     }},
};

class MediaRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(MediaRoundTrip, PlainRunIsTheRawImage) {
    const RoundTrip &c = GetParam();
    Floppy f = sample_floppy(c.pc98);
    if (c.blank_boot_geometry) {
        // Bytes 24 to 27 of the boot sector are two 16-bit fields, sectors per track and heads.
        // They are cleared in f itself before wrapping, so the raw image used for comparison below
        // carries the same zeros.
        std::fill(f.bytes.begin() + 24, f.bytes.begin() + 28, 0);
    }
    // The directory object is declared before the stream's owner, so on leaving the test the
    // stream is closed before the directory object is destroyed.
    TempDir t;
    write_file(t.file("disk.img"), c.wrap(f));
    Opened o(t.file("disk.img"));
    ASSERT_NE(o.m(), nullptr) << "problem " << int(o.result.problem);
    EXPECT_EQ(o.result.format, c.format);
    EXPECT_EQ(media_sector_size(o.m()), f.g.bytes_per_sector);
    // Opening may have read much of the file to learn its layout, yet the stream must stand at 0
    // afterwards; read_run depends on that.
    EXPECT_EQ(media_tell(o.m()), 0);
    // Read first, counted after: the count would make a lazy reader read
    // every track before the run is read.
    std::string run = read_run(o.m());
    // Comparing inside EXPECT_TRUE makes a failure print the short message instead of two strings
    // of more than a megabyte.
    EXPECT_TRUE(run == raw_text(f)) << "plain run differs from the raw image";
    EXPECT_EQ(static_cast<std::size_t>(media_sector_count(o.m())) * f.g.bytes_per_sector,
              f.bytes.size());
    // The last, short read must leave the position exactly at the end, not at the end of the 2000
    // bytes that were asked for.
    EXPECT_EQ(media_tell(o.m()), static_cast<std::int64_t>(f.bytes.size()));
    // A seek lands anywhere, also across sector boundaries, and past the end
    // reads nothing.
    char bytes[700];
    // Bytes 1000 to 1699 cross the boundary at 1024 for 1024-byte sectors, and those at 1024 and
    // 1536 for 512-byte ones, so one read has to join two or three sectors that may lie apart in
    // the file.
    ASSERT_EQ(media_seek(o.m(), 1000), 0);
    ASSERT_EQ(media_read(bytes, sizeof bytes, 1, o.m()), 1u);
    EXPECT_EQ(std::string(bytes, sizeof bytes), raw_text(f).substr(1000, sizeof bytes));
    // Ten bytes remain here and one item needs 32, so no whole item can be delivered and the count
    // is 0 rather than a partial success.
    ASSERT_EQ(media_seek(o.m(), static_cast<std::uint32_t>(f.bytes.size()) - 10), 0);
    EXPECT_EQ(media_read(bytes, 32, 1, o.m()), 0u);
    // Running off the end is not damage: the counter must still be 0 after the short reads above.
    EXPECT_EQ(media_damaged_reads(o.m()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, MediaRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto &info) { return std::string(info.param.name); });

// One side only: the tracks are the cylinders.
TEST(MediaSingleSided, TracksAreCylinders) {
    // The 720 sectors are 9 per track on 80 tracks of a single side.
    Floppy f = make_floppy(Geometry{512, 2, 1, 2, 112, 720, 0xFC, 2});
    for (int i = 0; i < 4; ++i) {
        // Sectors lying wholly inside a file's data hold one repeated letter, which a compressing
        // writer can store as a fill byte. The 'x' at byte 100 makes the first sector of each file
        // mixed, so both kinds of record occur.
        std::string data(9000u + 5000u * static_cast<unsigned>(i), static_cast<char>('a' + i));
        data[100] = 'x';
        add_file(f, 0, i, name83("F" + std::to_string(i), "TXT"), data);
    }
    // With one head the track number equals the cylinder number. A reader that counts two sides
    // per cylinder would look for each track after the first in the wrong place.
    const DiskShape one_side{512, 9, 1, 80};
    TempDir t;
    for (const std::string &bytes :
         {to_imd(f.bytes, one_side, shuffled()), to_d88(f.bytes, one_side, shuffled())}) {
        // The same path is rewritten for each container. That works because the Opened of the
        // previous round was destroyed, and its stream closed, at the end of the loop body.
        write_file(t.file("one.img"), bytes);
        Opened o(t.file("one.img"));
        ASSERT_NE(o.m(), nullptr) << int(o.result.problem);
        EXPECT_EQ(media_sector_count(o.m()), 720u);
        EXPECT_TRUE(read_run(o.m()) == raw_text(f));
    }
}

// The 26 x 256 media of DIM (17) and DCP (0x11, 0x21): 77 cylinders, two sides.
TEST(MediaFixedTracks, TwentySixSectorsOf256Bytes) {
    // 26 sectors on 77 cylinders and two sides make the 4004 sectors given here.
    Floppy f = make_floppy(Geometry{256, 4, 1, 2, 128, 4004, 0xFE, 6});
    for (int i = 0; i < 3; ++i) {
        std::string data(20000u + 7000u * static_cast<unsigned>(i), '\0');
        for (std::size_t k = 0; k < data.size(); ++k) {
            data[k] = static_cast<char>((k * 11 + static_cast<unsigned>(i)) & 0xFF);
        }
        add_file(f, 0, i, name83("F" + std::to_string(i), "BIN"), data);
    }
    TempDir t;
    // The three writers get only a media number beside the image, with no shape argument, so the
    // reader has to derive 26 sectors of 256 bytes from that number.
    for (const std::string &bytes :
         {to_dim(f.bytes, 17), to_dcp(f.bytes, 0x11), to_dcp(f.bytes, 0x21)}) {
        write_file(t.file("x.img"), bytes);
        Opened o(t.file("x.img"));
        ASSERT_NE(o.m(), nullptr) << int(o.result.problem);
        EXPECT_EQ(media_sector_size(o.m()), 256u);
        EXPECT_TRUE(read_run(o.m()) == raw_text(f));
    }
}

TEST(MediaRecognition, RawImagesStayRaw) {
    TempDir t;
    for (bool pc98 : {true, false}) {
        Floppy f = sample_floppy(pc98);
        write_image(f, t.file("raw.img"));
        Opened o(t.file("raw.img"));
        ASSERT_NE(o.m(), nullptr);
        EXPECT_EQ(o.result.format, MEDIA_RAW);
        EXPECT_EQ(read_run(o.m()), raw_text(f));
    }
    // This image comes from the source tree rather than from a writer, so the test needs
    // VOXEN_SOURCE_DIR to name a checkout that holds it.
    Opened sample(std::string(VOXEN_SOURCE_DIR) + "/samples/demo.dsk");
    ASSERT_NE(sample.m(), nullptr);
    EXPECT_EQ(sample.result.format, MEDIA_RAW);
}

// Files that look like a size-checked container but do not add up are raw.
TEST(MediaRecognition, SizeCheckedFormatsNeedExactSizes) {
    // Each case starts from a valid container and breaks one thing. These formats have no magic
    // text, so a header that fails its checks means an ordinary image whose first bytes happened
    // to look familiar: the open must succeed as raw, not report a problem.
    Floppy f = sample_floppy(true);
    struct Case {
        const char *name;
        std::string bytes;
    };
    std::string fdi = to_fdi(f.bytes, shape_of(f));
    std::string fdi_wrong_data = fdi;
    // The field at 12 holds the data size. Taking 1024 off makes header plus data one sector
    // shorter than the file, while the cut copy below has a correct header and loses a file byte
    // instead.
    poke_le32(fdi_wrong_data, 12, peek_le32(fdi, 12) - 1024);
    std::string fdi_cut = fdi.substr(0, fdi.size() - 1);
    std::string fdi_odd_sector = fdi;
    // A size of 1000 is no power of two, and it no longer multiplies out to the stored data size:
    // 1000 * 8 * 2 * 77 is 1232000, not 1261568.
    poke_le32(fdi_odd_sector, 16, 1000);
    std::string d88 = to_d88(f.bytes, shape_of(f));
    std::string d88_size_past_file = d88;
    // The disk's own size stands at 0x1C; one more than the file's length is the smallest value
    // that runs past it.
    poke_le32(d88_size_past_file, 0x1C, static_cast<std::uint32_t>(d88.size()) + 1);
    std::string d88_bad_media = d88;
    d88_bad_media[0x1B] = 0x50;
    std::string d88_offset_in_table = d88;
    // Table entries start at 0x20, so the third one is changed to point at 0x24, the second entry,
    // where no track can begin.
    poke_le32(d88_offset_in_table, 0x20 + 8, 0x24);
    std::string dcp = to_dcp(f.bytes, 0x01);
    std::string dcp_long = dcp + std::string(1, '\0');
    std::string dcp_bad_flag = dcp;
    dcp_bad_flag[5] = 2;
    const Case cases[] = {
        {"fdi_data_size", fdi_wrong_data},   {"fdi_cut", fdi_cut},
        {"fdi_sector_size", fdi_odd_sector}, {"d88_size_past_file", d88_size_past_file},
        {"d88_media_type", d88_bad_media},   {"d88_offset_inside_table", d88_offset_in_table},
        {"dcp_one_byte_more", dcp_long},     {"dcp_flag_not_0_or_1", dcp_bad_flag},
    };
    TempDir t;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(t.file("x.img"), c.bytes);
        Opened o(t.file("x.img"));
        ASSERT_NE(o.m(), nullptr) << int(o.result.format) << " " << int(o.result.problem);
        EXPECT_EQ(o.result.format, MEDIA_RAW);
    }
}

// ---------------------------------------------------------------------------
// Damage.

struct DamageCase {
    const char *name;
    std::function<std::string(const Floppy &, const ContainerOptions &)> wrap;
    bool errors_representable;
};

// Only formats that can mark single sectors are listed. DIM and DCP leave out whole tracks, which
// a test of their own covers further down.
const DamageCase kDamage[] = {
    {"d88",
     [](const Floppy &f, const ContainerOptions &o) { return to_d88(f.bytes, shape_of(f), o); },
     true},
    {"nfd_r0",
     [](const Floppy &f, const ContainerOptions &o) { return to_nfd_r0(f.bytes, shape_of(f), o); },
     true},
    {"nfd_r1",
     [](const Floppy &f, const ContainerOptions &o) { return to_nfd_r1(f.bytes, shape_of(f), o); },
     true},
    {"fdd",
     [](const Floppy &f, const ContainerOptions &o) { return to_fdd(f.bytes, shape_of(f), o); },
     true},
    {"imd",
     [](const Floppy &f, const ContainerOptions &o) { return to_imd(f.bytes, shape_of(f), o); },
     true},
};

class MediaDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(MediaDamage, MissingSectorStopsReadsAndErrorSectorIsCounted) {
    Floppy f = sample_floppy(true);
    const std::uint32_t size = f.g.bytes_per_sector;
    ContainerOptions o;
    o.interleave = 3;
    // Numbers count sectors of the plain run from 0. At 8 per track, 20 and 21 lie in the middle
    // of track 2, so there are good neighbours on both sides, and 100 gives the long read at the
    // end a place to stop.
    o.missing = {20, 21, 100};
    o.errors = {30};
    TempDir t;
    write_file(t.file("disk.img"), GetParam().wrap(f, o));
    Opened m(t.file("disk.img"));
    ASSERT_NE(m.m(), nullptr);
    const std::string raw = raw_text(f);
    std::size_t items = 0;
    EXPECT_EQ(read_sector(m.m(), 19, size, &items), raw.substr(19 * size, size));
    EXPECT_EQ(items, 1u);
    // Asks for the sector's state without reading it, so the reason is known to be "missing" and
    // not a failed read of some other kind.
    EXPECT_EQ(media_sector(m.m(), 20).source, SOURCE_MISSING);
    read_sector(m.m(), 20, size, &items);
    EXPECT_EQ(items, 0u);
    // A read that runs into the missing sector delivers what lies before it.
    char two[2048];
    // The read starts 100 bytes into sector 19 and asks for 2048, but sector 20 is missing, so
    // 1024 - 100 = 924 bytes arrive. Byte-sized items are needed to see them: one item of 2048
    // would return 0.
    ASSERT_EQ(media_seek(m.m(), 19 * size + 100), 0);
    EXPECT_EQ(media_read(two, 1, sizeof two, m.m()), size - 100);
    // A missing sector keeps its place in the run, so sector 22 is still found at 22 * 1024, and
    // the failed reads before it leave no lasting error on the stream.
    EXPECT_EQ(read_sector(m.m(), 22, size, &items), raw.substr(22 * size, size));
    EXPECT_EQ(items, 1u);
    // Two reads have met missing sectors by now and the counter is still 0: it counts only sectors
    // that were delivered with an error status.
    EXPECT_EQ(media_damaged_reads(m.m()), 0u);
    // The sector with an error status reads as stored, and says so.
    EXPECT_EQ(read_sector(m.m(), 30, size, &items), raw.substr(30 * size, size));
    EXPECT_EQ(items, 1u);
    EXPECT_EQ(media_damaged_reads(m.m()), 1u);
    EXPECT_TRUE(media_sector(m.m(), 30).damaged);
    read_sector(m.m(), 31, size, &items);
    EXPECT_EQ(media_damaged_reads(m.m()), 1u);
    // A long read from sector 22 on stops at the next missing one, 100.
    ASSERT_EQ(media_seek(m.m(), 22 * size), 0);
    // The 78 sectors from 22 to 99 arrive, 79872 bytes, before the stop at 100. Sector 30 begins
    // 8192 bytes in and ends before 9216, so it lies wholly within the piece from 8000 to 9999 and
    // is read once. The counter goes from 1 to 2, which shows that it counts reads and not
    // distinct sectors.
    EXPECT_EQ(read_run(m.m()), raw.substr(22 * size, (100 - 22) * size));
    EXPECT_EQ(media_damaged_reads(m.m()), 2u);
}

INSTANTIATE_TEST_SUITE_P(Formats, MediaDamage, ::testing::ValuesIn(kDamage),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MediaDamage, AbsentTracksOfDimAndDcpAreMissing) {
    Floppy f = sample_floppy(true);
    ContainerOptions o;
    // Track 3 at 8 sectors per track covers sectors 24 to 31. The reads of 23 and 32 check both
    // edges: the gap must not spread, and the track after it must still be found at its own data.
    o.absent_tracks = {3};
    TempDir t;
    for (const std::string &bytes : {to_dim(f.bytes, 0, o), to_dcp(f.bytes, 0x01, o)}) {
        write_file(t.file("disk.img"), bytes);
        Opened m(t.file("disk.img"));
        ASSERT_NE(m.m(), nullptr);
        std::size_t items = 0;
        EXPECT_EQ(read_sector(m.m(), 23, 1024, &items), raw_text(f).substr(23 * 1024, 1024));
        EXPECT_EQ(items, 1u);
        for (std::uint32_t s = 24; s < 32; ++s) {
            EXPECT_EQ(media_sector(m.m(), s).source, SOURCE_MISSING) << s;
        }
        EXPECT_EQ(read_sector(m.m(), 32, 1024, &items), raw_text(f).substr(32 * 1024, 1024));
        EXPECT_EQ(items, 1u);
    }
}

// ---------------------------------------------------------------------------
// Several disks in one D88 file.

TEST(MediaD88, EachDiskOfAMultiDiskFile) {
    // Disks 1 and 3 have the same shape and differ only by seed, so opening the wrong one of them
    // shows in the bytes. Disk 2 has another shape, so a fixed step from one disk to the next
    // would miss the third.
    std::vector<Floppy> disks = {sample_floppy(true, 1), sample_floppy(false, 2),
                                 sample_floppy(true, 3)};
    std::string file;
    for (std::size_t i = 0; i < disks.size(); ++i) {
        ContainerOptions o;
        o.label = "DISK " + std::to_string(i + 1);
        file += to_d88(disks[i].bytes, shape_of(disks[i]), o);
    }
    TempDir t;
    write_file(t.file("set.d88"), file);
    for (std::uint16_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        Opened o(t.file("set.d88"), n);
        ASSERT_NE(o.m(), nullptr);
        // Disks are numbered from 1 in the open but from 0 in the vector.
        EXPECT_EQ(read_run(o.m()), raw_text(disks[n - 1u]));
        MediaInfo info;
        media_info(o.m(), &info);
        EXPECT_EQ(info.format, MEDIA_D88);
        EXPECT_EQ(info.disk, n);
        EXPECT_EQ(info.disk_count, 3);
        EXPECT_EQ(std::string(info.label), "DISK " + std::to_string(n));
    }
    // A number past the last disk fails the open, yet the count must still be filled in, so a
    // caller can say how many disks there are.
    Opened past(t.file("set.d88"), 4);
    EXPECT_EQ(past.m(), nullptr);
    EXPECT_EQ(past.result.problem, MEDIA_NO_SUCH_DISK);
    EXPECT_EQ(past.result.disk_count, 3);
    // Bytes after the last disk that are no disk header change nothing.
    write_file(t.file("padded.d88"), file + std::string(100, '\x55'));
    Opened padded(t.file("padded.d88"), 3);
    ASSERT_NE(padded.m(), nullptr);
    EXPECT_EQ(padded.result.disk_count, 3);
}

TEST(MediaLabels, CommentsAndNamesArePrintableAndBounded) {
    Floppy f = sample_floppy(true);
    ContainerOptions o;
    o.label = "first line\r\nsecond";
    TempDir t;
    struct Case {
        const char *name;
        std::string bytes;
        const char *label;
    };
    ContainerOptions sjis;
    // Sixteen bytes of two-byte characters, three of whose second bytes, 0x7B, 0x40 and 0x5C, fall
    // in the ASCII range. The expected label is the same bytes, so nothing above 0x7F may be
    // replaced as unprintable.
    sjis.label = "\x93\xfa\x96\x7b\x8c\xea\x81\x40\x95\x5c\x8e\xa6\x82\xb7\x82\xe9";
    ContainerOptions control;
    // The literal is split because a hex escape takes in each hex digit that follows: "\x01B"
    // would be the single byte 0x1B. The control byte is expected to come out as a dot.
    control.label = "A\x01"
                    "B";
    const Case cases[] = {
        {"imd_comment_first_line", to_imd(f.bytes, shape_of(f), o), "first line"},
        {"nfd_comment", to_nfd_r0(f.bytes, shape_of(f), o), "first line"},
        {"d88_name_shift_jis", to_d88(f.bytes, shape_of(f), sjis),
         "\x93\xfa\x96\x7b\x8c\xea\x81\x40\x95\x5c\x8e\xa6\x82\xb7\x82\xe9"},
        {"d88_control_bytes", to_d88(f.bytes, shape_of(f), control), "A.B"},
        {"fdi_has_none", to_fdi(f.bytes, shape_of(f)), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(t.file("x.img"), c.bytes);
        Opened m(t.file("x.img"));
        ASSERT_NE(m.m(), nullptr);
        MediaInfo info;
        media_info(m.m(), &info);
        EXPECT_EQ(std::string(info.label), c.label);
    }
}

// ---------------------------------------------------------------------------
// Bounds: containers with a magic text whose header cannot be read are
// refused; damage inside a track costs that track's sectors only.

TEST(MediaBounds, UnreadableContainersAreRefused) {
    Floppy f = sample_floppy(true);
    const DiskShape s = shape_of(f);
    std::string imd = to_imd(f.bytes, s);
    // The comment runs up to the first 0x1A, so cutting just before that byte leaves a comment
    // with no end.
    std::string imd_no_end = imd.substr(0, imd.find('\x1A'));
    std::string nfd = to_nfd_r0(f.bytes, s);
    std::string nfd_header_past = nfd;
    poke_le32(nfd_header_past, 0x110, static_cast<std::uint32_t>(nfd.size()) + 1);
    std::string nfd_small_header = nfd;
    // 0x200 is within the file but too small to hold the sector table, so this is a bad header and
    // not one past the file.
    poke_le32(nfd_small_header, 0x110, 0x200);
    std::string nfd_r1 = to_nfd_r1(f.bytes, s);
    std::string nfd_heads = nfd_r1;
    nfd_heads[0x115] = 7;
    std::string fdd = to_fdd(f.bytes, s);
    std::string fdd_cut = fdd.substr(0, 0xC000);
    std::string dim = to_dim(f.bytes, 0);
    std::string dim_media = dim;
    dim_media[0] = 5;
    std::string d88_empty = to_d88(f.bytes, s);
    // An offset of 0 means the track is absent. With all 164 entries cleared the file is still
    // recognised as D88, but it has no sector to present.
    for (std::uint32_t i = 0; i < 164; ++i) {
        poke_le32(d88_empty, 0x20 + 4 * i, 0);
    }
    // Keeps the 0x1A and three bytes after it, which is less than the five-byte header of a track,
    // so not even the first track can be read.
    std::string imd_cut_track = imd.substr(0, imd.find('\x1A') + 4);
    struct Case {
        const char *name;
        std::string bytes;
        MediaFormat format;
        MediaProblem problem;
    };
    const Case cases[] = {
        {"imd_comment_never_ends", imd_no_end, MEDIA_IMD, MEDIA_HEADER_PAST_FILE},
        {"imd_first_track_cut", imd_cut_track, MEDIA_IMD, MEDIA_NO_SECTORS},
        {"nfd_header_size_past_file", nfd_header_past, MEDIA_NFD_R0, MEDIA_HEADER_PAST_FILE},
        {"nfd_r0_header_size_inside_table", nfd_small_header, MEDIA_NFD_R0, MEDIA_BAD_HEADER},
        {"nfd_heads", nfd_heads, MEDIA_NFD_R1, MEDIA_BAD_HEADER},
        {"fdd_header_cut", fdd_cut, MEDIA_FDD, MEDIA_HEADER_PAST_FILE},
        {"dim_media_byte", dim_media, MEDIA_DIM, MEDIA_BAD_HEADER},
        {"d88_no_tracks", d88_empty, MEDIA_D88, MEDIA_NO_SECTORS},
    };
    TempDir t;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(t.file("x.img"), c.bytes);
        Opened m(t.file("x.img"));
        EXPECT_EQ(m.m(), nullptr);
        // The format is reported although no stream exists, which tells a refused container from a
        // file that was never recognised.
        EXPECT_EQ(m.result.format, c.format);
        EXPECT_EQ(m.result.problem, c.problem);
    }
}

// Byte offset of the 16-byte header of sector `index` (in file order) of
// D88 track `track` of a writer's disk with equal-sized sectors.
std::size_t d88_sector_at(const std::string &d88, std::uint32_t track, std::uint32_t index,
                          std::uint32_t size) {
    // Works only where sectors have equal size, since it steps by a 16-byte header plus the data.
    // For track 2, index 5 and 1024 bytes it gives the track's offset plus 5 * 1040 = 5200. Index
    // follows file order and equals the sector number less one only when the writer did not
    // interleave.
    return peek_le32(d88, 0x20 + 4 * track) + index * (16 + size);
}

TEST(MediaBounds, DamagedTracksCostTheirOwnSectors) {
    Floppy f = sample_floppy(true);
    const DiskShape s = shape_of(f);
    const std::uint32_t size = 1024;
    struct Case {
        const char *name;
        std::function<std::string()> make;
        // A list of sectors to probe, not a full account of the loss: a damaged track may be
        // represented by its edges alone.
        std::vector<std::uint32_t> missing; // sectors of the plain run
    };
    const Case cases[] = {
        {"d88_data_size_past_track",
         [&] {
             std::string d = to_d88(f.bytes, s);
             // Index 5 of track 2 is sector 2 * 8 + 5 = 21. Its size field at 0x0E is what leads
             // to the next header; 0xF000 points beyond the track's 8320 bytes, so 22 and 23 can
             // no longer be located either.
             poke_le16(d, d88_sector_at(d, 2, 5, size) + 0x0E, 0xF000);
             return d;
         },
         {21, 22, 23}},
        {"d88_size_code_past_8192",
         [&] {
             std::string d = to_d88(f.bytes, s);
             // Size code 7 means 128 << 7 = 16384 bytes, more than the reader takes. The data size
             // field is untouched, so the next header is still found and only sector 21 is lost.
             d[d88_sector_at(d, 2, 5, size) + 3] = 7;
             return d;
         },
         {21}},
        {"d88_repeated_track",
         [&] {
             std::string d = to_d88(f.bytes, s);
             // Track 5 is made to point at track 4's data. The second claim to the same place is
             // the one dropped, so sectors 40 to 47 are missing instead of repeating 32 to 39.
             poke_le32(d, 0x20 + 4 * 5, peek_le32(d, 0x20 + 4 * 4));
             return d;
         },
         {40, 41, 47}},
        {"d88_track_offset_zero",
         [&] {
             std::string d = to_d88(f.bytes, s);
             poke_le32(d, 0x20 + 4 * 6, 0);
             return d;
         },
         {48, 55}},
        {"d88_repeated_sector_id_first_wins",
         [&] {
             std::string d = to_d88(f.bytes, s);
             d[d88_sector_at(d, 1, 3, size) + 2] = 3; // sector 4 claims to be 3
             return d;
         },
         {11}},
        {"fdd_offset_past_file",
         [&] {
             std::string d = to_fdd(f.bytes, s);
             // The table starts at 0xDC with 12-byte entries and 26 slots per track, even though
             // this disk fills 8. Track 3, slot 2 is entry 80; its offset field, 8 bytes in, lies
             // at 220 + 960 + 8 = 1188. In the plain run that is sector 3 * 8 + 2 = 26.
             poke_le32(d, 0xDC + (3 * 26 + 2) * 12 + 8, 0x7FFFFFFF);
             return d;
         },
         {26}},
        {"fdd_two_sectors_share_data",
         [&] {
             std::string d = to_fdd(f.bytes, s);
             poke_le32(d, 0xDC + (3 * 26 + 2) * 12 + 8, peek_le32(d, 0xDC + (3 * 26 + 1) * 12 + 8));
             return d;
         },
         {26}},
        {"imd_truncated",
         [&] {
             std::string d = to_imd(f.bytes, s);
             return d.substr(0, d.size() - 500);
         },
         {1231}},
        {"imd_size_code_past_8192",
         [&] {
             ContainerOptions o;
             // Without compression each sector takes one type byte and 1024 data bytes, which the
             // fixed track size below relies on.
             o.compress = false;
             std::string d = to_imd(f.bytes, s, o);
             std::size_t track = d.find('\x1A') + 1;
             // Five header bytes, eight of sector numbering and eight records of 1025 make 8213
             // bytes per track, so track 10 starts 82130 bytes after the comment. Its size code is
             // the fifth header byte. An IMD track's length follows from that code and there is no
             // table of offsets, so a bad code loses the later tracks too, down to sector 1231.
             std::size_t track_size = 5 + 8 + 8 * (1 + size);
             d[track + 10 * track_size + 4] = 7;
             return d;
         },
         {80, 81, 1231}},
        {"nfd_r1_track_table_past_header",
         [&] {
             std::string d = to_nfd_r1(f.bytes, s);
             // The track table starts at 0x120, so this is track 9, sectors 72 to 79. Unlike the
             // D88 cases, the tracks after it are expected to be missing as well, hence 80 and
             // 1231 in the list.
             poke_le32(d, 0x120 + 4 * 9, 0x7FFFFFF0);
             return d;
         },
         {72, 79, 80, 1231}},
    };
    const std::string raw = raw_text(f);
    TempDir t;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each make() builds a new container, so damage from one case does not carry over into the
        // next.
        write_file(t.file("x.img"), c.make());
        Opened m(t.file("x.img"));
        ASSERT_NE(m.m(), nullptr) << int(m.result.problem);
        for (std::uint32_t sector : c.missing) {
            EXPECT_EQ(media_sector(m.m(), sector).source, SOURCE_MISSING) << sector;
        }
        // Sectors before the damage read as the raw image holds them.
        std::size_t items = 0;
        // Sector 9 comes before the earliest damage in the table, sector 11, so it must read whole
        // in each case.
        EXPECT_EQ(read_sector(m.m(), 9, size, &items), raw.substr(9 * size, size));
        EXPECT_EQ(items, 1u);
    }
}

// A D88 sector whose data is shorter than its size code says reads as far
// as it is stored: a read past that fails, and nothing is made up.
TEST(MediaBounds, ShortSectorReadsOnlyWhatIsStored) {
    Floppy f = sample_floppy(true);
    std::string d = to_d88(f.bytes, shape_of(f));
    // Index 7 of track 2 is the track's last sector, number 23 of the run, so shortening it moves
    // no other sector's header.
    std::size_t last = d88_sector_at(d, 2, 7, 1024);
    poke_le16(d, last + 0x0E, 512);
    // The rest of the old data becomes a record of size code 7, which the
    // reader skips by its data size.
    std::size_t filler = last + 16 + 512;
    d[filler + 3] = 7;
    // The 512 bytes left over become a 16-byte header and 496 bytes of data, which ends exactly
    // where the track ended before.
    poke_le16(d, filler + 0x0E, 512 - 16);
    TempDir t;
    write_file(t.file("x.d88"), d);
    Opened m(t.file("x.d88"));
    ASSERT_NE(m.m(), nullptr);
    MediaSector s = media_sector(m.m(), 23);
    EXPECT_EQ(s.source, SOURCE_FILE);
    // The length is what the file holds, while the sector still takes up 1024 bytes of the run;
    // that is why sector 24 below is found at 24 * 1024.
    EXPECT_EQ(s.length, 512u);
    std::string buffer(1024, '\0');
    ASSERT_EQ(media_seek(m.m(), 23 * 1024), 0);
    EXPECT_EQ(media_read(buffer.data(), 1, 1024, m.m()), 512u);
    EXPECT_EQ(buffer.substr(0, 512), raw_text(f).substr(23 * 1024, 512));
    ASSERT_EQ(media_seek(m.m(), 23 * 1024), 0);
    // The same place read as one item of 1024 gives 0: half a sector must not pass for a whole
    // one.
    EXPECT_EQ(media_read(buffer.data(), 1024, 1, m.m()), 0u);
    std::size_t items = 0;
    EXPECT_EQ(read_sector(m.m(), 24, 1024, &items), raw_text(f).substr(24 * 1024, 1024));
    EXPECT_EQ(items, 1u);
}

} // namespace
