// Paths as the host has them: image files and destinations named as the
// shell names them (long names, several dots, blanks, parentheses, Japanese,
// accented letters, emoji), deep folders, absolute paths, and the host's own
// path limit at and past its edge. The built binary runs on real image files,
// under the C locale and under a UTF-8 locale; every byte it prints, its exit
// code and the files it leaves are checked.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "extract_support.h"
#include "host_can.h"

using namespace extract_support;

namespace {

const std::vector<std::string> kCLocale = {"LC_ALL=C"};
const std::vector<std::string> kUtf8Locale = {"LC_ALL=C.UTF-8"};

struct Locale {
    const char *name;
    std::vector<std::string> env;
};

std::vector<Locale> locales() {
    std::vector<Locale> all = {{"C", kCLocale}};
    if (have_utf8_locale()) {
        all.push_back({"C.UTF-8", kUtf8Locale});
    }
    return all;
}

// ---------------------------------------------------------------------------
// Files and directories below a root, reached one component at a time with
// the *at calls, so that relative paths longer than the host's limit for one
// path (a deep tree below the test's temporary directory) can be made and
// read back.

int open_dir_at(const std::string &root, const std::string &relative) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t from = 0;
    while (fd >= 0 && from < relative.size()) {
        std::size_t slash = relative.find('/', from);
        std::size_t end = slash == std::string::npos ? relative.size() : slash;
        std::string component = relative.substr(from, end - from);
        from = end + 1;
        if (component.empty()) {
            continue;
        }
        int next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

void make_dirs_at(const std::string &root, const std::string &relative) {
    std::size_t from = 0;
    while (from < relative.size()) {
        std::size_t slash = relative.find('/', from);
        std::size_t end = slash == std::string::npos ? relative.size() : slash;
        int parent = open_dir_at(root, relative.substr(0, from));
        if (parent < 0) {
            throw std::runtime_error("cannot open the parent of " + relative);
        }
        std::string component = relative.substr(from, end - from);
        int made = component.empty() ? 0 : ::mkdirat(parent, component.c_str(), 0755);
        int err = errno;
        ::close(parent);
        if (made != 0 && err != EEXIST) {
            throw std::runtime_error("mkdirat " + component + ": " + std::strerror(err));
        }
        from = end + 1;
    }
}

std::pair<std::string, std::string> split_last(const std::string &relative) {
    std::size_t slash = relative.rfind('/');
    if (slash == std::string::npos) {
        return {"", relative};
    }
    return {relative.substr(0, slash), relative.substr(slash + 1)};
}

void write_at(const std::string &root, const std::string &relative, const std::string &bytes) {
    auto [dir, name] = split_last(relative);
    make_dirs_at(root, dir);
    int parent = open_dir_at(root, dir);
    int fd = ::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::close(parent);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("cannot write " + name);
    }
    ::close(fd);
}

// The bytes of a file, or "<missing>".
std::string read_at(const std::string &root, const std::string &relative) {
    auto [dir, name] = split_last(relative);
    int parent = open_dir_at(root, dir);
    if (parent < 0) {
        return "<missing>";
    }
    int fd = ::openat(parent, name.c_str(), O_RDONLY | O_CLOEXEC);
    ::close(parent);
    if (fd < 0) {
        return "<missing>";
    }
    std::string bytes;
    char buf[4096];
    ssize_t got;
    while ((got = ::read(fd, buf, sizeof buf)) > 0) {
        bytes.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

// The names in one directory; directories end in "/".
std::set<std::string> names_at(const std::string &root, const std::string &relative) {
    std::set<std::string> names;
    int fd = open_dir_at(root, relative);
    if (fd < 0) {
        names.insert("<missing>");
        return names;
    }
    DIR *d = ::fdopendir(fd);
    while (struct dirent *e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st;
        bool dir =
            ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        names.insert(dir ? name + "/" : name);
    }
    ::closedir(d);
    return names;
}

// A relative folder path of exactly `length` bytes (no trailing "/"), made of
// components of at most 200 bytes that show where each one ends.
std::string folder_of(std::size_t length, char filler = 'f') {
    std::string path;
    while (path.size() < length) {
        if (!path.empty()) {
            path += '/';
        }
        std::size_t room = length - path.size();
        std::size_t take = room > 200 ? 200 : room;
        if (room > 200 && room - 200 < 2) {
            take = room - 2; // leaves room for a "/" and one byte
        }
        path += std::string(take, filler);
    }
    return path;
}

// ---------------------------------------------------------------------------
// The fixture: a file in the root and one in a subdirectory, so that both
// `e` and `x` have something to do, and a decoy for the names a cut would
// have reached.

struct Fixture {
    Floppy image;
    std::string readme, note;
};

Fixture fixture() {
    Fixture f{make_floppy_1440(), "hello from the root\r\n", "a note below SUB\r\n"};
    add_file(f.image, 0, 0, name83("README", "TXT"), f.readme);
    std::uint16_t sub = add_dir(f.image, 0, 1, name83("SUB", ""));
    add_file(f.image, sub, 2, name83("NOTE", "TXT"), f.note);
    return f;
}

const std::string kRows = "  README.TXT          21  93-04-12  10:24:36   _ _ _ A   0002\n"
                          "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0003\n"
                          "+ NOTE.TXT            18  93-04-12  10:24:36   _ _ _ A   0004\n";

std::string image_bytes(const Floppy &f) {
    std::string bytes(f.bytes.begin(), f.bytes.end());
    return bytes;
}

std::string decoy_bytes() {
    Floppy decoy = make_floppy_1440();
    add_file(decoy, 0, 0, name83("DECOY", "TXT"), "the wrong disk");
    return image_bytes(decoy);
}

std::string after_banner(const RunResult &r) {
    return r.out.compare(0, kBanner.size(), kBanner) == 0 ? r.out.substr(kBanner.size())
                                                          : "<no banner> " + r.out;
}

// ---------------------------------------------------------------------------
// Image names: opened as typed, ".dsk" added only when the last component
// holds no dot.

struct ImageName {
    const char *name;
    std::string typed;   // the last component as the user types it
    std::string on_disk; // the file that must be opened
    std::string decoy;   // the file an 8.3 cut would have opened, or ""
};

const ImageName kImageNames[] = {
    {"long", "my-floppy-backup.img", "my-floppy-backup.img", "my-flopp.img"},
    {"long extension", "disk.image", "disk.image", "disk.ima"},
    {"several dots", "backup.2024.05.01.dsk", "backup.2024.05.01.dsk", "backup.2.dsk"},
    {"blanks", "my old disk.dsk", "my old disk.dsk", "my old d.dsk"},
    {"parentheses", "Rusty (1993)(Disk 1 of 3).hdm", "Rusty (1993)(Disk 1 of 3).hdm",
     "Rusty (1.hdm"},
    {"no dot gets .dsk", "Rusty (Disk 1)", "Rusty (Disk 1).dsk", "Rusty (D.dsk"},
    {"trailing dot gets none", "disk.", "disk.", "disk..dsk"},
    {"Japanese", "フロッピー.dsk", "フロッピー.dsk", "フロッピ.dsk"},
    {"accented", "josé.dsk", "josé.dsk", ""},
    {"emoji", "disk 😀.dsk", "disk 😀.dsk", ""},
};

// Where the image lies, from the working directory.
struct Place {
    const char *name;
    std::string folder; // relative, "" for the working directory itself
    bool absolute;      // typed with the working directory's absolute path in front
};

// Two of them in a folder deeper than 200 bytes, whose own names hold the
// same kinds of characters.
std::vector<Place> places() {
    std::vector<Place> all = {
        {"here", "", false},
        {"deep", folder_of(120, 'a') + "/Rusty (1993)/josé/フロッピー 😀/" + folder_of(60, 'b'),
         false},
        {"absolute", "floppies", true},
        {"deep absolute", folder_of(210, 'c'), true},
    };
    for (const Place &p : {all[1], all[3]}) {
        if (p.folder.size() <= 200) {
            throw std::logic_error("a deep place of 200 bytes or less");
        }
    }
    return all;
}

TEST(HostPathsImage, OpensTheNameAsTyped) {
    SKIP_UNLESS_HOST_CAN(HostCan::PosixPaths);
    for (const Locale &locale : locales()) {
        for (const Place &place : places()) {
            for (const ImageName &c : kImageNames) {
                SCOPED_TRACE(std::string(locale.name) + ", " + place.name + ", " + c.name);
                TempDir t;
                std::string prefix = place.folder.empty() ? "" : place.folder + "/";
                write_at(t.path, prefix + c.on_disk, image_bytes(fixture().image));
                if (!c.decoy.empty()) {
                    write_at(t.path, prefix + c.decoy, decoy_bytes());
                }
                std::string typed = (place.absolute ? t.path + "/" : "") + prefix + c.typed;

                RunResult r = run_voxen({"l", typed}, t.path, "", locale.env);
                EXPECT_EQ(r.exit_code, 0);
                EXPECT_EQ(after_banner(r), kRows);
                EXPECT_EQ(r.err, "");

                // A lone image argument is the same listing.
                RunResult lone = run_voxen({typed}, t.path, "", locale.env);
                EXPECT_EQ(lone.exit_code, 0);
                EXPECT_EQ(after_banner(lone), kRows);
            }
        }
    }
}

// The open error names the path as typed, ".dsk" included, in both locales
// and whatever the bytes.
TEST(HostPathsImage, MissingImageIsNamedAsTyped) {
    SKIP_UNLESS_HOST_CAN(HostCan::PosixPaths);
    const std::string names[] = {"my-floppy-backup.img", "Rusty (Disk 1)", "josé", "disk 😀.dsk",
                                 "\xFF\xFE raw bytes.dsk"};
    for (const Locale &locale : locales()) {
        for (const std::string &name : names) {
            SCOPED_TRACE(std::string(locale.name) + ", " + name);
            TempDir t;
            std::string typed = folder_of(230) + "/" + name;
            std::string opened = typed + (name.find('.') == std::string::npos ? ".dsk" : "");
            RunResult r = run_voxen({"l", typed}, t.path, "", locale.env);
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(r.out, kBanner + open_error(opened, locale.env));
        }
    }
}

// ---------------------------------------------------------------------------
// Destinations: the directory is taken whole, its last component stays the
// pattern.

const std::string kFolderNames[] = {
    "my-floppy-backup",
    "disk.image",
    "backup.2024.05.01",
    "my old disk",
    "Rusty (1993)(Disk 1 of 3)",
    "フロッピー",
    "josé",
    "disk 😀",
};

TEST(HostPathsDestination, ExtractsIntoTheFolderAsTyped) {
    SKIP_UNLESS_HOST_CAN(HostCan::PosixPaths);
    const Fixture fx = fixture();
    for (const Locale &locale : locales()) {
        for (const Place &place : places()) {
            for (const std::string &folder : kFolderNames) {
                SCOPED_TRACE(std::string(locale.name) + ", " + place.name + ", " + folder);
                TempDir t;
                write_image(fx.image, t.file("disk.dsk"));
                std::string prefix = place.folder.empty() ? "" : place.folder + "/";
                // The parent exists; the named folder itself is made on request.
                if (!prefix.empty()) {
                    make_dirs_at(t.path, place.folder);
                }
                std::string dir = prefix + folder;
                std::string typed = (place.absolute ? t.path + "/" : "") + dir;

                RunResult e = run_voxen({"e", "disk.dsk", typed + "/"}, t.path, "y", locale.env);
                EXPECT_EQ(e.exit_code, 0);
                EXPECT_EQ(e.out, kBanner + missing_dir_prompt(typed, locale.env) +
                                     extract_line("README.TXT", 21, 2) +
                                     extract_line("NOTE.TXT", 18, 4));
                EXPECT_EQ(names_at(t.path, dir), (std::set<std::string>{"README.TXT", "NOTE.TXT"}));
                EXPECT_EQ(read_at(t.path, dir + "/NOTE.TXT"), fx.note);

                // x below the same folder, now there: the tree is recreated.
                RunResult x = run_voxen({"x", "disk.dsk", typed + "/"}, t.path, "y", locale.env);
                EXPECT_EQ(x.exit_code, 0);
                EXPECT_EQ(x.out, kBanner + extract_line("README.TXT", 21, 2) +
                                     missing_dir_prompt(typed + "/SUB", locale.env) +
                                     extract_line("NOTE.TXT", 18, 4));
                EXPECT_EQ(read_at(t.path, dir + "/SUB/NOTE.TXT"), fx.note);
                EXPECT_EQ(read_at(t.path, dir + "/README.TXT"), fx.readme);

                // The last component is the pattern: only README.TXT matches.
                RunResult p =
                    run_voxen({"e", "disk.dsk", typed + "/readme.*"}, t.path, "", locale.env);
                EXPECT_EQ(p.exit_code, 0);
                EXPECT_EQ(p.out, kBanner + extract_line("README.TXT", 21, 2));

                // /x prints the destination's directory whole, as typed.
                RunResult l =
                    run_voxen({"l", "disk.dsk", typed + "/*.*", "/x"}, t.path, "", locale.env);
                EXPECT_EQ(l.exit_code, 0);
                EXPECT_EQ(l.out.substr(0, kBanner.size() + typed.size() + 14),
                          kBanner + "  " + typed + "/README.TXT\n");
            }
        }
    }
}

// "out/.." and "out/." name directories: nothing is written under names that
// begin with the dots.
TEST(HostPathsDestination, TrailingDotDirectoriesAreDirectories) {
    SKIP_UNLESS_HOST_CAN(HostCan::PosixPaths);
    const Fixture fx = fixture();
    TempDir t;
    write_image(fx.image, t.file("disk.dsk"));
    make_dirs_at(t.path, "out/in");
    RunResult up = run_voxen({"e", "disk.dsk", "out/in/.."}, t.path);
    EXPECT_EQ(up.exit_code, 0);
    EXPECT_EQ(up.out,
              kBanner + extract_line("README.TXT", 21, 2) + extract_line("NOTE.TXT", 18, 4));
    EXPECT_EQ(names_at(t.path, "out"), (std::set<std::string>{"in/", "README.TXT", "NOTE.TXT"}));
    RunResult here = run_voxen({"e", "disk.dsk", "out/in/."}, t.path);
    EXPECT_EQ(here.exit_code, 0);
    EXPECT_EQ(names_at(t.path, "out/in"), (std::set<std::string>{"README.TXT", "NOTE.TXT"}));
}

// ---------------------------------------------------------------------------
// Absolute paths after the command letter and as a lone image.

TEST(HostPathsAbsolute, InEveryArgumentPosition) {
    SKIP_UNLESS_HOST_CAN(HostCan::PosixPaths);
    const Fixture fx = fixture();
    TempDir t;
    write_at(t.path, "floppies/disk.dsk", image_bytes(fx.image));
    make_dirs_at(t.path, "out");
    const std::string image = t.path + "/floppies/disk.dsk";
    const std::string bare = t.path + "/floppies/disk";
    const std::string out = t.path + "/out/";
    const std::string path_rows =
        "  " + out + "README.TXT\n" +
        "                       21  93-04-12  10:24:36   _ _ _ A   0002\n";
    const std::string all = extract_line("README.TXT", 21, 2) + extract_line("NOTE.TXT", 18, 4);
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int exit_code;
        std::string after_banner; // a prefix of it when `prefix_only`
        bool prefix_only = false;
    };
    const Case cases[] = {
        {"lone image", {image}, 0, kRows},
        {"lone image without extension", {bare}, 0, kRows},
        {"image after l", {"l", image}, 0, kRows},
        {"image after an option",
         {"l", "/w", image},
         0,
         "  README.TXT     <SUB         > + NOTE.TXT      "},
        {"image and destination", {"l", image, out, "/x"}, 0, path_rows, true},
        {"destination before the option", {"l", "-x", image, out}, 0, path_rows, true},
        {"e into an absolute directory", {"e", image, out}, 0, all},
        {"e with an absolute pattern", {"e", image, out + "*.TXT", "/e"}, 0, "", true},
        {"x into an absolute directory", {"x", image, out}, 0, "", true},
        {"drive letter still works", {"e", "c:" + image, "c:" + out}, 0, all},
        {"drive letter with backslashes",
         {"l", "c:" + image.substr(0, image.rfind('/')) + "\\disk"},
         0,
         kRows},
        // Options keep their meaning.
        {"/x stays an option",
         {"l", image, "/x"},
         0,
         "  README.TXT\n                       21  93-04-12  10:24:36   _ _ _ A   0002\n",
         true},
        {"/extra stays an option", {"l", image, "/extra"}, 0, "", true},
        {"-x stays an option", {"l", "-x", image}, 0, "  README.TXT\n", true},
        {"one slash is an option", {"l", image, "/tmp"}, 1, MSG_USAGE},
        {"lone option is usage", {"/x"}, 1, MSG_USAGE},
        {"lone dash argument is usage", {"-x/y/z"}, 1, MSG_USAGE},
        {"dash path is an option", {"l", "-d/disk.dsk"}, 1, MSG_USAGE},
    };
    for (const Locale &locale : locales()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(locale.name) + ", " + c.name);
            RunResult r = run_voxen(c.args, t.path, "yyyy", locale.env);
            EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
            std::string got = after_banner(r);
            const std::string expected = piped(locale.env, c.after_banner);
            if (c.prefix_only) {
                EXPECT_EQ(got.substr(0, expected.size()), expected);
            } else {
                EXPECT_EQ(got, expected);
            }
        }
    }
    EXPECT_EQ(read_at(t.path, "out/README.TXT"), fx.readme);
    EXPECT_EQ(read_at(t.path, "out/SUB/NOTE.TXT"), fx.note);
}

// ---------------------------------------------------------------------------
// Deep trees: the output directory grows level by level as far as the host
// allows.

TEST(HostPathsTree, OutputPathsPast300Bytes) {
    SKIP_UNLESS_HOST_CAN(HostCan::PosixPaths);
    Floppy f = make_floppy_1440();
    std::uint16_t dir = 0;
    std::string host = "out";
    std::vector<std::pair<std::string, std::string>> files;
    // 40 levels of "LEVELNN" below out/: the deepest file's path is
    // 4 + 40 * 8 + 12 = 336 bytes.
    for (int level = 0; level < 40; ++level) {
        char name[8];
        std::snprintf(name, sizeof name, "LEVEL%02d", level);
        dir = add_dir(f, dir, dir == 0 ? 0 : 2, name83(name, ""));
        host += std::string("/") + name;
        if (level % 10 == 9) {
            std::string data = content(30 + static_cast<std::size_t>(level), level);
            // Behind the next level's entry; the last level has none.
            add_file(f, dir, level == 39 ? 2 : 3, name83("DEEPFILE", "TXT"), data);
            files.emplace_back(host.substr(4) + "/DEEPFILE.TXT", data);
        }
    }
    ASSERT_GT(files.back().first.size() + 4, 300u);
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dirs_at(t.path, "out");
    const std::string answers(64, 'y');
    for (const std::string &dest : {std::string("out/"), t.path + "/out/"}) {
        SCOPED_TRACE(dest);
        RunResult r = run_voxen({"x", "disk.dsk", dest}, t.path, answers);
        EXPECT_EQ(r.exit_code, 0) << after_banner(r).substr(0, 400);
        for (const auto &[relative, data] : files) {
            EXPECT_EQ(read_at(t.path, "out/" + relative), data) << relative;
        }
    }
}

// ---------------------------------------------------------------------------
// The host's path limit (4095 bytes and the NUL on Linux): a path at the edge
// works, one byte past it ends the run with a clear error, nothing cut and
// nothing written elsewhere.

TEST(HostPathsLimit, ImagePathAtAndPastTheLimit) {
    SKIP_UNLESS_HOST_CAN(HostCan::PosixPaths);
    const Fixture fx = fixture();
    for (const Locale &locale : locales()) {
        TempDir t;
        // 4095 bytes: a folder of 4086 bytes, "/", "disk.dsk".
        const std::string folder = folder_of(4086);
        write_at(t.path, folder + "/disk.dsk", image_bytes(fx.image));
        SCOPED_TRACE(locale.name);
        {
            SCOPED_TRACE("4095 bytes typed");
            RunResult r = run_voxen({"l", folder + "/disk.dsk"}, t.path, "", locale.env);
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(after_banner(r), kRows);
        }
        {
            SCOPED_TRACE("4095 bytes after a drive prefix the host drops");
            RunResult r = run_voxen({"l", "c:" + folder + "/disk.dsk"}, t.path, "", locale.env);
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(after_banner(r), kRows);
        }
        {
            SCOPED_TRACE("4091 bytes typed, 4095 with .dsk");
            RunResult r = run_voxen({"l", folder + "/disk"}, t.path, "", locale.env);
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(after_banner(r), kRows);
        }
        const std::string refused =
            piped(locale.env, std::string(MSG_ERR_IMAGE_PATH_LONG) + MSG_USAGE);
        for (const std::string &typed :
             {folder + "x/disk.dsk", folder + "/disk.dskx", folder + "/diskx",
              folder + "xx/disk.dsk", "c:" + folder + "x/disk.dsk",
              std::string(5000, 'n') + ".dsk"}) {
            SCOPED_TRACE(std::to_string(typed.size()) + " bytes typed");
            RunResult r = run_voxen({"l", typed}, t.path, "", locale.env);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(after_banner(r), refused);
            RunResult lone = run_voxen({typed}, t.path, "", locale.env);
            EXPECT_EQ(lone.exit_code, 1);
            EXPECT_EQ(after_banner(lone), refused);
        }
    }
}

TEST(HostPathsLimit, OneNameAtAndPastTheHostsLimitForNames) {
    SKIP_UNLESS_HOST_CAN(HostCan::PosixPaths);
    const Fixture fx = fixture();
    TempDir t;
    write_image(fx.image, t.file("disk.dsk"));
    {
        // 255 bytes: the longest name one directory entry of the host takes.
        const std::string name(255, 'n');
        make_dirs_at(t.path, name);
        RunResult r = run_voxen({"e", "disk.dsk", name + "/"}, t.path);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(read_at(t.path, name + "/README.TXT"), fx.readme);
        const std::string image = std::string(251, 'i') + ".dsk";
        write_at(t.path, name + "/" + image, image_bytes(fx.image));
        RunResult l = run_voxen({"l", name + "/" + image}, t.path);
        EXPECT_EQ(l.exit_code, 0);
        EXPECT_EQ(after_banner(l), kRows);
    }
    {
        const std::string name(256, 'n');
        RunResult e = run_voxen({"e", "disk.dsk", name + "/"}, t.path, "y");
        EXPECT_EQ(e.exit_code, 1);
        EXPECT_EQ(after_banner(e), std::string(MSG_ERR_DEST_LONG) + MSG_USAGE);
        RunResult l = run_voxen({"l", std::string(252, 'i') + ".dsk"}, t.path);
        EXPECT_EQ(l.exit_code, 1);
        EXPECT_EQ(after_banner(l), std::string(MSG_ERR_IMAGE_PATH_LONG) + MSG_USAGE);
    }
    EXPECT_EQ(names_at(t.path, ""),
              (std::set<std::string>{"disk.dsk", std::string(255, 'n') + "/"}));
}

TEST(HostPathsLimit, OutputPathAtAndPastTheLimit) {
    SKIP_UNLESS_HOST_CAN(HostCan::PosixPaths);
    const Fixture fx = fixture();
    // README.TXT is 10 bytes: a destination of 4085 bytes ("/" included)
    // makes an output path of 4095.
    struct Case {
        const char *name;
        std::size_t folder; // bytes before the destination's final "/"
        bool fits;
    };
    const Case cases[] = {
        {"4095 bytes", 4084, true},
        {"4096 bytes", 4085, false},
        {"4097 bytes", 4086, false},
    };
    for (const Locale &locale : locales()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(locale.name) + ", " + c.name);
            TempDir t;
            write_image(fx.image, t.file("disk.dsk"));
            const std::string folder = folder_of(c.folder);
            make_dirs_at(t.path, folder);
            RunResult r =
                run_voxen({"e", "disk.dsk", folder + "/README.TXT"}, t.path, "", locale.env);
            if (c.fits) {
                EXPECT_EQ(r.exit_code, 0);
                EXPECT_EQ(r.out, kBanner + extract_line("README.TXT", 21, 2));
                EXPECT_EQ(read_at(t.path, folder + "/README.TXT"), fx.readme);
            } else {
                EXPECT_EQ(r.exit_code, 2);
                EXPECT_EQ(r.out,
                          kBanner + piped(locale.env, output_path_error(folder + "/README.TXT")));
                EXPECT_EQ(names_at(t.path, folder), std::set<std::string>{});
            }
        }
    }
}

// The limit counts the host's own bytes: under a UTF-8 locale a name from the
// image takes its UTF-8 form (ﾃｽﾄ.TXT: 7 bytes of Shift-JIS, 13 of UTF-8), so
// an output path that fits as raw bytes under C is one past the limit there.
TEST(HostPathsLimit, NamesFromTheImageCountInTheHostsForm) {
    SKIP_UNLESS_HOST_CAN(HostCan::PosixPaths);
    if (!have_utf8_locale()) {
        GTEST_SKIP() << "no C.UTF-8 locale on this machine";
    }
    const std::string tesuto = "\xC3\xBD\xC4.TXT"; // ﾃｽﾄ.TXT
    Floppy f = make_floppy_1440();
    add_file(f, 0, 0, name83("\xC3\xBD\xC4", "TXT"), "half-width");
    struct Case {
        const char *name;
        std::vector<std::string> env;
        std::size_t folder;
        bool fits;
    };
    const Case cases[] = {
        {"C: 4095 raw bytes", kCLocale, 4087, true},
        {"UTF-8: 4095 bytes", kUtf8Locale, 4081, true},
        {"UTF-8: 4096 bytes", kUtf8Locale, 4082, false},
        {"UTF-8: 4101 bytes, 4095 of Shift-JIS", kUtf8Locale, 4087, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        write_image(f, t.file("disk.dsk"));
        const std::string folder = folder_of(c.folder);
        make_dirs_at(t.path, folder);
        RunResult r = run_voxen({"e", "disk.dsk", folder + "/"}, t.path, "", c.env);
        const std::string host_name = c.env == kUtf8Locale ? std::string("ﾃｽﾄ.TXT") : tesuto;
        if (c.fits) {
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.out, kBanner + piped(c.env, extract_line(tesuto, 10, 2)));
            EXPECT_EQ(read_at(t.path, folder + "/" + host_name), "half-width");
        } else {
            EXPECT_EQ(r.exit_code, 2);
            // The typed folder as typed, the name as console text.
            EXPECT_EQ(r.out, kBanner + piped(c.env, output_path_error(folder + "/" + tesuto)));
            EXPECT_EQ(names_at(t.path, folder), std::set<std::string>{});
        }
    }
}

TEST(HostPathsLimit, DestinationDirectoryPastTheLimitIsRefused) {
    SKIP_UNLESS_HOST_CAN(HostCan::PosixPaths);
    const Fixture fx = fixture();
    for (const char *mode : {"e", "x", "l"}) {
        SCOPED_TRACE(mode);
        TempDir t;
        write_image(fx.image, t.file("disk.dsk"));
        // The directory alone is 4096 bytes with its "/"; with a pattern
        // the argument is longer still.
        for (const std::string &dest : {folder_of(4095) + "/", folder_of(4095) + "/*.*"}) {
            RunResult r = run_voxen({mode, "disk.dsk", dest}, t.path, "y");
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(after_banner(r), std::string(MSG_ERR_DEST_LONG) + MSG_USAGE);
            EXPECT_EQ(names_at(t.path, ""), std::set<std::string>{"disk.dsk"});
        }
    }
}

// x grows the output directory level by level; the level that would pass
// the limit ends the run before anything is made for it. The names the walk
// adds are joined with "\\", as they always were.
TEST(HostPathsLimit, TreeLevelAtAndPastTheLimit) {
    SKIP_UNLESS_HOST_CAN(HostCan::PosixPaths);
    Floppy f = make_floppy_1440();
    std::uint16_t top = add_dir(f, 0, 0, name83("TOP", ""));
    std::string data = content(25, 3);
    add_file(f, top, 2, name83("A", "TXT"), data);
    add_dir(f, top, 3, name83("DEEPER", ""));
    struct Case {
        const char *name;
        std::size_t folder; // the destination's folder, before its "/"
        bool file_fits;
        const char *error_at; // the path the error names, after the folder
    };
    // Below the folder: "/TOP\\A.TXT" is 10 bytes, "/TOP\\DEEPER\\" 12.
    const Case cases[] = {
        {"the level at the limit", 4083, true, ""},
        {"the level one past", 4084, true, "/TOP\\DEEPER\\"},
        {"the file at the limit", 4085, true, "/TOP\\DEEPER\\"},
        {"the file one past", 4086, false, "/TOP\\A.TXT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        write_image(f, t.file("disk.dsk"));
        const std::string folder = folder_of(c.folder);
        make_dirs_at(t.path, folder);
        RunResult r = run_voxen({"x", "disk.dsk", folder + "/"}, t.path, "yyyy");
        const std::string made = folder + "/TOP";
        std::string expected = kBanner;
        if (c.file_fits) {
            expected += missing_dir_prompt(made) + extract_line("A.TXT", 25, 3);
        }
        if (c.error_at[0] != '\0') {
            expected += output_path_error(folder + c.error_at);
        }
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.exit_code, c.error_at[0] != '\0' ? 2 : 0);
        if (c.file_fits) {
            EXPECT_EQ(read_at(t.path, made + "/A.TXT"), data);
            // DEEPER holds no file, so it is never made.
            EXPECT_EQ(names_at(t.path, made), std::set<std::string>{"A.TXT"});
        } else {
            EXPECT_EQ(names_at(t.path, folder), std::set<std::string>{});
        }
    }
}

} // namespace
