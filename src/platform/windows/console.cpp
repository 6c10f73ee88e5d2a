// Console output on Windows. A pipe or a file gets the Shift-JIS bytes as
// they are, "\n" and all, unless the console's output code page is 65001
// (UTF-8): then it gets the text in UTF-8, as a UTF-8 locale gives it on
// POSIX. A console whose output code page is 932 shows the bytes itself; any
// other console gets the text as UTF-16 through WriteConsoleW, so that it
// shows the same characters. The buffer and the
// held-back first bytes are the shared half's (common/console.cpp).
#include <cstring>

#include "platform/host_messages.h"
#include "platform/windows/windows_host.h"

namespace {

enum class Target { unknown, bytes, bytes_utf8, console_932, console_wide };
Target target = Target::unknown;
HANDLE out_handle = nullptr;
// Where console text goes (con_set_target): null for standard output.
HANDLE chosen_handle = nullptr;
// The console opened for CON_TERMINAL when standard error is none.
HANDLE terminal_handle = nullptr;
// A write to standard output failed: nothing more is written to it, and the
// run ends at the next flush.
bool stdout_failed = false;

bool is_console(HANDLE handle) {
    DWORD mode;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

Target find_target() {
    out_handle = chosen_handle != nullptr ? chosen_handle : GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    if (out_handle == nullptr || out_handle == INVALID_HANDLE_VALUE ||
        !GetConsoleMode(out_handle, &mode)) {
        return GetConsoleOutputCP() == CP_UTF8 ? Target::bytes_utf8 : Target::bytes;
    }
    return GetConsoleOutputCP() == 932 ? Target::console_932 : Target::console_wide;
}

Target console_target() {
    if (target == Target::unknown) {
        target = find_target();
    }
    return target;
}

bool is_console(Target t) {
    return t == Target::console_932 || t == Target::console_wide;
}

// UTF-16 text: to the console through WriteConsoleW, to a UTF-8 pipe or file
// as UTF-8. The text never ends in half a surrogate pair: code page 932 has
// no character outside the BMP, and a span or typed text comes whole.
void wide_out(const wchar_t *text, std::size_t length) {
    if (target == Target::bytes_utf8) {
        char utf8[4096];
        while (length > 0) {
            int take = length > 1024 ? 1024 : static_cast<int>(length);
            int n =
                WideCharToMultiByte(CP_UTF8, 0, text, take, utf8, sizeof utf8, nullptr, nullptr);
            if (n <= 0) {
                return;
            }
            host_console_bytes(utf8, static_cast<std::size_t>(n));
            text += take;
            length -= static_cast<std::size_t>(take);
        }
        return;
    }
    while (length > 0) {
        DWORD put = 0;
        if (!WriteConsoleW(out_handle, text, static_cast<DWORD>(length), &put, nullptr) ||
            put == 0) {
            return;
        }
        text += put;
        length -= put;
    }
}

// Converted text gathered for one write.
wchar_t converted[2048];
std::size_t converted_fill = 0;

} // namespace

void host_console_bytes(const char *bytes, std::size_t length) {
    console_target();
    bool to_stdout = chosen_handle == nullptr;
    if (to_stdout && stdout_failed) {
        return;
    }
    while (length > 0) {
        DWORD want = length > 0x10000u ? 0x10000u : static_cast<DWORD>(length);
        DWORD put = 0;
        if (!WriteFile(out_handle, bytes, want, &put, nullptr) || put == 0) {
            // Standard output's failures end the run (a closed pipe too:
            // Windows has no SIGPIPE); standard error's are ignored.
            stdout_failed = stdout_failed || to_stdout;
            return;
        }
        bytes += put;
        length -= put;
    }
}

bool host_stdout_failed() {
    return stdout_failed;
}

bool host_console_target(ConsoleTarget which) {
    HANDLE handle = nullptr;
    if (which == CON_STDERR) {
        handle = GetStdHandle(STD_ERROR_HANDLE);
    } else if (which == CON_TERMINAL) {
        handle = GetStdHandle(STD_ERROR_HANDLE);
        if (!is_console(handle)) {
            if (terminal_handle == nullptr) {
                terminal_handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr);
            }
            if (!is_console(terminal_handle)) {
                return false;
            }
            handle = terminal_handle;
        }
    }
    chosen_handle = handle;
    target = Target::unknown;
    return true;
}

bool host_question_unseen() {
    return is_console(GetStdHandle(STD_INPUT_HANDLE)) &&
           !is_console(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool host_console_converts(const char *, std::size_t, bool) {
    return console_target() == Target::console_wide || target == Target::bytes_utf8;
}

// Code page 932 to UTF-16.
void host_console_char(const unsigned char *bytes, std::size_t count) {
    if (converted_fill + 2 > sizeof converted / sizeof converted[0]) {
        host_console_chars_end();
    }
    wchar_t c;
    if (cp932_char_to_wide(bytes, count, &c)) {
        converted[converted_fill++] = c;
        return;
    }
    for (std::size_t k = 0; k < count; ++k) {
        converted[converted_fill++] = 0xFFFD;
    }
}

void host_console_chars_end() {
    wide_out(converted, converted_fill);
    converted_fill = 0;
}

void host_console_replacement() {
    wide_out(L"\xFFFD", 1);
}

bool con_is_terminal() {
    return is_console(console_target());
}

// A long name's text (UTF-8): its characters on a console and in a UTF-8
// pipe or file; in any other pipe or file in code page 932, "?" for each
// character without a form there.
void host_console_span(const char *text, std::size_t length) {
    wchar_t wide[1024];
    int units = length == 0
                    ? 0
                    : MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), wide, 1024);
    if (units <= 0) {
        return;
    }
    if (console_target() != Target::bytes) {
        con_flush();
        console_end_pending();
        wide_out(wide, static_cast<std::size_t>(units));
        return;
    }
    for (int k = 0; k < units; ++k) {
        char bytes[4];
        BOOL lossy = FALSE;
        int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide + k, 1, bytes, sizeof bytes,
                                    nullptr, &lossy);
        wchar_t back = 0;
        if (n <= 0 || lossy || n > 2 || MultiByteToWideChar(932, 0, bytes, n, &back, 1) != 1 ||
            back != wide[k]) {
            bytes[0] = '?';
            n = 1;
        }
        console_write_plain(bytes, static_cast<std::size_t>(n));
    }
}

bool con_keeps_raw_bytes() {
    return console_target() == Target::bytes;
}

// A console that is not code page 932 gets UTF-16, where code page 932 gives
// 0x80 a character of its own (U+0080): no byte is left to U+FFFD.
bool con_writes_utf8() {
    return false;
}

// The host's own text on Windows is UTF-8 (what the user typed): a console
// shows its characters, a pipe or a file gets its bytes (UTF-8 either way).
bool host_console_typed_apart() {
    return console_target() != Target::bytes;
}

void host_console_typed_out(const char *bytes, std::size_t length) {
    wchar_t wide[1024];
    while (length > 0) {
        // Whole UTF-8 characters at a time.
        std::size_t take = length > 768 ? 768 : length;
        while (take < length && (static_cast<unsigned char>(bytes[take]) & 0xC0) == 0x80) {
            --take;
        }
        int n = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(take), wide, 1024);
        if (n > 0) {
            wide_out(wide, static_cast<std::size_t>(n));
        }
        bytes += take;
        length -= take;
    }
}

void warn_name_changed(HostPath given) {
    const char *path = given.text;
    std::size_t typed = given.typed;
    std::size_t length = std::strlen(path);
    if (typed > length) {
        typed = length;
    }
    con_begin_line();
    con_text(MSG_WARN_HOST_NAME);
    con_text("[ ");
    con_host_write(path, typed);
    con_image_text(path + typed);
    con_text(" ]\n");
}
