#!/usr/bin/env python3
"""Writes the whole-run corpus's FAT16 and FAT32 seeds, each under 64 KiB:

    python3 fuzz/make_volume_seeds.py fuzz/corpus/image

seed-fat16: made by mkfs.fat and filled by mtools (a directory, a file of
three clusters, a long name), cut after the clusters in use.
seed-fat32 and seed-fat32-active-fat: FAT32 by their boot sectors' FAT size
fields (no 16-bit one, a 32-bit one), too small a volume for mkfs.fat, laid
out here: a root of two clusters, a directory, a chain of two clusters; the
second one's extended flags make FAT 2 the only one in use, and FAT 1 is
left free.
"""

import os
import struct
import subprocess
import sys
import tempfile

ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", TZ="UTC")


def run(*argv, cwd):
    subprocess.run(argv, cwd=cwd, env=ENV, check=True, stdout=subprocess.DEVNULL)


def fat16_seed():
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "a.txt"), "wb") as f:
            f.write(b"hello fat16\n")
        with open(os.path.join(tmp, "b.bin"), "wb") as f:
            f.write(bytes((i * 7) & 0xFF for i in range(1500)))
        img = os.path.join(tmp, "v.img")
        run("mkfs.fat", "-C", "--invariant", "-F", "16", "-s", "1", "-r", "16", img, "2100", cwd=tmp)
        run("mmd", "-i", img, "::SUB", cwd=tmp)
        run("mcopy", "-i", img, "a.txt", "::A.TXT", cwd=tmp)
        run("mcopy", "-i", img, "b.bin", "::SUB/B.BIN", cwd=tmp)
        run("mcopy", "-i", img, "a.txt", "::SUB/Long name.txt", cwd=tmp)
        data = open(img, "rb").read()
    bps, = struct.unpack_from("<H", data, 11)
    reserved, = struct.unpack_from("<H", data, 14)
    root, = struct.unpack_from("<H", data, 17)
    fat, = struct.unpack_from("<H", data, 22)
    start = reserved + data[16] * fat + (root * 32 + bps - 1) // bps
    return data[: (start + 16) * bps]


def fat32_seed(active_second):
    bps, reserved, fats, fat_sectors, total = 512, 4, 2, 1, 40
    boot = bytearray(bps)
    boot[0:3] = b"\xEB\x58\x90"
    boot[3:11] = b"MSWIN4.1"
    struct.pack_into("<HBHBHHBH", boot, 11, bps, 1, reserved, fats, 0, total, 0xF8, 0)
    struct.pack_into("<IHHI", boot, 36, fat_sectors, 0x81 if active_second else 0, 0, 2)
    boot[82:90] = b"FAT32   "
    boot[510:512] = b"\x55\xAA"
    end = 0x0FFFFFFF
    # Clusters: 2, 3 the root; 4 SUB; 5, 6 B.BIN; 7 A.TXT. HIGH.TXT's
    # cluster, 0x10007, has a high word and lies past the volume.
    entries = [0x0FFFFFF8, end, 3, end, end, 6, end, end]
    fat = bytearray(bps)
    for i, v in enumerate(entries):
        struct.pack_into("<I", fat, i * 4, v)
    first_fat = bytearray(bps) if active_second else fat

    def entry(name, attr, cluster, size):
        e = bytearray(32)
        e[0:11] = name
        e[11] = attr
        struct.pack_into("<HHHHI", e, 20, cluster >> 16, 0x6000, 0x2E6F, cluster & 0xFFFF, size)
        return bytes(e)

    data = bytearray(bps * (total - reserved - fats * fat_sectors))

    def cluster(c, payload):
        at = (c - 2) * bps
        data[at:at + len(payload)] = payload

    root = entry(b"SUB        ", 0x10, 4, 0) + entry(b"A       TXT", 0x20, 7, 12) + \
        entry(b"HIGH    TXT", 0x20, 0x10007, 12)
    deleted = b"\xE5" + bytes(31)
    cluster(2, root + deleted * ((bps - len(root)) // 32 - 1) + entry(b"LAST    TXT", 0x20, 0, 0))
    cluster(3, entry(b"C       TXT", 0x20, 0, 0))
    sub = entry(b".          ", 0x10, 4, 0) + entry(b"..         ", 0x10, 0, 0) + \
        entry(b"B       BIN", 0x20, 5, 700)
    cluster(4, sub)
    cluster(5, bytes((i * 5) & 0xFF for i in range(512)))
    cluster(6, bytes((i * 3) & 0xFF for i in range(188)))
    cluster(7, b"hello fat32\n")
    return bytes(boot) + bytes(bps * (reserved - 1)) + bytes(first_fat) + bytes(fat) + bytes(data)


def main():
    seeds = {
        "seed-fat16": fat16_seed(),
        "seed-fat32": fat32_seed(False),
        "seed-fat32-active-fat": fat32_seed(True),
    }
    for directory in sys.argv[1:]:
        for name, data in seeds.items():
            assert len(data) <= 65536, name
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)


main()
