// The one output writer: extracted files reach the host in blocks of up to
// 65535 bytes instead of one write per cluster.
#include <cstring>

#include "extract/extract.h"
#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "run/run_state.h"

HostStream *out_open(HostPath path) {
    // The file is created before the block is allocated; a failed
    // allocation ends the run with it unfinished, which the host removes.
    HostStream *stream = open_or_die(path, "wb");
    run_state.out.buffer = static_cast<std::uint8_t *>(alloc_or_die(OUT_BUFFER_SIZE));
    run_state.out.fill = 0;
    return stream;
}

HostStream *out_open_stdout() {
    HostStream *stream = host_open_stdout();
    if (stream == nullptr) {
        fail(EXIT_STDOUT, MSG_ERR_STDOUT_STREAM);
    }
    run_state.out.buffer = static_cast<std::uint8_t *>(alloc_or_die(OUT_BUFFER_SIZE));
    run_state.out.fill = 0;
    return stream;
}

void out_write(const void *source, std::uint32_t size, std::uint32_t count, HostStream *stream) {
    OutBuffer &out = run_state.out;
    std::uint64_t length = static_cast<std::uint64_t>(size) * count;
    // Flush only when the new bytes would not fit: a write never splits
    // between two flushes, and a full block stays held until more arrives.
    if (length + out.fill > OUT_BUFFER_SIZE) {
        out_flush(stream);
    }
    if (length > OUT_BUFFER_SIZE) {
        // More than the block holds in one call: hand it on unbuffered.
        write_or_die(source, size, count, stream);
        return;
    }
    std::memcpy(out.buffer + out.fill, source, static_cast<std::size_t>(length));
    out.fill = static_cast<std::uint16_t>(out.fill + length);
}

void out_flush(HostStream *stream) {
    write_or_die(run_state.out.buffer, run_state.out.fill, 1, stream);
    run_state.out.fill = 0;
}

void out_close(HostStream *stream) {
    out_flush(stream);
    // Closing puts the file under its name: a failure there is a write error.
    if (host_close(stream) != 0) {
        fail(EXIT_WRITE, MSG_ERR_WRITE);
    }
    host_free(run_state.out.buffer);
    run_state.out.buffer = nullptr;
}
