// The exit codes of voxen: the one list of them, for the program and for
// whatever checks how a run ended.
#pragma once

#include "platform/platform.h"

enum ExitCode : int {
    EXIT_DONE = 0,
    EXIT_USAGE = 1,
    EXIT_OPEN = 2,
    EXIT_MEMORY = 3,
    EXIT_READ = 4,
    EXIT_WRITE = 5,
    EXIT_SEEK = 6,
    // 7 is not used.
    EXIT_MKDIR = 8,
    EXIT_SETTIME = 9,
    // The file holds no FAT volume (or the chosen partition or disk is of
    // another kind): what it is, where it can be told, is said.
    EXIT_NOT_FAT = 10,
    // Standard output could not be written (a full disk, a closed
    // descriptor); a closed pipe ends the run by SIGPIPE instead.
    EXIT_STDOUT = 11,
};

// The host ends a run whose standard output fails itself.
static_assert(EXIT_STDOUT == HOST_EXIT_STDOUT);

// Every code a run can end with.
inline constexpr ExitCode EXIT_CODES[] = {
    EXIT_DONE, EXIT_USAGE, EXIT_OPEN,    EXIT_MEMORY,  EXIT_READ,   EXIT_WRITE,
    EXIT_SEEK, EXIT_MKDIR, EXIT_SETTIME, EXIT_NOT_FAT, EXIT_STDOUT,
};
