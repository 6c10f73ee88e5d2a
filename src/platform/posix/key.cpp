// The terminal key of the POSIX host: one byte from standard input, raw.
#include <cerrno>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"

int host_read_key() {
    con_flush();
    unsigned char key = 0;
    if (isatty(STDIN_FILENO)) {
        struct termios saved;
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            // One byte as it is typed: no line editing, no echo, and Ctrl-C
            // arrives as the byte 0x03 instead of ending the process.
            struct termios raw = saved;
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(STDIN_FILENO, TCSANOW, &raw);
            ssize_t got;
            do {
                got = read(STDIN_FILENO, &key, 1);
            } while (got < 0 && errno == EINTR);
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            return got == 1 ? key : 0;
        }
    }
    ssize_t got;
    do {
        got = read(STDIN_FILENO, &key, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? key : 0;
}
