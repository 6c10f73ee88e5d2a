// con_printf formats the listing's conversions itself; every line must be the
// bytes vsnprintf would have made, cut at the same 511 bytes. Standard output
// is caught in a temporary file while each case runs.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/platform.h"

namespace {

std::string expected(const char *format, ...) VOXEN_PRINTF_FORMAT(1, 2);
// Builds the reference text with the library's own formatter, from the same format and arguments
// that con_printf gets.
std::string expected(const char *format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0) {
        return "";
    }
    // vsnprintf returns the length the whole line would have had, not what it stored: 700 for a
    // 700-byte string. The length is therefore held to 511, the last byte of the buffer being the
    // NUL.
    return std::string(line, static_cast<std::size_t>(length) < sizeof line
                                 ? static_cast<std::size_t>(length)
                                 : sizeof line - 1);
}

// Runs `print` with standard output going to a file, and returns what it
// wrote.
template <typename F> std::string captured(F print) {
    // Text already waiting in stdout's buffer has to leave first, or it would end up in the file
    // as part of the capture.
    std::fflush(stdout);
    char name[] = "/tmp/voxen-console-XXXXXX";
    int fd = mkstemp(name);
    // Not an ASSERT, because that returns without a value and this function returns a string.
    EXPECT_GE(fd, 0);
    // The open descriptor keeps the file alive without its name, so nothing is left behind once it
    // is closed.
    unlink(name);
    int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    print();
    // Must come before standard output is put back, or output still held would miss the file.
    con_flush();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    char buffer[4096];
    ssize_t got;
    // Writes through the duplicated descriptor moved the offset they share, so reading has to
    // start over from the beginning.
    lseek(fd, 0, SEEK_SET);
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

// The arguments are expanded twice, and the lambda captures nothing, so they must be constants or
// statics without side effects.
#define EXPECT_SAME(...) EXPECT_EQ(captured([] { con_printf(__VA_ARGS__); }), expected(__VA_ARGS__))

TEST(ConsoleFormat, ListingRows) {
    EXPECT_SAME("%s%-12s ", "+ ", "README.TXT");
    EXPECT_SAME("%9lu", 0ul);
    // Ten digits in a field of nine: a width only pads and never cuts.
    EXPECT_SAME("%9lu", 4294967295ul);
    EXPECT_SAME("  %02u-%02u-%02u  %02u:%02u:%02u   %c %c %c %c   %04X\n", 94u, 11u, 2u, 10u, 15u,
                30u, 'R', '_', 'S', 'A', 0xFFFu);
    // The name is ten bytes but seven characters; the width counts bytes, so two blanks follow.
    EXPECT_SAME("  %-12s %9lu %04X\n", "\x83\x5C\x83\x74\x83\x67.DOC", 81ul, 0x0Fu);
    EXPECT_SAME("%c<%-12s> ", '+', "PC98");
    EXPECT_SAME("<<%-12s>>", "DEMODISK");
    EXPECT_SAME("  %s%s\n                ", "c:/mnt/a/", "IO.SYS");
    EXPECT_SAME("[ %s%s ] cluster = %04X\n", "\\DOCS\\PC98", "", 0xFF7u);
    EXPECT_SAME("size = %u  n = %u\n", 4000000000u, 0u);
}

TEST(ConsoleFormat, WidthsAndFlags) {
    EXPECT_SAME("[%5s|%-5s|%1s|%s]", "ab", "ab", "abc", "");
    EXPECT_SAME("[%05u|%-5u|%5X|%-4X|%01X|%lu]", 42u, 42u, 0xABCu, 0u, 7u, 0ul);
    EXPECT_SAME("[%3c|%-3c|%c]", 'x', 'y', 'z');
    EXPECT_SAME("100%% [%u]", 0u);
    EXPECT_SAME("%s", "");
    EXPECT_SAME("no conversions at all\n");
}

TEST(ConsoleFormat, OthersGoToTheLibrary) {
    EXPECT_SAME("%d %x %ld %5.2s %zu", -5, 255u, -7l, "abcdef", static_cast<std::size_t>(9));
    EXPECT_SAME("%i|%.3u|%#X|%+d", 12, 3u, 0xAu, 4);
}

TEST(ConsoleFormat, LongLinesAreCutAt511Bytes) {
    // Static so that the lambda below can use it without a capture.
    static const std::string long_text(700, 'x');
    EXPECT_EQ(captured([] { con_printf("%s", long_text.c_str()); }),
              expected("%s", long_text.c_str()));
    // The full line is 602 bytes, so the cut falls within the padding and the digit is lost.
    EXPECT_EQ(captured([] { con_printf("ab%600u", 1u); }), expected("ab%600u", 1u));
    EXPECT_EQ(captured([] { con_printf("%-600c|", 'q'); }), expected("%-600c|", 'q'));
    // The first field fills 510 bytes, leaving room for the "b" alone.
    EXPECT_EQ(captured([] { con_printf("%510s%s", "a", "bcd"); }), expected("%510s%s", "a", "bcd"));
}

} // namespace
