// What `make install` puts on a machine: the install rules run into a
// scratch directory, the installed voxen run on the installed sample, the
// manual pages linted and rendered, the bash and zsh completion asked as the
// shells ask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host_can.h"
#include "run_voxen.h"

namespace {

namespace fs = std::filesystem;

// Kept as a std::string rather than the bare macro, so that kSource + "/man/voxen.1" joins paths
// directly.
const std::string kSource = VOXEN_SOURCE_DIR;

// groff and sort find their helpers on the PATH.
std::string path_variable() {
    // getenv gives null when PATH is unset, and a std::string cannot be built from null, hence the
    // fallback to the usual two directories.
    const char *path = std::getenv("PATH");
    return std::string("PATH=") + (path ? path : "/usr/bin:/bin");
}

// Paths come back relative to root and sorted, so two trees compare with ==. Directories are left
// out, which means an empty one leaves no trace in the result; a test that cares about directories
// has to look for them itself. A root that does not exist makes the iterator throw.
std::set<std::string> files_below(const std::string &root) {
    std::set<std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) {
            files.insert(fs::relative(entry.path(), root).string());
        }
    }
    return files;
}

// Unpacks to standard output, so the .gz stays in place. A failure is recorded without ending the
// test, and the caller goes on to compare whatever text came out.
std::string gunzip(const std::string &path, const std::string &cwd) {
    RunResult r = run_command({"gzip", "-dc", path}, cwd, {path_variable()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// The files of the component "voxen", installed with DESTDIR below prefix
// /usr/local. The component keeps its own manifest, so a user's
// install_manifest.txt (for make uninstall) stays as it was.
struct Installed {
    // Must stay declared before root: members are initialized in order of declaration, and root is
    // built from dir.
    TempDir dir;
    std::string root;

    // DESTDIR is put in front of the prefix, so what would go to /usr/local/bin/voxen lands in
    // stage/usr/local/bin/voxen and the machine's own /usr/local is not written.
    Installed() : root(dir.file("stage")) {
        RunResult r = run_command({CMAKE_COMMAND, "--install", VOXEN_BUILD_DIR, "--prefix",
                                   "/usr/local", "--component", "voxen"},
                                  dir.path, {"DESTDIR=" + root});
        // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
        // constructor. After a failed install the test body still runs, on an incomplete tree.
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    // Takes a path below the prefix: "bin/voxen" gives root/usr/local/bin/voxen. The names from
    // files_below(root) differ in that they begin with usr/local/.
    std::string path(const std::string &relative) const { return root + "/usr/local/" + relative; }
};

TEST(Install, PutsEachFileWhereUsersAndManLookForIt) {
    SKIP_UNLESS_HOST_CAN(HostCan::MakeInstall);
    Installed inst;
    // The whole set is compared, so a file installed in addition fails the test just as a missing
    // one does. A new install rule needs its line here.
    const std::set<std::string> expected = {
        "usr/local/bin/voxen",
        "usr/local/share/man/man1/voxen.1.gz",
        "usr/local/share/man/ja/man1/voxen.1.gz",
        "usr/local/share/bash-completion/completions/voxen",
        "usr/local/share/zsh/site-functions/_voxen",
        "usr/local/share/doc/voxen/README.md",
        "usr/local/share/doc/voxen/README.ja.md",
        "usr/local/share/doc/voxen/copyright",
        "usr/local/share/doc/voxen/changelog.gz",
        "usr/local/share/doc/voxen/samples/demo.dsk",
        "usr/local/share/doc/voxen/samples/longnames.dsk",
    };
    EXPECT_EQ(files_below(inst.root), expected);

    EXPECT_EQ(gunzip(inst.path("share/man/man1/voxen.1.gz"), inst.dir.path),
              read_file(kSource + "/man/voxen.1"));
    EXPECT_EQ(gunzip(inst.path("share/man/ja/man1/voxen.1.gz"), inst.dir.path),
              read_file(kSource + "/man/ja/voxen.1"));
    EXPECT_EQ(read_file(inst.path("share/bash-completion/completions/voxen")),
              read_file(kSource + "/completion/voxen.bash"));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary disk images.
    EXPECT_TRUE(read_file(inst.path("share/doc/voxen/samples/demo.dsk")) ==
                read_file(kSource + "/samples/demo.dsk"));
    const std::string changelog = gunzip(inst.path("share/doc/voxen/changelog.gz"), inst.dir.path);
    // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
    // test: the newest changelog entry, the first one, must carry the program's version.
    EXPECT_EQ(changelog.rfind("voxen (" VOXEN_VERSION ") ", 0), 0u) << changelog;
}

TEST(Install, InstalledVoxenListsTheInstalledSample) {
    SKIP_UNLESS_HOST_CAN(HostCan::MakeInstall);
    Installed inst;
    const std::string voxen = inst.path("bin/voxen");
    // Masks out the other permission bits, so just the right of other users to run the program is
    // checked.
    EXPECT_EQ(fs::status(voxen).permissions() & fs::perms::others_exec, fs::perms::others_exec);
    RunResult installed =
        run_command({voxen, "l", "samples/demo.dsk"}, inst.path("share/doc/voxen"));
    // The same sample by another route: the built program, another working directory, an absolute
    // path behind "c:". The listing has to come out the same.
    RunResult built = run_voxen({"l", "c:" + kSource + "/samples/demo.dsk"}, inst.dir.path);
    EXPECT_EQ(installed.exit_code, 0);
    EXPECT_EQ(installed.out, built.out);
    // Two empty outputs would also be equal; the text DEMODISK shows that a listing was really
    // printed.
    EXPECT_NE(installed.out.find("DEMODISK"), std::string::npos);
}

// make uninstall's script, on a manifest of the install above (written here:
// the one cmake writes into the build tree is shared by tests running at
// once): every file goes, and the documentation folder with them; the
// folders that other programs share stay.
TEST(Install, UninstallRemovesEveryFileItInstalled) {
    SKIP_UNLESS_HOST_CAN(HostCan::MakeInstall);
    Installed inst;
    std::string manifest;
    for (const std::string &file : files_below(inst.root)) {
        // The leading slash turns usr/local/bin/voxen into /usr/local/bin/voxen, the path without
        // the staging directory. The script is told of that directory through DESTDIR, as the
        // install was.
        manifest += "/" + file + "\n";
    }
    // Lies beside the staging directory, not in it, so files_below(inst.root) does not count it as
    // a file left behind.
    write_file(inst.dir.file("manifest.txt"), manifest);
    // cmake wants the -D definition ahead of -P, or the script does not see it.
    RunResult r = run_command({CMAKE_COMMAND, "-DVOXEN_MANIFEST=" + inst.dir.file("manifest.txt"),
                               "-P", std::string(VOXEN_BUILD_DIR) + "/uninstall.cmake"},
                              inst.dir.path, {"DESTDIR=" + inst.root});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(files_below(inst.root), std::set<std::string>{});
    // files_below cannot tell whether a directory is gone or merely empty, so the directories are
    // checked one by one.
    EXPECT_FALSE(fs::exists(inst.path("share/doc/voxen")));
    EXPECT_TRUE(fs::is_directory(inst.path("share/man/man1")));
    EXPECT_TRUE(fs::is_directory(inst.path("bin")));
}

// groff and mandoc as man and lint use them. Warnings of missing glyphs are
// left out of groff's: groff 1.22's font tables have no Japanese characters,
// yet its terminal output shows them. mandoc's style notes count each
// Japanese character as the 8 bytes of its escape, so the Japanese page is
// held to mandoc's warnings and errors.
struct ManPage {
    const char *name;
    const char *path;
    // Goes after mandoc's -W: the lowest level of message that is reported and makes the exit code
    // nonzero. "style" is stricter than "warning".
    const char *mandoc_level;
    // In the order of the page; the test compares the order too.
    std::vector<std::string> headings;
};

const ManPage kManPages[] = {
    {"English",
     "man/voxen.1",
     "style",
     {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "DESTINATION AND PATTERN", "PATHS",
      "CONTAINERS", "VOLUMES", "HARD DISKS", "TEXT ENCODING", "THE PROMPT", "WRITING FILES",
      "REPORTS", "EXIT STATUS", "DAMAGED IMAGES", "EXAMPLES", "SEE ALSO"}},
    {"Japanese",
     "man/ja/voxen.1",
     "warning",
     {"名前", "書式", "説明", "コマンド", "オプション", "出力先とパターン", "パス", "コンテナ",
      "ボリューム", "ハードディスク", "文字コード", "問い合わせ", "ファイルの書き込み", "報告",
      "終了ステータス", "壊れたイメージ", "例", "関連項目"}},
};

// Rendered text without the backspace overstrikes of bold and underline.
std::string plain(const std::string &rendered) {
    std::string out;
    for (char c : rendered) {
        // The terminal output writes bold as the character, a backspace and the character again,
        // so "N\bN" becomes "N". A Japanese character is several bytes: those of the form 10xxxxxx
        // are popped first, then the lead byte below.
        if (c == '\b') {
            // Drop the whole character before it, UTF-8 continuation bytes too.
            while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) {
                out.pop_back();
            }
            // A backspace with nothing before it is dropped; pop_back on an empty string is
            // undefined.
            if (!out.empty()) {
                out.pop_back();
            }
        } else {
            out += c;
        }
    }
    return out;
}

// Collects the lines inside all the blocks of text, joined into one list with no mark between
// blocks. The delimiters must be the whole line and are not collected themselves. A block without
// its closing line runs to the end of the text.
std::vector<std::string> lines_between(const std::string &text, const std::string &open,
                                       const std::string &close) {
    std::vector<std::string> block, lines = split_lines(text);
    bool inside = false;
    for (const std::string &line : lines) {
        if (line == open) {
            inside = true;
        } else if (line == close) {
            inside = false;
        } else if (inside) {
            block.push_back(line);
        }
    }
    return block;
}

TEST(ManPages, LintCleanAndRenderEverySection) {
    // ASSERT ends the test here, so a missing tool gives this one message instead of a failure for
    // each command below.
    ASSERT_NE(find_tool("groff"), "") << "groff is missing (make deps installs it)";
    ASSERT_NE(find_tool("mandoc"), "") << "mandoc is missing (make deps installs it)";
    for (const ManPage &page : kManPages) {
        SCOPED_TRACE(page.name);
        const std::string path = kSource + "/" + page.path;
        EXPECT_NE(read_file(path).find("\n.TH VOXEN 1 "), std::string::npos);
        // The closing quote is part of the search, so that a version such as 1.2 is not found in
        // 1.20.
        EXPECT_NE(read_file(path).find(" \"voxen " VOXEN_VERSION "\" "), std::string::npos)
            << "the page names another version than the program's";

        // With -z groff formats the page but prints none of it, so anything on either stream is a
        // complaint. The exit code alone is not enough, since groff can warn and still return 0.
        RunResult lint = run_command({"groff", "-k", "-t", "-man", "-ww", "-Wchar", "-z", path},
                                     kSource, {"LC_ALL=C.UTF-8", path_variable()});
        EXPECT_EQ(lint.exit_code, 0);
        EXPECT_EQ(lint.out + lint.err, "");

        RunResult mandoc =
            run_command({"mandoc", "-Tlint", std::string("-W") + page.mandoc_level, path}, kSource,
                        {path_variable()});
        EXPECT_EQ(mandoc.exit_code, 0);
        EXPECT_EQ(mandoc.out + mandoc.err, "");

        // LL fixes the line length at 78, so the layout does not depend on a terminal.
        RunResult render =
            run_command({"groff", "-k", "-t", "-man", "-Tutf8", "-ww", "-Wchar", "-rLL=78n", path},
                        kSource, {"LC_ALL=C.UTF-8", path_variable()});
        EXPECT_EQ(render.exit_code, 0);
        EXPECT_EQ(render.err, "");
        // The overstrikes have to go first: a bold heading would otherwise not equal its plain
        // name.
        const std::vector<std::string> lines = split_lines(plain(render.out));
        std::vector<std::string> headings;
        for (const std::string &line : lines) {
            // Body text is indented, so a line that starts in the first column is a heading,
            // unless it is the page's header or footer. Those contain VOXEN(1), the footer
            // possibly at its far end, which is why the whole line is searched.
            if (!line.empty() && line[0] != ' ' && line.rfind("VOXEN(1)", 0) != 0 &&
                line.find("VOXEN(1)") == std::string::npos) {
                headings.push_back(line);
            }
        }
        EXPECT_EQ(headings, page.headings);
    }
}

// The two pages are one page in two languages: the same examples, the same
// exit codes.
TEST(ManPages, EnglishAndJapaneseShowTheSameExamplesAndExitCodes) {
    const std::string en = read_file(kSource + "/man/voxen.1");
    const std::string ja = read_file(kSource + "/man/ja/voxen.1");
    EXPECT_EQ(lines_between(en, ".EX", ".EE"), lines_between(ja, ".EX", ".EE"));
    auto codes = [](const std::string &page) {
        std::vector<std::string> out;
        for (const std::string &line : lines_between(page, ".TS", ".TE")) {
            // A table row for a code is one character, a tab and "T{", so "4\tT{" yields "4". The
            // size check comes first because substr(1) throws on an empty line. A code of two
            // digits would be passed over: "10\tT{" leaves "0\tT{".
            if (line.size() > 2 && line.substr(1) == "\tT{") {
                out.push_back(line.substr(0, 1));
            }
        }
        return out;
    };
    // The English page is held to this fixed list, which has no 7, and the Japanese page to the
    // English one. A new exit code has to be added to both pages and here.
    EXPECT_EQ(codes(en), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "8", "9"}));
    EXPECT_EQ(codes(ja), codes(en));
}

// bash's programmable completion, driven as readline drives it: COMP_WORDS
// and COMP_CWORD set, the function called, COMPREPLY printed.
struct CompletionCase {
    const char *name;
    // The first word is the command itself. An empty last word stands for a cursor after a space,
    // with nothing typed yet.
    std::vector<std::string> words; // the last one is being completed
    std::vector<std::string> expected;
};

const CompletionCase kCompletionCases[] = {
    {"first_word_offers_letters_images_and_directories",
     {"voxen", ""},
     {"88d.88D", "AB.Dsk", "DISK.IMG", "disk.dsk", "dirs", "e", "l", "old.1Dd", "out", "pc98.d88",
      "pc98.hdm", "x"}},
    {"letter_then_image_files_of_every_extension_in_any_case",
     {"voxen", "l", ""},
     {"88d.88D", "AB.Dsk", "DISK.IMG", "disk.dsk", "dirs", "old.1Dd", "out", "pc98.d88",
      "pc98.hdm"}},
    {"image_by_prefix", {"voxen", "x", "pc"}, {"pc98.d88", "pc98.hdm"}},
    {"destination_is_a_directory", {"voxen", "x", "disk.dsk", ""}, {"dirs", "out"}},
    {"destination_after_options", {"voxen", "e", "/e", "disk.dsk", "o"}, {"out"}},
    {"list_option_with_a_slash", {"voxen", "l", "disk.dsk", "/x"}, {"/x"}},
    {"list_options_with_a_dash", {"voxen", "L", "-"}, {"-e", "-n", "-w", "-x"}},
    {"extraction_takes_e_n_and_y", {"voxen", "x", "disk.dsk", "-"}, {"-e", "-n", "-y"}},
    {"long_options_anywhere",
     {"voxen", "--"},
     {"--deleted", "--dfxml", "--fill", "--from=", "--help", "--json", "--manifest", "--stdout",
      "--version", "--yes"}},
    {"long_option_by_prefix", {"voxen", "e", "disk.dsk", "--v"}, {"--version"}},
    {"long_options_are_no_positional",
     {"voxen", "x", "--yes", "disk.dsk", "--yes", ""},
     {"dirs", "out"}},
    {"nothing_after_the_destination", {"voxen", "e", "disk.dsk", "out/", ""}, {}},
    {"nothing_after_an_image_without_letter", {"voxen", "disk.dsk", ""}, {}},
    {"unknown_letter_offers_nothing", {"voxen", "q", ""}, {}},
    // @ stands for the directory of the files, an absolute path.
    {"absolute_image_path", {"voxen", "l", "@/DI"}, {"@/DISK.IMG"}},
    {"absolute_destination", {"voxen", "x", "disk.dsk", "@/"}, {"@/dirs", "@/out"}},
    {"absolute_image_and_option_before_the_destination",
     {"voxen", "x", "@/disk.dsk", "/e", ""},
     {"dirs", "out"}},
};

TEST(Completion, BashOffersWhatVoxenTakes) {
    TempDir dir;
    // The last three names must not be offered: another extension, an image extension that is not
    // at the end, and a name that is an extension without a dot.
    for (const char *name : {"disk.dsk", "DISK.IMG", "AB.Dsk", "pc98.d88", "pc98.hdm", "88d.88D",
                             "old.1Dd", "notes.txt", "disk.dsk.bak", "dsk"}) {
        write_file(dir.file(name), "");
    }
    fs::create_directory(dir.file("out"));
    fs::create_directory(dir.file("dirs"));
    const std::string script = kSource + "/completion/voxen.bash";
    for (const CompletionCase &c : kCompletionCases) {
        SCOPED_TRACE(c.name);
        // The temporary directory is known only at run time, so the table writes @ for it: "@/DI"
        // becomes the directory's path and "/DI". Just a leading @ is replaced.
        auto at_dir = [&](std::string text) {
            if (!text.empty() && text[0] == '@') {
                text.replace(0, 1, dir.path);
            }
            return text;
        };
        std::string words;
        for (const std::string &w : c.words) {
            // The quotes keep an empty word as an array element. {"voxen", "l", ""} gives three
            // elements and COMP_CWORD 2; unquoted, the last would vanish and "l" would be
            // completed instead. A word in the table must not contain a single quote.
            words += " '" + at_dir(w) + "'";
        }
        // The final shopt succeeds only if extglob is still on after the completion, and then an
        // extra line is printed that spoils the comparison. In a good run shopt fails and ends the
        // chain, so the exit code is nonzero and is not checked.
        RunResult r = run_command({"bash", "--norc", "--noprofile", "-c",
                                   "source '" + script + "' && COMP_WORDS=(" + words +
                                       ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _voxen && "
                                       "printf '%s\\n' \"${COMPREPLY[@]}\" && shopt -q extglob && "
                                       "echo extglob left on"},
                                  dir.path, {path_variable()});
        std::vector<std::string> offered = split_lines(r.out);
        // With an empty COMPREPLY printf still prints one blank line; without this step the cases
        // that expect no offers would fail.
        offered.erase(std::remove(offered.begin(), offered.end(), ""), offered.end());
        // Both lists are sorted, so the order of the offers is not tested, but a duplicate offer
        // still fails.
        std::sort(offered.begin(), offered.end());
        std::vector<std::string> expected;
        for (const std::string &e : c.expected) {
            expected.push_back(at_dir(e));
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(offered, expected);
        EXPECT_EQ(r.err, "");
    }
}

// zsh's completion function, run as the completion system runs it (words,
// CURRENT and PREFIX set, zsh/parameter loaded), with the completers it
// hands its work to replaced by ones that print what they are asked.
struct ZshCase {
    const char *name;
    std::vector<std::string> words; // the last one is being completed
    // The lines the replaced completers print, in the order they are called. Unlike in the bash
    // cases nothing is sorted, so the order of options counts. Empty means that no completer was
    // called.
    std::string expected;
};

const ZshCase kZshCases[] = {
    {"first_word_offers_letters_and_images",
     {"voxen", ""},
     "describe -t letters command letter letters\n"
     "files -g *.(#i)(dsk|img|ima|hdm|xdf|d88|d77|d98|88d|1dd|fdi|nfd|fdd|dim|dcp|dcu|imd)\n"},
    {"image_after_the_letter",
     {"voxen", "X", "/e", ""},
     "files -g *.(#i)(dsk|img|ima|hdm|xdf|d88|d77|d98|88d|1dd|fdi|nfd|fdd|dim|dcp|dcu|imd)\n"},
    {"destination_is_a_directory", {"voxen", "l", "disk.dsk", ""}, "files -/\n"},
    {"list_options", {"voxen", "l", "disk.dsk", "-"}, "compadd -- -x -w -e -n\n"},
    {"extraction_takes_e_n_and_y", {"voxen", "e", "-"}, "compadd -- -e -n -y\n"},
    {"long_options",
     {"voxen", "e", "disk.dsk", "--"},
     "compadd -- --deleted --fill --help --version --yes --from= --stdout --dfxml --json "
     "--manifest\n"},
    {"long_options_first",
     {"voxen", "--"},
     "compadd -- --deleted --fill --help --version --yes --from= --stdout --dfxml --json "
     "--manifest\n"},
    {"nothing_after_the_destination", {"voxen", "x", "disk.dsk", "out/", ""}, ""},
    {"unknown_letter_offers_nothing", {"voxen", "q", ""}, ""},
    {"slash_offers_options_and_paths",
     {"voxen", "x", "/"},
     "compadd -- /e /n /y\n"
     "files -g *.(#i)(dsk|img|ima|hdm|xdf|d88|d77|d98|88d|1dd|fdi|nfd|fdd|dim|dcp|dcu|imd)\n"},
    {"absolute_image_and_option_before_the_destination",
     {"voxen", "x", "/tmp/disk.dsk", "/e", "/"},
     "compadd -- /e /n /y\nfiles -/\n"},
};

TEST(Completion, ZshOffersWhatVoxenTakes) {
    ASSERT_NE(find_tool("zsh"), "") << "zsh is missing (make deps installs it)";
    const std::string function = kSource + "/completion/_voxen";
    for (const ZshCase &c : kZshCases) {
        SCOPED_TRACE(c.name);
        std::string words;
        for (const std::string &w : c.words) {
            words += " '" + w + "'";
        }
        const std::string &last = c.words.back();
        // The replacements must be defined before the file is sourced, because sourcing runs its
        // body at once. zsh counts array elements from 1, so CURRENT equals the number of words,
        // where bash's COMP_CWORD is one less. -f keeps the user's startup files out.
        RunResult r = run_command(
            {"zsh", "-f", "-c",
             "zmodload zsh/parameter; _files() { print -r -- files $* }; "
             "compadd() { print -r -- compadd $* }; _describe() { print -r -- describe $* }; "
             "words=(" +
                 words + "); CURRENT=${#words}; PREFIX='" + last + "'; source '" + function + "'"},
            kSource, {path_variable()});
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.err, "");
    }
}

// The pattern given to _files picks the image files in either case.
TEST(Completion, ZshImagePatternMatchesEveryExtensionInAnyCase) {
    ASSERT_NE(find_tool("zsh"), "") << "zsh is missing (make deps installs it)";
    TempDir dir;
    for (const char *name : {"disk.dsk", "DISK.IMG", "AB.Dsk", "pc98.d88", "x.88D", "y.1dd",
                             "notes.txt", "disk.dsk.bak", "dsk"}) {
        write_file(dir.file(name), "");
    }
    // Sourced rather than called, the file leaves its variable images behind for the last command
    // to use. The ~ makes zsh treat the value as a pattern, and extendedglob is needed for the
    // (#i) in it, which ignores case.
    RunResult r = run_command({"zsh", "-f", "-c",
                               "words=(voxen ''); CURRENT=2; _files() {}; _describe() {}; "
                               "source '" +
                                   kSource +
                                   "/completion/_voxen'; "
                                   "setopt extendedglob; print -l -- ${~images}"},
                              dir.path, {path_variable(), "LC_ALL=C"});
    // LC_ALL=C sorts by byte value, which puts capitals ahead of small letters. notes.txt,
    // disk.dsk.bak and dsk are absent because the pattern needs a dot and a known extension at the
    // end.
    EXPECT_EQ(r.out, "AB.Dsk\nDISK.IMG\ndisk.dsk\npc98.d88\nx.88D\ny.1dd\n");
    EXPECT_EQ(r.err, "");
}

} // namespace
