#!/usr/bin/env python3
"""Renders one screen snapshot of a veldor screen log (VELDOR_SCREEN) as an SVG picture.

The picture shows the 80 x 25 cells of the emulated PC's text screen as the hardware would: each
cell's background and foreground in the 16 PC colours (or as a monochrome adapter shows the
attributes, with --mono), its code page 437 glyph, and the cursor as an underline when it is shown.
Frame lines, blocks and shades are drawn as shapes, so frames join whatever font the viewer has.

Usage:
    tools/snapshot_svg.py LOG [--list] [--index N | --wait N | --exit] [--mono]
                          [--expect TEXT] [--scale S] [-o OUT.svg]

    LOG        a screen log written by veldor with VELDOR_SCREEN=LOG
    --list     print the header of every snapshot in LOG with its index, and stop
    --index N  the N-th snapshot of the log, from 1; negative counts from the end (-1: the last)
    --wait N   the snapshot taken while veldor waited for key N of the key script
    --exit     the snapshot taken when veldor ended
    --expect T fail unless the snapshot's text holds T (a guard for scripts whose keys drift)
    --mono     show the attributes as a monochrome adapter does
    --scale S  size of a cell: S x 9 by S x 16 pixels (default 1)
    -o OUT     write the picture to OUT (default: standard output)

Without --index, --wait or --exit the last snapshot of the log is drawn.

A snapshot in the log is one header line ("@wait N TOKEN" before key N is taken, "@exit CODE" at
the end), 25 rows of glyphs as UTF-8, 25 rows of attributes as 80 two-digit hex numbers each, and
the line "cursor COLUMN ROW shown|hidden". Only the Python 3 standard library is needed.
"""

import argparse
import sys
from xml.sax.saxutils import escape

COLUMNS, ROWS = 80, 25
CELL_W, CELL_H = 9, 16

# The PC's 16 text colours, as the colour adapter's palette shows them.
PALETTE = [
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
]
MONO_NORMAL, MONO_BRIGHT, MONO_BLACK = "#AAAAAA", "#FFFFFF", "#000000"

# Frame characters: the weight of the line (1 single, 2 double) towards up, right, down and left.
BOX = {
    "─": (0, 1, 0, 1), "│": (1, 0, 1, 0), "┌": (0, 1, 1, 0), "┐": (0, 0, 1, 1),
    "└": (1, 1, 0, 0), "┘": (1, 0, 0, 1), "├": (1, 1, 1, 0), "┤": (1, 0, 1, 1),
    "┬": (0, 1, 1, 1), "┴": (1, 1, 0, 1), "┼": (1, 1, 1, 1),
    "═": (0, 2, 0, 2), "║": (2, 0, 2, 0), "╔": (0, 2, 2, 0), "╗": (0, 0, 2, 2),
    "╚": (2, 2, 0, 0), "╝": (2, 0, 0, 2), "╠": (2, 2, 2, 0), "╣": (2, 0, 2, 2),
    "╦": (0, 2, 2, 2), "╩": (2, 2, 0, 2), "╬": (2, 2, 2, 2),
    "╒": (0, 2, 1, 0), "╓": (0, 1, 2, 0), "╕": (0, 0, 1, 2), "╖": (0, 0, 2, 1),
    "╘": (1, 2, 0, 0), "╙": (2, 1, 0, 0), "╛": (1, 0, 0, 2), "╜": (2, 0, 0, 1),
    "╞": (1, 2, 1, 0), "╟": (2, 1, 2, 0), "╡": (1, 0, 1, 2), "╢": (2, 0, 2, 1),
    "╤": (0, 2, 1, 2), "╥": (0, 1, 2, 1), "╧": (1, 2, 0, 2), "╨": (2, 1, 0, 1),
    "╪": (1, 2, 1, 2), "╫": (2, 1, 2, 1),
}
# Block characters as a rectangle of the cell (x, y, width, height in cell fractions).
BLOCKS = {
    "█": (0, 0, 1, 1), "▄": (0, 0.5, 1, 0.5), "▀": (0, 0, 1, 0.5),
    "▌": (0, 0, 0.5, 1), "▐": (0.5, 0, 0.5, 1),
}
SHADES = {"░": 0.25, "▒": 0.5, "▓": 0.75}


class Snapshot:
    def __init__(self, header, glyphs, attrs, cursor):
        self.header = header
        self.glyphs = glyphs  # 25 lists of 80 one-character strings
        self.attrs = attrs  # 25 lists of 80 ints
        self.cursor = cursor  # (column, row, shown), 1-based


def parse_log(text):
    """Returns the snapshots of a screen log; raises ValueError naming the line at fault."""
    lines = text.split("\n")
    snapshots = []
    i = 0
    while i < len(lines):
        if lines[i] == "":
            i += 1
            continue
        header = lines[i]
        if not header.startswith("@"):
            raise ValueError(f"line {i + 1}: expected a snapshot header, found {header[:40]!r}")
        if i + 1 + 2 * ROWS >= len(lines):
            raise ValueError(f"line {i + 1}: snapshot '{header}' is cut short")
        glyphs = []
        for row in range(ROWS):
            cells = list(lines[i + 1 + row])
            if len(cells) != COLUMNS:
                raise ValueError(f"line {i + 2 + row}: {len(cells)} glyphs, not {COLUMNS}")
            glyphs.append(cells)
        attrs = []
        for row in range(ROWS):
            line = lines[i + 1 + ROWS + row]
            try:
                values = [int(line[k:k + 2], 16) for k in range(0, len(line), 2)]
            except ValueError:
                values = []
            if len(line) != 2 * COLUMNS or len(values) != COLUMNS:
                raise ValueError(f"line {i + 2 + ROWS + row}: not {COLUMNS} hex attributes")
            attrs.append(values)
        cursor_line = lines[i + 1 + 2 * ROWS]
        parts = cursor_line.split()
        if len(parts) != 4 or parts[0] != "cursor" or parts[3] not in ("shown", "hidden"):
            raise ValueError(f"line {i + 2 + 2 * ROWS}: expected 'cursor X Y shown|hidden'")
        cursor = (int(parts[1]), int(parts[2]), parts[3] == "shown")
        snapshots.append(Snapshot(header, glyphs, attrs, cursor))
        i += 2 + 2 * ROWS
    return snapshots


def cell_colours(attr, mono):
    """Foreground colour, background colour and underline of a cell's attribute.

    With mono, the attribute shows as the monochrome adapter shows it, and as veldor's terminal
    back end draws it: foreground and background both 0 hide the character, foreground 0 on
    background 7 is reverse video, foreground 1 on background 0 is underlined, and every other
    attribute is normal text (so 71h looks as 17h does); bit 3 makes the text intense."""
    if not mono:
        return PALETTE[attr & 0x0F], PALETTE[(attr >> 4) & 0x07], False
    fg, bg = attr & 0x07, (attr >> 4) & 0x07
    bright = attr & 0x08
    if fg == 0 and bg == 0:  # 00h, 08h and the like show nothing
        return MONO_BLACK, MONO_BLACK, False
    if fg == 0 and bg == 7:  # reverse video
        return (MONO_BLACK, MONO_BRIGHT if bright else MONO_NORMAL, False)
    colour = MONO_BRIGHT if bright else MONO_NORMAL
    return colour, MONO_BLACK, fg == 1 and bg == 0


def box_shapes(arms, x, y, w, h, fg, bg, scale):
    """Rectangles drawing a frame character: single lines, then double lines as a band in the
    foreground with its middle cleared in the background."""
    t = 2 * scale  # line thickness
    inner = 1 * scale  # half of the gap between the two lines of a double line
    outer = inner + t
    cx, cy = x + w / 2, y + h / 2
    up, right, down, left = arms
    fg_rects, bg_rects = [], []

    def rect(vertical, lo, hi, across_lo, across_hi):
        if vertical:
            return (across_lo, lo, across_hi - across_lo, hi - lo)
        return (lo, across_lo, hi - lo, across_hi - across_lo)

    # Single arms from the edge to just past the centre, so that corners close.
    for weight, vertical, towards_low in ((up, True, True), (down, True, False),
                                          (left, False, True), (right, False, False)):
        if weight != 1:
            continue
        c = cx if vertical else cy
        centre = cy if vertical else cx
        edge = (y if towards_low else y + h) if vertical else (x if towards_low else x + w)
        lo, hi = (edge, centre + t / 2) if towards_low else (centre - t / 2, edge)
        fg_rects.append(rect(vertical, lo, hi, c - t / 2, c + t / 2))

    # Double arms: the band starts where the lines across it need it to.
    for weight, vertical, towards_low in ((up, True, True), (down, True, False),
                                          (left, False, True), (right, False, False)):
        if weight != 2:
            continue
        across = (left, right) if vertical else (up, down)
        if 2 in across:
            band_from, clear_from = outer, inner
        elif 1 in across:
            band_from, clear_from = t / 2, -t / 2
        else:
            band_from = clear_from = 0
        c = cx if vertical else cy
        centre = cy if vertical else cx
        edge = (y if towards_low else y + h) if vertical else (x if towards_low else x + w)
        if towards_low:
            fg_rects.append(rect(vertical, edge, centre + band_from, c - outer, c + outer))
            bg_rects.append(rect(vertical, edge, centre + clear_from, c - inner, c + inner))
        else:
            fg_rects.append(rect(vertical, centre - band_from, edge, c - outer, c + outer))
            bg_rects.append(rect(vertical, centre - clear_from, edge, c - inner, c + inner))
    out = []
    for rx, ry, rw, rh in fg_rects:
        if rw > 0 and rh > 0:
            out.append(f'<rect x="{rx:g}" y="{ry:g}" width="{rw:g}" height="{rh:g}" fill="{fg}"/>')
    for rx, ry, rw, rh in bg_rects:
        if rw > 0 and rh > 0:
            out.append(f'<rect x="{rx:g}" y="{ry:g}" width="{rw:g}" height="{rh:g}" fill="{bg}"/>')
    return out


def render(snapshot, mono=False, scale=1):
    w, h = CELL_W * scale, CELL_H * scale
    width, height = COLUMNS * w, ROWS * h
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}">',
        f"<title>{escape(snapshot.header)}</title>",
        f'<rect width="{width}" height="{height}" fill="#000000"/>',
    ]
    # Backgrounds, one rectangle per run of equal colour in a row.
    for row in range(ROWS):
        col = 0
        while col < COLUMNS:
            bg = cell_colours(snapshot.attrs[row][col], mono)[1]
            end = col
            while end < COLUMNS and cell_colours(snapshot.attrs[row][end], mono)[1] == bg:
                end += 1
            if bg != "#000000":
                out.append(f'<rect x="{col * w}" y="{row * h}" width="{(end - col) * w}" '
                           f'height="{h}" fill="{bg}"/>')
            col = end
    # Shapes for frames and blocks, underlines, and text runs of one colour per row.
    font = (f'font-family="DejaVu Sans Mono, Menlo, Consolas, monospace" '
            f'font-size="{15 * scale}"')
    for row in range(ROWS):
        runs = []  # (colour, [(column, glyph)])
        for col in range(COLUMNS):
            glyph = snapshot.glyphs[row][col]
            fg, bg, underline = cell_colours(snapshot.attrs[row][col], mono)
            x, y = col * w, row * h
            if underline:
                out.append(f'<rect x="{x}" y="{y + h - 2 * scale}" width="{w}" '
                           f'height="{scale}" fill="{fg}"/>')
            if glyph == " " or fg == bg:
                runs.append(None)  # a blank ends the run of text before it
                continue
            if glyph in BOX:
                out.extend(box_shapes(BOX[glyph], x, y, w, h, fg, bg, scale))
            elif glyph in BLOCKS:
                bx, by, bw, bh = BLOCKS[glyph]
                out.append(f'<rect x="{x + bx * w:g}" y="{y + by * h:g}" width="{bw * w:g}" '
                           f'height="{bh * h:g}" fill="{fg}"/>')
            elif glyph in SHADES:
                out.append(f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{fg}" '
                           f'fill-opacity="{SHADES[glyph]}"/>')
            else:
                if runs and runs[-1] is not None and runs[-1][0] == fg:
                    runs[-1][2].append(glyph)
                else:
                    runs.append((fg, col, [glyph]))
                continue
            runs.append(None)
        # Each run of glyphs is stretched to exactly its cells, whatever the font's advance.
        for run in runs:
            if run is None:
                continue
            fg, col, glyphs = run
            out.append(f'<text x="{col * w}" y="{row * h + 12 * scale}" {font} fill="{fg}" '
                       f'textLength="{len(glyphs) * w}" lengthAdjust="spacingAndGlyphs">'
                       f"{escape(''.join(glyphs))}</text>")
    column, row, shown = snapshot.cursor
    if shown and 1 <= column <= COLUMNS and 1 <= row <= ROWS:
        # The cursor takes the cell's foreground colour; on a cell whose text cannot be seen it
        # is drawn so that it still can.
        fg, bg, _ = cell_colours(snapshot.attrs[row - 1][column - 1], mono)
        if fg == bg:
            fg = MONO_NORMAL if bg == MONO_BLACK else MONO_BLACK
        out.append(f'<rect x="{(column - 1) * w}" y="{row * h - 3 * scale}" width="{w}" '
                   f'height="{2 * scale}" fill="{fg}"/>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def choose(snapshots, args):
    """The snapshot the options ask for, or an error text."""
    if args.index is not None:
        n = args.index
        if n == 0 or abs(n) > len(snapshots):
            return None, f"no snapshot {n}: the log holds {len(snapshots)}"
        return snapshots[n - 1 if n > 0 else n], None
    if args.wait is not None:
        for snapshot in snapshots:
            parts = snapshot.header.split()
            if parts[0] == "@wait" and len(parts) > 1 and parts[1] == str(args.wait):
                return snapshot, None
        return None, f"no snapshot taken while waiting for key {args.wait}"
    if args.exit:
        for snapshot in snapshots:
            if snapshot.header.startswith("@exit"):
                return snapshot, None
        return None, "the log holds no snapshot of the end"
    return snapshots[-1], None


def main(argv):
    parser = argparse.ArgumentParser(
        prog="snapshot_svg.py", description="Render a veldor screen snapshot as SVG.")
    parser.add_argument("log")
    parser.add_argument("--list", action="store_true")
    which = parser.add_mutually_exclusive_group()
    which.add_argument("--index", type=int)
    which.add_argument("--wait", type=int)
    which.add_argument("--exit", action="store_true")
    parser.add_argument("--expect", action="append", default=[], metavar="TEXT")
    parser.add_argument("--mono", action="store_true")
    parser.add_argument("--scale", type=int, default=1, choices=range(1, 9), metavar="S")
    parser.add_argument("-o", "--output")
    args = parser.parse_args(argv)

    try:
        with open(args.log, encoding="utf-8") as log:
            snapshots = parse_log(log.read())
    except (OSError, UnicodeDecodeError, ValueError) as error:
        print(f"snapshot_svg.py: {args.log}: {error}", file=sys.stderr)
        return 1
    if not snapshots:
        print(f"snapshot_svg.py: {args.log}: no snapshots", file=sys.stderr)
        return 1
    if args.list:
        for number, snapshot in enumerate(snapshots, 1):
            print(f"{number:4}  {snapshot.header}")
        return 0
    snapshot, error = choose(snapshots, args)
    if error:
        print(f"snapshot_svg.py: {args.log}: {error}", file=sys.stderr)
        return 1
    screen_text = "\n".join("".join(row) for row in snapshot.glyphs)
    for text in args.expect:
        if text not in screen_text:
            print(f"snapshot_svg.py: {args.log}: snapshot '{snapshot.header}' does not show "
                  f"{text!r}", file=sys.stderr)
            return 1
    svg = render(snapshot, mono=args.mono, scale=args.scale)
    if args.output:
        with open(args.output, "w", encoding="utf-8") as out:
            out.write(svg)
    else:
        sys.stdout.write(svg)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
