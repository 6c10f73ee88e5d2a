#!/usr/bin/env python3
"""Fails when an include of src/ runs up the layers.

The folders of src/ are layers, listed here from the top down. A source file
may include headers of its own folder and of folders below it, never of one
above it. A host folder under platform/ includes no other host's headers,
and a folder's private headers are included from that folder alone.

Usage: check_layers.py SRC_DIR      check the tree, list every wrong include
       check_layers.py --self-test  check that the checker finds what it must
"""
import os
import re
import sys
import tempfile

# Top down. A new folder of src/ gets its place here.
LAYERS = [
    "cli",  # the command line and voxen_main
    "walk",  # the directory walk, handing entries to the listing and to extraction
    "report",  # DFXML, JSON lines and the digest manifest in the listing's place
    "extract",  # copying files out, the output directory and buffer
    "image",  # boot sector, FAT, chains, listing rows
    "guarded",  # the guarded operations, fail, exit codes, console texts
    "names",  # display and output names, patterns, long names
    "run",  # the run record
    "media",  # containers and the sector stream
    "platform",  # the host layer: platform.h, common/, one folder per host
    "text",  # Shift-JIS and DOS path text
    "records",  # on-disk records and little-endian fields
]

# Host folders: none includes another's headers.
HOSTS = ["posix", "windows"]

# Headers that only their own folder includes.
PRIVATE = {
    "media/media_index.h": "media",
    "media/fixed_tracks.h": "media",
    "platform/posix/posix_host.h": "platform/posix",
    "platform/windows/windows_host.h": "platform/windows",
    "platform/common/host_common.h": "platform",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def rank(folder):
    return LAYERS.index(folder)


def host_of(rel):
    parts = rel.split("/")
    if len(parts) > 2 and parts[0] == "platform" and parts[1] in HOSTS:
        return parts[1]
    return None


def check(src):
    faults = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            folder = rel.split("/")[0]
            if "/" not in rel or folder not in LAYERS:
                faults.append(f"{rel}: folder {folder!r} has no place in the layers of "
                              "tools/check_layers.py")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                target = included.split("/")[0]
                if "/" not in included:
                    faults.append(f"{rel}: includes {included!r} without its folder")
                    continue
                if target not in LAYERS:
                    faults.append(f"{rel}: includes {included!r}, of no known layer")
                    continue
                if rank(target) < rank(folder):
                    faults.append(f"{rel}: includes {included!r}, which is above {folder}/")
                owner = PRIVATE.get(included)
                if owner is not None and not rel.startswith(owner + "/"):
                    faults.append(f"{rel}: includes {included!r}, private to {owner}/")
                mine, theirs = host_of(rel), host_of(included)
                if theirs is not None and theirs != mine:
                    faults.append(f"{rel}: includes {included!r}, another host's header")
    return faults


def self_test():
    # A tree with one right include and one of each fault; the checker must
    # name exactly the faults.
    cases = {
        "walk/walk.cpp": '#include "extract/extract.h"\n#include "records/records.h"\n',
        "extract/extract.h": '#include "walk/walk.h"\n',
        "image/listing.cpp": '#include "media/media_index.h"\n',
        "platform/posix/console.cpp": '#include "platform/windows/windows_host.h"\n',
        "records/records.h": '#include "bytes.h"\n',
        "shelf/loose.cpp": "",
    }
    with tempfile.TemporaryDirectory() as src:
        for rel, text in cases.items():
            os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
            with open(os.path.join(src, rel), "w") as f:
                f.write(text)
        found = sorted(f.split(":")[0] for f in check(src))
    expected = sorted(["extract/extract.h", "image/listing.cpp", "platform/posix/console.cpp",
                       "platform/posix/console.cpp", "records/records.h", "shelf/loose.cpp"])
    if found != expected:
        print(f"check_layers.py finds {found}, not {expected}")
        return 1
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__.strip())
        return 2
    faults = check(argv[1])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
