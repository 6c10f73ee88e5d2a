// The bundled sample image: the README's first command lists it, its
// generator must still make it byte for byte, and every example of the
// READMEs shows what voxen really prints for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "guarded/messages.h"
#include "run_voxen.h"

namespace {

const std::string kSample = std::string(VOXEN_SOURCE_DIR) + "/samples/demo.dsk";

TEST(Sample, GeneratorRebuildsItByteForByte) {
    TempDir dir;
    RunResult r = run_command({MAKE_DEMO_IMAGE, dir.file("demo.dsk")}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(read_file(dir.file("demo.dsk")) == read_file(kSample))
        << "samples/demo.dsk differs from what tests/tools/make_demo_image.cpp makes; "
           "run make sample";
    r = run_command({MAKE_DEMO_IMAGE, "--long-names", dir.file("longnames.dsk")}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(read_file(dir.file("longnames.dsk")) ==
                read_file(std::string(VOXEN_SOURCE_DIR) + "/samples/longnames.dsk"))
        << "samples/longnames.dsk differs from what tests/tools/make_demo_image.cpp makes; "
           "run make sample";
    r = run_command({MAKE_DEMO_IMAGE, "--d88", dir.file("demo.d88")}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(read_file(dir.file("demo.d88")) ==
                read_file(std::string(VOXEN_SOURCE_DIR) + "/samples/demo.d88"))
        << "samples/demo.d88 differs from what tests/tools/make_demo_image.cpp makes; "
           "run make sample";
}

TEST(Sample, ListsEveryKindOfEntry) {
    TempDir dir;
    RunResult r = run_voxen({"l", root_drive() + kSample}, dir.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(
        r.out,
        std::string(MSG_BANNER) +
            "  DEMODISK       <LABEL>  94-11-01  08:15:30   _ _ _ _   0000\n"
            "  README.TXT          57  94-11-02  10:15:30   _ _ _ A   0002\n"
            "  IO.SYS             800  94-11-03  11:15:30   R H S _   0003\n"
            "  AUTOEXEC.BAT        28  94-11-04  12:15:30   _ _ _ A   0005\n"
            "  EMPTY.DAT            0  94-11-05  13:15:30   _ _ _ A   0000\n"
            "  DOCS             <DIR>  94-11-06  09:15:30   _ _ _ _   0006\n"
            "+ MANUAL.TXT        3960  94-11-07  14:15:30   _ _ _ A   0007\n"
            "+ \x83\x5C\x83\x74\x83\x67.DOC          81  94-11-08  15:15:30   R _ _ A   000F\n"
            "+ PC98             <DIR>  94-11-09  09:15:30   _ _ _ _   0010\n"
            "+ \x95\x5C\x8E\xA6.BAS            26  94-11-10  16:15:30   _ _ _ A   0011\n"
            "+ \xC3\xBD\xC4.TXT             26  94-11-11  17:15:30   _ H _ A   0012\n"
            "  GAMES            <DIR>  94-11-12  09:15:30   _ _ _ _   0013\n"
            "+ DATA.BIN          3000  94-11-13  18:15:30   _ _ _ A   0014\n");
}

// An example in a README: a fenced block whose first line starts with "$ ".
// Each "$ " line is one command, the lines up to the next one its output; a
// line "..." alone ends an output shown only in part.
struct Example {
    int line;
    std::string command;
    std::string output;
    bool partial = false;
};

std::vector<std::vector<Example>> read_examples(const std::string &markdown) {
    std::vector<std::vector<Example>> blocks;
    bool in_fence = false, in_example = false;
    int number = 0;
    for (const std::string &line : split_lines(markdown)) {
        ++number;
        if (line.rfind("```", 0) == 0) {
            in_fence = !in_fence;
            in_example = false;
            if (in_fence) {
                blocks.emplace_back();
            }
        } else if (in_fence && line.rfind("$ ", 0) == 0) {
            in_example = true;
            blocks.back().push_back({number, line.substr(2), "", false});
        } else if (in_example && line == "...") {
            blocks.back().back().partial = true;
        } else if (in_example && !blocks.back().back().partial) {
            blocks.back().back().output += line + "\n";
        }
    }
    std::erase_if(blocks, [](const std::vector<Example> &b) { return b.empty(); });
    return blocks;
}

std::string without_trailing_blanks(const std::string &text) {
    std::string out;
    for (const std::string &line : split_lines(text)) {
        out += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    }
    return out;
}

class ReadmeExamples : public ::testing::TestWithParam<const char *> {};

// The commands of a block run one after another with sh in one fresh
// directory holding a copy of samples/, the built voxen first on the PATH,
// under the C locale and TZ=UTC. What they print is shown decoded from
// Shift-JIS, as a UTF-8 terminal shows it, unless the command converts it
// with iconv itself. Blanks at the ends of lines, which a README does not
// keep, are left out of the comparison.
TEST_P(ReadmeExamples, EveryExampleShowsWhatVoxenPrints) {
    const std::string readme = std::string(VOXEN_SOURCE_DIR) + "/" + GetParam();
    const std::vector<std::vector<Example>> blocks = read_examples(read_file(readme));
    ASSERT_FALSE(blocks.empty()) << "no examples found in " << readme;
    const std::string bin = std::filesystem::path(VOXEN_BINARY).parent_path().string();
    for (const std::vector<Example> &block : blocks) {
        TempDir dir;
        std::filesystem::create_directory(dir.file("samples"));
        for (const auto &sample :
             std::filesystem::directory_iterator(std::string(VOXEN_SOURCE_DIR) + "/samples")) {
            write_file(dir.file("samples/" + sample.path().filename().string()),
                       read_file(sample.path().string()));
        }
        for (const Example &example : block) {
            SCOPED_TRACE(std::string(GetParam()) + ":" + std::to_string(example.line) + ": " +
                         example.command);
            RunResult r = run_command({"/bin/sh", "-c", example.command}, dir.path,
                                      {"PATH=" + bin + ":/usr/bin:/bin"});
            EXPECT_EQ(r.err, "");
            const std::string shown = without_trailing_blanks(
                example.command.find("iconv") != std::string::npos ? r.out : sjis_to_utf8(r.out));
            if (example.partial) {
                EXPECT_EQ(shown.substr(0, example.output.size()), example.output);
            } else {
                EXPECT_EQ(shown, example.output);
            }
        }
    }
}

// The Japanese README is the English one's user sections translated: the
// same examples in the same order.
TEST(Readmes, JapaneseShowsTheEnglishExamples) {
    const std::string dir = std::string(VOXEN_SOURCE_DIR) + "/";
    auto commands = [](const std::string &markdown) {
        std::vector<std::string> out;
        for (const std::vector<Example> &block : read_examples(markdown)) {
            for (const Example &example : block) {
                out.push_back(example.command + "\n" + example.output);
            }
        }
        return out;
    };
    EXPECT_EQ(commands(read_file(dir + "README.ja.md")), commands(read_file(dir + "README.md")));
}

// The READMEs, and the documents that the READMEs' longer examples moved to.
INSTANTIATE_TEST_SUITE_P(Readmes, ReadmeExamples,
                         ::testing::Values("README.md", "README.ja.md", "docs/limits.md"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             const std::string name = info.param;
                             return name == "README.md"      ? std::string("English")
                                    : name == "README.ja.md" ? std::string("Japanese")
                                                             : std::string("Limits");
                         });

} // namespace
