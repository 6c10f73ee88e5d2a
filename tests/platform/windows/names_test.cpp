// Names Windows cannot hold: each kind gets its private-use form, the same
// for every service that names the file, and two different names never
// become one.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/windows/windows_host.h"

namespace {

// One row for windows_name: the raw bytes go in, and both the wide text and the changed flag must
// come out as given. The name field only labels the row in a failure.
struct NameCase {
    const char *name;
    const char *dos; // code page 932 bytes
    const wchar_t *windows;
    bool changed;
};

// The result is built from the length that windows_name returns, so the test doesn't depend on a
// terminator in the buffer. A test name must fit in 64 wide characters; the longest here has ten.
std::wstring windows_form(const std::string &dos, bool *changed) {
    wchar_t out[64];
    std::size_t n = windows_name(reinterpret_cast<const unsigned char *>(dos.data()), dos.size(),
                                 out, 64, changed);
    return std::wstring(out, n);
}

const NameCase kNames[] = {
    {"plain", "README.TXT", L"README.TXT", false},
    {"question", "A?B",
     L"A\xF03F"
     L"B",
     true},
    {"star", "*.TXT", L"\xF02A.TXT", true},
    {"angles", "<A>",
     L"\xF03C"
     L"A\xF03E",
     true},
    {"quote_and_bar", "A\"|B",
     L"A\xF022\xF07C"
     L"B",
     true},
    {"control_byte",
     "A\x01"
     "B",
     L"A\xF001"
     L"B",
     true},
    {"escape_byte",
     "\x1B"
     "X",
     L"\xF01BX", true},
    {"trailing_dot", "ABC.", L"ABC\xF02E", true},
    {"trailing_dots", "AB..", L"AB\xF02E\xF02E", true},
    {"trailing_blank", "ABC ", L"ABC\xF020", true},
    {"dot_entry_kept", ".", L".", false},
    {"dotdot_entry_kept", "..", L"..", false},
    {"device_con", "CON", L"CO\xF04E", true},
    {"device_con_ext", "CON.TXT", L"CO\xF04E.TXT", true},
    {"device_lower", "nul.x", L"nu\xF06C.x", true},
    {"device_prn", "PRN", L"PR\xF04E", true},
    {"device_aux", "AUX.DAT", L"AU\xF058.DAT", true},
    {"device_com1", "COM1", L"COM\xF031", true},
    {"device_lpt9_ext", "LPT9.DOC", L"LPT\xF039.DOC", true},
    {"device_com0", "COM0", L"COM\xF030", true},
    {"device_conin", "CONIN$", L"CONIN\xF024", true},
    {"not_device_longer", "CONX", L"CONX", false},
    {"not_device_com10", "COM10", L"COM10", false},
    {"not_device_in_ext", "A.CON", L"A.CON", false},
    {"kanji_with_5c", "\x83\x5C", L"\x30BD", false},
    {"halfwidth_katakana", "\xB1\xB2", L"\xFF71\xFF72", false},
    {"unassigned_pair", "\x85\x40", L"\xF085\xF040", true},
    {"lone_lead_byte", "A\x83", L"A\xF083", true},
};

TEST(WindowsNames, EachKindOfNameGetsItsForm) {
    for (const NameCase &c : kNames) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of what is expected, so a windows_name that never sets the flag
        // fails the row.
        bool changed = !c.changed;
        EXPECT_EQ(windows_form(c.dos, &changed), c.windows);
        EXPECT_EQ(changed, c.changed);
    }
}

// The forms come from a range no code page 932 text reaches, so names that
// differ on the image stay different files.
TEST(WindowsNames, DifferentNamesStayDifferent) {
    std::set<std::wstring> seen;
    // Names chosen to lie close together: plain, with a replaced character, and with a double-byte
    // look-alike. The bytes 0x81 0x48 are the full-width question mark, which must not meet the
    // form of '?', and 0x82 0x50 is the full-width digit of COM1.
    const char *names[] = {"A?B",
                           "A*B",
                           "A_B",
                           "A\xF0\x3F"
                           "B",
                           "A\x81\x48"
                           "B",
                           "ABC.",
                           "ABC",
                           "ABC ",
                           "CON",
                           "CO\x81\x6D",
                           "COM1",
                           "COM\x82\x50"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        bool changed;
        // insert reports false in second when an earlier name already gave the same wide text, so
        // a collision shows at the later of the two names.
        EXPECT_TRUE(seen.insert(windows_form(name, &changed)).second);
    }
}

// The forms take 0xF000 to 0xF0FF, one value for each byte. Code page 932 has private-use
// characters of its own, from U+E000 up, so the test tries the double-byte pairs one by one to
// show that none lands among the forms.
TEST(WindowsNames, NoCodePage932CharacterMapsIntoTheRangeOfTheForms) {
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!is_sjis_first_byte(static_cast<unsigned char>(lead))) {
            continue;
        }
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                     static_cast<unsigned char>(trail)};
            wchar_t c;
            // The order matters: c holds a value only after a successful conversion, and pairs
            // without a character are passed over.
            if (is_sjis_second_byte(pair[1]) && cp932_char_to_wide(pair, 2, &c)) {
                // The pair is printed in decimal, so 0x81 0x40 would read "129 64".
                ASSERT_FALSE(c >= 0xF000 && c <= 0xF0FF) << lead << " " << trail;
            }
        }
    }
}

// The typed count splits the path in two: the bytes before it are read as UTF-8 and keep their
// characters, those after it as code page 932 names that take their forms.
struct PathCase {
    const char *name;
    const char *path;
    std::size_t typed; // bytes typed by the user; the rest are names from the image
    const wchar_t *windows;
    bool changed;
};

// With "OUT\A?B" and 4, "OUT\" is typed and only "A?B" is converted, giving 0xF03F for the '?'. A
// typed NUL stays the device, while a NUL from the image becomes a file name. The 0x5C that ends a
// double-byte character must not be taken for a separator, or the name would fall into two.
TEST(WindowsPaths, TypedTextAsItIsNamesFromTheImageInTheirForm) {
    const PathCase cases[] = {
        {"drive_and_backslash", "C:\\OUT\\A.TXT", 13, L"C:\\OUT\\A.TXT", false},
        {"slash_separates", "OUT/A.TXT", 9, L"OUT\\A.TXT", false},
        {"drive_relative", "D:A.TXT", 7, L"D:A.TXT", false},
        {"typed_utf8", "\xE5\x87\xBA\xE5\x8A\x9B\\A.TXT", 7, L"\x51FA\x529B\\A.TXT", false},
        {"kanji_5c_in_image_name", "OUT\\\x83\x5C\\X", 4, L"OUT\\\x30BD\\X", false},
        {"image_name_changed", "OUT\\A?B", 4,
         L"OUT\\A\xF03F"
         L"B",
         true},
        // Only the last name, the entry being written, counts as changed.
        {"device_in_directory", "OUT\\NUL\\X", 4, L"OUT\\NU\xF04C\\X", false},
        {"device_last", "OUT\\NUL", 4, L"OUT\\NU\xF04C", true},
        {"typed_device_kept", "NUL", 3, L"NUL", false},
        {"parent_kept", "..\\OUT\\", 7, L"..\\OUT\\", false},
        {"typed_keeps_characters", "IMG?.DSK", 8, L"IMG?.DSK", false},
        {"empty_is_here", "", 0, L".", false},
        {"prefix_kept", "\\\\?\\C:\\X", 8, L"\\\\?\\C:\\X", false},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.name);
        WidePath path;
        ASSERT_TRUE(to_wide_path(HostPath{c.path, c.typed}, path));
        EXPECT_EQ(std::wstring(path.text), c.windows);
        EXPECT_EQ(path.changed, c.changed);
    }
}

// These two bytes are a valid character in code page 932, but 0x83 cannot start a UTF-8 sequence.
// Both count as typed, so the call must fail and not fall back to the other encoding.
TEST(WindowsPaths, TypedTextThatIsNoUtf8IsRefused) {
    WidePath path;
    EXPECT_FALSE(to_wide_path(HostPath{"\x83\x5C", 2}, path));
}

// Past MAX_PATH the path is handed on in its "\\?\" form, absolute.
TEST(WindowsPaths, LongPathsTakeTheExtendedForm) {
    std::string dos = "C:\\";
    // 3 characters for the drive, 30 times 9 and 8 for the file make 281, past the 260 of
    // MAX_PATH, while each single name stays short.
    for (int i = 0; i < 30; ++i) {
        dos += "DIRECTRY\\";
    }
    dos += "FILE.TXT";
    WidePath path;
    ASSERT_TRUE(to_wide_path(HostPath{dos.c_str(), dos.size()}, path));
    std::wstring got = path.text;
    EXPECT_EQ(got.substr(0, 7), L"\\\\?\\C:\\");
    EXPECT_EQ(got.substr(got.size() - 8), L"FILE.TXT");
    // Windows does not turn slashes into backslashes in the extended form, so one left here would
    // count as part of a name.
    EXPECT_EQ(got.find(L'/'), std::wstring::npos);
}

} // namespace
