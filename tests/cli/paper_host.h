// A host on paper: every service of platform.h over an in-memory file tree,
// with the host's answers about paths (its limits, whether it cuts names to
// 8.3, whether "/" begins a path, whether its text is code page 932) set by
// the test. So the command line and the extraction run unchanged on a host
// with DOS limits and on one with long names, and a test sees which paths
// they hand over. host_exit throws PaperExit instead of ending the process.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

struct PaperAnswers {
    std::size_t path_max;
    std::size_t name_max;
    bool cuts_names_to_8_3;
    bool slash_begins_paths;
    bool text_is_cp932;
};

// MS-DOS as voxen was designed for: 8.3 names, paths as DOS text, the 99-byte
// path texts of the program.
inline constexpr PaperAnswers kDosHost{99, 12, true, false, true};
// A POSIX-like host with long names.
inline constexpr PaperAnswers kLongNameHost{4095, 255, false, true, true};

struct PaperExit {
    int code;
};

struct PaperHost {
    PaperAnswers answers;
    // Keyed by the host form of a path: the drive prefix dropped, every
    // separator a "/".
    std::map<std::string, std::string> files;
    std::set<std::string> dirs;
    // "open TEXT|HOST_BYTES MODE", "mkdir TEXT|HOST_BYTES", in call order;
    // TEXT is the path text as handed over.
    std::vector<std::string> events;
    std::string console;
    std::string keys; // answered one by one, then end of input
};

PaperHost &paper();
// A fresh paper host with these answers; streams and blocks of the run
// before are released.
void reset_paper(const PaperAnswers &answers);
// Runs the program on the paper host: the exit code of a complete run, or
// the one host_exit was called with.
int run_on_paper(const std::vector<std::string> &args);
