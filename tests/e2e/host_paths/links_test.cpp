// Nothing is written through a link, and never over the image. An output
// directory prepared by someone else may hold symbolic links at the names
// voxen writes: to files and to directories, inside the destination and
// outside it. None is followed; the link and what it points to stay as they
// were. The destination the user named may itself be a link. The image is
// never opened for writing, under any name or through a hard link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extract_support.h"
#include "host_can.h"

using namespace extract_support;

namespace {

void make_link(const std::string &target, const std::string &at) {
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
}

bool is_link(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// README.TXT in the root, SUB/INNER.TXT below it.
struct TwoLevels {
    Floppy f = make_floppy_1440();
    std::string readme = content(300, 1);
    std::string inner = content(200, 2);
    std::uint16_t readme_at = 0, inner_at = 0;
    TwoLevels() {
        readme_at = add_file(f, 0, 0, name83("README", "TXT"), readme);
        std::uint16_t sub = add_dir(f, 0, 1, name83("SUB", ""));
        inner_at = add_file(f, sub, 2, name83("INNER", "TXT"), inner);
    }
};

struct FileLinkCase {
    const char *name;
    std::string target; // relative to the link, which is out/README.TXT
    std::string victim; // the file the target names, below the run's directory
};

TEST(Links, AFileLinkAtTheOutputNameIsRefusedAndLeftAsItWas) {
    SKIP_UNLESS_HOST_CAN(HostCan::FollowUnixLinks);
    const FileLinkCase cases[] = {
        {"to a file outside the destination", "../victim.txt", "victim.txt"},
        {"to a file inside the destination", "OTHER.TXT", "out/OTHER.TXT"},
        {"dangling", "../nothing.txt", ""},
    };
    TwoLevels img;
    for (const char *mode : {"e", "x"}) {
        for (const FileLinkCase &c : cases) {
            SCOPED_TRACE(std::string(mode) + ": " + c.name);
            TempDir t;
            write_image(img.f, t.file("disk.dsk"));
            make_dir(t.file("out"));
            if (!c.victim.empty()) {
                write_file(t.file(c.victim), "victim");
                ASSERT_EQ(::chmod(t.file(c.victim).c_str(), 0644), 0);
            }
            make_link(c.target, t.file("out/README.TXT"));
            FileInfo before = c.victim.empty() ? FileInfo{} : file_info(t.file(c.victim));

            RunResult r = run_voxen({mode, "disk.dsk", "out/"}, t.path, "y");
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(r.out, kBanner + extract_line("README.TXT", 300, img.readme_at) +
                                 open_error("out/README.TXT"));
            EXPECT_TRUE(is_link(t.file("out/README.TXT")));
            if (c.victim.empty()) {
                EXPECT_FALSE(file_info(t.file("nothing.txt")).exists);
            } else {
                FileInfo after = file_info(t.file(c.victim));
                EXPECT_EQ(read_file(t.file(c.victim)), "victim");
                EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec);
                EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec);
                EXPECT_FALSE(after.has_dosattrib);
            }
        }
    }
}

TEST(Links, TreeExtractionNeverEntersADirectoryThroughALink) {
    SKIP_UNLESS_HOST_CAN(HostCan::FollowUnixLinks);
    struct DirLinkCase {
        const char *name;
        std::string target; // of out/SUB
        std::string victim_dir;
        bool target_has_sub; // the target already holds what x would enter
    };
    const DirLinkCase cases[] = {
        {"to a directory outside", "../elsewhere", "elsewhere", false},
        {"to a directory inside", "OTHER", "out/OTHER", false},
        {"to a directory that holds the file's name", "../elsewhere", "elsewhere", true},
    };
    TwoLevels img;
    for (const DirLinkCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        write_image(img.f, t.file("disk.dsk"));
        make_dir(t.file("out"));
        make_dir(t.file(c.victim_dir));
        if (c.target_has_sub) {
            write_file(t.file(c.victim_dir + "/INNER.TXT"), "victim");
        }
        make_link(c.target, t.file("out/SUB"));

        RunResult r = run_voxen({"x", "disk.dsk", "out/"}, t.path, "yyyy");
        // The file below the link cannot be opened: the link is not entered.
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, kBanner + extract_line("README.TXT", 300, img.readme_at) +
                             extract_line("INNER.TXT", 200, img.inner_at) +
                             open_error("out/SUB\\INNER.TXT"));
        EXPECT_TRUE(is_link(t.file("out/SUB")));
        EXPECT_EQ(list_tree(t.file(c.victim_dir)), c.target_has_sub
                                                       ? std::vector<std::string>{"INNER.TXT"}
                                                       : std::vector<std::string>{});
        if (c.target_has_sub) {
            EXPECT_EQ(read_file(t.file(c.victim_dir + "/INNER.TXT")), "victim");
        }
        EXPECT_TRUE(read_file(t.file("out/README.TXT")) == img.readme);
    }
}

// A level x has to create below a link fails to be created there: the link
// is not followed to make it.
TEST(Links, NoDirectoryIsCreatedThroughALink) {
    SKIP_UNLESS_HOST_CAN(HostCan::FollowUnixLinks);
    Floppy f = make_floppy_1440();
    std::uint16_t sub = add_dir(f, 0, 0, name83("SUB", ""));
    std::uint16_t deep = add_dir(f, sub, 2, name83("DEEP", ""));
    std::uint16_t leaf_at = add_file(f, deep, 2, name83("LEAF", "TXT"), content(50, 3));
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    make_dir(t.file("elsewhere"));
    make_link("../elsewhere", t.file("out/SUB"));

    RunResult r = run_voxen({"x", "disk.dsk", "out/"}, t.path, "yyyy");
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.out, kBanner + missing_dir_prompt("out/SUB\\DEEP") + MSG_ERR_MKDIR);
    (void)leaf_at;
    EXPECT_EQ(list_tree(t.file("elsewhere")), std::vector<std::string>{});
    EXPECT_TRUE(is_link(t.file("out/SUB")));
}

// The destination is the user's choice, a link or not, and so is every
// directory on the way to it.
TEST(Links, TheDestinationItselfMayBeALink) {
    SKIP_UNLESS_HOST_CAN(HostCan::FollowUnixLinks);
    TwoLevels img;
    for (const char *mode : {"e", "x"}) {
        for (const std::string dest : {"link/", "via/real/"}) {
            SCOPED_TRACE(std::string(mode) + " " + dest);
            TempDir t;
            write_image(img.f, t.file("disk.dsk"));
            make_dir(t.file("real"));
            make_link("real", t.file("link"));
            make_link(".", t.file("via"));
            RunResult r = run_voxen({mode, "disk.dsk", dest}, t.path, "y");
            EXPECT_EQ(r.exit_code, 0) << r.out;
            EXPECT_TRUE(read_file(t.file("real/README.TXT")) == img.readme);
            std::string inner = std::string(mode) == "e" ? "real/INNER.TXT" : "real/SUB/INNER.TXT";
            EXPECT_TRUE(read_file(t.file(inner)) == img.inner);
        }
    }
}

// ---------------------------------------------------------------------------

struct SelfCase {
    const char *name;
    std::string image_name;   // the image file in the run's directory
    std::string entry_name11; // the entry that names it
    std::string shown;        // its display name
    std::vector<std::string> args;
    std::string hard_link; // made to the image before the run, or ""
    std::string output_path;
};

// The image holds an entry whose copy would be the image itself. The entry
// gets a warning and is not extracted; everything else is; the summary
// counts it; the image is left byte for byte.
TEST(NeverOverTheImage, TheImageIsNeverOpenedForWriting) {
    const SelfCase cases[] = {
        {"upper case, current directory",
         "DISK.DSK",
         "DISK    DSK",
         "DISK.DSK",
         {"e", "DISK.DSK"},
         "",
         "DISK.DSK"},
        {"lower case, as stored",
         "disk.dsk",
         "disk    dsk",
         "disk.dsk",
         {"e", "disk.dsk"},
         "",
         "disk.dsk"},
        {"tree extraction",
         "DISK.DSK",
         "DISK    DSK",
         "DISK.DSK",
         {"x", "DISK.DSK"},
         "",
         "DISK.DSK"},
        {"a hard link in the destination",
         "disk.dsk",
         "COPY    DSK",
         "COPY.DSK",
         {"e", "disk.dsk", "out/"},
         "out/COPY.DSK",
         "out/COPY.DSK"},
    };
    for (const SelfCase &c : cases) {
        SCOPED_TRACE(c.name);
        Floppy f = make_floppy_1440();
        std::string before = content(100, 4);
        std::uint16_t before_at = add_file(f, 0, 0, name83("BEFORE", "TXT"), before);
        add_file(f, 0, 1, c.entry_name11, content(1000, 5));
        std::string after = content(100, 6);
        std::uint16_t after_at = add_file(f, 0, 2, name83("AFTER", "TXT"), after);
        TempDir t;
        write_image(f, t.file(c.image_name));
        std::string image = read_file(t.file(c.image_name));
        std::string dir = c.args.size() > 2 ? "out/" : "";
        if (!dir.empty()) {
            make_dir(t.file("out"));
        }
        if (!c.hard_link.empty()) {
            ASSERT_EQ(::link(t.file(c.image_name).c_str(), t.file(c.hard_link).c_str()), 0);
        }
        RunResult r = run_voxen(c.args, t.path);
        EXPECT_EQ(r.exit_code, 4);
        EXPECT_EQ(r.out, kBanner + extract_line("BEFORE.TXT", 100, before_at) +
                             MSG_WARN_IMAGE_ITSELF + "[ " + c.output_path + " ]\n" +
                             extract_line("AFTER.TXT", 100, after_at) + incomplete_summary(1, 0));
        EXPECT_TRUE(read_file(t.file(c.image_name)) == image);
        EXPECT_TRUE(read_file(t.file(dir + "BEFORE.TXT")) == before);
        EXPECT_TRUE(read_file(t.file(dir + "AFTER.TXT")) == after);
    }
}

// The image opened through a symbolic link: its only name is the link's
// target, in the destination, not in the directory the link lies in. The
// look that a name in another directory cannot be the image is made from
// the target's directory, so the file is still known there.
TEST(NeverOverTheImage, AnImageOpenedThroughALinkIsKnownInItsTargetsDirectory) {
    Floppy f = make_floppy_1440();
    std::string before = content(100, 4);
    std::uint16_t before_at = add_file(f, 0, 0, name83("BEFORE", "TXT"), before);
    add_file(f, 0, 1, name83("REAL", "DSK"), content(1000, 5));
    std::string after = content(100, 6);
    std::uint16_t after_at = add_file(f, 0, 2, name83("AFTER", "TXT"), after);
    TempDir t;
    make_dir(t.file("out"));
    write_image(f, t.file("out/REAL.DSK"));
    std::string image = read_file(t.file("out/REAL.DSK"));
    ASSERT_EQ(::symlink("out/REAL.DSK", t.file("disk.dsk").c_str()), 0);

    RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path);

    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, kBanner + extract_line("BEFORE.TXT", 100, before_at) + MSG_WARN_IMAGE_ITSELF +
                         "[ out/REAL.DSK ]\n" + extract_line("AFTER.TXT", 100, after_at) +
                         incomplete_summary(1, 0));
    EXPECT_TRUE(read_file(t.file("out/REAL.DSK")) == image);
    EXPECT_TRUE(read_file(t.file("out/BEFORE.TXT")) == before);
}

// A symbolic link to the image at the output name is a link like any other.
TEST(NeverOverTheImage, ALinkToTheImageIsRefusedAsALink) {
    SKIP_UNLESS_HOST_CAN(HostCan::FollowUnixLinks);
    Floppy f = make_floppy_1440();
    std::uint16_t at = add_file(f, 0, 0, name83("DISK", "DSK"), content(1000, 5));
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    std::string image = read_file(t.file("disk.dsk"));
    make_dir(t.file("out"));
    make_link("../disk.dsk", t.file("out/DISK.DSK"));
    RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, kBanner + extract_line("DISK.DSK", 1000, at) + open_error("out/DISK.DSK"));
    EXPECT_TRUE(read_file(t.file("disk.dsk")) == image);
}

} // namespace
