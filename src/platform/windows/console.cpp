// Console output on Windows. A pipe or a file always gets the Shift-JIS bytes
// as they are, "\n" and all. A console whose output code page is 932 shows
// those bytes itself; any other console gets the text as UTF-16 through
// WriteConsoleW, so that it shows the same characters.
#include <cstring>

#include "platform/host_messages.h"
#include "platform/windows/windows_host.h"

namespace {

constexpr std::size_t CONSOLE_BUFFER_SIZE = 16384;
char console_buffer[CONSOLE_BUFFER_SIZE];
std::size_t console_fill = 0;

enum class Target { unknown, bytes, console_932, console_wide };
Target target = Target::unknown;
HANDLE out_handle = nullptr;
// Standard error takes the console's text while a report owns standard output.
bool to_standard_error = false;

Target find_target() {
    out_handle = GetStdHandle(to_standard_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode;
    if (out_handle == nullptr || out_handle == INVALID_HANDLE_VALUE ||
        !GetConsoleMode(out_handle, &mode)) {
        return Target::bytes;
    }
    return GetConsoleOutputCP() == 932 ? Target::console_932 : Target::console_wide;
}

void bytes_out(const char *bytes, std::size_t length) {
    while (length > 0) {
        DWORD want = length > 0x10000u ? 0x10000u : static_cast<DWORD>(length);
        DWORD put = 0;
        if (!WriteFile(out_handle, bytes, want, &put, nullptr) || put == 0) {
            return; // console failures are ignored
        }
        bytes += put;
        length -= put;
    }
}

void wide_out(const wchar_t *text, std::size_t length) {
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

// A first byte whose second byte has not been written yet.
unsigned char console_pending = 0;

// Code page 932 to UTF-16, one character at a time. A two-byte character
// split across two writes is held back and converted whole; a byte that is
// no character shows as U+FFFD, one per byte, so that columns stay.
void console_out_wide(const char *text, std::size_t length) {
    wchar_t out[2048];
    std::size_t n = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    auto put_char = [&](const unsigned char *src, std::size_t count) {
        if (n + 2 > sizeof out / sizeof out[0]) {
            wide_out(out, n);
            n = 0;
        }
        wchar_t c;
        if (cp932_char_to_wide(src, count, &c)) {
            out[n++] = c;
            return;
        }
        for (std::size_t k = 0; k < count; ++k) {
            out[n++] = 0xFFFD;
        }
    };
    std::size_t i = 0;
    if (console_pending != 0 && length > 0) {
        unsigned char pair[2] = {console_pending, bytes[0]};
        bool whole = is_sjis_second_byte(bytes[0]);
        put_char(pair, whole ? 2 : 1);
        i = whole ? 1 : 0;
        console_pending = 0;
    }
    while (i < length) {
        if (!is_sjis_first_byte(bytes[i])) {
            put_char(bytes + i, 1);
            ++i;
        } else if (i + 1 >= length) {
            console_pending = bytes[i];
            ++i;
        } else if (is_sjis_second_byte(bytes[i + 1])) {
            put_char(bytes + i, 2);
            i += 2;
        } else {
            put_char(bytes + i, 1);
            ++i;
        }
    }
    wide_out(out, n);
}

void console_out(const char *bytes, std::size_t length) {
    if (length == 0) {
        return;
    }
    if (target == Target::unknown) {
        target = find_target();
    }
    if (target == Target::console_wide) {
        console_out_wide(bytes, length);
    } else {
        bytes_out(bytes, length);
    }
}

} // namespace

void con_flush() {
    console_out(console_buffer, console_fill);
    console_fill = 0;
}

void con_use_standard_error() {
    con_flush();
    to_standard_error = true;
    target = Target::unknown;
}

void con_close() {
    con_flush();
    if (console_pending != 0) {
        wide_out(L"\xFFFD", 1);
        console_pending = 0;
    }
}

namespace {

void console_write_plain(const char *bytes, std::size_t length) {
    if (target == Target::unknown) {
        target = find_target();
    }
    if (console_fill + length > CONSOLE_BUFFER_SIZE) {
        con_flush();
    }
    if (length > CONSOLE_BUFFER_SIZE) {
        console_out(bytes, length);
        return;
    }
    std::memcpy(console_buffer + console_fill, bytes, length);
    console_fill += length;
    if (target != Target::bytes) {
        con_flush();
    }
}

// A long name's text (UTF-8): its characters on a console; in a pipe or a
// file in code page 932, "?" for each character without a form there.
void console_write_span(const char *text, std::size_t length) {
    wchar_t wide[1024];
    int units = length == 0
                    ? 0
                    : MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), wide, 1024);
    if (units <= 0) {
        return;
    }
    if (target != Target::bytes) {
        con_flush();
        if (console_pending != 0) {
            wide_out(L"\xFFFD", 1);
            console_pending = 0;
        }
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

} // namespace

void host_console_write(const char *bytes, std::size_t length) {
    if (target == Target::unknown) {
        target = find_target();
    }
    std::size_t from = 0;
    for (std::size_t i = 0; spans_on && i + 1 < length;) {
        if (!is_span_open(bytes + i)) {
            ++i;
            continue;
        }
        console_write_plain(bytes + from, i - from);
        std::size_t span = span_length(bytes + i, length - i);
        console_write_span(bytes + i + 2, span_inner_length(bytes + i, span));
        i += span;
        from = i;
    }
    console_write_plain(bytes + from, length - from);
}

bool con_is_terminal() {
    if (target == Target::unknown) {
        target = find_target();
    }
    return target != Target::bytes;
}

bool con_keeps_raw_bytes() {
    return !con_is_terminal();
}

// A console that is not code page 932 gets UTF-16, where code page 932 gives
// 0x80 a character of its own (U+0080): no byte is left to U+FFFD.
bool con_writes_utf8() {
    return false;
}

// The host's own text on Windows is UTF-8 (what the user typed): a console
// shows its characters, a pipe or a file gets its bytes.
void host_console_write_typed(const char *bytes, std::size_t length) {
    if (target == Target::unknown) {
        target = find_target();
    }
    if (target == Target::bytes) {
        console_write_plain(bytes, length); // typed text holds no span
        return;
    }
    con_flush();
    // A first byte left waiting ends where the typed text begins.
    if (console_pending != 0) {
        wide_out(L"\xFFFD", 1);
        console_pending = 0;
    }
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

void warn_name_changed(const char *path, std::size_t host_bytes) {
    std::size_t length = std::strlen(path);
    if (host_bytes > length) {
        host_bytes = length;
    }
    con_begin_line();
    con_text(MSG_WARN_HOST_NAME);
    con_text("[ ");
    con_host_write(path, host_bytes);
    con_text(path + host_bytes);
    con_text(" ]\n");
}
