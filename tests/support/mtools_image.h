// Images made by the real FAT tools: a 1440 KiB FAT12 floppy from mkfs.fat,
// its directories from mmd, its files from mcopy (long names where a name is
// not 8.3, as mtools writes them) and their attributes from mattrib.
#pragma once

#include <string>
#include <vector>

struct ToolFile {
    std::string path; // below the root, "/" between components
    std::string data;
    std::string attributes = ""; // mattrib's flags ("+r", "+r +h"), "" for none
};

// mkfs.fat, mmd, mcopy and mattrib are all installed.
bool have_fat_tools();
// Builds `image` (a path) with every directory of `dirs` (parents first) and
// every file of `files`, in order, each dated 2001-02-03 04:05:06 (the
// directories too). Throws
// with the tool's output when a tool fails.
void make_tool_image(const std::string &image, const std::vector<std::string> &dirs,
                     const std::vector<ToolFile> &files);
