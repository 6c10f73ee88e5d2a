#!/usr/bin/env python3
"""Writes the long-name seeds of the image fuzz target into fuzz/corpus/image.

Small FAT12 volumes (512-byte sectors, one per cluster, 64 root entries, 64
sectors) whose directories hold sets of long-name slots: well-formed ones,
one spanning a subdirectory's cluster boundary, and every way a set can be
wrong. Each seed is named by the SHA-1 of its bytes, as libFuzzer names its
corpus. Run it from the top of the tree:
    python3 tools/make_long_name_seeds.py
"""

import hashlib
import os
import struct

BPS, SPC, RESERVED, FATS, ROOT_ENTRIES, SECTORS, SPF = 512, 1, 1, 2, 64, 64, 1
ROOT_AT = (RESERVED + FATS * SPF) * BPS
DATA_SECTOR = RESERVED + FATS * SPF + ROOT_ENTRIES * 32 // BPS
UNIT_OFFSETS = [1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30]
STAMP = struct.pack("<HH", (10 << 11) | (24 << 5) | 18, ((1993 - 1980) << 9) | (4 << 5) | 12)


class Volume:
    def __init__(self):
        self.b = bytearray(SECTORS * BPS)
        self.b[0:3] = b"\xEB\x3C\x90"
        self.b[3:11] = b"VOXENTST"
        struct.pack_into("<HBHBHHBH", self.b, 11, BPS, SPC, RESERVED, FATS, ROOT_ENTRIES,
                         SECTORS, 0xF0, SPF)
        self.b[510:512] = b"\x55\xAA"
        self.next_cluster = 2
        for c in (0, 1):
            self.set_fat(c, 0xFF0 if c == 0 else 0xFFF)

    def set_fat(self, cluster, value):
        for copy in range(FATS):
            at = (RESERVED + copy * SPF) * BPS + cluster * 3 // 2
            pair = struct.unpack_from("<H", self.b, at)[0]
            if cluster % 2 == 0:
                pair = (pair & 0xF000) | value
            else:
                pair = (pair & 0x000F) | (value << 4)
            struct.pack_into("<H", self.b, at, pair)

    def cluster_at(self, cluster):
        return (DATA_SECTOR + (cluster - 2) * SPC) * BPS

    def alloc(self, count):
        chain = list(range(self.next_cluster, self.next_cluster + count))
        self.next_cluster += count
        for i, c in enumerate(chain):
            self.set_fat(c, chain[i + 1] if i + 1 < len(chain) else 0xFFF)
        return chain

    def data(self, payload):
        if not payload:
            return 0
        chain = self.alloc((len(payload) + BPS - 1) // BPS)
        for i, c in enumerate(chain):
            piece = payload[i * BPS:(i + 1) * BPS]
            self.b[self.cluster_at(c):self.cluster_at(c) + len(piece)] = piece
        return chain[0]

    def subdir(self, parent, clusters=1):
        chain = self.alloc(clusters)
        at = self.cluster_at(chain[0])
        self.b[at:at + 32] = entry(b".          ", 0x10, chain[0], 0)
        self.b[at + 32:at + 64] = entry(b"..         ", 0x10, parent, 0)
        return chain

    def put(self, where, index, raw):
        """where: None for the root, else a subdirectory's cluster chain."""
        if where is None:
            at = ROOT_AT + index * 32
        else:
            per = SPC * BPS // 32
            at = self.cluster_at(where[index // per]) + index % per * 32
        self.b[at:at + 32] = raw


def entry(name11, attr, cluster, size, case_flags=0):
    assert len(name11) == 11
    return name11 + bytes([attr, case_flags]) + b"\0" * 9 + STAMP + struct.pack("<HI", cluster, size)


DELETED = b"\xE5" + entry(b"RASED  TXT ", 0x20, 0, 0)[1:]


def checksum(name11):
    s = 0
    for c in name11:
        s = (((s & 1) << 7) + (s >> 1) + c) & 0xFF
    return s


def slots(units, name11, extra=None):
    """The slots of a name given as UTF-16 units, in directory order."""
    extra = extra or {}
    units = list(units)
    count = max(1, (len(units) + 12) // 13)
    if len(units) < count * 13:
        units.append(0)
    units += [0xFFFF] * (count * 13 - len(units))
    out = []
    for n in range(count, 0, -1):
        raw = bytearray(32)
        raw[0] = n | (0x40 if n == count else 0)
        raw[11] = 0x0F
        raw[13] = extra.get("checksum", checksum(name11))
        for k, off in enumerate(UNIT_OFFSETS):
            struct.pack_into("<H", raw, off, units[(n - 1) * 13 + k])
        out.append(bytes(raw))
    return out


def utf16(text):
    data = text.encode("utf-16-le")
    return list(struct.unpack("<%dH" % (len(data) // 2), data))


def place(vol, where, index, name_units, name11, attr=0x20, payload=b"", cluster=None, case=0):
    for s in slots(name_units, name11):
        vol.put(where, index, s)
        index += 1
    first = cluster if cluster is not None else vol.data(payload)
    vol.put(where, index, entry(name11, attr, first, len(payload), case))
    return index + 1


def good():
    v = Volume()
    v.put(None, 0, entry(b"LFNDISK    ", 0x08, 0, 0))
    i = place(v, None, 1, utf16("very-long-file-name.txt"), b"VERY-L~1TXT", payload=b"v" * 700)
    v.put(None, i, entry(b"README  TXT", 0x20, v.data(b"lower"), 5, 0x18))
    i = place(v, None, i + 1, utf16("データ一覧.txt"), b"_____   TXT", payload=b"deta")
    docs = v.subdir(0, 2)
    i = place(v, None, i, utf16("My Documents"), b"MYDOCU~1   ", attr=0x10, cluster=docs[0])
    # Entries 2 to 12 deleted; the three slots fill 13 to 15 and the 8.3
    # entry opens the directory's second cluster.
    for k in range(2, 13):
        v.put(docs, k, DELETED)
    k = place(v, docs, 13, utf16("notes-from-the-meeting.txt"), b"NOTES-~1TXT", payload=b"n" * 600)
    place(v, docs, k, utf16("café-au-lait.txt"), b"CAFE-A~1TXT", payload=b"cafe")
    return v


def broken(poke):
    v = Volume()
    s = slots(utf16("a-long-name-of-three-slots-over-13"), b"FILE    TXT")
    s = poke(s)
    for i, raw in enumerate(s):
        v.put(None, i, raw)
    v.put(None, len(s), entry(b"FILE    TXT", 0x20, v.data(b"file"), 4))
    return v


def one_name(units, name11=b"NAMED   TXT", dir_too=True):
    v = Volume()
    i = place(v, None, 0, units, name11, payload=b"payload")
    if dir_too:
        sub = v.subdir(0, 3)
        i = place(v, None, i, units, b"DIR        ", attr=0x10, cluster=sub[0])
        place(v, sub, 2, units, b"INNER   TXT", payload=b"inner")
    return v


def with_checksum(s, value):
    return [r[:13] + bytes([value]) + r[14:] for r in s]


def root_ends_in_slots():
    v = Volume()
    v.put(None, 0, entry(b"FIRST   TXT", 0x20, v.data(b"first"), 5))
    tail = slots(utf16("dangling-long-name"), b"NEXT       ")
    for k in range(1, ROOT_ENTRIES - len(tail)):
        v.put(None, k, DELETED)
    for k, raw in enumerate(tail):
        v.put(None, ROOT_ENTRIES - len(tail) + k, raw)
    return v


def subdir_ends_in_slots():
    v = Volume()
    sub = v.subdir(0)
    v.put(None, 0, entry(b"SUB        ", 0x10, sub[0], 0))
    v.put(None, 1, entry(b"NEXT       ", 0x20, v.data(b"next"), 4))
    for k, raw in enumerate(slots(utf16("dangling-long-name"), b"NEXT       ")):
        v.put(sub, 14 + k, raw)
    return v


SEEDS = [
    good(),
    broken(lambda s: [s[1], s[0], s[2]]),
    broken(lambda s: s[::-1]),
    broken(lambda s: [s[0], s[2], s[1]]),
    broken(lambda s: s[1:]),
    broken(lambda s: s[:-1]),
    broken(lambda s: [s[0], s[1], s[1], s[2]]),
    broken(lambda s: with_checksum(s, 0x00)),
    broken(lambda s: [s[0], with_checksum([s[1]], 0x01)[0], s[2]]),
    broken(lambda s: [s[0][:26] + b"\x05\x00" + s[0][28:]] + s[1:]),
    broken(lambda s: [bytes([0x03]) + s[0][1:]] + s[1:]),
    broken(lambda s: [bytes([0xE5]) + s[0][1:]] + s[1:]),
    one_name([ord("q")] * 265),
    one_name([ord("L")] * 255),
    one_name([ord("L")] * 256),
    one_name(utf16("half") + [0xD83D] + utf16(".txt")),
    one_name([0xDE00, 0xD83D, 0x41]),
    one_name(utf16("\U0001F600 smile.txt")),
    one_name(utf16(".")),
    one_name(utf16("..")),
    one_name(utf16("../../escaped.txt")),
    one_name(utf16("/tmp/escaped")),
    one_name(utf16("..\\escaped")),
    one_name(utf16("c:escaped")),
    one_name(utf16("\x1b[2J\n")),
    one_name(utf16("¥100")),
    one_name([]),
    root_ends_in_slots(),
    subdir_ends_in_slots(),
]


def main():
    out = os.path.join("fuzz", "corpus", "image")
    for v in SEEDS:
        data = bytes(v.b)
        with open(os.path.join(out, hashlib.sha1(data).hexdigest()), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
