// Damaged and hostile images, each run through every mode of voxen.
//
// One table: each row builds an image (a cut-off download, a chain that
// loops, a geometry field at a bound, a name built to escape the output
// directory) and says what voxen does with it. One checker runs the row as
// l, l /x, l /w, l /e, e IMG out/ and x IMG out/, each in a fresh directory,
// and asserts what holds for every input: the process ends by itself with an
// exit code of its own, stdout is bounded and starts with the banner, an
// ERROR line comes only last and on a line of its own, nothing appears outside
// out/ (nor a symlink anywhere), the image is left as it was, and every copy
// holds a prefix of the bytes its entry's chain really holds. Rows add the
// exit code and the line that the chosen behaviour prints.
#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "console_lines.h"
#include "floppy.h"
#include "guarded/exit_codes.h"
#include "guarded/messages.h"
#include "host_can.h"
#include "platform/host_messages.h"
#include "run_voxen.h"

namespace {

// ---------------------------------------------------------------------------
// What a row expects.

// Lines are given as the console-line builders spell them; a final "\n" is
// not part of what is compared.
struct Expect {
    int code = 0;
    // When not empty: the last line of stdout.
    std::string last;
    // Lines that appear whole somewhere in stdout.
    std::vector<std::string> lines;
    // Text that appears nowhere in stdout.
    std::vector<std::string> absent;
};

// Which runs must leave a file as exactly its readable bytes.
constexpr unsigned kInE = 1;
constexpr unsigned kInX = 2;
constexpr unsigned kInBoth = kInE | kInX;

// A file whose bytes the image really holds.
struct Known {
    // The image directory, as x recreates it below out/ ("SUB/DEEP"; "" is
    // the root). e puts every file straight into out/.
    std::string dir;
    // The host file name (the display name; tests run under the C locale, so
    // every byte stays as it is).
    std::string name;
    // What the entry's chain holds within file_size and voxen can read: the
    // copy is always a prefix of this.
    std::string bytes;
    // Runs after which the copy is exactly `bytes`.
    unsigned whole = kInBoth;
    // With /n: the directory and the name when they differ (long names).
    std::string long_dir = "";
    std::string long_name = "";
};

struct Built {
    std::vector<std::uint8_t> image;
    std::vector<Known> files;
};

struct Row {
    const char *name;
    std::function<Built()> build;
    Expect list; // l, l /x, l /w, l /e
    Expect e;
    Expect x;
    // Text that every listing shows (a name past the damage, say).
    std::vector<std::string> listed = {};
    // With /n, where it differs from the runs without: what the listings
    // expect and show, and what e and x do.
    std::optional<Expect> n_list = {};
    std::optional<Expect> n_e = {};
    std::optional<Expect> n_x = {};
    std::optional<std::vector<std::string>> n_listed = {};
    // What the row's expectations need of the host, where not every host has it.
    std::optional<HostCan> needs = {};
};

Row row(const char *name, std::function<Built()> build, Expect list, Expect e, Expect x,
        std::vector<std::string> listed = {}) {
    return Row{name,         std::move(build), std::move(list),
               std::move(e), std::move(x),     std::move(listed)};
}

Expect ok(std::vector<std::string> lines = {}, std::vector<std::string> absent = {}) {
    return Expect{0, "", std::move(lines), std::move(absent)};
}

Expect fails(int code, std::string last, std::vector<std::string> lines = {}) {
    return Expect{code, std::move(last), std::move(lines), {}};
}

// Root sectors the image does not hold: named in one line, the listing ends
// 0, an extraction counts the root as a directory whose entries were lost.
std::string root_lost(unsigned first, unsigned last) {
    return std::string(MSG_WARN_DIR_SECTOR_UNREADABLE) +
           "[ \\ ] sectors = " + std::to_string(first) + "-" + std::to_string(last) + "\n";
}
Expect root_lost_list(unsigned first, unsigned last, std::vector<std::string> more = {}) {
    more.push_back(root_lost(first, last));
    return Expect{0, root_lost(first, last), std::move(more), {}};
}
Expect root_lost_extract(unsigned first, unsigned last, std::vector<std::string> more = {}) {
    more.push_back(root_lost(first, last));
    return Expect{4, incomplete_summary(0, 1), std::move(more), {}};
}
// FAT sectors no copy holds.
std::string fat_lost(const std::string &sectors) {
    return std::string(MSG_WARN_FAT_SECTOR_LOST) + sectors + "\n";
}

// ---------------------------------------------------------------------------
// Image building.

// A small volume, so that every row stays quick: 512-byte sectors, one per
// cluster, two FATs of one sector, 64 root entries (4 sectors), 64 sectors in
// all. The data area starts at sector 7 and holds clusters 2 to 58; the FAT
// has entries up to cluster 340.
constexpr Geometry kSmall{512, 1, 1, 2, 64, 64, 0xF0, 1};

// Bytes that differ with position and seed, so a chunk from the wrong place
// never matches.
std::string data_bytes(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 7 + i / 251 + seed * 59 + 3) & 0xFF);
    }
    return s;
}

std::string chars(std::initializer_list<unsigned> codes) {
    std::string s;
    for (unsigned c : codes) {
        s.push_back(static_cast<char>(c));
    }
    return s;
}

// Every data cluster that no fixture uses holds 0xEE, so bytes copied from
// outside a file's chain show in the copy.
Floppy small() {
    Floppy f = make_floppy(kSmall);
    fill_data_area(f);
    return f;
}

// A file placed on the given clusters, with its entry; returns what it holds.
std::string file_at(Floppy &f, std::uint16_t dir, int index, const std::string &name11,
                    const std::string &data, const std::vector<std::uint16_t> &chain) {
    put_data(f, chain, data);
    put_dir_entry(f, dir, index,
                  dirent(name11, kAttrArchive, kFixtureTime, kFixtureDate,
                         chain.empty() ? 0 : chain.front(),
                         static_cast<std::uint32_t>(data.size())));
    return data;
}

// An entry alone, for chains and sizes the data does not describe.
void entry_at(Floppy &f, std::uint16_t dir, int index, const std::string &name11, std::uint8_t attr,
              std::uint16_t cluster, std::uint32_t size) {
    put_dir_entry(f, dir, index, dirent(name11, attr, kFixtureTime, kFixtureDate, cluster, size));
}

void dir_at(Floppy &f, std::uint16_t parent, int index, const std::string &name11,
            const std::vector<std::uint16_t> &clusters) {
    make_subdir(f, parent, clusters);
    entry_at(f, parent, index, name11, kAttrDirectory, clusters.front(), 0);
}

// The display name of a plain 8.3 name: blanks dropped, a dot before a
// non-empty extension.
std::string display_of(const std::string &name11) {
    std::string base = name11.substr(0, 8);
    std::string ext = name11.substr(8);
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? base : base + "." + ext;
}

Built done(const Floppy &f, std::vector<Known> files = {}) {
    return Built{f.bytes, std::move(files)};
}

// Files <letter>02.TXT to <letter>(end-1).TXT of `size` bytes in entries 2
// onwards of the directory SUB on cluster `dir`; file NN on cluster 10 + NN.
std::vector<Known> numbered_files(Floppy &f, std::uint16_t dir, char letter, int end,
                                  std::size_t size) {
    std::vector<Known> files;
    for (int i = 2; i < end; ++i) {
        std::string base = letter + std::string(i < 10 ? "0" : "") + std::to_string(i);
        std::string data = data_bytes(size, static_cast<unsigned>(i));
        file_at(f, dir, i, base + "     TXT", data, {static_cast<std::uint16_t>(10 + i)});
        files.push_back(Known{"SUB", base + ".TXT", data});
    }
    return files;
}

// The readable part of a file on a cut image: its chain's bytes up to the
// cut, the part of a cluster before it included.
std::string readable(const Floppy &f, const std::string &data,
                     const std::vector<std::uint16_t> &chain, std::size_t cut) {
    std::size_t per = cluster_bytes(f);
    std::string got;
    for (std::size_t i = 0; i < chain.size() && i * per < data.size(); ++i) {
        std::size_t n = std::min(per, data.size() - i * per);
        std::size_t at = cluster_offset(f, chain[i]);
        if (at + n > cut) {
            got += data.substr(i * per, cut > at ? cut - at : 0);
            break;
        }
        got += data.substr(i * per, n);
    }
    return got;
}

// ---------------------------------------------------------------------------
// The well-formed tree that the truncation rows cut short.
//
//   TREEDISK    label
//   README.TXT  700 bytes, clusters 2 and 3
//   SUB         cluster 4
//   + INNER.TXT 100 bytes, cluster 5
//   + DEEP      cluster 6
//   + LEAF.TXT  300 bytes, cluster 7
//   AFTER.TXT   50 bytes, cluster 8

struct TreeFile {
    const char *dir;
    const char *name;
    std::size_t size;
    std::vector<std::uint16_t> chain;
};

const std::vector<TreeFile> &tree_files() {
    static const std::vector<TreeFile> files = {
        {"", "README.TXT", 700, {2, 3}},
        {"SUB", "INNER.TXT", 100, {5}},
        {"SUB/DEEP", "LEAF.TXT", 300, {7}},
        {"", "AFTER.TXT", 50, {8}},
    };
    return files;
}

Floppy tree_floppy() {
    Floppy f = small();
    const auto &t = tree_files();
    entry_at(f, 0, 0, "TREEDISK   ", kAttrVolume, 0, 0);
    file_at(f, 0, 1, "README  TXT", data_bytes(t[0].size, 1), t[0].chain);
    dir_at(f, 0, 2, "SUB        ", {4});
    file_at(f, 4, 2, "INNER   TXT", data_bytes(t[1].size, 2), t[1].chain);
    dir_at(f, 4, 3, "DEEP       ", {6});
    file_at(f, 6, 2, "LEAF    TXT", data_bytes(t[2].size, 3), t[2].chain);
    file_at(f, 0, 3, "AFTER   TXT", data_bytes(t[3].size, 4), t[3].chain);
    return f;
}

// The tree cut after `at(f)` bytes. Files named in `reached` are extracted
// before the run ends, as far as the cut lets them; the others are only held
// to their bytes if they appear at all.
std::function<Built()> cut_tree(std::function<std::size_t(const Floppy &)> at,
                                std::vector<std::string> reached) {
    return [at, reached]() {
        Floppy f = tree_floppy();
        std::size_t cut = at(f);
        std::vector<Known> files;
        unsigned seed = 1;
        for (const TreeFile &t : tree_files()) {
            std::string data = data_bytes(t.size, seed++);
            bool is_reached = std::find(reached.begin(), reached.end(), t.name) != reached.end();
            files.push_back(
                Known{t.dir, t.name, readable(f, data, t.chain, cut), is_reached ? kInBoth : 0u});
        }
        f.bytes.resize(cut);
        return Built{f.bytes, files};
    };
}

std::vector<Known> tree_known() {
    std::vector<Known> files;
    unsigned seed = 1;
    for (const TreeFile &t : tree_files()) {
        files.push_back(Known{t.dir, t.name, data_bytes(t.size, seed++)});
    }
    return files;
}

// The tree with one boot-sector field changed so that no file can be
// extracted.
std::function<Built()> tree_with16(std::size_t field, std::uint16_t value) {
    return [field, value]() {
        Floppy f = tree_floppy();
        poke16(f, field, value);
        return done(f);
    };
}

// A volume of other sector and cluster sizes: a subdirectory with a file, and
// a root file of `size` bytes over as many clusters as it needs.
Built big_sectors(std::uint16_t bps, std::uint8_t spc, std::size_t size) {
    std::uint32_t cluster = static_cast<std::uint32_t>(bps) * spc;
    std::uint16_t clusters = static_cast<std::uint16_t>((size + cluster - 1) / cluster);
    std::uint32_t root_sectors = (16 * 32 + bps - 1) / bps;
    auto total = static_cast<std::uint16_t>(2 + root_sectors + (clusters + 2u) * spc);
    Geometry g{bps, spc, 1, 1, 16, total, 0xF0, 1};
    Floppy f = make_floppy(g);
    fill_data_area(f);
    dir_at(f, 0, 0, "SUB        ", {2});
    std::string inner = file_at(f, 2, 2, "IN      TXT", data_bytes(40, 8), {3});
    std::vector<std::uint16_t> chain;
    for (std::uint16_t c = 0; c < clusters; ++c) {
        chain.push_back(static_cast<std::uint16_t>(4 + c));
    }
    std::string data = file_at(f, 0, 1, "BIG     BIN", data_bytes(size, 9), chain);
    return done(f, {{"SUB", "IN.TXT", inner}, {"", "BIG.BIN", data}});
}

// A directory of `levels` levels, each named `name11`, the last holding the
// files `leaf_names` (each 10 bytes). On the small volume.
Built nested(int levels, const std::string &name11, const std::vector<std::string> &leaf_names,
             const std::string &display) {
    Floppy f = small();
    std::uint16_t parent = 0;
    std::uint16_t next = 2;
    std::string path;
    for (int level = 0; level < levels; ++level) {
        dir_at(f, parent, parent == 0 ? 0 : 2, name11, {next});
        parent = next++;
        path += (path.empty() ? "" : "/") + display;
    }
    std::vector<Known> files;
    int index = 2;
    for (const std::string &leaf : leaf_names) {
        std::string data = file_at(f, parent, index++, leaf, data_bytes(10, next), {next});
        ++next;
        files.push_back(Known{path, display_of(leaf), data});
    }
    return done(f, files);
}

// ---------------------------------------------------------------------------
// The table.

std::vector<Row> make_rows() {
    std::vector<Row> rows;
    auto add = [&rows](Row r) { rows.push_back(std::move(r)); };

    add(row("well_formed_tree", [] { return done(tree_floppy(), tree_known()); }, ok(), ok(), ok(),
            {"README.TXT", "INNER.TXT", "LEAF.TXT", "AFTER.TXT"}));

    // --- Directories -------------------------------------------------------

    // SUB's two clusters are full and lead back to the first.
    auto dir_loop = [] {
        Floppy f = small();
        make_subdir(f, 0, {2, 3});
        entry_at(f, 0, 0, "SUB        ", kAttrDirectory, 2, 0);
        std::vector<Known> files = numbered_files(f, 2, 'F', 32, 5);
        set_fat12(f, 3, 2);
        files.push_back(Known{"", "AFTER.TXT", file_at(f, 0, 1, "AFTER   TXT", "after", {50})});
        return done(f, files);
    };
    Expect loop_warned = ok({walked_twice("\\SUB", 2)});
    add(row("dir_chain_loops", dir_loop, loop_warned, loop_warned, loop_warned,
            {"F31.TXT", "AFTER"}));

    auto dir_self = [] {
        Floppy f = small();
        dir_at(f, 0, 0, "SUB        ", {2});
        std::string in = file_at(f, 2, 2, "IN      TXT", data_bytes(20, 1), {3});
        entry_at(f, 2, 3, "SELF       ", kAttrDirectory, 2, 0);
        std::string after = file_at(f, 0, 1, "AFTER   TXT", "after", {4});
        return done(f, {{"SUB", "IN.TXT", in}, {"", "AFTER.TXT", after}});
    };
    Expect self_warned = ok({walked_twice("\\SUB\\SELF", 2)});
    add(row("dir_contains_itself", dir_self, self_warned, self_warned, self_warned,
            {"SELF", "AFTER.TXT"}));

    auto cross = [] {
        Floppy f = small();
        dir_at(f, 0, 0, "A          ", {2});
        std::string in = file_at(f, 2, 2, "FILE    TXT", data_bytes(30, 2), {3});
        entry_at(f, 0, 1, "B          ", kAttrDirectory, 2, 0);
        std::string after = file_at(f, 0, 2, "AFTER   TXT", "after", {4});
        return done(f, {{"A", "FILE.TXT", in}, {"", "AFTER.TXT", after}});
    };
    Expect cross_warned = ok({walked_twice("\\B", 2)});
    add(row("dirs_cross_linked", cross, cross_warned, cross_warned, cross_warned, {"AFTER.TXT"}));

    // A subdirectory that starts on no data cluster.
    struct Start {
        const char *name;
        std::uint16_t cluster;
    };
    for (Start s :
         {Start{"subdir_starts_at_0", 0}, Start{"subdir_starts_at_1", 1},
          Start{"subdir_starts_at_bad", 0xFF7}, Start{"subdir_starts_at_end_ff8", 0xFF8},
          Start{"subdir_starts_at_end_fff", 0xFFF},
          // The FAT's 512 bytes end inside the entry of cluster 341.
          Start{"subdir_starts_beyond_fat", 341}, Start{"subdir_starts_at_ffff", 0xFFFF}}) {
        auto build = [s] {
            Floppy f = small();
            entry_at(f, 0, 0, "SUB        ", kAttrDirectory, s.cluster, 0);
            std::string after = file_at(f, 0, 1, "AFTER   TXT", "after", {2});
            return done(f, {{"", "AFTER.TXT", after}});
        };
        // Its entries are lost: an extraction says so at the end.
        Expect warned = ok({broken_chain("\\SUB", s.cluster)});
        Expect lost = fails(4, incomplete_summary(0, 1), {broken_chain("\\SUB", s.cluster)});
        add(row(s.name, build, warned, lost, lost, {"AFTER.TXT"}));
    }

    // A full directory cluster whose chain then goes to a free or bad cluster.
    for (std::uint16_t next : {0, 0xFF7}) {
        auto build = [next] {
            Floppy f = small();
            dir_at(f, 0, 0, "SUB        ", {2});
            std::vector<Known> files = numbered_files(f, 2, 'G', 16, 3);
            set_fat12(f, 2, next);
            return done(f, files);
        };
        Expect warned = ok({broken_chain("\\SUB", next)});
        Expect lost = fails(4, incomplete_summary(0, 1), {broken_chain("\\SUB", next)});
        add(row(next == 0 ? "subdir_chain_to_free_cluster" : "subdir_chain_to_bad_cluster", build,
                warned, lost, lost, {"G15.TXT"}));
    }

    // Full clusters and an end marker: a complete directory, no warning.
    auto full_dir = [] {
        Floppy f = small();
        dir_at(f, 0, 0, "SUB        ", {2, 3});
        std::vector<Known> files = numbered_files(f, 2, 'H', 32, 3);
        return done(f, files);
    };
    Expect no_warning = ok({}, {"WARNING:"});
    add(row("subdir_full_clusters_end_marker", full_dir, no_warning, no_warning, no_warning,
            {"H31.TXT"}));

    // A start cluster that the FAT knows but the image does not reach: that
    // directory is lost, its siblings are not.
    auto dir_past_end = [] {
        Floppy f = small();
        std::string first = file_at(f, 0, 0, "FIRST   TXT", "first", {2});
        entry_at(f, 0, 1, "SUB        ", kAttrDirectory, 300, 0);
        set_fat12(f, 300, kFatEnd);
        std::string after = file_at(f, 0, 2, "AFTER   TXT", "after", {3});
        return done(f, {{"", "FIRST.TXT", first}, {"", "AFTER.TXT", after}});
    };
    add(row("subdir_past_image_end", dir_past_end, ok({dir_unreadable("\\SUB", 300)}),
            fails(4, incomplete_summary(0, 1), {dir_unreadable("\\SUB", 300)}),
            fails(4, incomplete_summary(0, 1), {dir_unreadable("\\SUB", 300)}),
            {"FIRST.TXT", "AFTER.TXT"}));

    // --- Files ---------------------------------------------------------------

    // A 1300-byte file whose chain is cut after its first cluster in various
    // ways: the first 512 bytes are what can be read, and the file after it
    // comes out whole. A listing sees each damage but the cluster past the
    // image, which only a read finds.
    struct ChainCut {
        const char *name;
        std::uint16_t next;
        const char *warning;
    };
    for (ChainCut c : {ChainCut{"file_chain_ends_early", 0xFFF, MSG_WARN_FILE_BROKEN},
                       ChainCut{"file_chain_to_free_cluster", 0, MSG_WARN_FILE_BROKEN},
                       ChainCut{"file_chain_to_cluster_1", 1, MSG_WARN_FILE_BROKEN},
                       ChainCut{"file_chain_to_bad_cluster", 0xFF7, MSG_WARN_FILE_BROKEN},
                       ChainCut{"file_chain_to_itself", 2, MSG_WARN_FILE_LOOP},
                       ChainCut{"file_chain_beyond_fat", 341, MSG_WARN_FILE_BROKEN},
                       ChainCut{"file_chain_past_image_end", 300, MSG_WARN_FILE_UNREADABLE}}) {
        auto build = [c] {
            Floppy f = small();
            std::string data = data_bytes(1300, 5);
            put_data(f, {2}, data.substr(0, 512));
            set_fat12(f, 2, c.next);
            entry_at(f, 0, 0, "BROKEN  BIN", kAttrArchive, 2, 1300);
            std::string after = file_at(f, 0, 1, "AFTER   TXT", "after", {3});
            return done(f, {{"", "BROKEN.BIN", data.substr(0, 512)}, {"", "AFTER.TXT", after}});
        };
        std::string warning = file_warning(c.warning, "\\BROKEN.BIN", 512, 1300, c.next);
        // Past the image the FAT still says where the chain goes: cluster
        // 300 is free, so the listing finds the chain broken after it.
        Expect listed =
            c.warning == MSG_WARN_FILE_UNREADABLE
                ? ok({file_warning(MSG_WARN_FILE_BROKEN, "\\BROKEN.BIN", 1024, 1300, 0)})
                : ok({warning});
        Expect broken = fails(4, incomplete_summary(1, 0), {warning});
        add(row(c.name, build, listed, broken, broken, {"BROKEN.BIN", "AFTER.TXT"}));
    }

    auto file_loop = [] {
        Floppy f = small();
        std::string data = data_bytes(5 * 512, 6);
        put_data(f, {2, 3}, data.substr(0, 1024));
        set_fat12(f, 3, 2);
        entry_at(f, 0, 0, "LOOP    BIN", kAttrArchive, 2, 5 * 512);
        return done(f, {{"", "LOOP.BIN", data.substr(0, 1024)}});
    };
    std::string looped = file_warning(MSG_WARN_FILE_LOOP, "\\LOOP.BIN", 1024, 5 * 512, 2);
    add(row("file_chain_loops", file_loop, ok({looped}),
            fails(4, incomplete_summary(1, 0), {looped}),
            fails(4, incomplete_summary(1, 0), {looped}), {"LOOP.BIN"}));

    auto file_4g = [] {
        Floppy f = small();
        std::string data = data_bytes(512, 7);
        put_data(f, {2}, data);
        entry_at(f, 0, 0, "HUGE    BIN", kAttrArchive, 2, 0xFFFFFFFFu);
        return done(f, {{"", "HUGE.BIN", data}});
    };
    // The extraction line shows the size as stored; one cluster is copied.
    std::string huge_warning =
        file_warning(MSG_WARN_FILE_BROKEN, "\\HUGE.BIN", 512, 0xFFFFFFFFu, 0xFFF);
    Expect huge = fails(4, incomplete_summary(1, 0),
                        {extract_line("HUGE.BIN", 0xFFFFFFFFu, 2), huge_warning});
    add(row("file_size_4gib_one_cluster", file_4g, ok({huge_warning}), huge, huge, {"HUGE.BIN"}));

    // Non-empty files that start on no cluster voxen can read.
    for (std::uint16_t start : {0, 300}) {
        auto build = [start] {
            Floppy f = small();
            entry_at(f, 0, 0, "NOWHERE TXT", kAttrArchive, start, 100);
            return done(f, {{"", "NOWHERE.TXT", ""}});
        };
        std::string warning =
            file_warning(start == 0 ? MSG_WARN_FILE_BROKEN : MSG_WARN_FILE_UNREADABLE,
                         "\\NOWHERE.TXT", 0, 100, start);
        Expect listed = start == 0 ? ok({warning}) : ok({}, {"WARNING:"});
        add(row(start == 0 ? "file_starts_at_0" : "file_starts_past_image_end", build, listed,
                fails(4, incomplete_summary(1, 0), {warning}),
                fails(4, incomplete_summary(1, 0), {warning}), {"NOWHERE.TXT"}));
    }

    // Empty files copy nothing, whatever their start cluster says.
    auto empty_files = [] {
        Floppy f = small();
        entry_at(f, 0, 0, "E1      TXT", kAttrArchive, 0xFFF, 0);
        entry_at(f, 0, 1, "E2      TXT", kAttrArchive, 300, 0);
        entry_at(f, 0, 2, "E3      TXT", kAttrArchive, 0xFFFF, 0);
        return done(f, {{"", "E1.TXT", ""}, {"", "E2.TXT", ""}, {"", "E3.TXT", ""}});
    };
    add(row("empty_files_with_any_start", empty_files, ok(), ok(), ok()));

    // Two files on one chain: the data is copied once, into the first; the
    // second reaches a cluster already copied and is left empty, so that
    // cross-linked entries cannot multiply the image into the output. The
    // chain fits both sizes, so neither owns it: the first is named too.
    auto cross_files = [] {
        Floppy f = small();
        std::string data = file_at(f, 0, 0, "A       TXT", data_bytes(700, 8), {2, 3});
        entry_at(f, 0, 1, "B       TXT", kAttrArchive, 2, 700);
        auto b = done(f, {{"", "A.TXT", data}, {"", "B.TXT", data}});
        b.files.at(1).whole = 0;
        return b;
    };
    std::string second = file_warning(MSG_WARN_FILE_LOOP, "\\B.TXT", 0, 700, 2);
    std::string first_shared = file_warning(MSG_WARN_FILE_SHARED, "\\A.TXT", 700, 700, 2);
    Expect cross_linked = fails(4, incomplete_summary(2, 0), {first_shared, second});
    add(row("files_cross_linked", cross_files, ok({second}), cross_linked, cross_linked));

    // --- Geometry --------------------------------------------------------------

    struct Size {
        const char *name;
        std::uint16_t bytes;
    };
    for (Size s : {Size{"bytes_per_sector_0", 0}, Size{"bytes_per_sector_1", 1},
                   Size{"bytes_per_sector_23", 23}}) {
        Expect refused = fails(4, sector_size_error(s.bytes));
        add(row(s.name, tree_with16(kBytesPerSectorAt, s.bytes), refused, refused, refused));
    }
    Expect sector_24 = fails(4, read_error(0, 0));
    add(row("bytes_per_sector_24", tree_with16(kBytesPerSectorAt, 24), sector_24, sector_24,
            sector_24));

    // 25-byte sectors: a FAT of 25 bytes (clusters 2 to 15), a root of two
    // entries in three sectors, clusters of 25 bytes.
    auto sector_25 = [] {
        Geometry g{25, 1, 1, 2, 2, 11, 0xF0, 1};
        Floppy f = raw_floppy(g, 11 * 25);
        for (int copy = 0; copy < 2; ++copy) {
            f.bytes.at(fat_offset(f, copy)) = 0xF0;
            f.bytes.at(fat_offset(f, copy) + 1) = 0xFF;
            f.bytes.at(fat_offset(f, copy) + 2) = 0xFF;
        }
        std::string data = file_at(f, 0, 0, "SMALL   TXT", data_bytes(60, 9), {2, 3, 4});
        return done(f, {{"", "SMALL.TXT", data}});
    };
    add(row("bytes_per_sector_25", sector_25, ok(), ok(), ok(), {"SMALL.TXT"}));

    // Sectors past the 2000-byte transfer buffer, up to the largest.
    for (Size s : {Size{"bytes_per_sector_2024", 2024}, Size{"bytes_per_sector_2025", 2025},
                   Size{"bytes_per_sector_2048", 2048}, Size{"bytes_per_sector_4096", 4096},
                   Size{"bytes_per_sector_65535", 65535}}) {
        std::size_t size = s.bytes == 65535 ? 70000 : 5000;
        std::uint16_t bps = s.bytes;
        add(row(s.name, [bps, size] { return big_sectors(bps, 1, size); }, ok(), ok(), ok(),
                {"BIG.BIN", "IN.TXT"}));
    }

    // sectors_per_cluster 0: subdirectories read no entries, and the first
    // non-empty file fails its read of 0 bytes; the run ends inside its
    // copy, so nothing takes its name.
    auto spc0 = [] {
        Floppy f = small();
        dir_at(f, 0, 0, "SUB        ", {2});
        file_at(f, 2, 2, "IN      TXT", data_bytes(20, 1), {3});
        file_at(f, 0, 1, "FILE    TXT", data_bytes(20, 2), {4});
        f.bytes.at(kSectorsPerClusterAt) = 0;
        return done(f, {{"", "FILE.TXT", "", 0}});
    };
    add(row("sectors_per_cluster_0", spc0, ok({}, {"IN.TXT"}), fails(4, read_error(0, 0)),
            fails(4, read_error(0, 0)), {"FILE.TXT"}));

    // Clusters of 64 KiB and more: files inside one cluster are whole.
    add(row("sectors_per_cluster_128_cluster_64k", [] { return big_sectors(512, 128, 70000); },
            ok(), ok(), ok(), {"BIG.BIN"}));
    add(row("sectors_per_cluster_255", [] { return big_sectors(512, 255, 70000); }, ok(), ok(),
            ok(), {"BIG.BIN"}));

    // reserved_sectors 0: the FAT is read right after the boot sector, and
    // the data area starts a sector earlier than it would with 1, on the
    // root's last sector. Data clusters are one number higher than on the
    // builder's layout.
    auto reserved0 = [] {
        Floppy f = small();
        std::string data = data_bytes(700, 3);
        put_data(f, {2, 3}, data);
        set_fat12(f, 3, 4);
        set_fat12(f, 4, kFatEnd);
        entry_at(f, 0, 0, "SHIFTED BIN", kAttrArchive, 3, 700);
        poke16(f, kReservedSectorsAt, 0);
        return done(f, {{"", "SHIFTED.BIN", data}});
    };
    add(row("reserved_sectors_0", reserved0, ok(), ok(), ok(), {"SHIFTED.BIN"}));

    auto reserved2 = [] {
        Geometry g = kSmall;
        g.reserved_sectors = 2;
        Floppy f = make_floppy(g);
        fill_data_area(f);
        dir_at(f, 0, 0, "SUB        ", {2});
        std::string in = file_at(f, 2, 2, "IN      TXT", data_bytes(600, 4), {3, 4});
        return done(f, {{"SUB", "IN.TXT", in}});
    };
    add(row("reserved_sectors_2", reserved2, ok(), ok(), ok(), {"IN.TXT"}));

    // 65535 reserved sectors of 512 bytes lie far past the end of a small
    // image: the read past them fails in its first short piece.
    Expect skip_fails = fails(4, read_error(2000, 0));
    add(row("reserved_sectors_65535", tree_with16(kReservedSectorsAt, 65535), skip_fails,
            skip_fails, skip_fails));

    // 65535 reserved sectors of 32 bytes, really there: the FATs and the root
    // follow them, and the data area starts on sector 65538, past 16 bits.
    auto reserved_wrap = [] {
        Geometry g{32, 1, 65535, 2, 1, 0, 0xF0, 1};
        std::size_t fat1 = 65535u * 32;
        Floppy f = raw_floppy(g, fat1 + 5 * 32);
        for (std::size_t base : {fat1, fat1 + 32}) {
            f.bytes.at(base) = 0xF0;
            f.bytes.at(base + 1) = 0xFF;
            f.bytes.at(base + 2) = 0xFF;
            set_fat12_at(f.bytes, base, 2, 3);
            set_fat12_at(f.bytes, base, 3, kFatEnd);
        }
        std::string data = data_bytes(40, 11);
        std::copy(data.begin(), data.end(),
                  f.bytes.begin() + static_cast<std::ptrdiff_t>(fat1 + 96));
        Dirent e = dirent("WRAP    TXT", kAttrArchive, kFixtureTime, kFixtureDate, 2, 40);
        put_dirent(f, static_cast<std::uint32_t>(fat1 + 64), e);
        return done(f, {{"", "WRAP.TXT", data}});
    };
    add(row("reserved_sectors_65535_data_start_past_16_bits", reserved_wrap, ok(), ok(), ok(),
            {"WRAP.TXT"}));

    // No FAT: every FAT value reads 0, so each chain ends after its first
    // cluster. A subdirectory that ends inside its first cluster is complete;
    // one whose first cluster is full is reported as broken.
    auto no_fat = [] {
        Geometry g = kSmall;
        g.fat_count = 0;
        Floppy f = make_floppy(g);
        fill_data_area(f);
        std::vector<Known> files;
        files.push_back({"", "ONE.TXT", file_at(f, 0, 0, "ONE     TXT", data_bytes(300, 1), {2})});
        dir_at(f, 0, 1, "SUB        ", {3});
        files.push_back({"SUB", "IN.TXT", file_at(f, 3, 2, "IN      TXT", data_bytes(30, 2), {4})});
        dir_at(f, 0, 2, "FULL       ", {5});
        for (int i = 2; i < 16; ++i) {
            std::string name = "E" + std::to_string(10 + i) + "     TXT";
            entry_at(f, 5, i, name, kAttrArchive, 0, 0);
            files.push_back({"FULL", name.substr(0, 3) + ".TXT", ""});
        }
        std::string two = file_at(f, 0, 3, "TWO     TXT", data_bytes(900, 3), {6, 7});
        files.push_back({"", "TWO.TXT", two.substr(0, 512)});
        return done(f, files);
    };
    std::string two_broken = file_warning(MSG_WARN_FILE_BROKEN, "\\TWO.TXT", 512, 900, 0);
    Expect no_fat_list = ok({broken_chain("\\FULL", 0), two_broken}, {broken_chain("\\SUB", 0)});
    // Copied whole, and damaged: the FAT says their one cluster is free.
    std::string one_no_end = file_warning(MSG_WARN_FILE_NO_END, "\\ONE.TXT", 300, 300, 0);
    std::string in_no_end = file_warning(MSG_WARN_FILE_NO_END, "\\SUB\\IN.TXT", 30, 30, 0);
    Expect no_fat_extract = fails(4, incomplete_summary(3, 1),
                                  {broken_chain("\\FULL", 0), two_broken, one_no_end, in_no_end});
    add(row("fat_count_0", no_fat, no_fat_list, no_fat_extract, no_fat_extract,
            {"TWO.TXT", "IN.TXT", "E25.TXT"}));

    for (std::uint8_t fats : {1, 255}) {
        auto build = [fats] {
            Geometry g = kSmall;
            g.fat_count = fats;
            g.total_sectors = static_cast<std::uint16_t>(1 + fats + 4 + 16);
            Floppy f = make_floppy(g);
            fill_data_area(f);
            std::string data = file_at(f, 0, 0, "FILE    BIN", data_bytes(1500, 5), {2, 3, 4});
            // Only the copy read last counts; the others point nowhere.
            for (int copy = 0; copy + 1 < fats; ++copy) {
                set_fat12_copy(f, copy, 2, 0xFF7);
            }
            return done(f, {{"", "FILE.BIN", data}});
        };
        add(row(fats == 1 ? "fat_count_1" : "fat_count_255", build, ok(), ok(), ok(),
                {"FILE.BIN"}));
    }

    add(row("root_entries_0", tree_with16(kRootEntriesAt, 0), ok({}, {"README", "SUB"}), ok(),
            ok()));

    auto root1 = [] {
        Geometry g = kSmall;
        g.root_entries = 1;
        Floppy f = make_floppy(g);
        fill_data_area(f);
        std::string data = file_at(f, 0, 0, "ONLY    TXT", data_bytes(100, 6), {2});
        return done(f, {{"", "ONLY.TXT", data}});
    };
    add(row("root_entries_1", root1, ok(), ok(), ok(), {"ONLY.TXT"}));

    // 65535 root entries: 2,097,120 bytes, 4096 sectors, so the data area
    // starts at sector 4099.
    auto root_max = [] {
        Geometry g = kSmall;
        g.root_entries = 65535;
        Floppy f = raw_floppy(g, 4101 * 512);
        for (int copy = 0; copy < 2; ++copy) {
            std::size_t base = fat_offset(f, copy);
            f.bytes.at(base) = 0xF0;
            f.bytes.at(base + 1) = 0xFF;
            f.bytes.at(base + 2) = 0xFF;
        }
        set_fat12(f, 2, kFatEnd);
        std::string data = data_bytes(100, 7);
        std::copy(data.begin(), data.end(), f.bytes.begin() + 4099 * 512);
        put_root_entry(f, 0, dirent("EMPTY   TXT", kAttrArchive, kFixtureTime, kFixtureDate, 0, 0));
        put_root_entry(f, 1,
                       dirent("DATA    TXT", kAttrArchive, kFixtureTime, kFixtureDate, 2, 100));
        return done(f, {{"", "EMPTY.TXT", ""}, {"", "DATA.TXT", data}});
    };
    add(row("root_entries_65535", root_max, ok(), ok(), ok(), {"EMPTY.TXT", "DATA.TXT"}));

    // Every root slot in use up to the end of the image (all deleted).
    auto root_full = [] {
        Floppy f = small();
        poke16(f, kRootEntriesAt, 65535);
        for (std::size_t at = root_offset(f); at + 32 <= f.bytes.size(); at += 32) {
            f.bytes[at] = 0xE5;
        }
        return done(f);
    };
    add(row("root_entries_65535_all_used", root_full, root_lost_list(64, 4098),
            root_lost_extract(64, 4098), root_lost_extract(64, 4098)));

    auto total_media = [](std::uint16_t total, std::uint8_t media) {
        return [total, media] {
            Floppy f = tree_floppy();
            poke16(f, kTotalSectorsAt, total);
            f.bytes.at(kMediaAt) = media;
            return done(f, tree_known());
        };
    };
    add(row("total_sectors_0_media_0", total_media(0, 0), ok(), ok(), ok(), {"LEAF.TXT"}));
    add(row("total_sectors_1_media_1", total_media(1, 1), ok(), ok(), ok(), {"LEAF.TXT"}));
    add(row("total_sectors_65535_media_255", total_media(65535, 255), ok(), ok(), ok(),
            {"LEAF.TXT"}));

    Expect no_memory = fails(3, MSG_ERR_MEMORY);
    add(row("sectors_per_fat_0", tree_with16(kSectorsPerFatAt, 0), no_memory, no_memory,
            no_memory));
    // 512 × 128 is 65536 bytes, not 0: of each copy the 6144 bytes that hold
    // FAT12 entries are read, the second copy's (past the small image's end)
    // from the first, and the root after the two copies, on sector 257, is
    // past the end too.
    add(row("sectors_per_fat_128_fat_of_65536_bytes", tree_with16(kSectorsPerFatAt, 128),
            root_lost_list(257, 260, {}), root_lost_extract(257, 260, {}),
            root_lost_extract(257, 260, {})));
    // 512 × 65535: the entries are read from the first copy, inside the
    // image; the root lies on sector 131071, past its end.
    add(row("sectors_per_fat_65535", tree_with16(kSectorsPerFatAt, 65535),
            root_lost_list(131071, 131074, {}), root_lost_extract(131071, 131074, {}),
            root_lost_extract(131071, 131074, {})));

    // 512 × 129 is 66048 bytes, not the 512 of 16 bits: the copies start on
    // sectors 1 and 130 (the second counts), the root on sector 259, and
    // cluster 2 on sector 263, where the volume's own numbers put them.
    auto fat_large = [] {
        Geometry g = kSmall;
        g.sectors_per_fat = 129;
        g.total_sectors = 1 + 2 * 129 + 4 + 8;
        Floppy f = make_floppy(g);
        fill_data_area(f);
        std::string data = data_bytes(400, 8);
        put_data(f, {2}, data);
        set_fat12_copy(f, 0, 2, 0xFF7);
        set_fat12_copy(f, 1, 2, kFatEnd);
        put_root_entry(f, 0,
                       dirent("LARGEFATTXT", kAttrArchive, kFixtureTime, kFixtureDate, 2, 400));
        return done(f, {{"", "LARGEFAT.TXT", data}});
    };
    add(row("sectors_per_fat_129_fat_of_66048_bytes", fat_large, ok(), ok(), ok(),
            {"LARGEFAT.TXT"}));

    // --- Truncation at every structural boundary of the tree ----------------

    auto fixed = [](std::size_t n) { return [n](const Floppy &) { return n; }; };
    auto in_cluster = [](std::uint16_t c, std::size_t plus) {
        return [c, plus](const Floppy &f) { return cluster_offset(f, c) + plus; };
    };
    auto cut = [&add](const char *name, std::function<std::size_t(const Floppy &)> at, Expect list,
                      Expect extract, std::vector<std::string> reached = {}) {
        add(row(name, cut_tree(std::move(at), std::move(reached)), list, extract, extract));
    };
    // Cut before anything is listed: every mode ends with the same read error.
    auto early = [](unsigned size, unsigned n) { return fails(4, read_error(size, n)); };
    cut("cut_empty_file", fixed(0), early(1, 0), early(1, 0));
    cut("cut_inside_oem_name", fixed(7), early(1, 7), early(1, 7));
    cut("cut_before_geometry", fixed(11), early(13, 0), early(13, 0));
    cut("cut_inside_geometry", fixed(20), early(13, 0), early(13, 0));
    cut("cut_after_geometry", fixed(24), early(488, 0), early(488, 0));
    cut("cut_inside_boot_sector", fixed(511), early(488, 0), early(488, 0));
    // Cut in the FAT or the root: what is there is used, the rest named.
    const std::vector<std::string> fat_gone = {fat_lost("sector = 1")};
    cut("cut_at_first_fat", fixed(512), root_lost_list(3, 6, fat_gone),
        root_lost_extract(3, 6, fat_gone));
    cut("cut_inside_first_fat", fixed(800), root_lost_list(3, 6, fat_gone),
        root_lost_extract(3, 6, fat_gone));
    // The second copy is lost, the first holds every sector of it.
    cut("cut_at_second_fat", fixed(1024), root_lost_list(3, 6), root_lost_extract(3, 6));
    cut("cut_at_root", fixed(1536), root_lost_list(3, 6), root_lost_extract(3, 6));
    // The volume label is whole; the rest of its sector is lost with the
    // entry the image's end cuts.
    cut("cut_inside_root_entry", fixed(1536 + 40), root_lost_list(3, 6), root_lost_extract(3, 6));
    // Listings read directories only; extraction reads the files too. The
    // image's end costs the file or directory it cuts and every one that
    // lies past it, nothing else: each is named, the rest comes out.
    auto lost_file = [](const char *path, unsigned long copied, unsigned long size,
                        unsigned cluster) {
        return file_warning(MSG_WARN_FILE_UNREADABLE, path, copied, size, cluster);
    };
    const std::string after_lost = lost_file("\\AFTER.TXT", 0, 50, 8);
    const std::string sub_lost = dir_unreadable("\\SUB", 4);
    const std::string deep_lost = dir_unreadable("\\SUB\\DEEP", 6);
    const std::vector<std::string> all = {"README.TXT", "INNER.TXT", "LEAF.TXT", "AFTER.TXT"};
    const std::vector<std::string> root_only = {"README.TXT", "AFTER.TXT"};
    const std::vector<std::string> sub_only = {"README.TXT", "INNER.TXT", "AFTER.TXT"};
    cut("cut_at_data_area", in_cluster(2, 0), ok({sub_lost}, {"INNER.TXT"}),
        fails(4, incomplete_summary(2, 1),
              {lost_file("\\README.TXT", 0, 700, 2), sub_lost, after_lost}),
        root_only);
    cut("cut_inside_file_second_cluster", in_cluster(3, 100), ok({sub_lost}),
        fails(4, incomplete_summary(2, 1),
              {lost_file("\\README.TXT", 612, 700, 3), sub_lost, after_lost}),
        root_only);
    // A directory sector the image's end cuts is named by its number.
    auto sector_lost = [](const char *dir, unsigned sector) {
        return std::string(MSG_WARN_DIR_SECTOR_UNREADABLE) + "[ " + dir +
               " ] sector = " + std::to_string(sector) + "\n";
    };
    const std::string sub_sector_lost = sector_lost("\\SUB", 9);
    const std::string deep_sector_lost = sector_lost("\\SUB\\DEEP", 11);
    cut("cut_inside_subdirectory", in_cluster(4, 80), ok({sub_sector_lost}, {"INNER.TXT"}),
        fails(4, incomplete_summary(1, 1), {sub_sector_lost, after_lost}), root_only);
    cut("cut_inside_file_in_subdirectory", in_cluster(5, 10), ok({deep_lost}),
        fails(4, incomplete_summary(2, 1),
              {lost_file("\\SUB\\INNER.TXT", 10, 100, 5), deep_lost, after_lost}),
        sub_only);
    cut("cut_inside_nested_subdirectory", in_cluster(6, 70), ok({deep_sector_lost}, {"LEAF.TXT"}),
        fails(4, incomplete_summary(1, 1), {deep_sector_lost, after_lost}), sub_only);
    cut("cut_inside_nested_file", in_cluster(7, 100), ok(),
        fails(4, incomplete_summary(2, 0),
              {lost_file("\\SUB\\DEEP\\LEAF.TXT", 100, 300, 7), after_lost}),
        all);
    cut("cut_inside_last_file", in_cluster(8, 20), ok(),
        fails(4, incomplete_summary(1, 0), {lost_file("\\AFTER.TXT", 20, 50, 8)}), all);
    cut("cut_right_after_last_file", in_cluster(8, 50), ok(), ok(), all);

    // --- Names -----------------------------------------------------------------

    // Names that would lead out of the output directory are listed and never
    // extracted; e walks such directories (its files all go into out/), x
    // does not.
    auto unsafe = [] {
        Floppy f = small();
        std::uint16_t c = 2;
        int i = 0;
        std::vector<Known> files;
        // Written inside out/ under the escaped form ("=" and two hex
        // digits), never beside it. A file "..." beside the directory "..":
        // the file ".." would take the directory's name.
        const std::pair<const char *, const char *> names[] = {
            {"\\EVIL   TXT", "=5CEVIL.TXT"}, {"A/B     TXT", "A=2FB.TXT"},
            {"C:X     TXT", "C=3AX.TXT"},    {" ...       ", "=2E=2E=2E"},
            {" .         ", "=2E"},          {"/ETC       ", "=2FETC"},
        };
        for (const auto &[stored, written] : names) {
            files.push_back(Known{"", written, file_at(f, 0, i++, stored, data_bytes(4, c), {c})});
            ++c;
        }
        int k = 1;
        const std::pair<const char *, const char *> dirs[] = {{" ..        ", "=2E=2E"},
                                                              {"A\\B        ", "A=5CB"},
                                                              {"X:         ", "X=3A"},
                                                              {"/          ", "=2F"}};
        for (const auto &[dir, written] : dirs) {
            std::uint16_t d = c++;
            dir_at(f, 0, i++, dir, {d});
            std::string name = "IN" + std::to_string(k++) + "     TXT";
            std::string data = file_at(f, d, 2, name, data_bytes(6, c), {c});
            ++c;
            files.push_back(Known{written, name.substr(0, 3) + ".TXT", data});
        }
        files.push_back(Known{"", "OK.TXT", file_at(f, 0, i, "OK      TXT", "fine", {c})});
        return done(f, files);
    };
    add(row("names_leading_out_of_the_output_directory", unsafe, ok(), ok(), ok(),
            {"\\EVIL.TXT", "A/B.TXT", "C:X.TXT", "/ETC", "IN4.TXT", "OK.TXT"}));

    // A name of blanks only has an empty display name: its copy is written
    // as the escaped blank "=20", and the files after it are still written.
    auto blank = [] {
        Floppy f = small();
        std::string good = file_at(f, 0, 0, "GOOD    TXT", "good", {2});
        std::string blanks = file_at(f, 0, 1, "           ", data_bytes(4, 1), {3});
        std::string after = file_at(f, 0, 2, "AFTER   TXT", "after", {4});
        return done(f, {{"", "GOOD.TXT", good}, {"", "=20", blanks}, {"", "AFTER.TXT", after}});
    };
    Expect blank_escaped = ok({std::string(MSG_WARN_NAME_ESCAPED) + "[ \\ ] name = =20"});
    add(row("name_of_blanks_only", blank, ok(), blank_escaped, blank_escaped,
            {"GOOD.TXT", "AFTER.TXT"}));

    // NUL ends a display name; control bytes, quotes and bytes above 0x7F
    // stay as they are; tabs and unquoted blanks go.
    auto controls = [] {
        Floppy f = small();
        struct Name {
            std::string stored;
            std::string shown;
        };
        std::vector<Name> names = {
            {std::string("AB\0CDEF", 7) + " TXT", "AB"},
            {std::string("NAME    T\0T", 11), "NAME.T"},
            {chars({0x01, 0x02, 0x07, 0x08, 0x09, 0x0D, 0x1B, 0x7F}) + "TXT",
             chars({0x01, 0x02, 0x07, 0x08, 0x0D, 0x1B, 0x7F}) + ".TXT"},
            {"L" + chars({0x0A}) + "F     TXT", "L" + chars({0x0A}) + "F.TXT"},
            {"\"A B\"   TXT", "A B.TXT"},
            {chars({0xFF}) + "NAME   " + chars({0xFD, 0xFE, 0xFF}),
             chars({0xFF}) + "NAME." + chars({0xFD, 0xFE, 0xFF})},
            {"lower   txt", "lower.txt"},
        };
        std::vector<Known> files;
        std::uint16_t c = 2;
        int i = 0;
        for (const Name &n : names) {
            std::string data = file_at(f, 0, i++, n.stored, data_bytes(8, c), {c});
            ++c;
            files.push_back(Known{"", n.shown, data});
        }
        return done(f, files);
    };
    add(row("names_with_nul_and_control_bytes", controls, ok(), ok(), ok(), {"lower.txt"}));

    // Shift-JIS first bytes with no second byte, in every part of a name; and
    // a directory named by one two-byte character that ends in 0x5C.
    auto lead_bytes = [] {
        Floppy f = small();
        struct Name {
            std::string stored;
            std::string shown;
        };
        std::vector<Name> names = {
            {"AB" + chars({0x81}) + "     TXT", "AB" + chars({0x81}) + ".TXT"},
            {"ABCDEFG" + chars({0x81}) + "TXT", "ABCDEFG" + chars({0x81}) + ".TXT"},
            {"NAME    TX" + chars({0x81}), "NAME.TX" + chars({0x81})},
            {chars({0x9F}) + "          ", chars({0x9F})},
            {chars({0xFC}) + "       " + chars({0xE0}) + "  ", chars({0xFC}) + "." + chars({0xE0})},
        };
        std::vector<Known> files;
        std::uint16_t c = 2;
        int i = 0;
        for (const Name &n : names) {
            std::string data = file_at(f, 0, i++, n.stored, data_bytes(8, c), {c});
            ++c;
            files.push_back(Known{"", n.shown, data});
        }
        // A first byte does not hide a "/", a ":" or a second "\" after it:
        // these are written under their escaped form.
        const std::pair<std::string, std::string> escaped[] = {
            {chars({0x81}) + "/B     TXT", chars({0x81}) + "=2FB.TXT"},
            {chars({0x81, 0x5C, 0x5C}) + "     TXT", chars({0x81, 0x5C}) + "=5C.TXT"},
            {chars({0x81}) + ":B     TXT", chars({0x81}) + "=3AB.TXT"},
        };
        for (const auto &[stored, written] : escaped) {
            files.push_back(Known{"", written, file_at(f, 0, i++, stored, data_bytes(8, c), {c})});
            ++c;
        }
        std::uint16_t d = c++;
        dir_at(f, 0, i++, chars({0x81, 0x5C}) + "         ", {d});
        std::string in = file_at(f, d, 2, "IN      TXT", data_bytes(9, c), {c});
        ++c;
        files.push_back(Known{chars({0x81, 0x5C}), "IN.TXT", in});
        std::string next = file_at(f, 0, i, "NEXT    TXT", "next", {c});
        files.push_back(Known{"", "NEXT.TXT", next});
        return done(f, files);
    };
    add(row("names_with_lone_shift_jis_first_bytes", lead_bytes, ok(), ok(), ok(), {"NEXT.TXT"}));

    // A directory whose name ends in a first byte: the separator that x puts
    // after it must still separate.
    auto lead_dir = [] {
        Floppy f = small();
        dir_at(f, 0, 0, "DIR" + chars({0x81}) + "       ", {2});
        std::string in = file_at(f, 2, 2, "FILE    TXT", data_bytes(12, 1), {3});
        std::string next = file_at(f, 0, 1, "NEXT    TXT", "next", {4});
        return done(f, {{"DIR" + chars({0x81}), "FILE.TXT", in}, {"", "NEXT.TXT", next}});
    };
    add(row("directory_name_ending_in_shift_jis_first_byte", lead_dir, ok(), ok(), ok(),
            {"FILE.TXT", "NEXT.TXT"}));

    // 0xE5 and 0x05 in every position of a name. 0xE5 first is a deleted
    // entry (never shown, extracted or walked); 0x05 first stands for 0xE5;
    // anywhere else both are plain bytes.
    auto e5_05 = [] {
        Floppy f = small();
        std::vector<Known> files;
        std::uint16_t c = 2;
        int i = 0;
        file_at(f, 0, i++, chars({0xE5}) + "ELETED TXT", data_bytes(8, 99), {c++});
        std::uint16_t loop = c++;
        make_subdir(f, 0, {loop});
        set_fat12(f, loop, loop);
        entry_at(f, 0, i++, chars({0xE5}) + "OOPDIR    ", kAttrDirectory, loop, 0);
        for (unsigned byte : {0xE5u, 0x05u}) {
            for (int p = 0; p < 11; ++p) {
                if (p == 0 && byte == 0xE5) {
                    continue;
                }
                std::string stored = "ABCDEFGHIJK";
                stored[static_cast<std::size_t>(p)] = static_cast<char>(byte);
                std::string data = data_bytes(8, c);
                file_at(f, 0, i++, stored, data, {c});
                ++c;
                std::string name = stored;
                if (p == 0) {
                    name[0] = static_cast<char>(0xE5);
                }
                files.push_back(Known{"", display_of(name), data});
            }
        }
        std::uint16_t d = c++;
        dir_at(f, 0, i++, chars({0x05}) + "DIR       ", {d});
        std::string in = file_at(f, d, 2, "IN      TXT", data_bytes(9, c), {c});
        files.push_back(Known{chars({0xE5}) + "DIR", "IN.TXT", in});
        return done(f, files);
    };
    Expect no_deleted = ok({}, {"ELETED", "OOPDIR", "WARNING"});
    add(row("names_with_e5_and_05_in_every_position", e5_05, no_deleted, no_deleted, no_deleted,
            {"ABCDEFGH.IJ" + chars({0xE5}), "ABCDEFGH.IJ" + chars({0x05})}));

    // --- Long names (/n) -------------------------------------------------------

    // Slots are label rows without /n, and no rows with it; the names they
    // give reach e and x only with /n. The rows below break every rule a set
    // has; their entries keep their 8.3 names.
    Expect no_slot_rows = ok({}, {"<LABEL>", "<<"});
    auto long_row = [&](const char *name, std::function<Built()> build,
                        std::vector<std::string> listed_with_n) {
        Row r = row(name, std::move(build), ok(), ok(), ok());
        r.n_list = no_slot_rows;
        r.n_listed = std::move(listed_with_n);
        return r;
    };
    auto put_slots = [](Floppy &f, std::uint16_t dir, int &i, const std::vector<Dirent> &slots) {
        for (const Dirent &slot : slots) {
            put_dir_entry(f, dir, i++, slot);
        }
    };

    // Well formed: a long name, the lower-case flags, and a directory whose
    // file has its slots at the end of the first cluster and its 8.3 entry
    // at the start of the second.
    auto well_formed = [put_slots] {
        Floppy f = small();
        int i = 0;
        put_slots(f, 0, i, long_name_slots(u"very-long-file-name.txt", "VERY-L~1TXT"));
        std::string very = file_at(f, 0, i++, "VERY-L~1TXT", data_bytes(700, 1), {2, 3});
        std::string readme = file_at(f, 0, i, "README  TXT", data_bytes(9, 2), {4});
        f.bytes.at(root_offset(f) + static_cast<std::uint32_t>(i++) * 32 + 12) = 0x18;
        put_slots(f, 0, i, long_name_slots(u"My Documents", "MYDOCU~1   "));
        dir_at(f, 0, i++, "MYDOCU~1   ", {5, 6});
        int k = 2;
        for (; k < 13; ++k) {
            put_dir_entry(f, 5, k, dirent("\xE5RASED  TXT", kAttrArchive, 0, 0, 0, 0));
        }
        put_slots(f, 5, k, long_name_slots(u"notes-from-the-meeting.txt", "NOTES-~1TXT"));
        std::string notes = file_at(f, 5, k, "NOTES-~1TXT", data_bytes(600, 3), {7, 8});
        return done(f, {{"", "VERY-L~1.TXT", very, kInBoth, "", "very-long-file-name.txt"},
                        {"", "README.TXT", readme, kInBoth, "", "readme.txt"},
                        {"MYDOCU~1", "NOTES-~1.TXT", notes, kInBoth, "My Documents",
                         "notes-from-the-meeting.txt"}});
    };
    add(long_row("long_names_well_formed", well_formed, {"readme.txt"}));

    // Sets whose slots come in a wrong order, are missing or repeated, or
    // carry another checksum or a cluster word.
    auto wrong_sets = [put_slots] {
        Floppy f = small();
        const std::u16string three = u"orphan-name-of-three-slots-long";
        using Poke = std::function<void(std::vector<Dirent> &)>;
        std::vector<Poke> pokes = {
            [](auto &s) { std::swap(s[0], s[1]); },
            [](auto &s) { std::reverse(s.begin(), s.end()); },
            [](auto &s) { std::swap(s[1], s[2]); },
            [](auto &s) { s.erase(s.begin()); },
            [](auto &s) { s.pop_back(); },
            [](auto &s) { s.erase(s.begin() + 1); },
            [](auto &s) { s.insert(s.begin() + 1, s[1]); },
            [](auto &s) {
                for (Dirent &d : s) {
                    d[13] ^= 0x5A;
                }
            },
            [](auto &s) { s[2][13] ^= 1; },
            [](auto &s) { s[0][26] = 2; },
            [](auto &s) { s[0][0] = 0x03; },
            [](auto &s) { s[0][0] = 0x83; },
        };
        std::vector<Known> files;
        int i = 0;
        std::uint16_t c = 2;
        for (std::size_t n = 0; n < pokes.size(); ++n) {
            std::string name11 = "WRONG" + std::to_string(10 + n) + " TXT";
            std::vector<Dirent> slots = long_name_slots(three, name11);
            pokes[n](slots);
            put_slots(f, 0, i, slots);
            std::string data = file_at(f, 0, i++, name11, data_bytes(5, c), {c});
            ++c;
            files.push_back(Known{"", display_of(name11), data});
        }
        return done(f, files);
    };
    add(long_row("long_name_sets_out_of_order_or_of_other_entries", wrong_sets, {"WRONG10.TXT"}));

    // Sets whose units break a rule: 21 slots, 256 units, a character after
    // the end mark, filler with no end mark, an empty name.
    auto wrong_units = [put_slots] {
        Floppy f = small();
        std::uint16_t sub = 40;
        dir_at(f, 0, 0, "SUB        ", {sub, 41, 42, 43});
        SlotOptions after_end;
        after_end.filler = 'x';
        SlotOptions no_end;
        no_end.end_mark = false;
        struct Set {
            std::u16string units;
            SlotOptions options;
        };
        std::vector<Set> sets = {{std::u16string(265, u'q'), {}},
                                 {std::u16string(256, u'q'), {}},
                                 {u"short", after_end},
                                 {u"short", no_end},
                                 {u"", {}}};
        std::vector<Known> files;
        int i = 2;
        std::uint16_t c = 2;
        for (std::size_t n = 0; n < sets.size(); ++n) {
            std::string name11 = "UNITS" + std::to_string(n) + "  TXT";
            put_slots(f, sub, i, long_name_slots(sets[n].units, name11, sets[n].options));
            std::string data = file_at(f, sub, i++, name11, data_bytes(5, c), {c});
            ++c;
            files.push_back(Known{"SUB", display_of(name11), data});
        }
        return done(f, files);
    };
    add(long_row("long_name_sets_with_broken_units", wrong_units, {"UNITS0.TXT"}));

    // Names that are whole sets but can name no file: dots, separators, a
    // drive, control characters, an unpaired surrogate, and 255 kana, which
    // are 510 bytes of code page 932 (the runs are in the C locale), more
    // than a host's name takes. Files and directories alike keep
    // their 8.3 names, inside out/.
    auto unusable = [put_slots] {
        Floppy f = small();
        std::uint16_t sub = 50;
        dir_at(f, 0, 0, "SUB        ", {sub, 51, 52, 53, 54});
        std::vector<std::u16string> names = {
            u".",
            u"..",
            u"../../escaped",
            u"/tmp/escaped",
            u"..\\escaped",
            u"c:escaped",
            u"\x1b[2J\n",
            u"half\xD83D",
            std::u16string(255, u'\u306E'),
        };
        std::vector<Known> files;
        int i = 2;
        std::uint16_t c = 2;
        for (std::size_t n = 0; n < names.size(); ++n) {
            std::string file11 = "FILE" + std::to_string(n) + "   TXT";
            put_slots(f, sub, i, long_name_slots(names[n], file11));
            std::string data = file_at(f, sub, i++, file11, data_bytes(4, c), {c});
            ++c;
            files.push_back(Known{"SUB", display_of(file11), data});
            std::string dir11 = "DIR" + std::to_string(n) + "       ";
            put_slots(f, sub, i, long_name_slots(names[n], dir11));
            std::uint16_t d = c++;
            dir_at(f, sub, i++, dir11, {d});
            std::string inner11 = "INNER" + std::to_string(n) + "  TXT";
            std::string inner = file_at(f, d, 2, inner11, data_bytes(3, c), {c});
            ++c;
            files.push_back(Known{"SUB/" + display_of(dir11), display_of(inner11), inner});
        }
        return done(f, files);
    };
    Row unusable_row = long_row("long_names_that_name_no_file", unusable, {"INNER0.TXT"});
    unusable_row.n_list = ok({}, {"<LABEL>", "<<", "\x1b"});
    unusable_row.needs = HostCan::CodePageLongNames;
    add(unusable_row);

    // Slots as the last entries of the root and of a subdirectory: they name
    // nothing, and the root's entry after the subdirectory keeps its name.
    auto dangling = [put_slots] {
        Floppy f = small();
        dir_at(f, 0, 0, "SUB        ", {2});
        std::string next = file_at(f, 0, 1, "NEXT    TXT", data_bytes(4, 1), {3});
        std::vector<Dirent> tail = long_name_slots(u"dangling-long-name", "NEXT    TXT");
        int k = 2;
        put_slots(f, 2, k, tail);
        for (int i = 2; i < 64 - static_cast<int>(tail.size()); ++i) {
            put_root_entry(f, i, dirent("\xE5RASED  TXT", kAttrArchive, 0, 0, 0, 0));
        }
        int i = 64 - static_cast<int>(tail.size());
        put_slots(f, 0, i, tail);
        return done(f, {{"", "NEXT.TXT", next}});
    };
    Row dangling_row = long_row("long_name_slots_ending_a_directory", dangling, {"NEXT.TXT"});
    dangling_row.n_list = ok({}, {"<LABEL>", "<<", "dangling"});
    add(dangling_row);

    // --- Depth and the host's path limit ------------------------------------

    // Seven levels of 12-byte names make out/ plus 91 bytes, past the 99
    // bytes of DOS path text with LONGNAME.TXT (107): far within the host's
    // limit, so both files are extracted.
    auto long_names = [] {
        return nested(7, "ABCDEFGHIJK", {"A          ", "LONGNAMETXT"}, "ABCDEFGH.IJK");
    };
    add(row("output_path_past_99_bytes", long_names, ok(), ok(), ok(), {"LONGNAME.TXT"}));

    // As deep as a volume can nest: 32-byte clusters of one entry each, a
    // FAT of 6144 bytes covering every cluster up to 0xFEF, and directory D
    // inside D inside D... 4077 levels, then a file. Tree extraction stops
    // when out/ plus "D\" per level passes the host's 4095 bytes, at level
    // 2046, before anything is created.
    auto deepest = [] {
        Geometry g{32, 1, 1, 1, 1, 194 + 4078, 0xF0, 192};
        Floppy f = make_floppy(g);
        entry_at(f, 0, 0, "D          ", kAttrDirectory, 2, 0);
        for (std::uint16_t c = 2; c < 0xFEE; ++c) {
            set_fat12(f, c, kFatEnd);
            put_dirent(f, cluster_offset(f, c),
                       dirent("D          ", kAttrDirectory, kFixtureTime, kFixtureDate,
                              static_cast<std::uint16_t>(c + 1), 0));
        }
        set_fat12(f, 0xFEE, kFatEnd);
        std::string data = data_bytes(32, 12);
        put_data(f, {0xFEF}, data);
        put_dirent(f, cluster_offset(f, 0xFEE),
                   dirent("LEAF    TXT", kAttrArchive, kFixtureTime, kFixtureDate, 0xFEF, 32));
        std::string path = "D";
        for (int i = 1; i < 4077; ++i) {
            path += "/D";
        }
        return done(f, {{path, "LEAF.TXT", data, kInE}});
    };
    std::string levels2046 = "out/";
    for (int i = 0; i < 2046; ++i) {
        levels2046 += "D\\";
    }
    add(row("deepest_tree", deepest, ok(), ok(), fails(2, output_path_error(levels2046)),
            {"LEAF.TXT"}));

    return rows;
}

const std::vector<Row> &rows() {
    static const std::vector<Row> table = make_rows();
    return table;
}

// ---------------------------------------------------------------------------
// The checker.

enum class Mode { List, ListPaths, ListWide, ListGeometry, Extract, ExtractTree };

struct ModeInfo {
    Mode mode;
    const char *label;
    std::vector<std::string> args;
    bool long_names = false;
};

const std::vector<ModeInfo> &modes() {
    static const std::vector<ModeInfo> all = {
        {Mode::List, "l", {"l", "hostile.dsk"}},
        {Mode::ListPaths, "l /x", {"l", "hostile.dsk", "/x"}},
        {Mode::ListWide, "l /w", {"l", "hostile.dsk", "/w"}},
        {Mode::ListGeometry, "l /e", {"l", "hostile.dsk", "/e"}},
        {Mode::Extract, "e", {"e", "hostile.dsk", "out/"}},
        {Mode::ExtractTree, "x", {"x", "hostile.dsk", "out/"}},
        {Mode::List, "l /n", {"l", "hostile.dsk", "/n"}, true},
        {Mode::ListPaths, "l /x /n", {"l", "hostile.dsk", "/x", "/n"}, true},
        {Mode::ListWide, "l /w /n", {"l", "hostile.dsk", "/w", "/n"}, true},
        {Mode::Extract, "e /n", {"e", "hostile.dsk", "out/", "/n"}, true},
        {Mode::ExtractTree, "x /n", {"x", "hostile.dsk", "out/", "/n"}, true},
    };
    return all;
}

// Stdout as readable text for failure messages.
std::string shown(const std::string &bytes) {
    std::string s;
    std::size_t limit = 4000;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == limit / 2 && bytes.size() > limit) {
            s += "\n[... " + std::to_string(bytes.size() - limit) + " bytes ...]\n";
            i = bytes.size() - limit / 2;
        }
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n' || (c >= 0x20 && c < 0x7F)) {
            s.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s;
}

struct TreeEntry {
    std::string rel;
    int type;
    mode_t mode;
    off_t size;
};

std::vector<TreeEntry> *g_entries = nullptr;
std::size_t g_root_length = 0;

int collect(const char *path, const struct stat *st, int type, FTW *) {
    std::string p = path;
    if (p.size() > g_root_length) {
        g_entries->push_back({p.substr(g_root_length + 1), type, st->st_mode, st->st_size});
    }
    return 0;
}

std::vector<TreeEntry> walk_tree(const std::string &root) {
    std::vector<TreeEntry> entries;
    g_entries = &entries;
    g_root_length = root.size();
    ::nftw(root.c_str(), collect, 16, FTW_PHYS);
    g_entries = nullptr;
    return entries;
}

bool is_prefix(const std::string &prefix, const std::string &of) {
    return prefix.size() <= of.size() && of.compare(0, prefix.size(), prefix) == 0;
}

std::string host_path(const Known &k, Mode mode, bool long_names) {
    const std::string &name = long_names && !k.long_name.empty() ? k.long_name : k.name;
    const std::string &dir = long_names && !k.long_dir.empty() ? k.long_dir : k.dir;
    if (mode == Mode::Extract || dir.empty()) {
        return "out/" + host_path_for(name);
    }
    return "out/" + host_path_for(dir + "/" + name);
}

void check_stdout(const Expect &want, const RunResult &r, const std::vector<std::string> &listed,
                  Mode mode, std::size_t image_size) {
    // The bound the README states: 32 bytes per image byte, plus 4 KiB.
    std::size_t bound = 32 * image_size + 4096;
    EXPECT_LE(r.out.size(), bound) << "stdout is not bounded";
    ASSERT_TRUE(is_prefix(MSG_BANNER, r.out)) << "the banner is not the first line";

    // voxen.exe says so when it writes a name in the form Windows can hold;
    // every other line is the same as on POSIX.
    std::string out;
    for (const std::string &line : split_lines(r.out)) {
        if (!testing_windows_binary() ||
            line.compare(0, std::strlen(MSG_WARN_HOST_NAME), MSG_WARN_HOST_NAME) != 0) {
            out += line + "\n";
        }
    }
    if (!r.out.empty() && r.out.back() != '\n' && !out.empty()) {
        out.pop_back();
    }
    std::vector<std::string> lines = split_lines(out);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t at = lines[i].find("ERROR:");
        if (at == std::string::npos) {
            continue;
        }
        EXPECT_EQ(i + 1, lines.size()) << "an ERROR line before the last line: " << i;
        EXPECT_EQ(at, 0u) << "the ERROR text does not stand on a line of its own";
    }
    if (r.exit_code == 0) {
        EXPECT_EQ(r.out.find("ERROR:"), std::string::npos) << "an ERROR line in a complete run";
    } else if (r.exit_code > 0) {
        EXPECT_NE(lines.back().find("ERROR:"), std::string::npos)
            << "exit code " << r.exit_code << " without an ERROR line";
        EXPECT_EQ(r.out.back(), '\n') << "the ERROR line is not ended";
    }

    EXPECT_EQ(r.exit_code, want.code);
    if (!want.last.empty()) {
        EXPECT_EQ(shown(lines.back()), shown(without_newline(want.last))) << "last line";
    }
    for (const std::string &wanted : want.lines) {
        std::string line = without_newline(wanted);
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << "missing line: " << shown(line);
    }
    for (const std::string &unwanted : want.absent) {
        std::string text = without_newline(unwanted);
        EXPECT_EQ(out.find(text), std::string::npos) << "unexpected text: " << shown(text);
    }
    bool listing = mode != Mode::Extract && mode != Mode::ExtractTree;
    if (listing && r.exit_code == 0) {
        for (const std::string &text : listed) {
            EXPECT_NE(r.out.find(text), std::string::npos) << "not listed: " << shown(text);
        }
    }
}

void check_files(const std::string &root, const Built &built, Mode mode, bool long_names) {
    bool extracting = mode == Mode::Extract || mode == Mode::ExtractTree;
    std::string image(built.image.begin(), built.image.end());
    std::size_t copied = 0;
    for (const TreeEntry &e : walk_tree(root)) {
        SCOPED_TRACE("created: " + shown(e.rel));
        EXPECT_NE(e.type, FTW_SL) << "a symlink";
        EXPECT_TRUE(S_ISREG(e.mode) || S_ISDIR(e.mode)) << "neither a file nor a directory";
        if (e.rel == "hostile.dsk") {
            EXPECT_TRUE(read_file(root + "/hostile.dsk") == image) << "the image was changed";
            continue;
        }
        if (!extracting) {
            ADD_FAILURE() << "a listing created something";
            continue;
        }
        if (e.rel != "out" && !is_prefix("out/", e.rel)) {
            ADD_FAILURE() << "created outside out/";
            continue;
        }
        if (!S_ISREG(e.mode)) {
            continue;
        }
        EXPECT_LE(static_cast<std::size_t>(e.size), image.size()) << "a copy larger than the image";
        copied += static_cast<std::size_t>(e.size);
        std::string got = read_file(root + "/" + e.rel);
        bool belongs = false;
        for (const Known &k : built.files) {
            if (host_path(k, mode, long_names) == e.rel && is_prefix(got, k.bytes)) {
                belongs = true;
            }
        }
        EXPECT_TRUE(belongs) << "a copy that is no prefix of its entry's bytes (" << got.size()
                             << " bytes)";
    }
    // No byte of the image is copied twice in a run, so the copies together
    // hold no more than the image.
    EXPECT_LE(copied, image.size()) << "the copies hold more than the image";
    if (!extracting) {
        return;
    }
    unsigned flag = mode == Mode::Extract ? kInE : kInX;
    for (const Known &k : built.files) {
        if ((k.whole & flag) == 0) {
            continue;
        }
        std::string path = root + "/" + host_path(k, mode, long_names);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            ADD_FAILURE() << "not extracted: " << shown(host_path(k, mode, long_names));
            continue;
        }
        std::string got = read_file(path);
        EXPECT_TRUE(got == k.bytes)
            << shown(host_path(k, mode, long_names)) << " holds " << got.size()
            << " bytes, its entry's readable bytes are " << k.bytes.size();
    }
}

void check_row(const Row &row) {
    Built built = row.build();
    std::string image(built.image.begin(), built.image.end());
    for (const ModeInfo &m : modes()) {
        SCOPED_TRACE(std::string("voxen ") + m.label);
        TempDir t;
        write_file(t.file("hostile.dsk"), image);
        bool extracting = m.mode == Mode::Extract || m.mode == Mode::ExtractTree;
        // One "y" for every directory an extraction may ask to create.
        std::string keys = extracting ? std::string(8192, 'y') : std::string();
        RunResult r = run_voxen(m.args, t.path, keys);
        ASSERT_FALSE(r.timed_out) << "still running after " << kRunTimeoutSeconds << " s";
        SCOPED_TRACE("stdout:\n" + shown(r.out));
        EXPECT_GE(r.exit_code, 0) << "killed by signal " << (-1 - r.exit_code);
        const auto &codes = EXIT_CODES;
        EXPECT_NE(std::find(std::begin(codes), std::end(codes), r.exit_code), std::end(codes))
            << "exit code " << r.exit_code << " is none of voxen's";
        // A sanitizer report, or anything else on stderr, means a fault.
        EXPECT_EQ(r.err, "");
        const Expect &plain = m.mode == Mode::Extract       ? row.e
                              : m.mode == Mode::ExtractTree ? row.x
                                                            : row.list;
        const std::optional<Expect> &with_n = m.mode == Mode::Extract       ? row.n_e
                                              : m.mode == Mode::ExtractTree ? row.n_x
                                                                            : row.n_list;
        const Expect &want = m.long_names && with_n ? *with_n : plain;
        const std::vector<std::string> &listed =
            m.long_names && row.n_listed ? *row.n_listed : row.listed;
        check_stdout(want, r, listed, m.mode, image.size());
        check_files(t.path, built, m.mode, m.long_names);
    }
}

void PrintTo(const Row &row, std::ostream *os) {
    *os << row.name;
}

class HostileImage : public ::testing::TestWithParam<Row> {};

TEST_P(HostileImage, EveryModeEndsCleanly) {
    if (GetParam().needs) {
        SKIP_UNLESS_HOST_CAN(*GetParam().needs);
    }
    check_row(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileImage, ::testing::ValuesIn(rows()), case_name<Row>);

} // namespace

namespace {

// The deepest tree needs more stack than a 1 MiB limit gives; voxen raises
// its soft limit as far as the hard one allows, so a small soft `ulimit -s`
// does not crash the walk.
TEST(HostileStack, DeepestTreeListsUnderASmallStackLimit) {
    const Row *deepest = nullptr;
    for (const Row &r : rows()) {
        if (std::string(r.name) == "deepest_tree") {
            deepest = &r;
        }
    }
    ASSERT_NE(deepest, nullptr);
    TempDir dir;
    Built built = deepest->build();
    write_file(dir.file("deep.dsk"), std::string(built.image.begin(), built.image.end()));
    // voxen.exe carries its stack reserve in its header; no limit of the
    // runner's applies to it.
    RunResult r =
        testing_windows_binary()
            ? run_voxen({"l", "deep.dsk"}, dir.path)
            : run_command({"sh", "-c",
                           "ulimit -S -s 1024 && exec " + voxen_shell_command() + " l deep.dsk"},
                          dir.path, {"LC_ALL=C"});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("+ LEAF.TXT"), std::string::npos);
}

} // namespace
