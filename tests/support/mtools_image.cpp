/*
 * Builds a FAT12 floppy image by running mkfs.fat, mmd, mcopy and mattrib one after another
 * through run_tool, which turns a nonzero exit into an exception. The order matters: the image
 * must exist before directories are made in it, and a file must be copied before its attributes
 * are set. The tools run in the image's own directory, where one scratch file is rewritten as the
 * source of each copy.
 */
#include "mtools_image.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "run_voxen.h"

namespace {

// Directories made by mmd are dated as the files are (2001-02-03 04:05:06 UTC).
const std::vector<std::string> kToolEnv = {"MTOOLS_SKIP_CHECK=1", "SOURCE_DATE_EPOCH=981173106"};

void run_tool(const std::vector<std::string> &argv, const std::string &cwd) {
    RunResult r = run_command(argv, cwd, kToolEnv);
    if (r.exit_code != 0) {
        std::string line;
        for (const std::string &word : argv) {
            line += word + " ";
        }
        throw std::runtime_error(line + "failed: " + r.out + r.err);
    }
}

} // namespace

bool have_fat_tools() {
    for (const char *tool : {"mkfs.fat", "mmd", "mcopy", "mattrib"}) {
        if (find_tool(tool).empty()) {
            return false;
        }
    }
    return true;
}

void make_tool_image(const std::string &image, const std::vector<std::string> &dirs,
                     const std::vector<ToolFile> &files) {
    std::filesystem::path at(image);
    std::string cwd = at.parent_path().string();
    // "./": a name that begins with "-" is no option to the tools.
    std::string name = "./" + at.filename().string();
    run_tool({"mkfs.fat", "-C", "-F", "12", "--invariant", name, "1440"}, cwd);
    for (const std::string &dir : dirs) {
        run_tool({"mmd", "-i", name, "::/" + dir}, cwd);
    }
    // The source of each file, stamped in UTC (the tests' time zone).
    const std::string source = cwd + "/.tool_source";
    // tm_year counts from 1900 and tm_mon from 0, so 1 is February. The same second fills both
    // slots of stamp, access time and modification time.
    struct tm when = {};
    when.tm_year = 2001 - 1900;
    when.tm_mon = 1;
    when.tm_mday = 3;
    when.tm_hour = 4;
    when.tm_min = 5;
    when.tm_sec = 6;
    timespec stamp[2] = {{timegm(&when), 0}, {timegm(&when), 0}};
    for (const ToolFile &file : files) {
        write_file(source, file.data);
        if (::utimensat(AT_FDCWD, source.c_str(), stamp, 0) != 0) {
            throw std::runtime_error("cannot stamp " + source);
        }
        // -m keeps the source's modification time; without it the copy would carry the time of the
        // test run.
        run_tool({"mcopy", "-m", "-i", name, source, "::/" + file.path}, cwd);
        if (!file.attributes.empty()) {
            std::vector<std::string> argv = {"mattrib", "-i", name};
            // "+r +h" is cut at the blank at 2, giving "+r"; from becomes 3, "+h" runs to the end,
            // and from = 6 ends the loop.
            std::size_t from = 0;
            while (from < file.attributes.size()) {
                std::size_t blank = file.attributes.find(' ', from);
                std::size_t end = blank == std::string::npos ? file.attributes.size() : blank;
                argv.push_back(file.attributes.substr(from, end - from));
                from = end + 1;
            }
            argv.push_back("::/" + file.path);
            run_tool(argv, cwd);
        }
    }
    std::filesystem::remove(source);
}
