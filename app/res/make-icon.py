#!/usr/bin/env python3
"""Draws the installer's icon, MAINICON, and writes setup.ico beside this script.

A lavender tile with a white arrow that drops into an open tray: "install". Drawn from
shapes with 8x8 supersampling; 16, 24, 32 and 48 pixels as 32-bit bitmaps, 256 pixels as PNG.
Run it again after changing the drawing; the .ico is checked in.
"""
import struct
import zlib
from pathlib import Path

SS = 8  # samples per pixel along each axis


def hex_rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


TOP, BOTTOM = hex_rgb("#A58FDD"), hex_rgb("#6850AE")
EDGE = hex_rgb("#4B3889")
WHITE = (255, 255, 255)
SHADE = hex_rgb("#DCD2F4")


def in_round_rect(x, y, x0, y0, x1, y1, r):
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def colour_at(x, y):
    """Colour (r, g, b, a) of the drawing at (x, y) in the unit square, or None."""
    if not in_round_rect(x, y, 0.04, 0.04, 0.96, 0.96, 0.2):
        return None
    # The arrow.
    if in_round_rect(x, y, 0.43, 0.12, 0.57, 0.48, 0.03) or in_triangle(
            x, y, (0.26, 0.42), (0.74, 0.42), (0.5, 0.66)):
        return WHITE + (255,)
    # The tray: a U of white with a light inside.
    tray = in_round_rect(x, y, 0.18, 0.56, 0.82, 0.84, 0.05)
    inside = in_round_rect(x, y, 0.26, 0.50, 0.74, 0.74, 0.03)
    if tray and not inside:
        return WHITE + (255,)
    if tray and inside and y > 0.66:
        return SHADE + (255,)
    # The tile: a gradient with a darker rim.
    if not in_round_rect(x, y, 0.075, 0.075, 0.925, 0.925, 0.17):
        return EDGE + (255,)
    t = (y - 0.04) / 0.92
    return tuple(round(TOP[i] + (BOTTOM[i] - TOP[i]) * t) for i in range(3)) + (255,)


def render(size):
    """Rows of (r, g, b, a), top row first, premultiplied by coverage then straightened."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    c = colour_at((px + (sx + 0.5) / SS) / size, (py + (sy + 0.5) / SS) / size)
                    if c:
                        for i in range(3):
                            acc[i] += c[i]
                        acc[3] += 1
            n = acc[3]
            row.append((0, 0, 0, 0) if n == 0 else
                       (round(acc[0] / n), round(acc[1] / n), round(acc[2] / n),
                        round(255 * n / (SS * SS))))
        rows.append(row)
    return rows


def bmp_entry(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # the alpha channel says it all
    return header + pixels + mask


def png_entry(size, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    images = []
    for size in (16, 24, 32, 48, 256):
        rows = render(size)
        images.append((size, png_entry(size, rows) if size == 256 else bmp_entry(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    target = Path(__file__).with_name("setup.ico")
    target.write_bytes(out)
    print(f"wrote {target} ({len(out)} bytes)")


if __name__ == "__main__":
    main()
