// A host layer that keeps everything it is asked to do, for tests of code
// that sits on platform.h: every stream opened, block allocated and write
// handed over, in order, and the console text. host_exit throws HostExit
// instead of ending the process, so a test can look at what led up to it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct HostExit {
    int code;
};

struct RecordedWrite {
    std::size_t size;
    std::size_t count;
    std::string bytes;
};

struct Recording {
    // "open PATH MODE", "alloc N", "write N", "close", "free", in call order.
    std::vector<std::string> events;
    std::vector<RecordedWrite> writes;
    std::string console;
    // Faults to inject: the write with this index (0 = first) takes no bytes;
    // allocations fail.
    int failing_write = -1;
    bool alloc_fails = false;
    // Streams and blocks not given back yet; a run cut short by HostExit
    // leaves some, and reset_recording releases them.
    std::vector<void *> live_streams;
    std::vector<void *> live_blocks;
};

// The one recording; reset_recording clears it and every injected fault.
Recording &recording();
void reset_recording();
