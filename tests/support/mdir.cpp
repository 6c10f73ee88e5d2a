/*
 * Builds a map of entries from mdir's text in one pass over the lines: a directory heading sets
 * the path prefix, and the entry lines after it are stored under that prefix until the next
 * heading changes it.
 */
#include "mdir.h"

#include "run_voxen.h"

#include <sstream>

std::string trim(const std::string &s) {
    std::size_t b = s.find_first_not_of(' ');
    std::size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

MdirListing parse_mdir(const std::string &listing) {
    MdirListing found;
    std::string dir;
    for (const std::string &line : split_lines(listing)) {
        const std::string volume = " Volume in drive : is ";
        const std::string header = "Directory for ::/";
        if (line.rfind(volume, 0) == 0) {
            found.label = trim(line.substr(volume.size()));
            continue;
        }
        if (line.rfind(header, 0) == 0) {
            dir = trim(line.substr(header.size()));
            if (!dir.empty()) {
                dir += "/";
            }
            continue;
        }
        // Entries start in column 0; headings and totals are indented.
        if (line.size() < 13 || line[0] == ' ' || line.rfind("Total", 0) == 0) {
            continue;
        }
        // The name columns are fixed: 0 to 7 hold the base, 9 to 11 the extension. From column 12
        // on the fields are split at blanks instead, and what follows the time is the long name,
        // blanks inside it included.
        std::string base = trim(line.substr(0, 8));
        std::string ext = trim(line.substr(9, 3));
        if (base == "." || base == "..") {
            continue;
        }
        std::istringstream rest(line.substr(12));
        MdirEntry e;
        rest >> e.size >> e.date >> e.time;
        std::string long_name;
        std::getline(rest, long_name);
        e.short_name = ext.empty() ? base : base + "." + ext;
        e.long_name = trim(long_name);
        found.entries[dir + e.short_name] = e;
    }
    return found;
}
