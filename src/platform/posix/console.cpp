// The console of the POSIX host: standard output (or standard error, or the
// terminal, where con_set_target sends it), and code page 932 text
// converted to UTF-8 where the locale speaks it, on a terminal, in a pipe and
// in a file alike. The buffer and the held-back first bytes are the shared
// half's (common/console.cpp).
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include "platform/posix/posix_host.h"
#include "text/text.h"

namespace {

int console_is_terminal = -1;
// Where console text goes: standard output, or (con_set_target) standard
// error or the terminal.
int console_fd = STDOUT_FILENO;
// The terminal opened for CON_TERMINAL when standard error is none; -1 until
// then.
int tty_fd = -1;
// Standard output's first failed write (its errno; EBADF when it was closed
// at start), 0 while none failed. Nothing more is written to it after one.
int stdout_error = 0;

bool fd_is_terminal(int fd) {
    return isatty(fd) == 1;
}

// Converted text gathered for one write.
char converted[4096];
std::size_t converted_fill = 0;

} // namespace

void host_console_bytes(const char *bytes, std::size_t length) {
    if (console_fd == STDOUT_FILENO && stdout_error != 0) {
        return;
    }
    while (length > 0) {
        ssize_t put = write(console_fd, bytes, length);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            // A closed pipe ends the run quietly, as SIGPIPE does by default
            // (the signal comes before EPIPE unless something held it back).
            if (put < 0 && errno == EPIPE) {
                std::signal(SIGPIPE, SIG_DFL);
                raise(SIGPIPE);
            }
            if (console_fd == STDOUT_FILENO) {
                stdout_error = put < 0 ? errno : ENOSPC;
            }
            return; // standard error's and the terminal's failures are ignored
        }
        bytes += put;
        length -= static_cast<std::size_t>(put);
    }
}

bool host_stdout_failed() {
    return stdout_error != 0;
}

bool host_console_target(ConsoleTarget target) {
    int fd = STDOUT_FILENO;
    if (target == CON_STDERR) {
        fd = STDERR_FILENO;
    } else if (target == CON_TERMINAL) {
        if (fd_is_terminal(STDERR_FILENO)) {
            fd = STDERR_FILENO;
        } else {
            if (tty_fd < 0) {
                tty_fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
            }
            if (tty_fd < 0) {
                return false;
            }
            fd = tty_fd;
        }
    }
    console_fd = fd;
    console_is_terminal = -1;
    return true;
}

bool host_question_unseen() {
    return fd_is_terminal(STDIN_FILENO) && !fd_is_terminal(STDOUT_FILENO);
}

// Text without a first or second byte reads the same in UTF-8: it is not
// handed to iconv.
bool host_console_converts(const char *bytes, std::size_t length, bool pending) {
    return (pending || !is_ascii_text(bytes, length)) && converters_ready();
}

// Code page 932 to UTF-8 through iconv.
void host_console_char(const unsigned char *bytes, std::size_t count) {
    if (converted_fill + 8 > sizeof converted) {
        host_console_chars_end();
    }
    if (count == 1 && bytes[0] < 0x80) {
        converted[converted_fill++] = static_cast<char>(bytes[0]);
        return;
    }
    char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes));
    std::size_t in_left = count;
    char *dst = converted + converted_fill;
    std::size_t dst_left = sizeof converted - converted_fill;
    iconv(charset.to_utf8, nullptr, nullptr, nullptr, nullptr);
    if (iconv(charset.to_utf8, &in, &in_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
        // One replacement per byte keeps the columns: the bytes were
        // display columns on the console.
        for (std::size_t k = 0; k < count; ++k) {
            std::memcpy(converted + converted_fill, "\xEF\xBF\xBD", 3);
            converted_fill += 3;
        }
        return;
    }
    converted_fill = static_cast<std::size_t>(dst - converted);
}

void host_console_chars_end() {
    host_console_bytes(converted, converted_fill);
    converted_fill = 0;
}

void host_console_replacement() {
    host_console_bytes("\xEF\xBF\xBD", 3);
}

bool con_is_terminal() {
    if (console_is_terminal < 0) {
        console_is_terminal = fd_is_terminal(console_fd) ? 1 : 0;
    }
    return console_is_terminal == 1;
}

bool con_keeps_raw_bytes() {
    return !con_is_terminal() && !converters_ready();
}

bool con_writes_utf8() {
    return converters_ready();
}

void console_start() {
    console_is_terminal = -1;
    console_fd = STDOUT_FILENO;
    stdout_error = 0;
    // A closed pipe ends the run by SIGPIPE's default action, whatever the
    // parent left the signal as.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
    // A standard descriptor closed at start is opened on /dev/null, so that
    // no file opened later (the image) takes its number; standard output
    // closed is a failed write all the same.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            int null_fd = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (null_fd >= 0 && null_fd != fd) {
                dup2(null_fd, fd);
                close(null_fd);
            }
            if (fd == STDOUT_FILENO) {
                stdout_error = EBADF;
            }
        }
    }
}

// A span's text: as it is where the locale speaks UTF-8; elsewhere in code
// page 932, "?" for each character without a form there.
void host_console_span(const char *text, std::size_t length) {
    if (converters_ready()) {
        con_flush();
        console_end_pending();
        host_console_bytes(text, length);
        return;
    }
    char out[512];
    std::size_t n = 0;
    for (std::size_t i = 0; i < length;) {
        std::size_t char_length = utf8_char_length(text + i);
        if (i + char_length > length) {
            char_length = length - i;
        }
        if (n + 2 > sizeof out) {
            console_write_plain(out, n);
            n = 0;
        }
        std::size_t got = cp932_char(text + i, char_length, out + n);
        if (got == 0) {
            out[n] = '?';
            got = 1;
        }
        n += got;
        i += char_length;
    }
    console_write_plain(out, n);
}

// Where the buffer's code page 932 bytes are converted on their way out (a
// UTF-8 locale), typed text is written apart, as it is; elsewhere it joins
// the buffer, whose bytes pass unchanged.
bool host_console_typed_apart() {
    return converters_ready();
}

void host_console_typed_out(const char *bytes, std::size_t length) {
    host_console_bytes(bytes, length);
}
