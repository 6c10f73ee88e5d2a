/*
 * Ends a run without ending the process: shared resources are released first, then the exit code
 * is thrown.
 */
#include "fuzz_exit.h"

#include "media/media.h"
#include "platform/platform.h"
#include "run/run_state.h"

void release_run_resources() {
    media_release_all();
    host_close_all();
    host_free(run_state.transfer_buffer);
    // run_state outlives the run, so a freed pointer must not stay in it.
    run_state.transfer_buffer = nullptr;
    host_free(run_state.out.buffer);
    run_state.out.buffer = nullptr;
    host_free(run_state.report.out);
    run_state.report.out = nullptr;
}

void host_exit(int code) {
    con_close();
    release_run_resources();
    throw FuzzExit{code};
}
