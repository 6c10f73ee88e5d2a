// The process exit of the Windows host: everything printed reaches standard
// output, and every stream still open is closed, before the process ends.
#include <cstdlib>

#include "platform/platform.h"

void host_exit(int code) {
    con_close();
    host_close_all();
    std::exit(code);
}
