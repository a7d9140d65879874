#!/usr/bin/env python3
"""Takes out every example block of the README and the manual pages, as a
reader sees it, for docs_test.sh.

  doc_blocks.py OUTDIR FILE...

A README block is the text between two ``` fences; a manual page block is
the text between .EX and .EE, with the roff escapes the pages use turned
into the characters they stand for. Each block goes to OUTDIR/<n>.txt, and
OUTDIR/index gets one line per block: n, then "file:line" of its first
line, then that first line, separated by tabs.
"""
import os
import re
import sys

ESCAPES = [
    ("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\(rs", "\\"),
    ("\\e", "\\"), ("\\&", ""), ("\\fI", ""), ("\\fB", ""), ("\\fR", ""),
    ("\\fP", ""),
]


def roff_text(line):
    rest = line
    for escape, _ in ESCAPES:
        rest = rest.replace(escape, "")
    if "\\" in rest:
        raise ValueError("unknown roff escape in example line: %r" % line)
    # \e is a backslash: keep it out of the way of the other escapes.
    line = line.replace("\\e", "\x00")
    for escape, text in ESCAPES:
        line = line.replace(escape, text)
    return line.replace("\x00", "\\")


def readme_blocks(path):
    blocks, block, start, indent = [], None, 0, ""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.lstrip().startswith("```"):
                if block is None:
                    block, start = [], number + 1
                    indent = line[:len(line) - len(line.lstrip())]
                else:
                    blocks.append((start, block))
                    block = None
                continue
            if block is not None:
                # A block inside a list item is indented as its fence is.
                block.append(line[len(indent):] if line.startswith(indent) else line)
    if block is not None:
        raise ValueError("%s: a ``` block is not closed" % path)
    return blocks


def man_blocks(path):
    blocks, block, start = [], None, 0
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line == ".EX":
                block, start = [], number + 1
            elif line == ".EE":
                blocks.append((start, block))
                block = None
            elif block is not None:
                if line.startswith("."):
                    raise ValueError("%s:%d: a request inside an example" % (path, number))
                block.append(roff_text(line))
    return blocks


def main(argv):
    outdir, files = argv[0], argv[1:]
    os.makedirs(outdir, exist_ok=True)
    n = 0
    with open(os.path.join(outdir, "index"), "w", encoding="utf-8") as index:
        for path in files:
            blocks = man_blocks(path) if re.search(r"\.\d$", path) else readme_blocks(path)
            for start, lines in blocks:
                n += 1
                with open(os.path.join(outdir, "%d.txt" % n), "w", encoding="utf-8") as out:
                    out.write("\n".join(lines) + "\n")
                first = lines[0] if lines else ""
                index.write("%d\t%s:%d\t%s\n" % (n, os.path.basename(path), start, first))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
