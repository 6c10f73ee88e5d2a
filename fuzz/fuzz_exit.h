// The fuzz build's process exit: instead of ending the process, a guarded
// exit unwinds back to the harness, which checks the code and runs the next
// input.
#pragma once

struct FuzzExit {
    int code;
};

// Releases what a run that ended early still holds.
void release_run_resources();
