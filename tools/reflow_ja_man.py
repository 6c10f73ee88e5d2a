#!/usr/bin/env python3
"""Reflows the text lines of the Japanese manual page (man/ja/voxen.1).

groff 1.22 breaks lines only at spaces and turns every line end of the
source into a space, which Japanese text does not want. So the text lines of
each paragraph are joined and cut again into source lines of at most 80
bytes (mandoc's limit); a cut between two Japanese characters ends its line
in \\:\\c, a break point that joins the next line without a space. Lines
after .TP (tags) and inside .EX/.EE and .TS/.TE stay as they are.
    python3 tools/reflow_ja_man.py man/ja/voxen.1
"""
import sys

LIMIT = 80
JOIN = "\\:\\c"
PUNCTUATION = "、。）」"


def is_wide(ch):
    return ord(ch) > 0x2E7F


def size(text):
    return len(text.encode("utf-8"))


def join(lines):
    text = ""
    for line in lines:
        line = line.removesuffix(JOIN)
        if text and (not is_wide(text[-1]) or not is_wide(line[0])):
            text += " "
        text += line
    return text


def cut(text):
    out = []
    while size(text) > LIMIT:
        good = fair = None
        for i in range(1, len(text)):
            if size(text[:i]) + len(JOIN) > LIMIT:
                break
            if text[i] == " ":
                good = (i, i + 1, "")
            elif is_wide(text[i - 1]) and text[i - 1] in PUNCTUATION:
                good = (i, i, JOIN)
            elif is_wide(text[i - 1]) and is_wide(text[i]):
                fair = (i, i, JOIN)
        best = good or fair
        if best is None:
            break
        out.append(text[: best[0]] + best[2])
        text = text[best[1]:]
    out.append(text)
    return out


def main(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    result, para = [], []
    verbatim = False

    def flush():
        if para:
            result.extend(cut(join(para)))
            para.clear()

    for line in lines:
        if line in (".EX", ".TS"):
            verbatim = True
        elif line in (".EE", ".TE"):
            verbatim = False
        is_text = not (line.startswith((".", "'", "\\\"")) or line == "" or line.startswith("T{"))
        if verbatim or not is_text or (result and result[-1] == ".TP" and not para):
            flush()
            result.append(line)
        else:
            para.append(line)
    flush()
    open(path, "w", encoding="utf-8").write("\n".join(result))


main(sys.argv[1])
