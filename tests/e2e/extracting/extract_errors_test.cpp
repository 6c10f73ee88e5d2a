// Extraction runs that end early, or used to: a read-only copy in the way, a full disk, a
// damaged cluster chain, output paths and destinations that do not fit. Each
// ends with its one ERROR line and exit code, and leaves no more behind than
// the run had written before it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extract_support.h"

using namespace extract_support;

namespace {

// ---------------------------------------------------------------------------

// A run again over its own read-only copy replaces it (a new file takes
// the name): the bytes, the stamp and the read-only attribute are the
// image's again, and the run goes on to the files after it.
TEST(ExtractError, ReadOnlyCopyOfAnEarlierRunIsReplaced) {
    Floppy f = make_floppy_1440();
    std::string data = content(300, 1);
    std::uint16_t first = add_file(f, 0, 0, name83("RO", "TXT"), data, 0x21);
    std::uint16_t next = add_file(f, 0, 1, name83("NEXT", "TXT"), content(20, 2));
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));

    RunResult once = run_voxen({"e", "disk.dsk", "out/"}, t.path);
    ASSERT_EQ(once.exit_code, 0);
    ASSERT_EQ(file_info(t.file("out/RO.TXT")).mode & 0222, 0u);
    FileInfo before = file_info(t.file("out/RO.TXT"));
    // Something else in the file, so a copy left in place would show.
    ASSERT_EQ(::chmod(t.file("out/RO.TXT").c_str(), 0644), 0);
    write_file(t.file("out/RO.TXT"), "kept");
    ASSERT_EQ(::chmod(t.file("out/RO.TXT").c_str(), 0444), 0);

    RunResult again = run_voxen({"e", "disk.dsk", "out/"}, t.path);
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.out,
              kBanner + extract_line("RO.TXT", 300, first) + extract_line("NEXT.TXT", 20, next));
    FileInfo after = file_info(t.file("out/RO.TXT"));
    EXPECT_EQ(after.mode & 0222, 0u);
    EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec);
    EXPECT_EQ(after.dosattrib, before.dosattrib);
    EXPECT_EQ(read_file(t.file("out/RO.TXT")), data);
    EXPECT_EQ(list_tree(t.file("out")), sorted({"NEXT.TXT", "RO.TXT"}));
}

// ---------------------------------------------------------------------------

TEST(ExtractError, FullDiskEndsWithTheWriteError) {
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    if (testing_windows_binary()) {
        GTEST_SKIP() << "Wine opens no device through a link; a full disk is out of its reach";
    }
    // A small file reaches the stream at the close, a large one while it is
    // still being copied. The entry is named in lower case, so that its copy
    // in /dev is /dev/full itself: no link leads there, since output files
    // are never opened through one.
    for (std::size_t size : {std::size_t{100}, std::size_t{70000}}) {
        SCOPED_TRACE(size);
        Floppy f = make_floppy_1440();
        std::uint16_t first = add_file(f, 0, 0, "full       ", content(size, 2));
        add_file(f, 0, 1, name83("NEXT", "DAT"), content(10, 3));
        TempDir t;
        write_image(f, t.file("disk.dsk"));

        RunResult r = run_voxen({"e", "disk.dsk", "c:/dev/"}, t.path);
        EXPECT_EQ(r.exit_code, 5);
        EXPECT_EQ(r.out, kBanner + extract_line("full", static_cast<std::uint32_t>(size), first) +
                             MSG_ERR_WRITE);
        EXPECT_FALSE(file_info("/dev/NEXT.DAT").exists);
    }
}

// ---------------------------------------------------------------------------

struct ChainCase {
    const char *name;
    Geometry geometry;
    std::vector<std::uint16_t> chain;
    std::uint16_t after_last; // FAT value of the chain's last cluster
    std::uint32_t size;
    const char *warning;
    std::size_t reaches_file; // bytes of the chain before the damage
};

Geometry small_fat_1440() {
    Geometry g = geometry_1440();
    g.sectors_per_fat = 1; // 341 FAT entries for 2800-odd clusters
    return g;
}

std::vector<std::uint16_t> clusters_from(std::uint16_t first, int n) {
    std::vector<std::uint16_t> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(static_cast<std::uint16_t>(first + i));
    }
    return v;
}

// A chain that breaks no longer ends the run: the file keeps what its own
// chain held before the damage, gets a warning naming where it broke, and the
// run ends with the summary after everything else.
TEST(ExtractError, BrokenChainCostsOnlyItsFileAndCopiesNothingFromOutsideIt) {
    const ChainCase cases[] = {
        {"ends early", geometry_1440(), {2}, 0xFFF, 1000, MSG_WARN_FILE_BROKEN, 512},
        {"ends early after a flush", geometry_1440(), clusters_from(2, 129), 0xFFF, 70000,
         MSG_WARN_FILE_BROKEN, 66048},
        {"points to a free cluster",
         geometry_1440(),
         {2, 3},
         0x000,
         1300,
         MSG_WARN_FILE_BROKEN,
         1024},
        {"points to cluster 1", geometry_1440(), {2}, 0x001, 600, MSG_WARN_FILE_BROKEN, 512},
        {"points to a reserved value",
         geometry_1440(),
         {2},
         0xFF3,
         1300,
         MSG_WARN_FILE_BROKEN,
         512},
        {"points to a bad cluster", geometry_1440(), {2}, 0xFF7, 600, MSG_WARN_FILE_BROKEN, 512},
        {"loops back", geometry_1440(), {2, 3, 4}, 2, 4000, MSG_WARN_FILE_LOOP, 1536},
        {"loops onto itself", geometry_1440(), {5}, 5, 1024, MSG_WARN_FILE_LOOP, 512},
        {"leaves the loaded FAT", small_fat_1440(), {2}, 400, 1000, MSG_WARN_FILE_BROKEN, 512},
    };
    for (const ChainCase &c : cases) {
        SCOPED_TRACE(c.name);
        Floppy f = make_floppy(c.geometry);
        fill_data_area(f);
        std::string data = content(c.size, 7);
        std::size_t in_chain = std::min<std::size_t>(c.size, c.chain.size() * cluster_bytes(f));
        put_data(f, c.chain, data.substr(0, in_chain));
        set_fat12(f, c.chain.back(), c.after_last);
        put_root_entry(f, 0,
                       dirent(name83("BROKEN", "DAT"), 0x21, kFixtureTime, kFixtureDate,
                              c.chain.front(), c.size));

        TempDir t;
        write_image(f, t.file("disk.dsk"));
        make_dir(t.file("out"));
        RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path);

        EXPECT_EQ(r.exit_code, 4);
        EXPECT_EQ(r.out, kBanner + extract_line("BROKEN.DAT", c.size, c.chain.front()) +
                             file_warning(c.warning, "\\BROKEN.DAT",
                                          static_cast<std::uint32_t>(c.reaches_file), c.size,
                                          c.after_last) +
                             incomplete_summary(1, 0));
        // The partial file stays, holding every byte of the file's own chain
        // that came before the damage, and nothing else; without the entry's
        // stamp and attributes it cannot pass for the whole file.
        FileInfo info = file_info(t.file("out/BROKEN.DAT"));
        std::string got = read_file(t.file("out/BROKEN.DAT"));
        EXPECT_EQ(got.size(), c.reaches_file);
        EXPECT_TRUE(got == data.substr(0, c.reaches_file));
        EXPECT_FALSE(info.has_dosattrib);
        EXPECT_NE(info.mode & 0200, 0u);
        EXPECT_NE(info.mtime.tv_sec, local_moment("UTC", 1993, 4, 12, 10, 24, 36));
    }
}

TEST(ExtractError, FourGigabyteSizeOnOneClusterStopsAtTheChainEnd) {
    Floppy f = make_floppy_1440();
    fill_data_area(f);
    std::string data = content(512, 8);
    put_data(f, {2}, data);
    put_root_entry(
        f, 0,
        dirent(name83("BIG", "DAT"), kAttrArchive, kFixtureTime, kFixtureDate, 2, 0xFFFFFFFFu));
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path);

    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, kBanner + "  BIG.DAT      4294967295 0002\n" +
                         file_warning(MSG_WARN_FILE_BROKEN, "\\BIG.DAT", 512, 0xFFFFFFFFu, 0xFFF) +
                         incomplete_summary(1, 0));
    EXPECT_TRUE(read_file(t.file("out/BIG.DAT")) == data);
}

TEST(ExtractError, ClusterSizeZeroFailsTheFirstReadOfANonEmptyFile) {
    Floppy f = make_floppy_1440();
    add_file(f, 0, 0, name83("EMPTY", "DAT"), "");
    std::uint16_t first = add_file(f, 0, 1, name83("DATA", "DAT"), content(100, 9));
    f.bytes[13] = 0; // sectors per cluster
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path);

    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, kBanner + extract_line("EMPTY.DAT", 0, 0) +
                         extract_line("DATA.DAT", 100, first) + read_error(0, 0));
    EXPECT_EQ(file_info(t.file("out/EMPTY.DAT")).size, 0);
}

// ---------------------------------------------------------------------------

// out/ and ten levels of ABCDEFGH\ make an output directory of 94 bytes,
// past the 99 bytes of DOS text with a longer name or an eleventh level. The
// host's limit lies far beyond (a host with DOS limits ends such runs: see
// tests/cli/host_answers.cpp), so every file lands at its place.
struct DeepCase {
    const char *name;
    std::string deepest_file;   // in the tenth level, or ""
    std::string eleventh_level; // a directory inside the tenth level, or ""
};

TEST(ExtractError, OutputPathsPast99BytesExtractWhole) {
    const std::string level = "ABCDEFGH";
    const DeepCase cases[] = {
        {"99 bytes", "A.TXT", ""},
        {"a file path of 100 bytes", "AB.TXT", ""},
        {"a file in an output directory of 103 bytes", "AB.TXT", "ABCDEFGH"},
    };
    for (const DeepCase &c : cases) {
        SCOPED_TRACE(c.name);
        Floppy f = make_floppy_1440();
        std::uint16_t dir = 0;
        for (int i = 0; i < 10; ++i) {
            dir = add_dir(f, dir, dir == 0 ? 0 : 2, name83(level, ""));
        }
        std::string data = content(20, 4);
        std::string base = c.deepest_file.substr(0, c.deepest_file.find('.'));
        std::uint16_t first = 0;
        std::uint16_t eleventh = 0;
        if (!c.eleventh_level.empty()) {
            eleventh = add_dir(f, dir, 2, name83(c.eleventh_level, ""));
            first = add_file(f, eleventh, 2, name83(base, "TXT"), data);
        } else {
            first = add_file(f, dir, 2, name83(base, "TXT"), data);
        }
        TempDir t;
        write_image(f, t.file("disk.dsk"));
        make_dir(t.file("out"));
        RunResult r = run_voxen({"x", "disk.dsk", "out/"}, t.path, std::string(20, 'y'));

        EXPECT_EQ(r.exit_code, 0) << r.out;
        std::string shown = "out";
        std::string host = t.file("out");
        for (int i = 0; i < (eleventh != 0 ? 11 : 10); ++i) {
            shown += (i == 0 ? "/" : "\\") + (i < 10 ? level : c.eleventh_level);
            host += "/" + (i < 10 ? level : c.eleventh_level);
        }
        // One question: the answer makes every level on the way.
        EXPECT_EQ(r.out,
                  kBanner + missing_dir_prompt(shown) + extract_line(c.deepest_file, 20, first));
        EXPECT_EQ(read_file(host + "/" + c.deepest_file), data);
    }
}

// ---------------------------------------------------------------------------

enum class DestOutcome { Extracts, NothingMatches };

struct DestLengthCase {
    const char *name;
    std::string dest;
    std::string dir; // where README.TXT lands
    DestOutcome outcome;
};

// The destination's directory is taken whole; its last component is the 8.3
// pattern. Nothing is refused for a length a DOS path could not have (hosts
// that cut paths are in tests/cli/host_answers.cpp).
TEST(ExtractError, DestinationsPastDosLimitsAreTakenWhole) {
    const std::string d64(64, 'd');
    const std::string d65(65, 'd');
    const DestLengthCase cases[] = {
        {"directory of 65 bytes", d64 + "/", d64, DestOutcome::Extracts},
        {"80 bytes", d64 + "/README.TXTXXXXX", d64, DestOutcome::Extracts},
        {"81 bytes", d64 + "/README.TXTXXXXXX", d64, DestOutcome::Extracts},
        {"directory of 66 bytes", d65 + "/README.TXT", d65, DestOutcome::Extracts},
        {"99 bytes", std::string(99, 'x'), "", DestOutcome::NothingMatches},
        {"100 bytes", std::string(100, 'x'), "", DestOutcome::NothingMatches},
    };
    Floppy f = make_floppy_1440();
    std::string data = content(33, 5);
    std::uint16_t first = add_file(f, 0, 0, name83("README", "TXT"), data);
    for (const char *mode : {"e", "x"}) {
        for (const DestLengthCase &c : cases) {
            SCOPED_TRACE(std::string(mode) + ": " + c.name);
            TempDir t;
            write_image(f, t.file("disk.dsk"));
            make_dir(t.file(d64));
            make_dir(t.file(d65));
            RunResult r = run_voxen({mode, "disk.dsk", c.dest}, t.path);
            EXPECT_EQ(r.exit_code, 0);
            switch (c.outcome) {
            case DestOutcome::Extracts:
                EXPECT_EQ(r.out, kBanner + extract_line("README.TXT", 33, first));
                EXPECT_EQ(read_file(t.file(c.dir + "/README.TXT")), data);
                break;
            case DestOutcome::NothingMatches:
                // The pattern is the 8.3 cut of the last component.
                EXPECT_EQ(r.out, kBanner + no_match_line("xxxxxxxx"));
                EXPECT_EQ(list_tree(t.path), sorted({"disk.dsk", d64 + "/", d65 + "/"}));
                break;
            }
        }
    }
}

TEST(ExtractError, ListingPrintsTheLongDestinationWhole) {
    struct ListCase {
        const char *name;
        std::string dest;
        std::string prefix;
    };
    const ListCase cases[] = {
        {"directory of 66 bytes", std::string(65, 'd') + "/", std::string(65, 'd') + "/"},
        {"92 bytes", "o/" + std::string(90, 'x'), "o/"},
        {"directory of 300 bytes", std::string(299, 'd').replace(150, 1, "/") + "/",
         std::string(299, 'd').replace(150, 1, "/") + "/"},
    };
    Floppy f = make_floppy_1440();
    add_file(f, 0, 0, name83("README", "TXT"), "readme");
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        write_image(f, t.file("disk.dsk"));
        RunResult r = run_voxen({"l", "disk.dsk", c.dest, "/x"}, t.path);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out.rfind(kBanner + "  " + c.prefix + "README.TXT\n", 0), 0u) << r.out;
    }
}

} // namespace
