#!/usr/bin/env python3
"""Writes tarvik.ico: a green disc on a transparent ground at the sizes Windows asks for (16 to 64 pixels).

Run it again only to change the picture; the .ico it writes is committed beside it. Each image is a 32-bit
BGRA bitmap with an 8-bit alpha edge, so the disc stays round and smooth on any background.
"""

import math
import struct
import sys
from pathlib import Path

SIZES = (16, 20, 24, 32, 40, 48, 64)
DISC = (0x22, 0x8B, 0x22)  # forest green, as RGB
RIM = (0x14, 0x5A, 0x14)  # a darker ring so the disc reads on light backgrounds
SUPERSAMPLING = 4


def coverage(size, x, y, radius):
    """The share of pixel (x, y) inside the circle of `radius` around the image centre."""
    centre = size / 2
    inside = 0
    for sub_y in range(SUPERSAMPLING):
        for sub_x in range(SUPERSAMPLING):
            px = x + (sub_x + 0.5) / SUPERSAMPLING
            py = y + (sub_y + 0.5) / SUPERSAMPLING
            if math.hypot(px - centre, py - centre) <= radius:
                inside += 1
    return inside / SUPERSAMPLING**2


def image(size):
    """One icon image: BITMAPINFOHEADER, bottom-up BGRA pixels, then the (unused, all-zero) AND mask."""
    outer = size / 2 - 0.5
    inner = outer - max(1.0, size / 16)
    pixels = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            alpha = coverage(size, x, y, outer)
            rim_share = alpha - coverage(size, x, y, inner)
            rgb = [
                round((rim * rim_share + disc * (alpha - rim_share)) / alpha) if alpha else 0
                for rim, disc in zip(RIM, DISC)
            ]
            pixels += bytes((rgb[2], rgb[1], rgb[0], round(alpha * 255)))
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask_row * size)


def icon_file():
    images = [image(size) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, data in zip(SIZES, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(images)


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("tarvik.ico")
    target.write_bytes(icon_file())


if __name__ == "__main__":
    main()
