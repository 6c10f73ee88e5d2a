/*
 * Answers what the tested program's host can show from one fact, whether the binary under test is
 * the Windows one, and supplies the text a skipped test prints.
 */
#include "host_can.h"

#include "run_voxen.h"

bool host_can(HostCan) {
    // Every capability is the POSIX host's; the only other host the tables
    // run against is voxen.exe.
    return !testing_windows_binary();
}

// The switch has no default: an enumerator added without a case ends at the empty string, and its
// tests would skip without giving a reason.
const char *host_cannot_reason(HostCan what) {
    switch (what) {
    case HostCan::PosixPaths:
        return "the POSIX host's path rules and limits; voxen.exe has its own "
               "(WindowsPaths in the Windows unit tests)";
    case HostCan::FollowUnixLinks:
        return "links planted on the Unix side: Wine follows them, as Windows follows no Unix "
               "link (Windows' own are reparse points)";
    case HostCan::UnixTerminal:
        return "the bytes and modes of a Unix terminal; Wine's console draws with escape "
               "sequences (the Windows console is Windows/ConsoleCodePage and WindowsKey)";
    case HostCan::CodePageLongNames:
        return "the POSIX host's code page 932 forms of long names; Windows names are UTF-16";
    case HostCan::MakeInstall:
        return "make install is the POSIX install; Windows gets the zip (make windows)";
    }
    return "";
}
