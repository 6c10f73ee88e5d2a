// Long names written by mtools onto an image that mkfs.fat made: voxen /n
// shows each entry under the name mdir shows, and x /n recreates the tree
// that mcopy extracts, names, bytes and stamps alike.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>

#include <ctime>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "extract_support.h"
#include "host_can.h"
#include "mdir.h"

using namespace extract_support;

namespace {

// mtools reads and writes host names in the locale's character set.
const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"};
const std::vector<std::string> kUtf8 = {"LC_ALL=C.UTF-8"};

// Long, lower-case, mixed-case and Japanese names, names with blanks and
// several dots, a name of an accent that code page 932 lacks, and a
// directory of more names than one 512-byte cluster has entries for, so
// that sets of slots run across its cluster boundaries.
std::vector<std::string> source_files() {
    std::vector<std::string> files = {
        "very-long-dir-name/very-long-file-name.txt",
        "readme.txt",
        "Makefile",
        "データ一覧.txt",
        "My Documents/Letter to Mother.doc",
        "My Documents/archive.tar.gz",
        "My Documents/latte-café.txt",
        "My Documents/写真/旅行の記録 2024.txt",
        "UPPER.TXT",
    };
    for (int i = 1; i <= 24; ++i) {
        files.push_back("many/entry number " + std::to_string(i) + " of a long list.txt");
    }
    return files;
}

const std::vector<std::string> kDirs = {"very-long-dir-name", "My Documents", "My Documents/写真",
                                        "many"};

class LongNameInterop : public testing::Test {
  protected:
    void SetUp() override {
        for (const char *tool : {"mkfs.fat", "mmd", "mcopy", "mdir"}) {
            if (find_tool(tool).empty()) {
                GTEST_SKIP() << tool << " is not installed (packages dosfstools, mtools)";
            }
        }
        if (!have_utf8_locale()) {
            GTEST_SKIP() << "no C.UTF-8 locale";
        }
        ASSERT_EQ(::mkdir(t.file("src").c_str(), 0755), 0);
        for (const std::string &d : kDirs) {
            ASSERT_EQ(::mkdir(t.file("src/" + d).c_str(), 0755), 0) << d;
        }
        unsigned seed = 0;
        for (const std::string &path : source_files()) {
            std::string full = t.file("src/" + path);
            write_file(full, content(100 + seed * 97, seed));
            std::time_t when = 600000000 + static_cast<std::time_t>(++seed) * 7776002;
            timespec times[2] = {{when, 0}, {when, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, full.c_str(), times, 0), 0);
        }
        run_ok({"mkfs.fat", "-C", "-F", "12", "--invariant", "disk.img", "1440"});
        for (const std::string &d : kDirs) {
            run_ok({"mmd", "-i", "disk.img", "::/" + d});
        }
        for (const std::string &path : source_files()) {
            run_ok({"mcopy", "-m", "-i", "disk.img", "src/" + path, "::/" + path});
        }
    }

    void run_ok(const std::vector<std::string> &argv, RunResult *out = nullptr) {
        RunResult r = run_command(argv, t.path, kMtoolsEnv);
        ASSERT_EQ(r.exit_code, 0) << argv[0] << ": " << r.out << r.err;
        if (out != nullptr) {
            *out = r;
        }
    }

    TempDir t;
};

using Shown = std::multiset<std::pair<bool, std::string>>; // (in a subdirectory, name)

TEST_F(LongNameInterop, ListingShowsEveryEntryOnceUnderTheNameMdirShows) {
    RunResult mdir;
    run_ok({"mdir", "-/", "-a", "-i", "disk.img", "::"}, &mdir);
    ASSERT_FALSE(HasFailure());
    MdirListing peer = parse_mdir(mdir.out);
    ASSERT_EQ(peer.entries.size(), source_files().size() + kDirs.size()) << mdir.out;
    Shown theirs;
    for (const auto &[path, e] : peer.entries) {
        std::string name = e.long_name.empty() ? e.short_name : e.long_name;
        // A pipe gets code page 932, which has no form for é.
        if (name == "latte-café.txt") {
            name = "latte-caf?.txt";
        }
        theirs.insert({path.find('/') != std::string::npos, name});
    }

    RunResult r = run_voxen({"l", "disk.img", "/n"}, t.path);
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.out.rfind(MSG_BANNER, 0), 0u);
    Shown ours;
    for (const std::string &row : split_lines(r.out.substr(std::string(MSG_BANNER).size()))) {
        SCOPED_TRACE(sjis_to_utf8(row));
        ASSERT_GE(row.size(), 61u);
        // The long name follows the row after two blanks; without one the
        // name column holds the name shown.
        bool has_long = row.size() > 61;
        EXPECT_TRUE(!has_long || row.substr(61, 2) == "  ");
        std::string name = has_long ? row.substr(63) : trim(row.substr(2, 12));
        ours.insert({row.substr(0, 2) == "+ ", sjis_to_utf8(name)});
    }
    EXPECT_EQ(ours, theirs);
    // Names that fit 8.3 in one case are stored with the lower-case flags
    // and no slots; the others have slots, and the column keeps the 8.3 name.
    EXPECT_EQ(peer.entries.at("readme.txt").long_name, "");
    EXPECT_NE(r.out.find("\n  readme.txt "), std::string::npos);
    EXPECT_NE(r.out.find("\n  MAKEFILE         "), std::string::npos);
    EXPECT_NE(r.out.find("  Makefile\n"), std::string::npos);
}

TEST_F(LongNameInterop, TreeUnderAUtf8LocaleIsTheOneMcopyExtracts) {
    RunResult r = run_voxen({"x", "disk.img", "out/", "/n"}, t.path, std::string(16, 'y'), kUtf8);
    ASSERT_EQ(r.exit_code, 0) << sjis_to_utf8(r.out);
    ASSERT_EQ(::mkdir(t.file("ref").c_str(), 0755), 0);
    run_ok({"mcopy", "-s", "-m", "-n", "-i", "disk.img", "::*", "ref/"});
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> ours = list_tree(t.file("out"));
    EXPECT_EQ(ours, list_tree(t.file("ref")));
    EXPECT_EQ(ours, list_tree(t.file("src")));
    for (const std::string &path : source_files()) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(read_file(t.file("out/" + path)) == read_file(t.file("src/" + path)));
        EXPECT_EQ(file_info(t.file("out/" + path)).mtime.tv_sec,
                  file_info(t.file("src/" + path)).mtime.tv_sec);
    }
}

TEST_F(LongNameInterop, TreeUnderTheCLocaleKeepsShortNamesWhereCodePage932HasNoForm) {
    SKIP_UNLESS_HOST_CAN(HostCan::CodePageLongNames);
    RunResult r = run_voxen({"x", "disk.img", "out/", "/n"}, t.path, std::string(16, 'y'));
    ASSERT_EQ(r.exit_code, 0) << sjis_to_utf8(r.out);
    std::vector<std::string> expected;
    for (std::string path : list_tree(t.file("src"))) {
        if (path == "My Documents/latte-café.txt") {
            path = "My Documents/LATTE-~1.TXT";
        }
        expected.push_back(utf8_to_sjis(path));
    }
    EXPECT_EQ(list_tree(t.file("out")), sorted(expected));
    EXPECT_TRUE(read_file(t.file("out/" + utf8_to_sjis("My Documents/写真/旅行の記録 2024.txt"))) ==
                read_file(t.file("src/My Documents/写真/旅行の記録 2024.txt")));
}

} // namespace
