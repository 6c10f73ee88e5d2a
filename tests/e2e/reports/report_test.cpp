// The reports (--dfxml, --json, --manifest) on images the fixture builder
// makes, where the names and the damage are placed byte by byte: names as
// XML and JSON must carry them (Shift-JIS, bytes that are no text, control
// characters, markup characters), a damaged file's digests of the bytes
// read, the digests against the digest tools, and the command-line errors.
// Standard output holds the report alone; the banner and every message go
// to standard error. The comparison with fiwalk, the schema, jq and
// sha256sum -c is tests/report/reports_test.py.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract_support.h"
#include "hard_disks.h"

using namespace extract_support;

namespace {

// The digest tools' answer for bytes: the first word of md5sum, sha1sum or
// sha256sum run over them.
std::string tool_digest(const TempDir &t, const std::string &tool, const std::string &bytes) {
    write_file(t.file("digest.in"), bytes);
    RunResult r = run_command({tool, t.file("digest.in")}, t.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out.substr(0, r.out.find(' '));
}

// The value of "key":"..." in a JSON line, as its raw bytes between quotes.
std::string json_field(const std::string &line, const std::string &key) {
    const std::string open = "\"" + key + "\":";
    std::size_t at = line.find(open);
    if (at == std::string::npos) {
        return "<missing>";
    }
    at += open.size();
    if (line.compare(at, 4, "null") == 0) {
        return "null";
    }
    if (line[at] != '"') {
        return line.substr(at, line.find_first_of(",}", at) - at);
    }
    std::size_t end = at + 1;
    while (line[end] != '"') {
        end += line[end] == '\\' ? 2 : 1;
    }
    return line.substr(at + 1, end - at - 1);
}

struct NameCase {
    const char *name;
    std::string name11;    // as stored in the entry
    const char *json_path; // the bytes inside the JSON string
    const char *xml_path;  // the bytes of DFXML's filename element
};

const NameCase kNames[] = {
    {"ascii", name83("README", "TXT"), "README.TXT", "README.TXT"},
    {"kanji", std::string("\x8A\xBF\x8E\x9A    ") + "TXT", "\xE6\xBC\xA2\xE5\xAD\x97.TXT",
     "\xE6\xBC\xA2\xE5\xAD\x97.TXT"},
    {"half_width_katakana", std::string("\xC3\xBD\xC4     ") + "DAT",
     "\xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x84.DAT", "\xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x84.DAT"},
    // 0x80 and 0xA0 are no character of code page 932, nor is a lead byte
    // without its second byte.
    {"bytes_that_are_no_text", std::string("A\x80\xA0\x81 ", 5) + "   BIN",
     "A\\\\x80\\\\xA0\\\\x81.BIN", "A\\x80\\xA0\\x81.BIN"},
    {"control_characters", std::string("C\x01\x1F\x7F    ", 8) + "TXT",
     "C\\\\x01\\\\x1F\\\\x7F.TXT", "C\\x01\\x1F\\x7F.TXT"},
    // (A double quote never reaches a display name: a long name has it.)
    {"markup", name83("A&B<C>'", "TXT"), "A&B<C>'.TXT", "A&amp;B&lt;C&gt;&apos;.TXT"},
    {"separators_inside_a_name", name83("A/B\\C", "TXT"), "A\\\\x2FB\\\\x5CC.TXT",
     "A\\x2FB\\x5CC.TXT"},
};

TEST(Reports, NamesAreCarriedAsXmlAndJsonRequireAndNeverRaw) {
    for (const NameCase &c : kNames) {
        SCOPED_TRACE(c.name);
        TempDir t;
        Floppy f = make_floppy_1440();
        std::uint16_t sub = add_dir(f, 0, 0, name83("SUB", ""));
        add_file(f, sub, 2, c.name11, content(700, 3));
        write_image(f, t.file("disk.dsk"));

        RunResult j = run_voxen({"l", "disk.dsk", "--json"}, t.path);
        EXPECT_EQ(j.exit_code, 0);
        EXPECT_EQ(j.err, kBanner);
        std::vector<std::string> lines = split_lines(j.out);
        ASSERT_EQ(lines.size(), 2u) << j.out;
        EXPECT_EQ(json_field(lines[1], "path"), std::string("SUB/") + c.json_path);

        RunResult x = run_voxen({"l", "disk.dsk", "--dfxml"}, t.path);
        EXPECT_EQ(x.exit_code, 0);
        EXPECT_NE(x.out.find(std::string("<filename>SUB/") + c.xml_path + "</filename>"),
                  std::string::npos)
            << x.out;
        // Nothing below 0x20 but the line ends, in either report.
        for (const std::string *out : {&j.out, &x.out}) {
            for (char b : *out) {
                EXPECT_TRUE(static_cast<unsigned char>(b) >= 0x20 || b == '\n');
            }
        }
    }
}

// Long names: a control character and a surrogate without its partner are
// escaped; the path takes the long name with /n, the long_name field always.
TEST(Reports, LongNamesWithUnitsThatAreNoText) {
    struct LongCase {
        const char *name;
        std::u16string units;
        const char *json;
    };
    const LongCase cases[] = {
        {"plain", u"Long name.txt", "Long name.txt"},
        {"quotes_and_backslash", u"Say \"hi\" \\ bye.txt", "Say \\\"hi\\\" \\\\x5C bye.txt"},
        {"control", std::u16string(u"Tab\tname.txt"), "Tab\\\\x09name.txt"},
        {"lone_surrogate", std::u16string(u"S") + char16_t(0xD800) + u"x.txt", "S\\\\uD800x.txt"},
    };
    for (const LongCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        Floppy f = make_floppy_1440();
        const std::string name11 = name83("LONGNA~1", "TXT");
        std::uint16_t first = alloc_data(f, content(100, 1));
        put_long_entry(f, 0, 0, long_name_slots(c.units, name11),
                       dirent(name11, kAttrArchive, kFixtureTime, kFixtureDate, first, 100));
        write_image(f, t.file("disk.dsk"));
        RunResult shortly = run_voxen({"l", "disk.dsk", "--json"}, t.path);
        RunResult longly = run_voxen({"l", "disk.dsk", "--json", "/n"}, t.path);
        ASSERT_EQ(split_lines(shortly.out).size(), 1u) << shortly.out;
        EXPECT_EQ(json_field(shortly.out, "path"), "LONGNA~1.TXT");
        EXPECT_EQ(json_field(shortly.out, "long_name"), c.json);
        EXPECT_EQ(json_field(longly.out, "path"), c.json);
        EXPECT_EQ(json_field(longly.out, "name"), "LONGNA~1.TXT");
    }
}

// The digests of every size around a cluster's, against the digest tools.
TEST(Reports, DigestsAreThoseOfTheDigestTools) {
    TempDir t;
    Floppy f = make_floppy_1440();
    const std::size_t sizes[] = {0, 1, 511, 512, 513, 2000, 2001, 70000};
    int index = 0;
    for (std::size_t size : sizes) {
        add_file(f, 0, index, name83("F" + std::to_string(index), "BIN"), content(size, index));
        ++index;
    }
    write_image(f, t.file("disk.dsk"));
    RunResult r = run_voxen({"l", "disk.dsk", "--json"}, t.path);
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), std::size(sizes));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        const std::string bytes = content(sizes[i], static_cast<unsigned>(i));
        EXPECT_EQ(json_field(lines[i], "size"), std::to_string(sizes[i]));
        EXPECT_EQ(json_field(lines[i], "md5"), tool_digest(t, "md5sum", bytes));
        EXPECT_EQ(json_field(lines[i], "sha1"), tool_digest(t, "sha1sum", bytes));
        EXPECT_EQ(json_field(lines[i], "sha256"), tool_digest(t, "sha256sum", bytes));
    }
    RunResult m = run_voxen({"l", "disk.dsk", "--manifest"}, t.path);
    std::vector<std::string> manifest = split_lines(m.out);
    ASSERT_EQ(manifest.size(), std::size(sizes));
    EXPECT_EQ(manifest[3], tool_digest(t, "sha256sum", content(512, 3)) + "  F3.BIN");
}

// A damaged file: its digests are of the bytes an extraction writes, it is
// marked damaged in each report, and the warning goes to standard error in
// its usual form.
TEST(Reports, DamagedFilesAreDigestsOfTheBytesReadMarkedDamaged) {
    TempDir t;
    Floppy f = make_floppy_1440();
    const std::string data = content(3000, 9);
    std::uint16_t first = add_file(f, 0, 0, name83("BROKEN", "BIN"), data);
    add_file(f, 0, 1, name83("WHOLE", "TXT"), content(40, 2));
    set_fat12(f, first + 1, 0); // the chain ends after two clusters
    write_image(f, t.file("disk.dsk"));

    RunResult listing = run_voxen({"l", "disk.dsk"}, t.path);
    std::vector<std::string> warning;
    for (const std::string &line : split_lines(listing.out)) {
        if (line.rfind("WARNING", 0) == 0) {
            warning.push_back(line);
        }
    }
    ASSERT_EQ(warning.size(), 1u) << listing.out;

    const std::string read = data.substr(0, 1024);
    RunResult j = run_voxen({"l", "disk.dsk", "--json"}, t.path);
    EXPECT_EQ(j.exit_code, 0);
    EXPECT_EQ(j.err, kBanner + warning[0] + "\n");
    std::vector<std::string> lines = split_lines(j.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"damage\":{\"kind\":\"broken\",\"bytes_read\":1024,"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(json_field(lines[0], "sha256"), tool_digest(t, "sha256sum", read));
    EXPECT_EQ(json_field(lines[1], "damage"), "null");

    RunResult x = run_voxen({"l", "disk.dsk", "--dfxml"}, t.path);
    EXPECT_EQ(x.err, kBanner + warning[0] + "\n");
    EXPECT_NE(x.out.find("<error>broken: 1024 of 3000 bytes read"), std::string::npos) << x.out;
    EXPECT_NE(x.out.find("len='1024'/>"), std::string::npos);
    EXPECT_NE(x.out.find(tool_digest(t, "md5sum", read)), std::string::npos);
}

// The byte runs of each file of a FAT12 partition of an HDI hard disk, the
// volume made by mkfs.fat and filled by mcopy: read from the HDI file at
// their img_offset, they are the file's bytes, and sha256sum of those bytes
// is the file's digest; the volume's offset is the partition's.
TEST(Reports, HdiByteRunsReadFromTheContainerGiveEachFile) {
    if (find_tool("mkfs.fat").empty() || find_tool("mcopy").empty()) {
        GTEST_SKIP() << "dosfstools or mtools is not installed";
    }
    TempDir t;
    const std::vector<std::string> env = {"MTOOLS_SKIP_CHECK=1", "TZ=UTC", "LC_ALL=C"};
    RunResult mk = run_command(
        {"mkfs.fat", "-C", "-F", "12", "--invariant", "-n", "HDVOL", t.file("vol.img"), "4096"},
        t.path, env);
    ASSERT_EQ(mk.exit_code, 0) << mk.err;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"ONE.BIN", content(1, 1)}, {"TWO.BIN", content(9000, 2)}, {"BIG.BIN", content(70001, 3)}};
    for (const auto &[name, bytes] : files) {
        write_file(t.file("src.bin"), bytes);
        RunResult cp = run_command(
            {"mcopy", "-i", t.file("vol.img"), t.file("src.bin"), "::" + name}, t.path, env);
        ASSERT_EQ(cp.exit_code, 0) << cp.err;
    }
    const HardDiskShape shape{40, 8, 17, 512};
    std::string disk(40 * 8 * 17 * 512, '\0');
    put_pc98_entry(disk, 512, 0, 0xA0, 0x91, Chs{2, 3, 5}, Chs{39, 7, 16}, "DATA");
    const std::uint32_t start = (2 * 8 + 3) * 17 + 5;
    splice(disk, start * 512, read_file(t.file("vol.img")));
    const std::string hdi = to_hdi(disk, shape);
    write_file(t.file("disk.hdi"), hdi);

    RunResult r = run_voxen({"l", "disk.hdi", "--dfxml"}, t.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(
        r.out.find("<partition_offset>" + std::to_string(start * 512) + "</partition_offset>"),
        std::string::npos);
    EXPECT_NE(r.out.find("<voxen:container>HDI</voxen:container>"), std::string::npos);
    for (const auto &[name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::size_t at = r.out.find("<filename>" + name + "</filename>");
        ASSERT_NE(at, std::string::npos);
        const std::size_t end = r.out.find("</fileobject>", at);
        const std::string object = r.out.substr(at, end - at);
        std::string gathered;
        for (std::size_t p = object.find("<byte_run "); p != std::string::npos;
             p = object.find("<byte_run ", p + 1)) {
            auto attribute = [&](const std::string &key) {
                std::size_t v = object.find(key + "='", p) + key.size() + 2;
                return std::stoull(object.substr(v, object.find('\'', v) - v));
            };
            EXPECT_EQ(attribute("file_offset"), gathered.size());
            gathered += hdi.substr(attribute("img_offset"), attribute("len"));
        }
        EXPECT_EQ(gathered, bytes);
        const std::string sha256 = tool_digest(t, "sha256sum", gathered);
        EXPECT_NE(object.find("<hashdigest type='sha256'>" + sha256 + "</hashdigest>"),
                  std::string::npos)
            << object;
    }
}

// What the command line refuses, and a standard output that cannot be
// written: nothing of a report on standard output, the message on standard
// error.
TEST(Reports, RefusedCommandLinesAndUnwritableOutput) {
    TempDir t;
    Floppy f = make_floppy_1440();
    add_file(f, 0, 0, name83("A", "TXT"), "a");
    write_image(f, t.file("disk.dsk"));
    const std::vector<std::vector<std::string>> refused = {
        {"x", "disk.dsk", "out/", "--dfxml"},
        {"e", "disk.dsk", "out/", "--json"},
        {"l", "disk.dsk", "--json", "--dfxml"},
        {"l", "disk.dsk", "--manifest", "--json"},
    };
    for (const auto &args : refused) {
        SCOPED_TRACE(args[0] + " " + args.back());
        RunResult r = run_voxen(args, t.path);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(kBanner + MSG_ERR_REPORT_MODE, 0), 0u) << r.err;
    }
    EXPECT_EQ(list_tree(t.path), sorted({"disk.dsk"}));
    // The same option twice is one report.
    RunResult twice = run_voxen({"l", "disk.dsk", "--json", "--json"}, t.path);
    EXPECT_EQ(twice.exit_code, 0);
    EXPECT_EQ(split_lines(twice.out).size(), 1u);

    if (testing_windows_binary()) {
        return; // Wine has no /dev/full
    }
    for (const char *option : {"--dfxml", "--json", "--manifest"}) {
        SCOPED_TRACE(option);
        RunResult full = run_command(
            {"sh", "-c", voxen_shell_command() + " l disk.dsk " + option + " >/dev/full"}, t.path);
        EXPECT_EQ(full.exit_code, 11);
        EXPECT_EQ(full.err, kBanner + MSG_ERR_REPORT_WRITE);
    }
}

} // namespace
