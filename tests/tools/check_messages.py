#!/usr/bin/env python3
"""Checks every console text of tools/gen_messages.py against the committed
headers: each message has its Japanese and its English text; the Japanese
bytes in the header, decoded with iconv's CP932 (as the program's host does),
read exactly as the text; the English bytes are the text, in ASCII; both
forms end the same way (a line end or none) and take the same printf
conversions; the geometry labels are 32 bytes in both languages.

    check_messages.py TOOLS_DIR MESSAGES_H HOST_MESSAGES_H
"""

import re
import subprocess
import sys


def c_string_bytes(literal: str) -> bytes:
    out = bytearray()
    i = 0
    while i < len(literal):
        c = literal[i]
        if c != "\\":
            out += c.encode("ascii")
            i += 1
            continue
        nxt = literal[i + 1]
        if nxt in "01234567":
            j = i + 1
            while j < len(literal) and j < i + 4 and literal[j] in "01234567":
                j += 1
            out.append(int(literal[i + 1:j], 8))
            i = j
        else:
            out += {"n": b"\n", "\\": b"\\", '"': b'"'}[nxt]
            i += 2
    return bytes(out)


def header_texts(path: str) -> dict:
    texts = {}
    pattern = re.compile(r'^inline constexpr char (\w+)\[\] = "(.*)";$')
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = pattern.match(line.rstrip("\n"))
            if m:
                texts[m.group(1)] = c_string_bytes(m.group(2))
    return texts


def conversions(text: str) -> list:
    return re.findall(r"%[-0-9]*l?[a-zA-Z%]", text)


def main() -> int:
    sys.dont_write_bytecode = True
    sys.path.insert(0, sys.argv[1])
    import gen_messages

    failures = []
    for entries, header in ((gen_messages.MESSAGES, sys.argv[2]),
                            (gen_messages.HOST_MESSAGES, sys.argv[3])):
        texts = header_texts(header)
        for entry in entries:
            name = entry[0]
            if len(entry) != 4 or not entry[3]:
                failures.append(f"{name}: no English text")
                continue
            japanese, english = entry[1], entry[3]
            if not all(ord(c) < 0x80 for c in english):
                failures.append(f"{name}: the English text is not ASCII")
                continue
            if name.startswith("MSG_GEO_"):
                japanese += " " * (32 - len(japanese.encode("cp932")))
                english += " " * (32 - len(english))
            ja_bytes = texts.get(name + "_JA")
            en_bytes = texts.get(name + "_EN")
            if ja_bytes is None or en_bytes is None:
                failures.append(f"{name}: not in {header}")
                continue
            decoded = subprocess.run(["iconv", "-f", "CP932", "-t", "UTF-8"], input=ja_bytes,
                                     capture_output=True, check=False)
            if decoded.returncode != 0 or decoded.stdout.decode("utf-8") != japanese:
                failures.append(f"{name}: the Japanese bytes do not read as {japanese!r}")
            if en_bytes != english.encode("ascii"):
                failures.append(f"{name}: the English bytes are not {english!r}")
            if japanese.endswith("\n") != english.endswith("\n"):
                failures.append(f"{name}: one form ends its line and the other does not")
            if conversions(japanese) != conversions(english):
                failures.append(f"{name}: the forms take different conversions")
            if name.startswith("MSG_GEO_") and (len(ja_bytes) != 32 or len(en_bytes) != 32):
                failures.append(f"{name}: a geometry label is not 32 bytes")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
