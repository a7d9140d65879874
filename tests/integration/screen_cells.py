#!/usr/bin/env python3
"""Reads a `tmux capture-pane -p -e` capture back into screen cells (character,
foreground, background) and checks them.

  screen_cells.py CAPTURE row N
      prints the text of row N (1-based), 80 columns.
  screen_cells.py CAPTURE expect ROW COL FG BG TEXT
      TEXT must stand at ROW, COL, every cell of it in colours FG on BG
      (FG: brightwhite or black; BG: black, red, green or brightwhite).
  screen_cells.py CAPTURE background ROW FIRST LAST BG
      cells FIRST to LAST of ROW must have the background BG.
  screen_cells.py CAPTURE blank-except ROW[,ROW...]
      every other row must be blank.

tmux writes a colour change only where it happens, and the state runs on from
one row into the next, so the rows are read as one stream.
"""
import re
import sys

WIDTH, HEIGHT = 80, 25
SGR = re.compile(r"\x1b\[([0-9;:]*)m")
OTHER_ESCAPE = re.compile(r"\x1b(\[[0-9;:?]*[A-Za-z]|\][^\x07\x1b]*(\x07|\x1b\\)|.)")


def apply_sgr(params, st):
    codes = [int(p) if p else 0 for p in re.split(r"[;:]", params)] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            st.update(fg=None, bg=None, bold=False, reverse=False)
        elif c == 1:
            st["bold"] = True
        elif c == 22:
            st["bold"] = False
        elif c == 7:
            st["reverse"] = True
        elif c == 27:
            st["reverse"] = False
        elif 30 <= c <= 37:
            st["fg"] = c - 30
        elif 90 <= c <= 97:
            st["fg"] = c - 90 + 8
        elif c == 39:
            st["fg"] = None
        elif 40 <= c <= 47:
            st["bg"] = c - 40
        elif 100 <= c <= 107:
            st["bg"] = c - 100 + 8
        elif c == 49:
            st["bg"] = None
        elif c in (38, 48) and i + 1 < len(codes):
            key = "fg" if c == 38 else "bg"
            if codes[i + 1] == 5 and i + 2 < len(codes):
                st[key] = codes[i + 2]
                i += 2
            elif codes[i + 1] == 2 and i + 4 < len(codes):
                st[key] = tuple(codes[i + 2:i + 5])
                i += 4
        i += 1


def parse(text):
    st = {"fg": None, "bg": None, "bold": False, "reverse": False}
    grid = []
    for line in text.split("\n")[:HEIGHT]:
        cells, i = [], 0
        while i < len(line):
            m = SGR.match(line, i)
            if m:
                apply_sgr(m.group(1), st)
                i = m.end()
                continue
            m = OTHER_ESCAPE.match(line, i)
            if line[i] == "\x1b" and m:
                i = m.end()
                continue
            fg, bg = (st["bg"], st["fg"]) if st["reverse"] else (st["fg"], st["bg"])
            cells.append((line[i], fg, bg, st["bold"]))
            i += 1
        grid.append(cells)
    while len(grid) < HEIGHT:
        grid.append([])
    return grid


def cell(grid, row, col):
    cells = grid[row - 1]
    return cells[col - 1] if col <= len(cells) else (" ", None, None, False)


def row_text(grid, row):
    return "".join(c[0] for c in grid[row - 1]).ljust(WIDTH)


def is_fg(name, fg, bold):
    if name == "brightwhite":
        return fg == 15 or fg == (255, 255, 255) or (fg == 7 and bold)
    if name == "black":
        return fg == 0 or fg == (0, 0, 0)
    raise SystemExit("unknown foreground " + name)


def is_bg(name, bg):
    if name == "black":
        return bg == 0 or bg == (0, 0, 0)
    if name == "red":
        return bg == 1 or (isinstance(bg, tuple) and bg[0] > 0 and bg[1] == 0 and bg[2] == 0)
    if name == "green":
        return bg == 2 or (isinstance(bg, tuple) and bg[0] == 0 and bg[1] > 0 and bg[2] == 0)
    if name == "brightwhite":
        return bg == 15 or bg == (255, 255, 255)
    raise SystemExit("unknown background " + name)


def describe(c):
    ch, fg, bg, bold = c
    return "%r fg=%s%s bg=%s" % (ch, fg, "+bold" if bold else "", bg)


def main(argv):
    grid = parse(open(argv[0], encoding="utf-8", errors="replace").read())
    cmd, args = argv[1], argv[2:]
    if cmd == "row":
        print(row_text(grid, int(args[0])))
        return 0
    if cmd == "expect":
        row, col, fg, bg, text = int(args[0]), int(args[1]), args[2], args[3], args[4]
        got = row_text(grid, row)[col - 1:col - 1 + len(text)]
        if got != text:
            print("     row %d from column %d: expected %r, got %r" % (row, col, text, got))
            return 1
        for k in range(len(text)):
            c = cell(grid, row, col + k)
            if not (is_bg(bg, c[2]) and (c[0] == " " or is_fg(fg, c[1], c[3]))):
                print("     row %d column %d: expected %s on %s, got %s" % (row, col + k, fg, bg, describe(c)))
                return 1
        return 0
    if cmd == "background":
        row, first, last, bg = int(args[0]), int(args[1]), int(args[2]), args[3]
        for col in range(first, last + 1):
            c = cell(grid, row, col)
            if not is_bg(bg, c[2]):
                print("     row %d column %d: expected background %s, got %s" % (row, col, bg, describe(c)))
                return 1
        return 0
    if cmd == "blank-except":
        keep = {int(r) for r in args[0].split(",")}
        bad = [r for r in range(1, HEIGHT + 1) if r not in keep and row_text(grid, r).strip()]
        for r in bad:
            print("     row %d is not blank: %r" % (r, row_text(grid, r).rstrip()))
        return 1 if bad else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
