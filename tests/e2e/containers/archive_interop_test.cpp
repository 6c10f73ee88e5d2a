// The tests' own writers of TD0, CQM and HFE, checked against an independent
// reader: MAME's floptool converts each file they write back to the raw
// image it was made from, byte for byte. voxen's own tests of these formats
// (container_test.cpp) then rest on files another reader agrees with.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "containers.h"
#include "floppy.h"
#include "floppy_archives.h"
#include "run_voxen.h"

namespace {

struct WriterCase {
    const char *name;
    const char *format; // floptool's name of the input format
    std::function<std::string(const Floppy &)> wrap;
};

// A disk whose sectors are unlike one another (so that a sector read from
// the wrong place shows), with runs and repeated patterns for the coders.
Floppy varied_floppy(bool pc98) {
    Floppy f = pc98 ? make_floppy(geometry_pc98_1232()) : make_floppy_1440();
    std::uint32_t state = 12345;
    for (std::size_t i = 512 * 40; i < f.bytes.size(); ++i) {
        std::size_t block = i / 4096;
        if (block % 3 == 0) {
            state = state * 1103515245u + 12345u;
            f.bytes[i] = static_cast<std::uint8_t>(state >> 16);
        } else if (block % 3 == 1) {
            f.bytes[i] = static_cast<std::uint8_t>("patterns"[i % 8]);
        } else {
            f.bytes[i] = static_cast<std::uint8_t>(block);
        }
    }
    return f;
}

const WriterCase kWriters[] = {
    {"td0", "td0", [](const Floppy &f) { return to_td0(f.bytes, shape_of(f)); }},
    {"td0_advanced", "td0",
     [](const Floppy &f) {
         Td0Options t;
         t.advanced = true;
         t.slack = 2;
         ContainerOptions o;
         o.label = "a comment";
         return to_td0(f.bytes, shape_of(f), o, t);
     }},
    {"cqm", "cqm", [](const Floppy &f) { return to_cqm(f.bytes, shape_of(f), "described"); }},
    {"hfe", "hfe", [](const Floppy &f) { return to_hfe(f.bytes, shape_of(f)); }},
    {"hfe_unaligned", "hfe", [](const Floppy &f) { return to_hfe(f.bytes, shape_of(f), {}, 5); }},
};

class WriterAgainstFloptool : public ::testing::TestWithParam<std::tuple<WriterCase, bool>> {};

TEST_P(WriterAgainstFloptool, GivesBackTheRawImage) {
    if (find_tool("floptool").empty()) {
        GTEST_SKIP() << "floptool is not installed";
    }
    const WriterCase &c = std::get<0>(GetParam());
    const bool pc98 = std::get<1>(GetParam());
    Floppy f = varied_floppy(pc98);
    TempDir t;
    write_file(t.file("disk.in"), c.wrap(f));
    RunResult r = run_command(
        {"floptool", "flopconvert", c.format, pc98 ? "pc98" : "pc", "disk.in", "disk.raw"}, t.path);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string back = read_file(t.file("disk.raw"));
    ASSERT_EQ(back.size(), f.bytes.size());
    std::size_t first_difference = 0;
    while (first_difference < back.size() &&
           static_cast<std::uint8_t>(back[first_difference]) == f.bytes[first_difference]) {
        ++first_difference;
    }
    EXPECT_EQ(first_difference, back.size()) << "the first byte that differs";
}

INSTANTIATE_TEST_SUITE_P(Formats, WriterAgainstFloptool,
                         ::testing::Combine(::testing::ValuesIn(kWriters), ::testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_pc98" : "_1440");
                         });

} // namespace
