#!/usr/bin/env python3
"""Writes the program's images into resources/ (python3 standard library only).

  glyph-next.bmp          25 x 25, 4-bit: two black triangles pointing right on silver
  glyph-previous.bmp      its left-right mirror
  glyph-next@2x.bmp       50 x 50: the same pixels, each doubled, for screens at
  glyph-previous@2x.bmp   twice the density (Qt's "@2x" naming)
  glyph-drive.bmp         16 x 16, 4-bit: a drive (a white box, a green light) on silver,
  glyph-folder.bmp        a closed yellow folder and an open one, for the rows of
  glyph-folder-open.bmp   the drive and directory lists; each with its "@2x" double
  sorvanta.ico            32 x 32, 16 colours, opaque: two black paw prints on white
  sorvanta-32.png         the icon's 32 x 32 pixels as a PNG, for desktop menus
  sorvanta-256.png        256 x 256 greyscale rendering of the same paws, anti-aliased
  sorvanta.svg            the same smooth paws as a scalable drawing
  sorvanta-windows.ico    the icon Windows shows for sorvanta.exe (Explorer, the
                          taskbar, shortcuts): the smooth paws at 16, 20, 24, 32,
                          40, 48, 64, 128 and 256 px, 32-bit, the largest as PNG

The output is deterministic; run it again after changing a shape and commit
the images with the script:  scripts/make-images.py [OUTPUT_DIR]
"""

import os
import struct
import sys
import zlib

# The Windows 16-colour palette, in its usual order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, SILVER, WHITE = 0, 7, 15

# ---------------------------------------------------------------- glyphs

GLYPH_SIZE = 25
# Width of each triangle from its top row (row 1) down to its widest row (12);
# rows 13 to 23 repeat these in reverse.
HALF_WIDTHS = [1, 2, 3, 3, 4, 5, 6, 7, 8, 8, 9, 10]
TRIANGLE_BASES = [1, 14]  # column of each triangle's vertical base


def next_glyph():
    rows = [[SILVER] * GLYPH_SIZE for _ in range(GLYPH_SIZE)]
    for y in range(1, 24):
        width = HALF_WIDTHS[min(y, 24 - y) - 1]
        for base in TRIANGLE_BASES:
            for x in range(base, base + width):
                rows[y][x] = BLACK
    return rows


# The list rows' small pictures, one character a pixel: "." is the silver
# background (shown as transparent), the rest name palette entries.
ROW_GLYPH_COLOURS = {".": SILVER, "k": BLACK, "g": 8, "w": WHITE, "G": 10, "y": 11, "o": 3}
DRIVE = [
    "................",
    "................",
    "................",
    "................",
    "................",
    "gggggggggggggggk",
    "gwwwwwwwwwwwwwgk",
    "gwwwwwwwwwwwwwgk",
    "gwwwwwwwwwGGwwgk",
    "gwwwwwwwwwwwwwgk",
    "gggggggggggggggk",
    "kkkkkkkkkkkkkkkk",
    "................",
    "................",
    "................",
    "................",
]
FOLDER = [
    "................",
    "................",
    "................",
    "..ooooo.........",
    ".owyyyyo........",
    "ooooooooooooooo.",
    "owyyyyyyyyyyyyok",
    "oyyyyyyyyyyyyyok",
    "oyyyyyyyyyyyyyok",
    "oyyyyyyyyyyyyyok",
    "oyyyyyyyyyyyyyok",
    "oyyyyyyyyyyyyyok",
    "oooooooooooooook",
    ".kkkkkkkkkkkkkkk",
    "................",
    "................",
]
FOLDER_OPEN = [
    "................",
    "................",
    "................",
    "..ooooo.........",
    ".owyyyyo........",
    "owyyyyyoooooooo.",
    "oyyyyyyyyyyyyyo.",
    "oyyyoooooooooooo",
    "oyyowyyyyyyyyyyo",
    "oyyoyyyyyyyyyyok",
    "oyoyyyyyyyyyyyok",
    "oyoyyyyyyyyyyook",
    "ooyyyyyyyyyyyok.",
    "oooooooooooooook",
    ".kkkkkkkkkkkkkk.",
    "................",
]


def row_glyph(picture):
    return [[ROW_GLYPH_COLOURS[c] for c in line] for line in picture]


def mirrored(rows):
    return [list(reversed(row)) for row in rows]


def doubled(rows):
    """Nearest-neighbour doubling: every pixel becomes a 2 x 2 block."""
    out = []
    for row in rows:
        wide = [cell for cell in row for _ in range(2)]
        out += [wide, list(wide)]
    return out


# ---------------------------------------------------------------- paw prints

ICON_SIZE = 32
# One paw print, drawn pixel by pixel for the 32 x 32 icon: four toe beans on
# an arc above the main pad. Every bean is kept one pixel clear of the others,
# diagonals included, so that each stays a separate blob.
PAW_ART = """
....##...##....
...####.####...
...####.####...
...####.####...
....##...##....
.##.........##.
####.......####
####..###..####
####.#####.####
.##..#####..##.
....#######....
...#########...
...#########...
...#########...
....###.###....
""".split()
# Top left corner of each print on the icon: one toward the upper left, one
# toward the lower right.
PAW_ORIGINS = [(1, 1), (16, 16)]

# The same print as smooth shapes for the large rendering, in the pixel art's
# own units (one unit = one icon pixel, y grows downward): ellipses given as
# (centre x, centre y, radius x, radius y).
PAW_SHAPES = [
    (5.0, 2.5, 1.85, 2.4), (10.0, 2.5, 1.85, 2.4),    # inner toes
    (2.0, 7.5, 1.85, 2.4), (13.0, 7.5, 1.85, 2.4),    # outer toes
    (7.5, 10.6, 3.0, 2.7),                            # top of the pad
    (7.5, 12.2, 4.3, 2.5),                            # body of the pad
    (5.3, 13.2, 2.3, 1.7), (9.7, 13.2, 2.3, 1.7),     # its two lower lobes
]


def icon_pixels():
    rows = [[WHITE] * ICON_SIZE for _ in range(ICON_SIZE)]
    for ox, oy in PAW_ORIGINS:
        for y, line in enumerate(PAW_ART):
            for x, cell in enumerate(line):
                if cell == "#":
                    rows[oy + y][ox + x] = BLACK
    return rows


def inside_paw(px, py):
    """Whether icon point (px, py), in icon pixels, lies on a smooth print."""
    for ox, oy in PAW_ORIGINS:
        u, v = px - ox, py - oy
        for cx, cy, rx, ry in PAW_SHAPES:
            if ((u - cx) / rx) ** 2 + ((v - cy) / ry) ** 2 <= 1.0:
                return True
    return False


def paw_coverage(size, samples):
    """Fraction of each pixel of a size x size image covered by the prints."""
    scale = ICON_SIZE / size
    grid = []
    for y in range(size):
        row = []
        for x in range(size):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    hits += inside_paw((x + (sx + 0.5) / samples) * scale,
                                       (y + (sy + 0.5) / samples) * scale)
            row.append(hits / (samples * samples))
        grid.append(row)
    return grid


# ---------------------------------------------------------------- file formats

def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)


def pack_4bit(rows):
    """Bottom-up 4-bit rows, each padded to a multiple of 4 bytes."""
    out = bytearray()
    for row in reversed(rows):
        line = bytearray()
        padded = row + [0] * (len(row) % 2)
        for i in range(0, len(padded), 2):
            line.append((padded[i] << 4) | padded[i + 1])
        line += b"\0" * (-len(line) % 4)
        out += line
    return bytes(out)


def info_header(width, height, image_size):
    # BITMAPINFOHEADER: 4 bits a pixel, uncompressed, all 16 colours used.
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0,
                       image_size, 2835, 2835, 16, 16)


def bmp_4bit(rows):
    pixels = pack_4bit(rows)
    header = info_header(len(rows[0]), len(rows), len(pixels)) + palette_bytes()
    offset = 14 + len(header)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return file_header + header + pixels


def ico_4bit(rows):
    width, height = len(rows[0]), len(rows)
    xor = pack_4bit(rows)
    and_row = ((width + 31) // 32) * 4
    and_mask = b"\0" * (and_row * height)  # all clear: every pixel opaque
    # Inside an icon the header's height counts the colour and mask bitmaps.
    image = info_header(width, height * 2, len(xor) + len(and_mask)) \
        + palette_bytes() + xor + and_mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 16, 0, 1, 4,
                        len(image), 6 + 16)
    return directory + entry + image


def bgra_rows(grid):
    """Bottom-up 32-bit rows of a coverage grid, opaque: black on white."""
    out = bytearray()
    for row in reversed(grid):
        for c in row:
            v = 255 - round(c * 255)
            out += bytes((v, v, v, 255))
    return bytes(out)


# The sizes Windows asks an icon for: small and large icons at 100 % to 200 %
# display scaling, the jumbo view at 256.
WINDOWS_ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 128, 256]


def ico_sizes(sizes):
    """An icon file of the smooth paws at each size: 32-bit bitmaps (with an
    empty mask, every pixel opaque), the 256 px image as a PNG as Windows
    stores it."""
    images = []
    for size in sizes:
        grid = paw_coverage(size, 4)
        if size >= 256:
            images.append((size, png_grey(grid)))
            continue
        pixels = bgra_rows(grid)
        and_mask = b"\0" * (((size + 31) // 32) * 4 * size)
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                             len(pixels) + len(and_mask), 0, 0, 0, 0)
        images.append((size, header + pixels + and_mask))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


def png_grey(grid):
    """An 8-bit greyscale PNG: coverage 0 is white, 1 is black."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    height, width = len(grid), len(grid[0])
    raw = b"".join(b"\0" + bytes(255 - round(c * 255) for c in row) for row in grid)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def svg_paws():
    """The smooth prints of the large rendering as ellipses on a white square,
    in icon pixels (the view box is the 32 x 32 icon)."""
    shapes = []
    for ox, oy in PAW_ORIGINS:
        for cx, cy, rx, ry in PAW_SHAPES:
            shapes.append(f'    <ellipse cx="{ox + cx:g}" cy="{oy + cy:g}" rx="{rx:g}" ry="{ry:g}"/>')
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{ICON_SIZE}" height="{ICON_SIZE}"'
            f' viewBox="0 0 {ICON_SIZE} {ICON_SIZE}">\n'
            f'  <rect width="{ICON_SIZE}" height="{ICON_SIZE}" fill="#ffffff"/>\n'
            '  <g fill="#000000">\n' + "\n".join(shapes) + "\n  </g>\n</svg>\n").encode("ascii")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources")
    outputs = {
        "glyph-next.bmp": bmp_4bit(next_glyph()),
        "glyph-previous.bmp": bmp_4bit(mirrored(next_glyph())),
        "glyph-next@2x.bmp": bmp_4bit(doubled(next_glyph())),
        "glyph-previous@2x.bmp": bmp_4bit(doubled(mirrored(next_glyph()))),
        "glyph-drive.bmp": bmp_4bit(row_glyph(DRIVE)),
        "glyph-drive@2x.bmp": bmp_4bit(doubled(row_glyph(DRIVE))),
        "glyph-folder.bmp": bmp_4bit(row_glyph(FOLDER)),
        "glyph-folder@2x.bmp": bmp_4bit(doubled(row_glyph(FOLDER))),
        "glyph-folder-open.bmp": bmp_4bit(row_glyph(FOLDER_OPEN)),
        "glyph-folder-open@2x.bmp": bmp_4bit(doubled(row_glyph(FOLDER_OPEN))),
        "sorvanta.ico": ico_4bit(icon_pixels()),
        "sorvanta-32.png": png_grey([[1.0 if c == BLACK else 0.0 for c in row] for row in icon_pixels()]),
        "sorvanta-256.png": png_grey(paw_coverage(256, 4)),
        "sorvanta.svg": svg_paws(),
        "sorvanta-windows.ico": ico_sizes(WINDOWS_ICON_SIZES),
    }
    for name, data in outputs.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
