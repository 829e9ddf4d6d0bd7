#!/usr/bin/env python3
"""Draws the application's icon (our own design: a screen with a cursor on a teal tile) and
writes Tessaly.ico (16-64 px, 32-bit BMP entries) and tray/logo.png. Standard library only:
    python3 make_icons.py   (in this folder)"""
import struct
import zlib


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (x - q[0]) * (p[1] - q[1]) - (p[0] - q[0]) * (y - q[1])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def sample(u, v):
    """Colour (r, g, b, a) at unit coordinates u, v in [0, 1]."""
    if not inside_round_rect(u, v, 0.02, 0.02, 0.98, 0.98, 0.2):
        return (0, 0, 0, 0)
    # cursor arrow, white with a dark edge
    tip, left, right = (0.56, 0.50), (0.56, 0.90), (0.84, 0.78)
    if inside_triangle(u, v, tip, left, right):
        return (255, 255, 255, 255)
    if inside_triangle(u, v, (0.53, 0.44), (0.53, 0.96), (0.90, 0.80)):
        return (12, 52, 64, 255)
    # screen: white frame, dark glass, stand
    if inside_round_rect(u, v, 0.16, 0.20, 0.84, 0.66, 0.05):
        if inside_round_rect(u, v, 0.21, 0.25, 0.79, 0.61, 0.02):
            return (18, 70, 86, 255)
        return (255, 255, 255, 255)
    if 0.44 <= u <= 0.56 and 0.66 <= v <= 0.74:
        return (255, 255, 255, 255)
    if inside_round_rect(u, v, 0.32, 0.73, 0.68, 0.78, 0.02):
        return (255, 255, 255, 255)
    t = (u + v) / 2  # teal gradient
    return (int(20 + 20 * t), int(150 - 40 * t), int(160 - 30 * t), 255)


def render(size, ss=4):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    r, g, b, a = sample((x + (sx + 0.5) / ss) / size, (y + (sy + 0.5) / ss) / size)
                    acc[0] += r * a; acc[1] += g * a; acc[2] += b * a; acc[3] += a
            a = acc[3]
            px = (0, 0, 0, 0) if a == 0 else (acc[0] // a, acc[1] // a, acc[2] // a, a // (ss * ss))
            row.append(px)
        rows.append(row)
    return rows


def png(rows):
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp_entry(rows):
    h, w = len(rows), len(rows[0])
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((w + 31) // 32) * 4
    mask = b"\0" * (mask_row * h)
    return header + pixels + mask


def ico(sizes):
    entries = [(s, bmp_entry(render(s))) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for s, data in entries:
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(d for _, d in entries)


if __name__ == "__main__":
    with open("Tessaly.ico", "wb") as f:
        f.write(ico([16, 32, 48, 64]))
    with open("tray/logo.png", "wb") as f:
        f.write(png(render(64)))
