#!/usr/bin/env python3
"""The reports (--dfxml, --json, --manifest) against independent tools.

Images are made by mkfs.fat and filled by mtools under TZ=UTC; The Sleuth
Kit's fiwalk reads the same images, and every file's record in voxen's DFXML
is compared with fiwalk's field by field: name type, size, times, byte runs,
MD5 and SHA-1. voxen's DFXML is validated against the DFXML schema shipped
beside this script (xmllint --schema); its JSON lines are parsed by jq and by
python3 -m json.tool and must agree with its DFXML; its manifest is checked
by sha256sum -c inside an extraction made by voxen x. The same volumes
wrapped in D88 and FDI containers (bench/wrap.cpp, the tests' own writers)
give byte runs whose img_offset bytes, read from the container file, are
each file's bytes.

    reports_test.py VOXEN WRAP
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NS = {"d": "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML"}
VOXEN_NS = "urn:voxen:dfxml:1"
HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, "schema", "dfxml.xsd")
ENV = dict(os.environ, TZ="UTC", LC_ALL="C", MTOOLS_SKIP_CHECK="1")

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def run(argv, cwd, stdin=b"", ok=True):
    p = subprocess.run(argv, cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, env=ENV)
    if ok and p.returncode != 0:
        raise RuntimeError(f"{argv} failed ({p.returncode}): {p.stderr.decode(errors='replace')}")
    return p


def pattern(n, seed):
    return bytes((i * 31 + seed * 7 + (i >> 8)) & 0xFF for i in range(n))


# Each volume: mkfs.fat's size in KiB, and the steps that fill it. A file
# deleted before a larger one is copied leaves a hole, so that file's
# clusters run in two places (two byte runs).
VOLUMES = [
    ("floppy_1440", "1440", [
        ("file", "A.TXT", 12, "2001-02-03 04:05:06"),
        ("file", "GAP.BIN", 1536, "2001-02-03 04:05:06"),
        ("file", "AFTER.BIN", 700, "1999-12-31 23:59:58"),
        ("mkdir", "SUB"),
        ("mkdir", "SUB/DEEPER"),
        ("many", "SUB/DEEPER", 20),
        ("file", "SUB/Long name file.bin", 5000, "2010-06-15 12:34:56"),
        ("file", "SUB/DEEPER/EMPTY.DAT", 0, "1980-01-01 00:00:00"),
        ("file", "SUB/DEEPER/ONE.DAT", 1, "2107-12-31 23:59:58"),
        ("file", "SUB/DEEPER/SECTOR.DAT", 512, "2020-02-29 10:00:00"),
        ("delete", "GAP.BIN"),
        ("file", "FRAGMENT.BIN", 4000, "2005-05-05 05:05:04"),
        ("attrib", "+h", "AFTER.BIN"),
        ("attrib", "+r", "A.TXT"),
        ("attrib", "+s", "SUB/DEEPER/ONE.DAT"),
        # Deleted last, so that its entry stays as mdel left it.
        ("file", "GONE.TXT", 3000, "2011-11-11 11:11:10"),
        ("delete", "GONE.TXT"),
    ]),
    # Two sectors per cluster: block_size is the cluster, 1024 bytes.
    ("floppy_720", "720", [
        ("file", "README.TXT", 3000, "1995-08-24 09:30:00"),
        ("mkdir", "DOCS"),
        ("file", "DOCS/manual.txt", 2049, "1996-01-02 03:04:06"),
    ]),
    # Hard-disk sized volumes: ftype_str and the cluster as the block.
    ("fat16", "-F 16 16384", [
        ("file", "BIG.BIN", 70000, "2002-02-02 02:02:02"),
        ("mkdir", "DIR"),
        ("file", "DIR/Long name.txt", 3000, "2003-03-03 03:03:04"),
    ]),
    ("fat32", "-F 32 40000", [
        ("file", "BIG.BIN", 70000, "2002-02-02 02:02:02"),
        ("mkdir", "DIR"),
        ("file", "DIR/Long name.txt", 3000, "2003-03-03 03:03:04"),
    ]),
]


def make_volume(work, name, kib, steps):
    img = os.path.join(work, name + ".img")
    *options, size = kib.split()
    run(["mkfs.fat", "-C", "-n", "TESTVOL", *options, img, size], work)
    contents = {}
    for k, step in enumerate(steps):
        if step[0] == "mkdir":
            run(["mmd", "-i", img, "::" + step[1]], work)
        elif step[0] == "delete":
            run(["mdel", "-i", img, "::" + step[1]], work)
            del contents[step[1]]
        elif step[0] == "many":
            # Enough entries that the directory takes more than one cluster.
            for i in range(step[2]):
                path = f"{step[1]}/N{i}.TXT"
                host = os.path.join(work, "src.bin")
                with open(host, "wb") as f:
                    f.write(pattern(i, k))
                run(["touch", "-d", "2003-03-03 03:03:04", host], work)
                run(["mcopy", "-m", "-i", img, host, "::" + path], work)
                contents[path] = pattern(i, k)
        elif step[0] == "attrib":
            run(["mattrib", "-i", img, step[1], "::" + step[2]], work)
        else:
            _, path, size, moment = step
            data = pattern(size, k)
            host = os.path.join(work, "src.bin")
            with open(host, "wb") as f:
                f.write(data)
            run(["touch", "-d", moment, host], work)
            run(["mcopy", "-m", "-i", img, host, "::" + path], work)
            contents[path] = data
    return img, contents


def fileobjects(root):
    out = {}
    for fo in root.iter("{%s}fileobject" % NS["d"]):
        out[fo.findtext("d:filename", namespaces=NS)] = fo
    return out


def runs_of(fo):
    return [(int(r.get("file_offset")), int(r.get("fs_offset")),
             int(r.get("img_offset")), int(r.get("len")))
            for r in fo.iterfind("d:byte_runs/d:byte_run", NS)]


def digests_of(fo):
    return {h.get("type"): h.text for h in fo.iterfind("d:hashdigest", NS)}


def compare_with_fiwalk(work, img, contents, name, moments):
    their_path = os.path.join(work, name + "-fiwalk.xml")
    run(["fiwalk", "-X", their_path, img], work)
    fiwalk = ET.parse(their_path).getroot()
    mine_text = run([VOXEN, "l", img, "/n", "--dfxml"], work).stdout
    mine = ET.fromstring(mine_text)
    theirs = fileobjects(fiwalk)
    ours = fileobjects(mine)
    # Every file and directory fiwalk names (but its virtual files, the
    # label, "." and "..", and deleted entries: check_deleted), and nothing else.
    expected = {p for p, fo in theirs.items()
                if fo.findtext("d:name_type", namespaces=NS) in ("r", "d")
                and not p.endswith("/.") and not p.endswith("/..")
                and fo.findtext("d:unalloc", namespaces=NS) != "1"
                and "(Volume Label Entry)" not in p}
    check(set(ours) == expected, f"{name}: paths {sorted(ours)} != {sorted(expected)}")
    for path in sorted(expected & set(ours)):
        a, b = theirs[path], ours[path]
        for field in ("name_type", "alloc", "mtime", "atime", "crtime"):
            # fiwalk gives no time past 2038 (SUB/DEEPER/ONE.DAT, 2107); ours
            # are checked against the moments the files were given below.
            if a.find("d:" + field, NS) is None and field != "name_type" and field != "alloc":
                continue
            check(a.findtext("d:" + field, namespaces=NS) == b.findtext("d:" + field, namespaces=NS),
                  f"{name} {path}: {field} {b.findtext('d:' + field, namespaces=NS)!r} != "
                  f"fiwalk's {a.findtext('d:' + field, namespaces=NS)!r}")
            for stamp in ("mtime", "atime", "crtime"):
                ea, eb = a.find("d:" + stamp, NS), b.find("d:" + stamp, NS)
                if ea is not None and eb is not None:
                    check(ea.get("prec") == eb.get("prec"), f"{name} {path}: {stamp} prec")
        # Files and directories alike: a directory's size, runs and digests
        # are those of its clusters.
        check(a.findtext("d:filesize", namespaces=NS) == b.findtext("d:filesize", namespaces=NS),
              f"{name} {path}: filesize")
        check(runs_of(a) == runs_of(b), f"{name} {path}: byte runs {runs_of(b)} != {runs_of(a)}")
        da, db = digests_of(a), digests_of(b)
        if a.findtext("d:name_type", namespaces=NS) != "r":
            for kind in ("md5", "sha1"):
                check(da.get(kind) == db.get(kind), f"{name} {path}: directory's {kind}")
            continue
        data = contents[path]
        for kind in ("md5", "sha1"):
            # fiwalk gives an empty file no digests; ours are those of no bytes.
            if data or kind in da:
                check(da.get(kind) == db.get(kind), f"{name} {path}: {kind}")
        moment = moments[path].replace(" ", "T")
        check(b.findtext("d:mtime", namespaces=NS) == moment, f"{name} {path}: mtime {moment}")
        check(db.get("sha256") == hashlib.sha256(data).hexdigest(), f"{name} {path}: sha256")
        check(db.get("md5") == hashlib.md5(data).hexdigest(), f"{name} {path}: md5 of the bytes")
    volume = mine.find("d:volume", NS)
    their_volume = fiwalk.find("d:volume", NS)
    for field in ("partition_offset", "sector_size", "ftype_str"):
        check(volume.findtext("d:" + field, namespaces=NS) ==
              their_volume.findtext("d:" + field, namespaces=NS), f"{name}: volume {field}")
    # The block is the cluster: fiwalk's blocks are sectors.
    with open(img, "rb") as f:
        spc = f.read(14)[13]
    check(int(volume.findtext("d:block_size", namespaces=NS)) == 512 * spc, f"{name}: block_size")
    check(int(volume.findtext("d:block_count", namespaces=NS)) * spc ==
          int(their_volume.findtext("d:block_count", namespaces=NS)), f"{name}: block_count")
    # Our own fields: the attributes and the 8.3 name.
    attrs = {p: fo.findtext("{%s}attributes" % VOXEN_NS) for p, fo in ours.items()}
    if name == "floppy_1440":
        check(attrs.get("AFTER.BIN") == "HA", f"attributes of AFTER.BIN: {attrs.get('AFTER.BIN')}")
        check(attrs.get("A.TXT") == "RA", f"attributes of A.TXT: {attrs.get('A.TXT')}")
        check(attrs.get("SUB/DEEPER") == "D", f"attributes of SUB/DEEPER: {attrs.get('SUB/DEEPER')}")
        check(ours["SUB/Long name file.bin"].findtext("{%s}short_name" % VOXEN_NS) ==
              "LONGNA~1.BIN", "short name of the long-named file")
        check(len(runs_of(ours["FRAGMENT.BIN"])) == 2, "FRAGMENT.BIN lies in two runs")
    return mine_text


def validate(work, xml_text, name):
    path = os.path.join(work, name + ".xml")
    with open(path, "wb") as f:
        f.write(xml_text)
    p = run(["xmllint", "--noout", "--schema", SCHEMA, path], work, ok=False)
    check(p.returncode == 0, f"{name}: schema validation: {p.stderr.decode(errors='replace')}")


def check_json(work, img, xml_text, name):
    for args in (["/n"], []):
        p = run([VOXEN, "l", img, "--json"] + args, work)
        lines = p.stdout.decode("utf-8").splitlines()
        jq = run(["jq", "-c", "."], work, stdin=p.stdout, ok=False)
        check(jq.returncode == 0 and len(jq.stdout.splitlines()) == len(lines), f"{name}: jq")
        tool = run([sys.executable, "-m", "json.tool", "--json-lines"], work, stdin=p.stdout,
                   ok=False)
        check(tool.returncode == 0, f"{name}: json.tool {tool.stderr!r}")
        records = [json.loads(line) for line in lines]
        if args:
            ours = fileobjects(ET.fromstring(xml_text))
            check([r["path"] for r in records] == list(ours), f"{name}: JSON paths follow DFXML")
            for r in records:
                fo = ours.get(r["path"])
                if fo is None:
                    continue
                mtime = fo.findtext("d:mtime", namespaces=NS)
                check(r["modified"] == mtime, f"{r['path']}: modified {r['modified']} != {mtime}")
                d = digests_of(fo)
                # A directory's size is its entry's 0 and it has no digests;
                # DFXML gives it its clusters' as fiwalk does.
                directory = r["type"] == "directory"
                check(str(r["size"]) == ("0" if directory else fo.findtext("d:filesize", namespaces=NS)),
                      f"{r['path']}: size")
                for kind in ("md5", "sha1", "sha256"):
                    check(r[kind] == (None if directory else d.get(kind)), f"{r['path']}: JSON {kind}")
                check(r["type"] == ("directory" if "D" in r["attributes"] else "file"),
                      f"{r['path']}: type")
                check(r["deleted"] is False and r["damage"] is None, f"{r['path']}: intact")
        else:
            # Without /n the 8.3 names make the paths, the long name stays a field.
            by_path = {r["path"]: r for r in records}
            check("SUB/LONGNA~1.BIN" in by_path or name != "floppy_1440", f"{name}: 8.3 path")
            if "SUB/LONGNA~1.BIN" in by_path:
                check(by_path["SUB/LONGNA~1.BIN"]["long_name"] == "Long name file.bin",
                      "long_name field")


def check_manifest(work, img, contents, name):
    for args in (["/n"], []):
        out = os.path.join(work, name + "-out" + "".join(args).replace("/", "_"))
        os.mkdir(out)
        manifest = run([VOXEN, "l", img, "--manifest"] + args, work).stdout
        run([VOXEN, "x", img] + args + [out + "/"], work, stdin=b"y" * 64)
        lines = manifest.decode().splitlines()
        check(len(lines) == len(contents), f"{name}{args}: {len(lines)} manifest lines")
        p = run(["sha256sum", "--strict", "-c", "-"], out, stdin=manifest, ok=False)
        check(p.returncode == 0, f"{name}{args}: sha256sum -c: {p.stdout!r} {p.stderr!r}")
        if args:
            expected = sorted(f"{hashlib.sha256(d).hexdigest()}  {p}" for p, d in contents.items())
            check(sorted(lines) == expected, f"{name}: manifest lines {lines}")


def check_deleted(work, img, name):
    """--deleted: the entries mdel left are records of their own, alloc 0 (and
    unalloc 1, as fiwalk marks them) with the size fiwalk gives, deleted in
    JSON, and no digests; the DFXML stays valid."""
    their_path = os.path.join(work, name + "-fiwalk-deleted.xml")
    run(["fiwalk", "-X", their_path, img], work)
    theirs = {p[1:]: fo for p, fo in fileobjects(ET.parse(their_path).getroot()).items()
              if fo.findtext("d:unalloc", namespaces=NS) == "1" and "/" not in p}
    text = run([VOXEN, "l", img, "--deleted", "--dfxml"], work).stdout
    validate(work, text, name + "-deleted")
    ours = {p[3:]: fo for p, fo in fileobjects(ET.fromstring(text)).items() if p.startswith("=E5")}
    check(set(ours) == set(theirs) and ours, f"{name}: deleted entries {sorted(ours)} != {sorted(theirs)}")
    for rest, fo in ours.items():
        check(fo.findtext("d:alloc", namespaces=NS) == "0" and
              fo.findtext("d:unalloc", namespaces=NS) == "1", f"{name} {rest}: alloc 0, unalloc 1")
        if rest in theirs:
            check(fo.findtext("d:filesize", namespaces=NS) ==
                  theirs[rest].findtext("d:filesize", namespaces=NS), f"{name} {rest}: filesize")
        check(not digests_of(fo), f"{name} {rest}: no digests")
    records = [json.loads(line) for line in
               run([VOXEN, "l", img, "--deleted", "--json"], work).stdout.decode().splitlines()]
    deleted = [r for r in records if r["deleted"]]
    check([r["path"] for r in deleted] == ["=E5" + rest for rest in ours],
          f"{name}: JSON deleted {[r['path'] for r in deleted]}")
    check(all(r["sha256"] is None for r in deleted), f"{name}: deleted records have no digests")


def check_containers(work, img, contents, mine_text, name):
    raw = ET.fromstring(mine_text)
    raw_objects = fileobjects(raw)
    for fmt in ("d88", "fdi"):
        wrapped = os.path.join(work, f"{name}.{fmt}")
        run([WRAP, fmt, img, wrapped], work)
        text = run([VOXEN, "l", wrapped, "/n", "--dfxml"], work).stdout
        validate(work, text, f"{name}-{fmt}")
        root = ET.fromstring(text)
        check(root.find("d:volume", NS).findtext("{%s}container" % VOXEN_NS) == fmt.upper(),
              f"{name}.{fmt}: container")
        with open(wrapped, "rb") as f:
            image_bytes = f.read()
        for path, fo in fileobjects(root).items():
            if fo.findtext("d:name_type", namespaces=NS) != "r":
                continue
            data = b""
            for file_offset, fs_offset, img_offset, length in runs_of(fo):
                check(file_offset == len(data), f"{name}.{fmt} {path}: runs in order")
                data += image_bytes[img_offset:img_offset + length]
            check(data == contents[path], f"{name}.{fmt} {path}: the runs' bytes are the file's")
            check(digests_of(fo) == digests_of(raw_objects[path]),
                  f"{name}.{fmt} {path}: digests as on the raw image")
            check([r[1] for r in runs_of(fo)][:1] == [r[1] for r in runs_of(raw_objects[path])][:1],
                  f"{name}.{fmt} {path}: fs_offset as on the raw image")
            if fmt == "d88" and len(data) > 256:
                # Sector records: a run never crosses a sector's header.
                check(all(r[3] <= 512 for r in runs_of(fo)), f"{name}.d88 {path}: runs per sector")


def main():
    global VOXEN, WRAP
    VOXEN, WRAP = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for tool in ("mkfs.fat", "mcopy", "fiwalk", "xmllint", "jq", "sha256sum"):
        if shutil.which(tool) is None and not os.path.exists("/usr/sbin/" + tool) \
                and not os.path.exists("/sbin/" + tool):
            print(f"{tool} missing: skipped")
            return 0
    with tempfile.TemporaryDirectory() as work:
        for name, kib, steps in VOLUMES:
            img, contents = make_volume(work, name, kib, steps)
            moments = {step[1]: step[3] for step in steps if step[0] == "file"}
            moments.update({f"{s[1]}/N{i}.TXT": "2003-03-03 03:03:04"
                            for s in steps if s[0] == "many" for i in range(s[2])})
            mine = compare_with_fiwalk(work, img, contents, name, moments)
            validate(work, mine, name)
            check_json(work, img, mine, name)
            check_manifest(work, img, contents, name)
            if name.startswith("floppy"):
                check_containers(work, img, contents, mine, name)
            if name == "floppy_1440":
                check_deleted(work, img, name)
    if failures:
        print(f"{len(failures)} checks failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
