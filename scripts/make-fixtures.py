#!/usr/bin/env python3
"""Makes the small picture files that the image loader's tests read, in tests/fixtures/images/ (or
the folder given). Needs Pillow, ImageMagick's `convert`, libheif's `heif-enc`, libjxl's `cjxl`,
libavif's `avifenc` and `avifdec`, and exiftool.

The PNGs and the broken or hand-made headers are written byte by byte here, so they come out the
same every time. The JPEG, BMP, GIF and TIFF files are encoded by ImageMagick from pixels written
here; with metadata stripped they are the same on every run with the same ImageMagick.

What each file is for: tests/fixtures/images/README.md.

Run: python3 scripts/make-fixtures.py [FOLDER]
"""

import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

try:
    from PIL import Image, ImageOps
except ImportError:  # an interpreter of its own (pyenv, venv) without Debian's python3-pil
    sys.path.append("/usr/lib/python3/dist-packages")
    from PIL import Image, ImageOps

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(*command, quiet=False):
    """Runs a tool; quiet=True drops what it prints (heif-enc's and cjxl's progress)."""
    output = subprocess.DEVNULL if quiet else None
    subprocess.run(command, check=True, stdout=output, stderr=output)


def convert(*arguments):
    run("convert", *arguments)


def cut(source, target, size):
    """The first `size` bytes of source, as target."""
    with open(source, "rb") as f:
        data = f.read(size)
    with open(target, "wb") as f:
        f.write(data)


# 1. The raw source pixels (PPM/PGM) for ImageMagick, the PNGs, and the files that are not ordinary
#    pictures.
def raw_and_hand_made(out, tmp):
    def write(path, data):
        with open(path, "wb") as f:
            f.write(data)


    def ppm(name, w, h, pixel):
        """Binary PPM from pixel(x, y) -> (r, g, b)."""
        body = bytes(c for y in range(h) for x in range(w) for c in pixel(x, y))
        write(os.path.join(tmp, name), b"P6\n%d %d\n255\n" % (w, h) + body)


    def pgm(name, w, h, pixel):
        body = bytes(pixel(x, y) for y in range(h) for x in range(w))
        write(os.path.join(tmp, name), b"P5\n%d %d\n255\n" % (w, h) + body)


    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


    def png(name, w, h, colour_type, depth, rows, extra=b"", ihdr_size=None):
        """A PNG from raw scanlines (bytes, without filter bytes).

        extra: chunks placed between IHDR and IDAT (PLTE, tRNS).
        ihdr_size: (w, h) to claim in IHDR instead of the real size.
        """
        cw, ch = ihdr_size or (w, h)
        ihdr = struct.pack(">IIBBBBB", cw, ch, depth, colour_type, 0, 0, 0)
        raw = b"".join(b"\x00" + row for row in rows)
        data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
        write(os.path.join(out, name), data)


    def rgb_rows(w, h, pixel):
        return [bytes(c for x in range(w) for c in pixel(x, y)) for y in range(h)]


    # A 50x50 gradient where every pixel is different (red grows to the right,
    # green grows downwards) and five marked pixels show any flip or offset.
    MARKS = {(0, 0): (255, 0, 0), (49, 0): (0, 255, 0), (0, 49): (0, 0, 255),
             (49, 49): (255, 255, 255), (25, 25): (0, 0, 0)}


    def gradient50(x, y):
        return MARKS.get((x, y), (5 * x + 2, 5 * y + 2, 100))


    png("rgb-50x50.png", 50, 50, 2, 8, rgb_rows(50, 50, gradient50))

    # 100x25: left half red, right half blue.
    LEFT, RIGHT = (200, 40, 40), (40, 40, 200)
    png("rgb-100x25.png", 100, 25, 2, 8,
        rgb_rows(100, 25, lambda x, y: LEFT if x < 50 else RIGHT))

    # 16 bits per channel: both bytes of every sample carry information.
    def rgb16_pixel(x, y):
        return (x * 4096 + 0x0123, y * 4096 + 0x0456, 0x8000 + x * 256 + y)


    png("rgb16.png", 16, 16, 2, 16,
        [b"".join(struct.pack(">HHH", *rgb16_pixel(x, y)) for x in range(16))
         for y in range(16)])
    png("rgba16.png", 16, 16, 6, 16,
        [b"".join(struct.pack(">HHHH", *rgb16_pixel(x, y), (x * 65535) // 15)
                  for x in range(16)) for y in range(16)])
    png("grey16.png", 16, 16, 0, 16,
        [b"".join(struct.pack(">H", (y * 16 + x) * 257) for x in range(16))
         for y in range(16)])

    # 32x32 RGBA: alpha goes from 0 (column 0, fully transparent) to 255
    # (column 31, opaque); colour goes red to the right, green downwards.
    png("rgba.png", 32, 32, 6, 8,
        [bytes(c for x in range(32)
               for c in (x * 8, y * 8, 128, (x * 255) // 31)) for y in range(32)])

    # 16x16 palette picture in quadrants: red (index 0, fully transparent),
    # green (index 1, opaque), blue (index 2, alpha 128), white (index 3, no tRNS
    # entry, so opaque).
    palette = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255])
    png("palette-trns.png", 16, 16, 3, 8,
        [bytes((0 if x < 8 else 1) if y < 8 else (2 if x < 8 else 3)
               for x in range(16)) for y in range(16)],
        extra=chunk(b"PLTE", palette) + chunk(b"tRNS", bytes([0, 255, 128])))

    PIXEL = (255, 128, 0)
    png("pixel-1x1.png", 1, 1, 2, 8, [bytes(PIXEL)])
    ppm("pixel.ppm", 1, 1, lambda x, y: PIXEL)

    # A PNG that says it is 60000 x 60000 RGB but carries almost no pixel data.
    png("huge-header.png", 1, 1, 2, 8, [b"\x00\x00\x00"], ihdr_size=(60000, 60000))

    # Sources for ImageMagick. The 64x48 picture is four flat quadrants that line
    # up with the 8x8 JPEG blocks, so even lossy copies keep the colours:
    # red, green / blue, light grey.
    QUADS = ((220, 40, 40), (40, 180, 60), (40, 60, 200), (235, 235, 235))
    ppm("picture.ppm", 64, 48,
        lambda x, y: QUADS[(2 if y >= 24 else 0) + (1 if x >= 32 else 0)])
    pgm("grey.pgm", 64, 48,
        lambda x, y: (32, 96, 160, 224)[(2 if y >= 24 else 0) + (1 if x >= 32 else 0)])
    # A busier 128x96 picture for the truncated JPEG, so that half of the file
    # ends inside the compressed scan, not inside the headers.
    ppm("busy.ppm", 128, 96,
        lambda x, y: ((x * 2) & 255, (y * 2 + x) & 255, (x * y) & 255))
    ppm("tiny.ppm", 16, 16, lambda x, y: (x * 16, y * 16, 128))

    # Not pictures at all.
    write(os.path.join(out, "empty.bin"), b"")
    rng = random.Random(20240601)
    write(os.path.join(out, "random.bin"), bytes(rng.randrange(256) for _ in range(4096)))

    # A 24-bit BMP header claiming 60000 x 60000, followed by 16 bytes of pixels.
    pixels = bytes(16)
    info = struct.pack("<IiiHHIIiiII", 40, 60000, 60000, 1, 24, 0,
                       60000 * 3 * 60000 & 0xFFFFFFFF, 2835, 2835, 0, 0)
    write(os.path.join(out, "huge-header.bmp"),
          b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
          + info + pixels)

    # The same within the pixel limit: 16384 x 16384, still with 16 bytes of pixels.
    info = struct.pack("<IiiHHIIiiII", 40, 16384, 16384, 1, 24, 0,
                       16384 * 3 * 16384, 2835, 2835, 0, 0)
    write(os.path.join(out, "cut-huge.bmp"),
          b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
          + info + pixels)

    # A GIF whose screen and only image are 60000 x 60000 with a 256-colour
    # palette (so 8 bits a pixel once decoded), and an LZW stream that holds
    # nothing but the clear code (256) and the end code (257), 9 bits each.
    grey_ramp = bytes(c for i in range(256) for c in (i, i, i))
    gif = (b"GIF89a" + struct.pack("<HHBBB", 60000, 60000, 0x87, 0, 0) + grey_ramp +
           b"," + struct.pack("<HHHHB", 0, 0, 60000, 60000, 0) +
           bytes([8, 3, 0x00, 0x03, 0x02, 0]) + b";")
    write(os.path.join(out, "huge-header.gif"), gif)

    # A little-endian baseline TIFF, RGB 8-bit, 60000 x 60000 in one
    # uncompressed strip that holds only 16 bytes.
    entries = [
        (256, 4, 1, 60000),        # ImageWidth
        (257, 4, 1, 60000),        # ImageLength
        (258, 3, 3, None),         # BitsPerSample -> offset to 8,8,8
        (259, 3, 1, 1),            # Compression: none
        (262, 3, 1, 2),            # PhotometricInterpretation: RGB
        (273, 4, 1, None),         # StripOffsets -> the pixel bytes
        (277, 3, 1, 3),            # SamplesPerPixel
        (278, 4, 1, 60000),        # RowsPerStrip
        (279, 4, 1, 16),           # StripByteCounts
        (284, 3, 1, 1),            # PlanarConfiguration: contiguous
    ]
    ifd_offset = 8
    ifd_size = 2 + 12 * len(entries) + 4
    bps_offset = ifd_offset + ifd_size
    data_offset = bps_offset + 6
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 258:
            value = bps_offset
        elif tag == 273:
            value = data_offset
        if kind == 3 and count == 1:
            ifd += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            ifd += struct.pack("<HHII", tag, kind, count, value)
    ifd += struct.pack("<I", 0)
    write(os.path.join(out, "huge-header.tif"),
          b"II*\x00" + struct.pack("<I", ifd_offset) + ifd +
          struct.pack("<HHH", 8, 8, 8) + bytes(16))

    # A GIF that ends inside its logical screen's width.
    write(os.path.join(out, "short-header.gif"), b"GIF89aP")

    # Formats whose header FreeImage cannot read alone, each claiming 16384 x 16384 (no more than the
    # pixel limit) in a few bytes. SGI: 8-bit RGB, uncompressed, then 64 bytes of pixels.
    write(os.path.join(out, "huge-header.sgi"),
          struct.pack(">hBBHHHHii", 474, 0, 1, 3, 16384, 16384, 3, 0, 255) + bytes(4) +
          b"huge".ljust(80, b"\0") + struct.pack(">i", 0) + bytes(404) + bytes(64))

    # A JPEG 2000 codestream: SIZ for three 8-bit components, COD, QCD and one empty tile.
    siz = (struct.pack(">HIIIIIIIIH", 0, 16384, 16384, 0, 0, 16384, 16384, 0, 0, 3) +
           bytes([7, 1, 1] * 3))
    write(os.path.join(out, "huge-header.j2k"),
          b"\xff\x4f" + b"\xff\x51" + struct.pack(">H", len(siz) + 2) + siz +
          b"\xff\x52" + struct.pack(">HBBHBBBBBB", 12, 0, 0, 1, 1, 5, 4, 4, 0, 0) +
          b"\xff\x5c" + struct.pack(">HBB", 4, 0x40, 0x40) +
          b"\xff\x90" + struct.pack(">HHIBB", 10, 0, 0, 0, 1) + b"\xff\x93" + bytes(16) + b"\xff\xd9")

    # An XBM whose two bytes of bits stand for 16384 x 16384.
    write(os.path.join(out, "huge-header.xbm"),
          b"#define huge_width 16384\n#define huge_height 16384\n"
          b"static char huge_bits[] = {\n0x00, 0x00 };\n")

    # A Koala Painter picture: load address 0x6000, then bitmap, screen and colour memory and the
    # background colour, all zero (black). Always 320 x 200.
    write(os.path.join(out, "koala.koa"), b"\x00\x60" + bytes(10001))

    # A run-length coded 32-bit TGA claiming 4096 x 4096 with 64 bytes of packets.
    write(os.path.join(out, "cut-rle.tga"),
          struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, 4096, 4096, 32, 8) + bytes(64))

    # A binary 16-bit PPM claiming 4 x 61432718 (within the pixel limit) with 64 bytes of pixels.
    write(os.path.join(out, "cut-tall.ppm"), b"P6\n4 61432718\n65535\n" + bytes(64))

    # A binary PBM whose width, a hundred and two 9s, overflows FreeImage's int to -1.
    write(os.path.join(out, "overflowing-width.pbm"), b"P4\n" + b"9" * 102 + b" 9\n" + bytes(16))

    # An 8-bit PCX, one plane, run-length coded, claiming 16384 x 16384 with 64 bytes of data.
    write(os.path.join(out, "cut-rle.pcx"),
          struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, 16383, 16383, 72, 72) + bytes(48) +
          struct.pack("<BBHH", 0, 1, 16384, 1) + bytes(58) + bytes(64))

    # A 16-bit RGBA PNG of 16384 x 16384 (the pixel limit, but 2 GiB decoded) with almost no IDAT.
    png("deep-huge.png", 1, 1, 6, 16, [bytes(8)], ihdr_size=(16384, 16384))

    # A 1 x 1 PNG whose zTXt chunk, before any pixels, declares 2^31 - 1 bytes (the largest chunk PNG
    # allows) and holds 16: libpng allocates and reads all it declares.
    write(os.path.join(out, "huge-text-chunk.png"),
          b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
          struct.pack(">I", 0x7FFFFFFF) + b"zTXtkey\x00\x00" + bytes(16))


    # 16x16 32-bit BMPs, colour (16x, 16y, 128), rows bottom first.
    def bmp32(name, alpha, info):
        pixels = b"".join(bytes((128, 16 * y, 16 * x, alpha(x))) for y in reversed(range(16)) for x in range(16))
        write(os.path.join(out, name),
              b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 14 + len(info)) + info + pixels)


    def bmp_info(compression):
        return struct.pack("<IiiHHIIiiII", 40, 16, 16, 1, 32, compression, 16 * 16 * 4, 2835, 2835, 0, 0)


    # BI_RGB with every fourth byte zero, as many tools write 32-bit BMPs: viewers show it opaque.
    bmp32("zero-alpha.bmp", lambda x: 0, bmp_info(0))
    # BI_RGB with a real alpha ramp, 17x (column 0 fully transparent, column 15 opaque).
    bmp32("alpha.bmp", lambda x: 17 * x, bmp_info(0))
    # The same ramp in a BITMAPV5HEADER whose bit fields name the alpha mask, sRGB.
    v5 = (struct.pack("<IiiHHIIiiII", 124, 16, 16, 1, 32, 3, 16 * 16 * 4, 2835, 2835, 0, 0) +
          struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000) + b"BGRs" + bytes(36) +
          struct.pack("<III", 0, 0, 0) + struct.pack("<IIII", 4, 0, 0, 0))
    bmp32("alpha-v5.bmp", lambda x: 17 * x, v5)

    # A 32 x 24 16-bit TIFF tagged as a DNG of a Bayer sensor (DNGVersion, CFA):
    # FreeImage hands a TIFF that LibRaw opens to its camera-raw reader, whose
    # demosaicing runs on OpenMP threads (LibRaw takes nothing under 22 pixels a
    # side).
    def camera_raw(name, w, h):
        pixels = b"".join(struct.pack("<H", (x * 1500 + y * 900) % 60000)
                          for y in range(h) for x in range(w))
        texts = [b"Test\0", b"Cam\0", b"Cam\0"]
        offsets, blob = [], b""
        for text in texts:
            offsets.append(8 + len(pixels) + len(blob))
            blob += text + b"\0" * (len(text) % 2)
        ifd_offset = 8 + len(pixels) + len(blob)
        short = lambda code, value: struct.pack("<HHIHH", code, 3, 1, value, 0)
        entry = lambda code, kind, count, value: struct.pack("<HHII", code, kind, count, value)
        entries = [entry(254, 4, 1, 0), short(256, w), short(257, h), short(258, 16),
                   short(259, 1), short(262, 32803), entry(271, 2, 5, offsets[0]),
                   entry(272, 2, 4, offsets[1]), entry(273, 4, 1, 8), short(274, 1), short(277, 1),
                   short(278, h), entry(279, 4, 1, len(pixels)), short(284, 1),
                   struct.pack("<HHIHH", 33421, 3, 2, 2, 2), entry(33422, 1, 4, 0x02010100),
                   entry(50706, 1, 4, 0x00000401), entry(50708, 2, 4, offsets[2])]
        ifd = struct.pack("<H", len(entries)) + b"".join(entries) + struct.pack("<I", 0)
        write(os.path.join(out, name), b"II*\0" + struct.pack("<I", ifd_offset) + pixels + blob + ifd)


    camera_raw("camera-raw.tif", 32, 24)

# A tiny valid JPEG whose SOF0 is patched to say 60000 x 60000.
def claim_huge_jpeg(source, target):
    data = bytearray(open(source, "rb").read())
    i = 2
    while True:
        assert data[i] == 0xFF, "not at a JPEG marker"
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker == 0xC0:                  # SOF0: precision, height, width
            data[i + 5:i + 9] = struct.pack(">HH", 60000, 60000)
            break
        i += 2 + length
    open(target, "wb").write(data)


# A JPEG with an EXIF orientation of 6 (turned a quarter clockwise to be seen upright).
def add_orientation(source, target):
    jpeg = open(source, "rb").read()
    tiff = (b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", 1) +
            struct.pack("<HHIHH", 0x0112, 3, 1, 6, 0) + struct.pack("<I", 0))
    exif = b"Exif\x00\x00" + tiff
    open(target, "wb").write(jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + jpeg[2:])


# A HEIC whose every image-size box claims 16384 x 16384 (no more than the pixel limit) for its
# 64 x 48 of coded pixels.
def claim_huge_heic(source, target):
    data = bytearray(open(source, "rb").read())
    at = data.find(b"ispe")
    while at >= 0:
        data[at + 8:at + 16] = struct.pack(">II", 16384, 16384)   # after version and flags
        at = data.find(b"ispe", at + 4)
    open(target, "wb").write(data)


# 2. ImageMagick: the lossy and the other formats.
def imagemagick(out, tmp, src):
    convert(src, "-strip", "-interlace", "none", "-sampling-factor", "4:2:0", "-quality", "90", f"{out}/baseline.jpg")
    convert(src, "-strip", "-interlace", "plane", "-sampling-factor", "4:2:0", "-quality", "90",
            f"{out}/progressive.jpg")
    convert(f"{tmp}/grey.pgm", "-strip", "-colorspace", "Gray", "-type", "Grayscale", "-quality", "90",
            f"{out}/grey.jpg")
    convert(src, "-strip", "-colorspace", "CMYK", "-quality", "90", f"{out}/cmyk.jpg")
    convert(f"{tmp}/pixel.ppm", "-strip", "-quality", "95", f"{out}/pixel-1x1.jpg")
    convert(src, "-strip", f"BMP3:{out}/picture.bmp")
    convert(src, "-strip", f"{out}/picture.gif")
    convert(src, "-strip", "-compress", "none", f"{out}/picture.tif")
    convert(src, "-strip", "-colorspace", "CMYK", "-compress", "none", f"{out}/cmyk.tif")
    convert(src, "-strip", "-compress", "none", f"{out}/picture.tga")
    convert(src, "-strip", "-resize", "32x24", f"{out}/picture.ico")
    convert(src, "-strip", "-compress", "RLE", f"{out}/picture-rle.tga")
    shutil.copyfile(src, f"{out}/picture.ppm")
    convert(src, "-strip", f"PCX:{out}/picture.pcx")

    # A baseline JPEG cut in the middle of its compressed data.
    convert(f"{tmp}/busy.ppm", "-strip", "-interlace", "none", "-quality", "90", f"{tmp}/busy.jpg")
    cut(f"{tmp}/busy.jpg", f"{out}/truncated.jpg", os.path.getsize(f"{tmp}/busy.jpg") // 2)

    convert(f"{tmp}/tiny.ppm", "-strip", "-interlace", "none", "-sampling-factor", "4:2:0", "-quality", "50",
            f"{tmp}/tiny.jpg")
    claim_huge_jpeg(f"{tmp}/tiny.jpg", f"{out}/huge-header.jpg")


# 3. HEIF and JPEG XL. ImageMagick writes HEIC and AVIF through libheif, but drops their alpha;
#    heif-enc keeps it. The pictures with alpha keep their chroma whole (4:4:4): libheif's
#    upsampling of halved chroma changed with its version 1.16. One HEIC tells its colours (BT.709,
#    limited range) in its HEVC stream alone, as cameras' often do. cjxl writes JPEG XL: lossy
#    (VarDCT) for colour, lossless for alpha and grey.
def heif_and_jpeg_xl(out, tmp, src):
    convert(src, "-strip", "-quality", "90", f"{out}/picture.heic")
    convert(src, "-strip", "-quality", "90", f"{out}/picture.avif")
    run("heif-enc", "-q", "90", "-p", "chroma=444", f"{out}/rgba.png", "-o", f"{out}/alpha.heic", quiet=True)
    run("heif-enc", "-A", "-q", "90", "-p", "chroma=444", f"{out}/rgba.png", "-o", f"{out}/alpha.avif", quiet=True)
    # 10 bits a channel (from the 16-bit PNG), which the decoder brings to 8 as libheif does.
    run("heif-enc", "-b", "10", "-q", "90", "-p", "chroma=444", f"{out}/rgba16.png", "-o", f"{out}/deep.heic",
        quiet=True)
    run("heif-enc", "-q", "90", "-p", "x265:colormatrix=bt709", "-p", "x265:range=limited", f"{out}/rgba.png",
        "-o", f"{out}/stream-colours.heic", quiet=True)
    try:
        run("cjxl", src, f"{out}/picture.jxl", "-d", "1", "--quiet", quiet=True)
    except subprocess.CalledProcessError:  # an older cjxl without --quiet
        run("cjxl", src, f"{out}/picture.jxl", "-d", "1", quiet=True)
    run("cjxl", f"{out}/rgba.png", f"{out}/alpha.jxl", "-d", "0", "--container=1", quiet=True)
    convert(f"{tmp}/grey.pgm", f"{tmp}/grey.png")
    run("cjxl", f"{tmp}/grey.png", f"{out}/grey.jxl", "-d", "0", quiet=True)
    # cjxl carries the JPEG's EXIF orientation into the JPEG XL header, as it does for a camera's
    # picture: decoded 48 x 64.
    convert(src, "-strip", "-quality", "95", f"{tmp}/upright.jpg")
    add_orientation(f"{tmp}/upright.jpg", f"{tmp}/oriented.jpg")
    run("cjxl", f"{tmp}/oriented.jpg", f"{out}/oriented.jxl", "--lossless_jpeg=0", quiet=True)

    # Cut in the middle of their compressed data.
    for name in ("picture.heic", "picture.avif", "picture.jxl"):
        cut(f"{out}/{name}", f"{out}/cut-{name}", os.path.getsize(f"{out}/{name}") * 3 // 4)
    claim_huge_heic(f"{out}/picture.heic", f"{out}/huge-header.heic")


# 3b. JPEG XL pictures whose cost is their shape and layers, not their pixels: libjxl keeps
#    buffers for every row, and holds each layer of an animation's first frame as it blends them.
#    Flat, so that the files are small; their decode costs as much as a photograph's of the shape.
def jpeg_xl_shapes(out, tmp):
    from PIL import Image
    tall = Image.new("RGB", (1, 1000000))
    tall.putdata([(y % 256, (y // 256) % 256, 255 - y % 256) for y in range(1000000)])
    tall.save(f"{tmp}/tall.png")
    run("cjxl", f"{tmp}/tall.png", f"{out}/tall-lossless.jxl", "-d", "0", quiet=True)
    run("cjxl", f"{tmp}/tall.png", f"{out}/tall.jxl", "-d", "1", quiet=True)
    # Two layers of zero duration, the second blended over the first: one frame as shown.
    first = Image.new("RGB", (2048, 2048), (200, 40, 40))
    second = Image.new("RGBA", (2048, 2048), (0, 0, 0, 0))
    second.paste((40, 40, 200, 255), (1024, 0, 2048, 2048))
    first.convert("RGBA").save(f"{tmp}/layers.png", save_all=True, append_images=[second], duration=[0, 0],
                               blend=1, disposal=0)
    run("cjxl", f"{tmp}/layers.png", f"{out}/layers.jxl", "-d", "0", quiet=True)


# 4. Formats and header kinds that FreeImage reads but the kit once refused, made by ImageMagick.
def other_formats(out, src):
    for name in ("picture.sgi", "picture.jp2", "picture.j2k", "picture.mng", "JNG:picture.jng", "picture.wbmp",
                 "picture.xbm", "picture-dxt1.dds"):
        kind, _, file = name.rpartition(":")
        convert(src, "-strip", f"{kind}:{out}/{file}" if kind else f"{out}/{file}")
    convert(src, "-strip", "-define", "dds:compression=none", f"{out}/picture.dds")
    convert(src, "-strip", f"BMP2:{out}/os2.bmp")
    convert(src, "-strip", f"BMP:{out}/picture-v5.bmp")
    convert(src, "-strip", "-type", "Palette", f"BMP:{out}/palette-v5.bmp")
    convert(f"{out}/rgba.png", "-strip", f"BMP:{out}/rgba-v5.bmp")
    # A 4000 x 3000 JPEG 2000 picture of one colour (607 bytes): OpenJPEG keeps 32-bit samples.
    convert("-size", "4000x3000", "xc:#4080c0", "-strip", f"{out}/jpeg2000-12mp.jp2")
    # Large progressive JPEGs of one colour: libjpeg keeps all of a progressive picture's coefficients.
    convert("-size", "6000x4000", "xc:#4080c0", "-strip", "-interlace", "plane", "-sampling-factor", "4:2:0",
            "-quality", "75", f"{out}/progressive-24mp.jpg")
    convert("-size", "12000x8400", "xc:#4080c0", "-strip", "-interlace", "plane", "-sampling-factor", "4:2:0",
            "-quality", "75", f"{out}/progressive-100mp.jpg")


# 5. Pillow: files with metadata (EXIF orientation), icons with masks, IFF, and the references
#    that the loader's full-size pictures are compared with.
def with_pillow(out, src):
    picture = Image.open(src).convert("RGB")


    def write(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


    # Phone cameras store the picture as the sensor saw it and tell in the EXIF orientation tag how to
    # turn it. Each of these is stored so that, turned as its tag says, it shows the quadrant picture.
    stored_as = {
        1: None,
        2: Image.Transpose.FLIP_LEFT_RIGHT,
        3: Image.Transpose.ROTATE_180,
        4: Image.Transpose.FLIP_TOP_BOTTOM,
        5: Image.Transpose.TRANSPOSE,
        6: Image.Transpose.ROTATE_90,
        7: Image.Transpose.TRANSVERSE,
        8: Image.Transpose.ROTATE_270,
    }
    for orientation, transpose in stored_as.items():
        stored = picture if transpose is None else picture.transpose(transpose)
        exif = Image.Exif()
        exif[0x0112] = orientation
        buffer = io.BytesIO()
        stored.save(buffer, "JPEG", quality=90, subsampling=0, exif=exif.tobytes())
        shown = ImageOps.exif_transpose(Image.open(io.BytesIO(buffer.getvalue())))
        assert shown.size == picture.size, (orientation, shown.size)
        write("orientation-%d.jpg" % orientation, buffer.getvalue())

    # A JPEG whose EXIF block is cut: its first directory claims 40 entries and the block ends after
    # two; FreeImage's EXIF reader reads past it.
    buffer = io.BytesIO()
    picture.save(buffer, "JPEG", quality=90)
    jpeg = buffer.getvalue()
    tiff = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", 40) + struct.pack("<HHII", 0x0112, 3, 1, 1) + \
        struct.pack("<HHII", 0x010F, 2, 64, 4096)
    app1 = b"Exif\x00\x00" + tiff
    write("cut-exif.jpg", jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + jpeg[2:])


    # A 16 x 16 icon of a 24-bit BMP and its AND mask: the top left quadrant is masked out.
    def icon(bits):
        width = height = 16
        quads = [(220, 40, 40), (40, 180, 60), (40, 60, 200), (235, 235, 235)]
        colour = lambda x, y: quads[(2 if y >= 8 else 0) + (1 if x >= 8 else 0)]
        info = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0, 0, 0, 0, 0, 0)
        rows = b""
        for y in reversed(range(height)):
            row = b"".join(bytes(reversed(colour(x, y))) for x in range(width))
            rows += row + bytes((-len(row)) % 4)
        mask = b""
        for y in reversed(range(height)):
            bits_row = 0
            for x in range(width):
                if x < 8 and y < 8:
                    bits_row |= 1 << (15 - x)
            mask += struct.pack(">H", bits_row) + bytes(2)
        image = info + rows + mask
        return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", width, height, 0, 0, 1, bits, len(image), 22) + image


    write("masked.ico", icon(24))


    # An ILBM picture in eight bit planes, run-length coded (ByteRun1), with a palette of the four colours.
    def byte_run(data):
        coded = b""
        for start in range(0, len(data), 128):
            chunk = data[start:start + 128]
            if chunk == bytes([chunk[0]]) * len(chunk) and len(chunk) > 1:
                coded += bytes([257 - len(chunk), chunk[0]])
            else:
                coded += bytes([len(chunk) - 1]) + chunk
        return coded


    def iff_chunk(kind, data):
        return kind + struct.pack(">I", len(data)) + data + (b"\x00" if len(data) % 2 else b"")


    width, height = picture.size
    quads = [(220, 40, 40), (40, 180, 60), (40, 60, 200), (235, 235, 235)]
    index = lambda x, y: (2 if y >= 24 else 0) + (1 if x >= 32 else 0)
    body = b""
    for y in range(height):
        for plane in range(8):
            row = bytearray((width + 15) // 16 * 2)
            for x in range(width):
                if index(x, y) >> plane & 1:
                    row[x // 8] |= 0x80 >> (x % 8)
            body += byte_run(bytes(row))
    bmhd = struct.pack(">HHhhBBBBHBBhh", width, height, 0, 0, 8, 0, 1, 0, 0, 1, 1, width, height)
    cmap = b"".join(bytes(c) for c in quads) + bytes(3 * 252)
    form = b"ILBM" + iff_chunk(b"BMHD", bmhd) + iff_chunk(b"CMAP", cmap) + iff_chunk(b"BODY", body)
    write("picture.iff", b"FORM" + struct.pack(">I", len(form)) + form)


    # OpenEXR scanline files of half floats, written here (no tool of Debian's writes them from
    # pixels): the quadrant picture without and with alpha (x / 63 in column x), and a 4000 x 3000
    # picture of one colour with alpha, ZIP compressed (16 lines a block, predictor and zlib).
    def exr(name, width, height, channels, pixel, compression=0):
        channels = sorted(channels)
        attribute = lambda name, kind, value: name.encode() + b"\0" + kind.encode() + b"\0" + struct.pack("<i", len(value)) + value
        chlist = b"".join(c.encode() + b"\0" + struct.pack("<iB3xii", 1, 0, 1, 1) for c in channels) + b"\0"
        box = struct.pack("<iiii", 0, 0, width - 1, height - 1)
        header = (b"\x76\x2f\x31\x01" + struct.pack("<i", 2) + attribute("channels", "chlist", chlist) +
                  attribute("compression", "compression", bytes([compression])) +
                  attribute("dataWindow", "box2i", box) + attribute("displayWindow", "box2i", box) +
                  attribute("lineOrder", "lineOrder", b"\0") + attribute("pixelAspectRatio", "float", struct.pack("<f", 1)) +
                  attribute("screenWindowCenter", "v2f", struct.pack("<ff", 0, 0)) +
                  attribute("screenWindowWidth", "float", struct.pack("<f", 1)) + b"\0")
        lines = 16 if compression == 3 else 1

        def coded(raw):
            if compression != 3:
                return raw
            t = bytearray(raw[0::2] + raw[1::2])
            previous = t[0]
            for i in range(1, len(t)):
                t[i], previous = (t[i] - previous + 384) & 0xFF, t[i]
            return zlib.compress(bytes(t), 9)

        blocks, made = [], {}
        for start in range(0, height, lines):
            rows = range(start, min(start + lines, height))
            key = None if pixel(0, None) is None else len(rows)  # one colour throughout: every block alike
            if key is None or key not in made:
                raw = b"".join(struct.pack("<e", pixel(x, y)[c]) for y in rows for c in channels for x in range(width))
                made[key] = coded(raw)
            blocks.append(struct.pack("<ii", start, len(made[key])) + made[key])
        offset = len(header) + 8 * len(blocks)
        table = b""
        for block in blocks:
            table += struct.pack("<Q", offset)
            offset += len(block)
        write(name, header + table + b"".join(blocks))


    def exr_quadrant(alpha):
        def pixel(x, y):
            if y is None:
                return None
            r, g, b = quads[(2 if y >= 24 else 0) + (1 if x >= 32 else 0)]
            value = {"R": r / 255, "G": g / 255, "B": b / 255}
            if alpha:
                value["A"] = x / 63
            return value
        return pixel


    exr("rgb.exr", 64, 48, "RGB", exr_quadrant(False))
    exr("rgba.exr", 64, 48, "RGBA", exr_quadrant(True))
    exr("half-float-12mp.exr", 4000, 3000, "RGBA", lambda x, y: {"R": 0.25, "G": 0.5, "B": 0.75, "A": 1.0}, compression=3)


    def png_chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


    # The widest picture allowed, 1,000,000 x 1, and one pixel wider, which libpng refuses.
    for name, width in (("wide-limit.png", 1000000), ("wide-beyond.png", 1000001)):
        raw = b"\x00" + bytes((x * 7 % 256, 90, 200) [c] for x in range(width) for c in range(3))
        write(name, b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, 1, 8, 2, 0, 0, 0)) +
              png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


    # References: each picture as Pillow decodes (and, for orientations, turns) it, as binary PAM RGBA,
    # for the tests to compare the loader's full-size pictures with.
    references = ["os2.bmp", "picture-v5.bmp", "palette-v5.bmp", "rgba-v5.bmp", "picture.sgi", "picture.jp2",
                  "picture.j2k", "picture.dds", "picture-dxt1.dds", "masked.ico"]
    references += ["orientation-%d.jpg" % n for n in range(1, 9)]
    os.makedirs(os.path.join(out, "reference"), exist_ok=True)
    for name in references:
        image = ImageOps.exif_transpose(Image.open(os.path.join(out, name))).convert("RGBA")
        header = b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % image.size
        write(os.path.join("reference", name + ".pam"), header + image.tobytes())


# Formats Pillow does not read (or, for XBM, shows inverted: set bits are the foreground, black),
# referred to ImageMagick's decode.
def imagemagick_references(out):
    for name in ("picture.xbm", "picture.wbmp", "picture.mng", "picture.jng"):
        convert(f"{out}/{name}", "-alpha", "set", "-depth", "8", "-type", "TrueColorAlpha",
                f"PAM:{out}/reference/{name}.pam")


# 6. Pictures as users' tools write them, which the kit once refused or showed otherwise than viewers.
def users_tools(out, tmp, src):
    def pam(image, path):
        image = image.convert("RGBA")
        header = b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % image.size
        with open(path, "wb") as f:
            f.write(header + image.tobytes())


    def shown(path):
        """The picture as a viewer shows it: Pillow turns a TIFF by its Orientation tag as it loads it
        (its exif_transpose would turn it twice), and the other formats by exif_transpose."""
        image = Image.open(path)
        image.load()
        return (image if image.format == "TIFF" else ImageOps.exif_transpose(image)).convert("RGBA")


    def same(a, b):
        return a.size == b.size and a.tobytes() == b.tobytes()


    # TIFFs of the common layouts, 400 x 300: ramps of red across and green down over a blue
    # checkerboard, with alpha rising from 51 to 255 across for the 4-sample ones. libtiff (here
    # through ImageMagick) writes a TIFF's directory after its strips, where BitsPerSample's three or
    # four values lie beyond the directory's end; their offset's low bits, once taken for the depth,
    # made these pictures more than 1 GiB, hence their size. Pillow writes the directory first.
    w, h = 400, 300
    ramp = Image.new("RGB", (w, h))
    ramp.putdata([(x * 255 // (w - 1), y * 255 // (h - 1), 20 + 200 * ((x // 8 + y // 8) % 2))
                  for y in range(h) for x in range(w)])
    ramp.save(f"{tmp}/ramp.png")
    ramp_rgba = ramp.copy()
    ramp_rgba.putalpha(Image.frombytes("L", (w, h), bytes(51 + 204 * x // (w - 1) for y in range(h) for x in range(w))))
    ramp_rgba.save(f"{tmp}/ramp-rgba.png")
    # LZW with the horizontal predictor (ImageMagick's choice for LZW), but for the planar one, which
    # without it is long enough to show the fault.
    with_predictor = ["-compress", "LZW", "-define", "tiff:predictor=2"]
    tiffs = {
        "tiff-directory-last.tif": ("ramp.png", with_predictor),
        "tiff-rgba-directory-last.tif": ("ramp-rgba.png", with_predictor),
        "tiff-tiled.tif": ("ramp.png", with_predictor + ["-define", "tiff:tile-geometry=64x64"]),
        "tiff-planar.tif": ("ramp.png", ["-compress", "LZW", "-define", "tiff:predictor=1", "-interlace", "plane"]),
    }
    for name, (source, options) in tiffs.items():
        convert(f"{tmp}/{source}", "-strip", *options, f"{out}/{name}")
        with open(f"{out}/{name}", "rb") as f:
            tiff = f.read()
        directory = struct.unpack("<I", tiff[4:8])[0]
        entries = [struct.unpack("<HHII", tiff[directory + 2 + 12 * i:directory + 14 + 12 * i])
                   for i in range(struct.unpack("<H", tiff[directory:directory + 2])[0])]
        depths = next(entry for entry in entries if entry[0] == 258)
        assert tiff[:2] == b"II" and depths[3] > directory, (name, "BitsPerSample's values after the directory")
        assert (depths[3] & 0xFFFF) * depths[2] // 8 * w * h > 1 << 30, (name, "the offset taken for a depth is refused")
        expected = ramp_rgba if "rgba" in source else ramp
        assert same(shown(f"{out}/{name}"), expected.convert("RGBA")), (name, "Pillow decodes the ramp")
    os.makedirs(os.path.join(out, "reference"), exist_ok=True)
    ramp.save(f"{out}/reference/ramp.png")
    ramp_rgba.save(f"{out}/reference/ramp-rgba.png")
    picture = Image.open(src).convert("RGB")
    picture.save(f"{out}/tiff-directory-first.tif")
    pam(shown(f"{out}/tiff-directory-first.tif"), f"{out}/reference/tiff-directory-first.tif.pam")

    # Orientation tags as exiftool writes them (into a TIFF's first directory, a big-endian EXIF
    # block in a PNG's eXIf chunk before the pixels) and as Pillow writes a WebP's EXIF chunk (this
    # exiftool writes no WebP), each on the quadrant picture stored so that, turned as its tag says,
    # it shows upright.
    stored_as = {5: Image.Transpose.TRANSPOSE, 6: Image.Transpose.ROTATE_90, 8: Image.Transpose.ROTATE_270}
    for name, orientation in (("orientation-5.tif", 5), ("orientation-6.png", 6), ("orientation-8.webp", 8)):
        stored = picture.transpose(stored_as[orientation])
        if name.endswith(".webp"):
            exif = Image.Exif()
            exif[0x0112] = orientation
            stored.save(f"{out}/{name}", lossless=True, exif=exif.tobytes())
        else:
            stored.save(f"{tmp}/stored-{name}")
            run("exiftool", "-q", "-Orientation#=%d" % orientation, "-o", f"{out}/{name}", f"{tmp}/stored-{name}")
        assert same(shown(f"{out}/{name}"), picture.convert("RGBA")), name
        pam(shown(f"{out}/{name}"), f"{out}/reference/{name}.pam")

    # Grey with alpha as Pillow writes it (8 bits each, the alpha unassociated): grey quadrants of 32,
    # 96 / 160, 224, alpha 255 * x / 63.
    grey = Image.new("LA", (64, 48))
    grey.putdata([((32, 96, 160, 224)[(2 if y >= 24 else 0) + (1 if x >= 32 else 0)], 255 * x // 63)
                  for y in range(48) for x in range(64)])
    grey.save(f"{out}/grey-alpha.tif")
    pam(shown(f"{out}/grey-alpha.tif"), f"{out}/reference/grey-alpha.tif.pam")
    # The same at 16 bits a sample as ImageMagick writes it, which Pillow does not read: referred to
    # ImageMagick's decode.
    convert(f"{out}/grey-alpha.tif", "-depth", "16", f"{out}/grey-alpha-16.tif")
    convert(f"{out}/grey-alpha-16.tif", "-alpha", "set", "-depth", "8", "-type", "TrueColorAlpha",
            f"PAM:{out}/reference/grey-alpha-16.tif.pam")

    # rgba.png as an AVIF whose colours are premultiplied by their alpha (lossless, so that every
    # decoder agrees); avifdec divides the alpha out, as viewers do.
    run("avifenc", "-l", "--premultiply", f"{out}/rgba.png", f"{out}/premultiplied.avif", quiet=True)
    run("avifdec", f"{out}/premultiplied.avif", f"{tmp}/premultiplied.png", quiet=True)
    pam(Image.open(f"{tmp}/premultiplied.png"), f"{out}/reference/premultiplied.avif.pam")

    # A 300 x 225 JPEG whose big-endian EXIF block's segment length counts its TIFF data alone, 6
    # bytes short: those 6 bytes, FF 00 among them (the end of a resolution of 255/1), lie between
    # the segments, where libjpeg and viewers skip them.
    w, h = 300, 225
    photo = ramp.resize((w, h))
    buffer = io.BytesIO()
    photo.save(buffer, "JPEG", quality=90, subsampling=0)
    jpeg = buffer.getvalue()
    entries = [(0x010F, 2, 4, b"Kit\0"), (0x0112, 3, 1, struct.pack(">HH", 1, 0)),
               (0x011A, 5, 1, None), (0x011B, 5, 1, None), (0x0128, 3, 1, struct.pack(">HH", 2, 0))]
    values_at = 8 + 2 + 12 * len(entries) + 4
    ifd = struct.pack(">H", len(entries))
    values = b""
    for tag, kind, count, value in entries:
        if value is None:
            value = struct.pack(">I", values_at + len(values))
            values += struct.pack(">II", 255, 1)
        ifd += struct.pack(">HHI", tag, kind, count) + value
    tiff = b"MM\x00*" + struct.pack(">I", 8) + ifd + struct.pack(">I", 0) + values
    app1 = b"Exif\x00\x00" + tiff
    assert b"\xff\x00" in app1[-6:]
    with open(f"{out}/short-exif-segment.jpg", "wb") as f:
        f.write(jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(tiff) + 2) + app1 + jpeg[2:])
    shown(f"{out}/short-exif-segment.jpg").save(f"{out}/reference/short-exif-segment.jpg.png")


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, "tests", "fixtures", "images"))
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        src = f"{tmp}/picture.ppm"
        raw_and_hand_made(out, tmp)
        imagemagick(out, tmp, src)
        heif_and_jpeg_xl(out, tmp, src)
        jpeg_xl_shapes(out, tmp)
        other_formats(out, src)
        with_pillow(out, src)
        imagemagick_references(out)
        users_tools(out, tmp, src)
    for name in sorted(os.listdir(out)):
        print(os.path.getsize(os.path.join(out, name)), name)


if __name__ == "__main__":
    main()
