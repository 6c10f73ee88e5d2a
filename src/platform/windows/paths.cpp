// Paths as Win32 paths. What the user typed is the host's own text (UTF-8,
// from the wide command line): drive letters, "\", UNC paths stay as they
// are; only the characters change to UTF-16. A name from an
// image that Windows cannot hold is written under a form it can: each
// character that is not allowed becomes the private-use character U+F000 plus
// its byte, the form Cygwin, MSYS2 and WSL give such names and show as the
// original characters. No Shift-JIS text maps into that range, so two
// different names never become one file.
#include <cstring>
#include <cwchar>

#include "platform/windows/windows_host.h"

namespace {

constexpr wchar_t PRIVATE_BASE = 0xF000;

bool is_forbidden_byte(unsigned char b) {
    return b < 0x20 || (b != 0 && std::strchr("<>:\"|?*", b) != nullptr);
}

wchar_t private_form(unsigned char b) {
    return static_cast<wchar_t>(PRIVATE_BASE + b);
}

wchar_t upper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool is_digit_or_superscript(wchar_t c) {
    return (c >= L'0' && c <= L'9') || c == 0x00B9 || c == 0x00B2 || c == 0x00B3;
}

// The base of a name as Windows compares it with the device names: up to the
// first dot, without the blanks before it.
std::size_t device_base_length(const wchar_t *name, std::size_t length) {
    std::size_t base = 0;
    while (base < length && name[base] != L'.') {
        ++base;
    }
    while (base > 0 && name[base - 1] == L' ') {
        --base;
    }
    return base;
}

bool base_is(const wchar_t *name, std::size_t base, const wchar_t *word) {
    if (std::wcslen(word) != base) {
        return false;
    }
    for (std::size_t i = 0; i < base; ++i) {
        if (upper(name[i]) != word[i]) {
            return false;
        }
    }
    return true;
}

// CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9 (superscript digits too),
// CONIN$ and CONOUT$: with any extension these open a device, not a file.
bool is_device_name(const wchar_t *name, std::size_t length, std::size_t *base_out) {
    std::size_t base = device_base_length(name, length);
    *base_out = base;
    const wchar_t *words[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t *word : words) {
        if (base_is(name, base, word)) {
            return true;
        }
    }
    return base == 4 && is_digit_or_superscript(name[3]) &&
           (base_is(name, 3, L"COM") || base_is(name, 3, L"LPT"));
}

} // namespace

bool cp932_char_to_wide(const unsigned char *bytes, std::size_t length, wchar_t *out) {
    if (length == 1 && bytes[0] < 0x80) {
        *out = bytes[0];
        return true;
    }
    wchar_t units[2];
    int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, reinterpret_cast<const char *>(bytes),
                                static_cast<int>(length), units, 2);
    if (n != 1) {
        return false;
    }
    // Windows gives a lone lead byte or an unassigned pair the default
    // character instead of an error on some versions; only a character that
    // comes back as the same bytes counts.
    char back[4];
    BOOL lossy = FALSE;
    int m = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, units, 1, back, sizeof back, nullptr,
                                &lossy);
    if (lossy || m != static_cast<int>(length) || std::memcmp(back, bytes, length) != 0) {
        return false;
    }
    *out = units[0];
    return true;
}

namespace {

// A long name's text (UTF-8) as wide characters, each that Windows does not
// allow in its private-use form; false when it does not fit or is no UTF-8.
bool put_span(const char *text, std::size_t length, wchar_t *out, std::size_t out_size,
              std::size_t &n, bool *changed) {
    if (length == 0) {
        return true;
    }
    int got = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length),
                                  out + n, static_cast<int>(out_size - n - 1));
    if (got <= 0) {
        return false;
    }
    for (int k = 0; k < got; ++k) {
        wchar_t c = out[n + k];
        if (c < 0x80 && is_forbidden_byte(static_cast<unsigned char>(c))) {
            out[n + k] = private_form(static_cast<unsigned char>(c));
            *changed = true;
        }
    }
    n += static_cast<std::size_t>(got);
    return true;
}

} // namespace

std::size_t windows_name(const unsigned char *name, std::size_t length, wchar_t *out,
                         std::size_t out_size, bool *changed) {
    *changed = false;
    std::size_t n = 0;
    for (std::size_t i = 0; i < length;) {
        if (n + 1 >= out_size) {
            return 0;
        }
        const char *at = reinterpret_cast<const char *>(name + i);
        if (i + 1 < length && is_span_open(at)) {
            std::size_t span = span_length(at, length - i);
            if (!put_span(at + 2, span_inner_length(at, span), out, out_size, n, changed)) {
                return 0;
            }
            i += span;
            continue;
        }
        std::size_t take =
            is_sjis_first_byte(name[i]) && i + 1 < length && is_sjis_second_byte(name[i + 1]) ? 2
                                                                                              : 1;
        wchar_t c;
        if (take == 1 && is_forbidden_byte(name[i])) {
            out[n++] = private_form(name[i]);
            *changed = true;
        } else if (cp932_char_to_wide(name + i, take, &c)) {
            out[n++] = c;
        } else {
            // Bytes without a Unicode form: each keeps its place.
            for (std::size_t k = 0; k < take && n + 1 < out_size; ++k) {
                out[n++] = private_form(name[i + k]);
            }
            *changed = true;
        }
        i += take;
    }
    out[n] = L'\0';
    bool dots = (n == 1 && out[0] == L'.') || (n == 2 && out[0] == L'.' && out[1] == L'.');
    if (dots) {
        return n;
    }
    // Windows drops dots and blanks at the end of a name.
    for (std::size_t k = n; k > 0 && (out[k - 1] == L'.' || out[k - 1] == L' '); --k) {
        out[k - 1] = private_form(static_cast<unsigned char>(out[k - 1]));
        *changed = true;
    }
    std::size_t base;
    if (n > 0 && is_device_name(out, n, &base)) {
        out[base - 1] = private_form(static_cast<unsigned char>(out[base - 1]));
        *changed = true;
    }
    return n;
}

namespace {

// Appends one name from the image in its Windows form to out at *n; false
// when it does not fit.
bool append_image_name(const unsigned char *name, std::size_t length, WidePath &out,
                       std::size_t *n) {
    if (length == 0) {
        out.changed = false;
        return true;
    }
    bool changed = false;
    std::size_t got = windows_name(name, length, out.text + *n, WIDE_PATH_SIZE - *n, &changed);
    if (got == 0) {
        return false;
    }
    // Only the last name is the entry being written: its directories were
    // named when they were made.
    out.changed = changed;
    *n += got;
    return true;
}

// Appends the typed text, UTF-8, with "/" as "\"; false when it is no UTF-8
// or does not fit.
bool append_typed(const char *typed, std::size_t length, WidePath &out, std::size_t *n) {
    if (length == 0) {
        return true;
    }
    int room = static_cast<int>(WIDE_PATH_SIZE - *n - 1);
    int got = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, typed, static_cast<int>(length),
                                  out.text + *n, room);
    if (got <= 0) {
        return false;
    }
    for (int i = 0; i < got; ++i) {
        if (out.text[*n + i] == L'/') {
            out.text[*n + i] = L'\\';
        }
    }
    *n += static_cast<std::size_t>(got);
    return true;
}

// A path past MAX_PATH is handed to Windows in its "\\?\" form, which has no
// length limit of its own but must be absolute and use "\" only.
bool extend_if_long(WidePath &out, std::size_t length) {
    if (length < MAX_PATH - 12 || std::wcsncmp(out.text, L"\\\\?\\", 4) == 0) {
        return true;
    }
    wchar_t full[WIDE_PATH_SIZE];
    DWORD got = GetFullPathNameW(out.text, WIDE_PATH_SIZE, full, nullptr);
    if (got == 0 || got >= WIDE_PATH_SIZE - 8) {
        return false;
    }
    const wchar_t *prefix = L"\\\\?\\";
    const wchar_t *rest = full;
    if (full[0] == L'\\' && full[1] == L'\\') {
        prefix = L"\\\\?\\UNC\\";
        rest = full + 2;
    }
    std::size_t p = std::wcslen(prefix);
    std::size_t r = std::wcslen(rest);
    if (p + r + 1 > WIDE_PATH_SIZE) {
        return false;
    }
    std::wmemcpy(out.text, prefix, p);
    std::wmemcpy(out.text + p, rest, r + 1);
    return true;
}

} // namespace

bool to_wide_text(HostPath given, WidePath &out) {
    const char *path = given.text;
    std::size_t typed = given.typed;
    const auto *p = reinterpret_cast<const unsigned char *>(path);
    std::size_t length = std::strlen(path);
    if (typed > length) {
        typed = length;
    }
    out.changed = false;
    std::size_t n = 0;
    if (!append_typed(path, typed, out, &n)) {
        return false;
    }
    std::size_t start = typed;
    bool after_first = false;
    for (std::size_t i = typed;; ++i) {
        // A long name's span is part of its name, separators and all.
        while (i + 1 < length && is_span_open(path + i)) {
            i += span_length(path + i, length - i);
            after_first = false;
        }
        unsigned char b = i < length ? p[i] : '\0';
        bool second = after_first && is_sjis_second_byte(b);
        after_first = !second && is_sjis_first_byte(b);
        bool separator = b == '/' || (b == '\\' && !second);
        if (b != '\0' && !separator) {
            continue;
        }
        if (!append_image_name(p + start, i - start, out, &n)) {
            return false;
        }
        if (b == '\0') {
            break;
        }
        if (n + 1 >= WIDE_PATH_SIZE) {
            return false;
        }
        out.text[n++] = L'\\';
        start = i + 1;
        after_first = false;
    }
    if (n == 0) {
        out.text[n++] = L'.';
    }
    out.text[n] = L'\0';
    return true;
}

bool to_wide_path(HostPath given, WidePath &out) {
    return to_wide_text(given, out) && extend_if_long(out, std::wcslen(out.text));
}
