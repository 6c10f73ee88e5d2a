// What the host of the program under test can show. The end-to-end tables
// also run against voxen.exe under Wine (make test-wine); a test of what
// only the POSIX host has skips itself there, saying why, so that which
// tests run follows from what each test needs and not from their names.
#pragma once

enum class HostCan {
    // The POSIX host's own path rules and limits: PATH_MAX and NAME_MAX,
    // names as bytes, "/" as the separator.
    PosixPaths,
    // Symbolic links planted on the Unix side of the file tree.
    FollowUnixLinks,
    // The bytes a Unix terminal receives, and its modes (raw keys, echo).
    UnixTerminal,
    // Long names in code page 932 or as bytes under the C locale: the
    // POSIX host's forms of a long name; Windows names are UTF-16.
    CodePageLongNames,
    // make install: the install rules, man and the shells' completion.
    MakeInstall,
};

// Whether the host of the program under test has it, and why not.
bool host_can(HostCan what);
const char *host_cannot_reason(HostCan what);

// At the start of a test: skips it where the host cannot show what it tests.
#define SKIP_UNLESS_HOST_CAN(what)                                                                 \
    if (!host_can(what))                                                                           \
    GTEST_SKIP() << host_cannot_reason(what)
