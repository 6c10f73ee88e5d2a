// The files this run has written, so that an entry that would replace one of
// them is told (e's flattening, a long name equal to another entry's name,
// names equal but for case on a host that folds case: the host's identity of
// the file at the name tells them all apart from an older file).
#include <cstring>

#include "extract/extract.h"
#include "guarded/guarded.h"
#include "run/run_state.h"

namespace {

std::uint32_t slot_of(const HostFileId &id, std::uint32_t capacity) {
    std::uint64_t h = (id.file ^ (id.volume * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    return static_cast<std::uint32_t>(h >> 32) & (capacity - 1);
}

bool same_id(const HostFileId &a, const HostFileId &b) {
    return a.volume == b.volume && a.file == b.file;
}

void insert_slot(WrittenSlot *slots, std::uint32_t capacity, const WrittenSlot &slot) {
    std::uint32_t at = slot_of(slot.id, capacity);
    while (slots[at].path_at != 0 && !same_id(slots[at].id, slot.id)) {
        at = (at + 1) & (capacity - 1);
    }
    slots[at] = slot;
}

// Room for one more slot and `length` more bytes of paths.
void make_room(WrittenFiles &w, std::uint32_t length) {
    if ((w.count + 1) * 2 > w.capacity) {
        std::uint32_t capacity = w.capacity == 0 ? 64 : w.capacity * 2;
        auto *slots = static_cast<WrittenSlot *>(alloc_or_die(capacity * sizeof(WrittenSlot)));
        std::memset(slots, 0, capacity * sizeof(WrittenSlot));
        for (std::uint32_t i = 0; i < w.capacity; ++i) {
            if (w.slots[i].path_at != 0) {
                insert_slot(slots, capacity, w.slots[i]);
            }
        }
        host_free(w.slots);
        w.slots = slots;
        w.capacity = capacity;
    }
    if (w.paths_used + length > w.paths_size) {
        std::uint32_t size = w.paths_size == 0 ? 4096 : w.paths_size;
        while (size < w.paths_used + length) {
            size *= 2;
        }
        char *paths = static_cast<char *>(alloc_or_die(size));
        if (w.paths_used != 0) {
            std::memcpy(paths, w.paths, w.paths_used);
        }
        host_free(w.paths);
        w.paths = paths;
        w.paths_size = size;
    }
}

} // namespace

const char *written_earlier(const HostFileId &id) {
    const WrittenFiles &w = run_state.written;
    if (w.capacity == 0) {
        return nullptr;
    }
    for (std::uint32_t at = slot_of(id, w.capacity); w.slots[at].path_at != 0;
         at = (at + 1) & (w.capacity - 1)) {
        if (same_id(w.slots[at].id, id)) {
            return w.paths + w.slots[at].path_at - 1;
        }
    }
    return nullptr;
}

void remember_written(const HostFileId &id, const char *entry_path) {
    WrittenFiles &w = run_state.written;
    // Past 2^26 files the table stops growing: no volume holds that many.
    if (w.count >= (1u << 26)) {
        return;
    }
    std::uint32_t length = static_cast<std::uint32_t>(std::strlen(entry_path)) + 1;
    make_room(w, length);
    std::memcpy(w.paths + w.paths_used, entry_path, length);
    if (written_earlier(id) == nullptr) {
        ++w.count;
    }
    insert_slot(w.slots, w.capacity, WrittenSlot{id, w.paths_used + 1});
    w.paths_used += length;
}

void forget_written() {
    host_free(run_state.written.slots);
    host_free(run_state.written.paths);
    run_state.written = WrittenFiles{};
}
