#!/usr/bin/env python3
"""Draws the desktop program's bitmaps (desktop/bitmaps/*.png): the splash 500 and one button
strip per toolbar, 16 x 15 pixels a button, light grey (192, 192, 192) where the bar shows
through. Run it again after changing a toolbar's buttons; it needs only the standard library."""
import math
import os
import struct
import sys
import zlib

GREY = (192, 192, 192)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
DARK = (64, 64, 64)
BLUE = (30, 80, 170)
LIGHT_BLUE = (120, 170, 230)
YELLOW = (235, 200, 60)
GREEN = (40, 140, 60)
RED = (190, 40, 40)
ORANGE = (220, 130, 40)
PURPLE = (120, 60, 160)


class Image:
    def __init__(self, width, height, fill=GREY):
        self.width, self.height = width, height
        self.pixels = [[fill] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour, fill=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = x in (x0, x1) or y in (y0, y1)
                if edge:
                    self.put(x, y, colour)
                elif fill is not None:
                    self.put(x, y, fill)

    def line(self, x0, y0, x1, y1, colour):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.put(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), colour)

    def circle(self, cx, cy, r, colour, fill=None):
        for y in range(cy - r - 1, cy + r + 2):
            for x in range(cx - r - 1, cx + r + 2):
                d = math.hypot(x - cx, y - cy)
                if abs(d - r) < 0.6:
                    self.put(x, y, colour)
                elif fill is not None and d < r:
                    self.put(x, y, fill)

    def blit(self, other, ox, oy):
        for y in range(other.height):
            for x in range(other.width):
                self.put(ox + x, oy + y, other.pixels[y][x])

    def png(self, path):
        raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in self.pixels)
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                      chunk(b"IEND", b""))


# ---- Button glyphs (16 x 15)

def folder(g, open_=False):
    g.rect(1, 4, 13, 12, DARK, YELLOW)
    g.rect(1, 3, 6, 4, DARK, YELLOW)
    if open_:
        g.line(3, 7, 15, 7, DARK)
        g.line(3, 7, 1, 12, DARK)
        g.line(15, 7, 13, 12, DARK)

def globe(g):
    g.circle(7, 7, 6, BLUE, LIGHT_BLUE)
    g.line(1, 7, 13, 7, BLUE)
    g.line(7, 1, 7, 13, BLUE)

def cross(g, colour=RED):
    for d in (0, 1):
        g.line(3 + d, 3, 12 + d, 12, colour)
        g.line(12 + d, 3, 3 + d, 12, colour)

def page(g):
    g.rect(3, 1, 12, 13, DARK, WHITE)
    for y in (4, 6, 8, 10):
        g.line(5, y, 10, y, DARK)

def check(g):
    for d in (0, 1):
        g.line(2, 7 + d, 5, 10 + d, GREEN)
        g.line(5, 10 + d, 13, 2 + d, GREEN)

def boxes(g, colour):
    g.rect(1, 2, 6, 6, DARK, colour)
    g.rect(9, 8, 14, 12, DARK, colour)
    g.line(6, 4, 11, 4, DARK)
    g.line(11, 4, 11, 8, DARK)

def clock(g):
    g.circle(7, 7, 6, DARK, WHITE)
    g.line(7, 7, 7, 3, BLACK)
    g.line(7, 7, 10, 9, BLACK)

def question(g):
    g.circle(7, 7, 6, BLUE, LIGHT_BLUE)
    g.line(5, 5, 7, 3, WHITE)
    g.line(7, 3, 9, 5, WHITE)
    g.line(9, 5, 7, 8, WHITE)
    g.put(7, 11, WHITE)

def tree(g, colour):
    g.rect(5, 1, 10, 4, DARK, colour)
    g.rect(0, 10, 5, 13, DARK, colour)
    g.rect(10, 10, 15, 13, DARK, colour)
    g.line(7, 5, 7, 7, DARK)
    g.line(2, 7, 12, 7, DARK)
    g.line(2, 7, 2, 9, DARK)
    g.line(12, 7, 12, 9, DARK)

def monitor(g):
    g.rect(1, 1, 14, 10, DARK, LIGHT_BLUE)
    g.line(5, 12, 10, 12, DARK)
    g.line(7, 11, 8, 11, DARK)

def flow(g):
    g.rect(1, 1, 6, 4, DARK, WHITE)
    g.line(3, 5, 3, 8, DARK)
    g.line(3, 9, 7, 12, DARK)
    g.line(7, 12, 11, 9, DARK)
    g.line(11, 9, 7, 6, DARK)
    g.line(7, 6, 3, 9, DARK)

def activity(g):
    for i, y in enumerate((1, 6, 11)):
        g.rect(2 + 3 * i, y, 7 + 3 * i, y + 3, DARK, ORANGE)

def grid(g, colour=DARK):
    g.rect(1, 1, 14, 13, colour, WHITE)
    for x in (5, 10):
        g.line(x, 1, x, 13, colour)
    for y in (5, 9):
        g.line(1, y, 14, y, colour)

def magnifier(g):
    g.circle(6, 6, 4, DARK, WHITE)
    for d in (0, 1):
        g.line(9 + d, 9, 13 + d, 13, DARK)

def bin_(g):
    g.rect(3, 4, 12, 13, DARK, (150, 150, 150))
    g.line(2, 3, 13, 3, DARK)
    g.line(6, 1, 9, 1, DARK)
    for x in (5, 7, 9):
        g.line(x, 6, x, 11, DARK)

def printer(g):
    g.rect(4, 1, 11, 5, DARK, WHITE)
    g.rect(1, 5, 14, 11, DARK, (160, 160, 160))
    g.rect(4, 9, 11, 13, DARK, WHITE)

def preview(g):
    page(g)
    g.circle(9, 9, 3, BLUE)
    g.line(11, 11, 14, 14, BLUE)

def refresh(g):
    g.circle(7, 7, 5, GREEN)
    for x in range(8, 13):
        for y in range(1, 6):
            g.put(x, y, GREY)
    g.line(9, 2, 12, 2, GREEN)
    g.line(12, 2, 12, 5, GREEN)

def large_icons(g):
    g.rect(1, 1, 6, 6, DARK, BLUE)
    g.rect(9, 1, 14, 6, DARK, BLUE)
    g.rect(1, 8, 6, 13, DARK, BLUE)
    g.rect(9, 8, 14, 13, DARK, BLUE)

def small_icons(g):
    for y in (2, 6, 10):
        g.rect(1, y, 3, y + 2, DARK, BLUE)
        g.line(6, y + 1, 13, y + 1, DARK)

def shapes(g):
    g.circle(4, 4, 3, DARK, ORANGE)
    g.rect(8, 1, 14, 7, DARK, GREEN)
    g.line(4, 13, 8, 8, DARK)
    g.line(8, 8, 12, 13, DARK)
    g.line(4, 13, 12, 13, DARK)

def icons_view(g):
    for x in (1, 6, 11):
        g.rect(x, 4, x + 3, 7, DARK, YELLOW)
        g.line(x, 10, x + 3, 10, DARK)

def zoom_place(g):
    g.circle(6, 6, 4, DARK, WHITE)
    g.line(4, 6, 8, 6, DARK)
    g.line(6, 4, 6, 8, DARK)
    g.line(9, 9, 13, 13, DARK)

def stretch(g):
    g.rect(3, 3, 12, 11, DARK, WHITE)
    g.line(0, 7, 2, 5, BLUE)
    g.line(0, 7, 2, 9, BLUE)
    g.line(15, 7, 13, 5, BLUE)
    g.line(15, 7, 13, 9, BLUE)

def plus(g):
    for d in (0, 1):
        g.line(7 + d, 2, 7 + d, 12, GREEN)
        g.line(2, 7 + d - 1, 13, 7 + d - 1, GREEN)

def alt_flow(g):
    g.line(1, 3, 12, 3, DARK)
    g.line(12, 3, 10, 1, DARK)
    g.line(12, 3, 10, 5, DARK)
    g.line(3, 11, 14, 11, RED)
    g.line(3, 11, 5, 9, RED)
    g.line(3, 11, 5, 13, RED)

def text_t(g):
    g.line(3, 2, 12, 2, DARK)
    g.line(3, 3, 12, 3, DARK)
    g.line(7, 2, 7, 13, DARK)
    g.line(8, 2, 8, 13, DARK)

def cells(g, add):
    grid(g)
    if add:
        g.line(11, 9, 15, 9, GREEN)
        g.line(13, 7, 13, 11, GREEN)
    else:
        g.line(11, 8, 15, 12, RED)
        g.line(15, 8, 11, 12, RED)

def rename(g):
    g.rect(1, 4, 14, 10, DARK, WHITE)
    g.line(4, 6, 4, 8, BLACK)
    g.line(7, 2, 7, 12, BLUE)

def expand(g):
    g.rect(1, 1, 7, 7, DARK, WHITE)
    g.line(3, 4, 5, 4, DARK)
    g.line(4, 3, 4, 5, DARK)
    g.line(4, 8, 4, 12, DARK)
    g.line(4, 12, 9, 12, DARK)
    g.rect(10, 10, 14, 14, DARK, WHITE)

def eye(g):
    for x in range(1, 15):
        h = round(4 * math.sin(math.pi * (x - 1) / 13))
        g.put(x, 7 - h, DARK)
        g.put(x, 7 + h, DARK)
    g.circle(8, 7, 2, DARK, PURPLE)

def up_arrow(g):
    for d in (0, 1):
        g.line(7 + d, 3, 7 + d, 13, PURPLE)
    g.line(7, 2, 3, 6, PURPLE)
    g.line(8, 2, 12, 6, PURPLE)

def state_combo(g):
    g.rect(1, 3, 14, 11, DARK, WHITE)
    g.line(10, 6, 12, 6, BLACK)
    g.put(11, 7, BLACK)

def letter(g, strokes, colour=BLACK):
    for (x0, y0, x1, y1) in strokes:
        g.line(x0, y0, x1, y1, colour)

def bold(g):
    for d in (0, 1):
        letter(g, [(4 + d, 2, 4 + d, 12), (4, 2, 9, 2), (4, 7, 9, 7), (4, 12, 9, 12), (10 + d, 3, 10 + d, 6),
                   (10 + d, 8, 10 + d, 11)])

def italic(g):
    letter(g, [(6, 2, 11, 2), (4, 12, 9, 12), (9, 2, 6, 12)])

def underline(g):
    letter(g, [(4, 2, 4, 9), (11, 2, 11, 9), (4, 9, 11, 9), (3, 13, 12, 13)])

def text_colour(g):
    letter(g, [(3, 11, 7, 1), (7, 1, 11, 11), (5, 7, 9, 7)])
    g.rect(1, 12, 14, 14, RED, RED)

def align(g, where):
    for i, y in enumerate((2, 5, 8, 11)):
        width = 12 if i % 2 == 0 else 8
        x0 = {"left": 2, "center": 2 + (12 - width) // 2, "right": 14 - width}[where]
        g.line(x0, y, x0 + width, y, DARK)

def bullets(g, numbered=False):
    for y in (3, 7, 11):
        if numbered:
            g.line(2, y - 1, 2, y + 1, BLUE)
        else:
            g.rect(1, y - 1, 2, y, BLUE, BLUE)
        g.line(5, y, 14, y, DARK)

def paragraph(g):
    g.circle(6, 5, 3, BLACK, BLACK)
    letter(g, [(8, 2, 8, 13), (11, 2, 11, 13), (6, 2, 12, 2)])

def link(g):
    g.circle(5, 9, 3, BLUE)
    g.circle(10, 5, 3, BLUE)
    g.line(6, 8, 9, 6, BLUE)

def source(g):
    letter(g, [(5, 3, 1, 7), (1, 7, 5, 11), (10, 3, 14, 7), (14, 7, 10, 11), (9, 2, 6, 12)], PURPLE)

GLYPHS = {
    551: state_combo, 57601: lambda g: folder(g, True), 32824: globe, 32809: cross, 231: page, 32811: check,
    32873: lambda g: boxes(g, ORANGE), 32874: clock, 32816: question,
    412: lambda g: tree(g, YELLOW), 413: lambda g: tree(g, ORANGE), 414: folder, 415: monitor,
    402: lambda g: tree(g, WHITE), 404: lambda g: tree(g, GREEN), 405: lambda g: tree(g, LIGHT_BLUE),
    406: activity, 407: flow, 409: grid, 401: magnifier, 416: bin_,
    57607: printer, 57609: preview, 32814: refresh, 32779: large_icons, 32780: small_icons, 32781: shapes,
    32805: icons_view, 552: zoom_place, 32777: stretch, 32778: lambda g: grid(g, (150, 150, 150)),
    32794: plus, 32770: cross, 32795: alt_flow, 32796: text_t,
    32797: lambda g: cells(g, True), 32798: lambda g: cells(g, False), 32801: rename, 32802: expand,
    32790: eye, 32789: up_arrow,
    104: state_combo, 105: state_combo, 32859: paragraph, 32821: bold, 32826: italic, 32827: underline,
    32858: text_colour, 32830: lambda g: align(g, "left"), 32823: lambda g: align(g, "center"),
    32831: lambda g: align(g, "right"), 32832: bullets, 32835: lambda g: bullets(g, True), 32820: link,
    32818: page, 32819: source, 32878: globe,
}


def toolbars(zrc_path):
    """The toolbars of the resource source: id -> the ids of its buttons (separators left out)."""
    bars, current = {}, None
    for line in open(zrc_path, encoding="utf-8"):
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "toolbar":
            current = bars.setdefault(int(words[1]), [])
        elif words[0] == "end":
            current = None
        elif current is not None and words[0] == "button":
            current.append(int(words[1]))
    return bars


def splash():
    image = Image(500, 260, WHITE)
    # A band across the top and a small diagram: the program's emblem.
    for y in range(0, 150):
        shade = 1 - y / 300
        for x in range(500):
            image.pixels[y][x] = (int(20 * shade), int(70 * shade + 30), int(160 * shade + 60))
    nodes = [(250, 40), (150, 105), (250, 105), (350, 105)]
    for (x, y) in nodes[1:]:
        image.line(250, 52, x, y - 12, WHITE)
    for (x, y) in nodes:
        image.rect(x - 30, y - 12, x + 30, y + 12, WHITE, LIGHT_BLUE if y > 50 else YELLOW)
    image.line(0, 150, 499, 150, YELLOW)
    image.line(0, 151, 499, 151, YELLOW)
    for x in range(200, 300):
        image.put(x, 190, (128, 128, 128))
    return image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "bitmaps")
    os.makedirs(out, exist_ok=True)
    for bar, buttons in toolbars(os.path.join(here, "..", "resources", "zelvo.zrc")).items():
        strip = Image(16 * len(buttons), 15)
        for i, button in enumerate(buttons):
            glyph = Image(16, 15)
            if button not in GLYPHS:
                sys.exit(f"make_bitmaps: no glyph for button {button} of toolbar {bar}")
            GLYPHS[button](glyph)
            strip.blit(glyph, 16 * i, 0)
        strip.png(os.path.join(out, f"{bar}.png"))
    splash().png(os.path.join(out, "500.png"))


if __name__ == "__main__":
    main()
