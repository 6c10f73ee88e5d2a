// What users expect at the edges of the host: an extraction that matched
// nothing says so; directories x creates get their entry's date once their
// files are written; an image that cannot be read by position is refused at
// once, whatever waits behind it; a wide listing on a terminal ends its last
// row.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "extract_support.h"
#include "host_can.h"

using namespace extract_support;

namespace {

// ---------------------------------------------------------------------------

struct NoMatchCase {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> dirs; // made before the run
    std::string line;
};

TEST(NoMatch, AnExtractionThatMatchedNothingSaysSoAndEndsZero) {
    Floppy f = make_floppy_1440();
    add_file(f, 0, 0, name83("README", "TXT"), content(10, 1));
    std::uint16_t sub = add_dir(f, 0, 1, name83("SUB", ""));
    add_file(f, sub, 2, name83("INNER", "TXT"), content(10, 2));
    const NoMatchCase cases[] = {
        {"a directory named without its slash",
         {"x", "disk.dsk", "out"},
         {"out"},
         no_match_line("out", "out")},
        {"the same with e", {"e", "disk.dsk", "out"}, {"out"}, no_match_line("out", "out")},
        {"a nested directory",
         {"x", "disk.dsk", "a/out"},
         {"a", "a/out"},
         no_match_line("out", "a/out")},
        {"a name that is no directory", {"x", "disk.dsk", "out"}, {}, no_match_line("out")},
        {"a wildcard that matches nothing",
         {"e", "disk.dsk", "out/*.XYZ"},
         {"out"},
         no_match_line("*.XYZ")},
        {"a directory of the image as the pattern",
         {"e", "disk.dsk", "SUB"},
         {},
         no_match_line("SUB")},
    };
    for (const NoMatchCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        write_image(f, t.file("disk.dsk"));
        std::vector<std::string> tree = {"disk.dsk"};
        for (const std::string &d : c.dirs) {
            make_dir(t.file(d));
            tree.push_back(d + "/");
        }
        RunResult r = run_voxen(c.args, t.path, "yyyy");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, kBanner + c.line);
        EXPECT_EQ(list_tree(t.path), sorted(tree));
    }
}

// ---------------------------------------------------------------------------

std::time_t stamp_of(const std::string &path) {
    return file_info(path).mtime.tv_sec;
}

TEST(DirectoryDates, DirectoriesXCreatesGetTheirEntrysDateOnceFilled) {
    Floppy f = make_floppy_1440();
    const std::uint16_t sub_date = dos_date(1991, 7, 1), deep_date = dos_date(1992, 8, 2);
    const std::uint16_t cut_date = dos_date(1990, 6, 3);
    std::uint16_t sub = alloc_subdir(f, 0);
    put_root_entry(f, 0,
                   dirent(name83("SUB", ""), kAttrDirectory, dos_time(8, 0, 0), sub_date, sub, 0));
    add_file(f, sub, 2, name83("A", "TXT"), content(10, 1));
    std::uint16_t deep = alloc_subdir(f, sub);
    put_dir_entry(
        f, sub, 3,
        dirent(name83("DEEP", ""), kAttrDirectory, dos_time(9, 0, 0), deep_date, deep, 0));
    add_file(f, deep, 2, name83("B", "TXT"), content(10, 2));
    // A file after DEEP: SUB's stamp must come after every write inside it.
    add_file(f, sub, 4, name83("C", "TXT"), content(10, 3));
    // CUT: a full first cluster holding a file, then a broken chain. Its
    // entries were not all read, so it does not pass for a whole copy.
    std::uint16_t cut = alloc_subdir(f, 0);
    put_root_entry(f, 1,
                   dirent(name83("CUT", ""), kAttrDirectory, dos_time(10, 0, 0), cut_date, cut, 0));
    add_file(f, cut, 2, name83("D", "TXT"), content(10, 4));
    for (int i = 3; i < 16; ++i) {
        put_dir_entry(f, cut, i, dirent("\xE5UNUSED    ", kAttrArchive, 0, 0, 0, 0));
    }
    // KEEP exists before the run: not created by it, not stamped.
    std::uint16_t keep = alloc_subdir(f, 0);
    put_root_entry(f, 2,
                   dirent(name83("KEEP", ""), kAttrDirectory, dos_time(11, 0, 0),
                          dos_date(1989, 5, 4), keep, 0));
    add_file(f, keep, 2, name83("E", "TXT"), content(10, 5));
    set_fat12(f, cut, 0); // last: a free cluster would be handed out again

    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    make_dir(t.file("out/KEEP"));
    RunResult r = run_voxen({"x", "disk.dsk", "out/"}, t.path, "yyyy");
    EXPECT_EQ(r.exit_code, 4) << r.out; // CUT's entries lost
    EXPECT_EQ(stamp_of(t.file("out/SUB")), local_moment("UTC", 1991, 7, 1, 8, 0, 0));
    EXPECT_EQ(stamp_of(t.file("out/SUB/DEEP")), local_moment("UTC", 1992, 8, 2, 9, 0, 0));
    EXPECT_NE(stamp_of(t.file("out/CUT")), local_moment("UTC", 1990, 6, 3, 10, 0, 0));
    EXPECT_NE(stamp_of(t.file("out/KEEP")), local_moment("UTC", 1989, 5, 4, 11, 0, 0));
    EXPECT_TRUE(file_info(t.file("out/CUT/D.TXT")).regular);
}

// The directory the user named is no entry of the image: created on a yes,
// it keeps the time it was made.
TEST(DirectoryDates, TheDestinationKeepsItsOwnTime) {
    Floppy f = make_floppy_1440();
    std::uint16_t sub = add_dir(f, 0, 0, name83("SUB", ""));
    add_file(f, sub, 2, name83("A", "TXT"), content(10, 1));
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    RunResult r = run_voxen({"x", "disk.dsk", "out/"}, t.path, "yy");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(stamp_of(t.file("out/SUB")), local_moment("UTC", 1993, 4, 12, 10, 24, 36));
    EXPECT_NE(stamp_of(t.file("out")), local_moment("UTC", 1993, 4, 12, 10, 24, 36));
}

// ---------------------------------------------------------------------------

// Each of these ends with the open error at once, in every mode: a FIFO
// without a writer would block the open for ever, a character device gives
// endless bytes or none, and neither can be read by position.
TEST(ImageType, WhatCannotBeReadByPositionGetsTheOpenErrorAtOnce) {
    TempDir t;
    ASSERT_EQ(::mkfifo(t.file("fifo.dsk").c_str(), 0644), 0);
    make_dir(t.file("dir.dsk"));
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock_path = t.file("sock.dsk");
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);

    // Devices by a link with the image's extension: a name without one
    // would get ".dsk".
    for (const char *device : {"urandom", "zero", "null"}) {
        ASSERT_EQ(::symlink((std::string("/dev/") + device).c_str(),
                            t.file(std::string(device) + ".dsk").c_str()),
                  0);
    }
    const std::vector<std::string> images = {"fifo.dsk",    "dir.dsk",  "sock.dsk",
                                             "urandom.dsk", "zero.dsk", "null.dsk"};
    for (const std::string &image : images) {
        for (const char *mode : {"l", "e", "x"}) {
            SCOPED_TRACE(std::string(mode) + " " + image);
            std::vector<std::string> args = {mode, image};
            if (std::string(mode) != "l") {
                args.push_back("out/");
            }
            RunResult r = run_voxen(args, t.path, "yy");
            ASSERT_FALSE(r.timed_out);
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(r.out, kBanner + open_error(image));
        }
    }
    ::close(sock);
    EXPECT_FALSE(file_info(t.file("out")).exists);
}

// A block device is read like an image file: a loop device over one, where
// this machine lets the test attach one.
TEST(ImageType, ABlockDeviceIsReadLikeAnImageFile) {
    if (::geteuid() != 0 || find_tool("losetup").empty()) {
        GTEST_SKIP() << "needs root and losetup";
    }
    Floppy f = make_floppy_1440();
    std::string data = content(700, 7);
    std::uint16_t at = add_file(f, 0, 0, name83("README", "TXT"), data);
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    RunResult attach = run_command({"losetup", "-f", "--show", "-r", t.file("disk.dsk")}, t.path);
    if (attach.exit_code != 0 || attach.out.empty()) {
        GTEST_SKIP() << "no loop device here: " << attach.err;
    }
    std::string device = attach.out.substr(0, attach.out.find('\n'));
    struct stat st;
    bool is_block = ::stat(device.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    ASSERT_EQ(::symlink(device.c_str(), t.file("loop.dsk").c_str()), 0);
    RunResult r = run_voxen({"e", "loop.dsk", "out/"}, t.path, "y");
    run_command({"losetup", "-d", device}, t.path);
    ASSERT_TRUE(is_block) << device;
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, kBanner + missing_dir_prompt("out") + extract_line("README.TXT", 700, at));
    EXPECT_TRUE(read_file(t.file("out/README.TXT")) == data);
}

// ---------------------------------------------------------------------------

TEST(WideListing, OnATerminalAnUnfinishedLastRowIsEnded) {
    SKIP_UNLESS_HOST_CAN(HostCan::UnixTerminal);
    Floppy f = make_floppy_1440();
    add_file(f, 0, 0, name83("A", "TXT"), content(10, 1));
    add_file(f, 0, 1, name83("B", "TXT"), content(10, 2));
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    const std::string rows = "  A.TXT         "
                             "  B.TXT         ";
    TerminalRun on_terminal =
        run_voxen_on_terminal({"l", "disk.dsk", "/w"}, t.path, TerminalSetup{});
    ASSERT_FALSE(on_terminal.timed_out);
    EXPECT_EQ(on_terminal.out, kBanner + rows + "\n");
    // Through a pipe the bytes stay exactly what they always were.
    RunResult piped = run_voxen({"l", "disk.dsk", "/w"}, t.path);
    EXPECT_EQ(piped.out, kBanner + rows);
}

} // namespace
