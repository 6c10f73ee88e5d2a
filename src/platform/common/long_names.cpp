// Long-name spans, the same on every host: the runs of UTF-8 text that the
// program puts in code page 932 text once the run asked for long names.
#include <cstring>

#include "platform/common/host_common.h"

bool spans_on = false;

void host_use_long_names() {
    spans_on = true;
}

bool is_span_open(const char *p) {
    return spans_on && p[0] == HOST_SPAN_OPEN[0] && p[1] == HOST_SPAN_OPEN[1];
}

std::size_t span_length(const char *p, std::size_t left) {
    const void *close = left > 2 ? std::memchr(p + 2, HOST_SPAN_CLOSE, left - 2) : nullptr;
    return close != nullptr ? static_cast<std::size_t>(static_cast<const char *>(close) - p) + 1
                            : left;
}

bool put_span(const char *text, std::size_t length, char *out, std::size_t size) {
    if (length + 4 > size) {
        return false;
    }
    std::memcpy(out, HOST_SPAN_OPEN, 2);
    std::memcpy(out + 2, text, length);
    out[length + 2] = HOST_SPAN_CLOSE;
    out[length + 3] = '\0';
    return true;
}

std::size_t span_inner_length(const char *p, std::size_t span) {
    bool closed = span >= 3 && p[span - 1] == HOST_SPAN_CLOSE;
    return span - (closed ? 3 : 2);
}
