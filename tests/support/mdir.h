// Reading back what mtools' `mdir -/` prints, so tests can compare images with
// what an independent FAT tool sees in them.
#pragma once

#include <map>
#include <string>

// s without the blanks at either end ("" when it is all blanks), for the
// blank-padded columns of mdir's output, of voxen's rows and of 8.3 names.
std::string trim(const std::string &s);

// One entry as mdir shows it.
struct MdirEntry {
    std::string size; // or "<DIR>"
    std::string date; // "1995-03-15"
    std::string time; // "12:34"
    // The 8.3 name as mdir shows it ("readme.txt" for one stored with the
    // lower-case flags), and the long name ("" when there is none).
    std::string short_name;
    std::string long_name;
};

struct MdirListing {
    // The volume label, "" when mdir reports none.
    std::string label;
    // Every entry but "." and "..", by path below the root: "DOCS/PC98/F01.TXT".
    // The directories of the path are as mdir's headings name them (their
    // long names where they have one), the last component is the 8.3 name.
    std::map<std::string, MdirEntry> entries;
};

// A recursive listing (`mdir -/ ... ::`), directory headings and all.
MdirListing parse_mdir(const std::string &listing);
