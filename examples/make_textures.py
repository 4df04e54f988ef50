#!/usr/bin/python3
"""Writes the two small texture files that the example scenes use.

checker.bmp  a 16 x 16 tile in an 8-bit palette BMP: four 8 x 8 checks,
             cream and slate, each cream check with a thin warm border.
marble.tex   a 16 x 16 x 16 kessa 3D texture map, 8 bits per cell: white
             marble with grey-green veins. The noise behind the veins repeats
             every 16 cells, so the map tiles space without seams.

Run it from anywhere: python3 examples/make_textures.py [FOLDER]
It writes beside itself, or into FOLDER when one is given. Only the standard
library is used, and the output is the same on every run.
"""

import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def row_stride(width, bits):
    """Bytes per row, padded to a multiple of 4."""
    return ((width * bits + 31) // 32) * 4


def write_checker(path):
    size = 16
    cream, slate, border = 0, 1, 2
    palette = [(236, 226, 200), (52, 64, 78), (196, 150, 96)]  # red, green, blue
    palette += [(0, 0, 0)] * (256 - len(palette))

    def pixel(x, y):
        if (x // 8 + y // 8) % 2 == 1:
            return slate
        # a one-pixel frame around each cream check
        if x % 8 in (0, 7) or y % 8 in (0, 7):
            return border
        return cream

    stride = row_stride(size, 8)
    pixels = bytearray()
    for y in range(size):  # BMP rows run bottom-up: row 0 is the bottom row
        row = bytes(pixel(x, y) for x in range(size))
        pixels += row + bytes(stride - len(row))
    palette_bytes = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    offset = 14 + 40 + len(palette_bytes)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info_header = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 8, 0, len(pixels),
                              2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(file_header + info_header + palette_bytes + pixels)


def lattice(ix, iy, iz, period):
    """A repeatable pseudo-random value in [0, 1) for a lattice point."""
    ix, iy, iz = ix % period, iy % period, iz % period
    h = (ix * 73856093) ^ (iy * 19349663) ^ (iz * 83492791)
    h = (h ^ (h >> 13)) * 1274126177 & 0xFFFFFFFF
    h ^= h >> 16
    return (h & 0xFFFF) / 65536.0


def smooth_noise(x, y, z, period):
    """Value noise with smooth steps, repeating every `period` lattice units."""
    x0, y0, z0 = math.floor(x), math.floor(y), math.floor(z)
    fx, fy, fz = x - x0, y - y0, z - z0
    fx, fy, fz = (f * f * (3 - 2 * f) for f in (fx, fy, fz))
    total = 0.0
    for dx in (0, 1):
        for dy in (0, 1):
            for dz in (0, 1):
                w = ((fx if dx else 1 - fx) * (fy if dy else 1 - fy) * (fz if dz else 1 - fz))
                total += w * lattice(x0 + dx, y0 + dy, z0 + dz, period)
    return total


def write_marble(path):
    size = 16
    # palette: index 0 is the darkest vein, 255 the whitest stone
    palette = []
    for i in range(256):
        t = i / 255.0
        vein = (70, 92, 86)
        stone = (246, 244, 236)
        s = t ** 0.6
        palette.append(tuple(int(round(v + (w - v) * s)) for v, w in zip(vein, stone)))

    def cell(x, y, z):
        turbulence = 0.0
        for octave, period in ((1.0, 2), (0.5, 4), (0.2, 8)):
            scale = period / size
            turbulence += octave * smooth_noise(x * scale, y * scale, z * scale, period)
        # veins run across x + y + z; whole waves across the tile keep it seamless
        phase = 2 * math.pi * (x + y + z) / size + 4.0 * turbulence
        v = 0.5 + 0.5 * math.sin(phase)
        return int(v ** 0.3 * 255)

    stride = row_stride(size, 8)
    cells = bytearray()
    for z in range(size):
        for y in range(size):
            row = bytes(cell(x, y, z) for x in range(size))
            cells += row + bytes(stride - len(row))
    header = b"TEX\x1a" + struct.pack("<iiii", size, size, size, 8)
    palette_bytes = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    with open(path, "wb") as f:
        f.write(header + palette_bytes + cells)


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    write_checker(os.path.join(folder, "checker.bmp"))
    write_marble(os.path.join(folder, "marble.tex"))
