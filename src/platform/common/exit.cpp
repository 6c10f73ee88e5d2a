// The process exit, the same on every host: everything printed reaches
// standard output, and every stream still open is closed, before the
// process ends. It stands apart from the rest of the host layer, so that the
// fuzzers can link their own.
#include <cstdlib>

#include "platform/platform.h"

void host_exit(int code) {
    con_close();
    host_close_all();
    std::exit(code);
}
