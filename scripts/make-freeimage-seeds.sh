#!/usr/bin/env bash
# Adds to a folder of fuzz seeds the formats that FreeImage reads but cannot write (or whose writer
# fails: JPEG XR): ImageMagick's own files for PCX, Sun raster, XBM, DDS, MNG, PICT, SGI, G3 fax,
# Photo CD and a second PSD, TGA and HDR; jxrlib's encoder for JPEG XR; and small hand-made files
# for Koala, IFF (ILBM and PBM), Dr Halo CUT and a camera raw header. Started by
# scripts/fuzz-freeimage.sh after bin/freeimage-seeds has written the formats FreeImage writes.
#
#   scripts/make-freeimage-seeds.sh FOLDER
set -euo pipefail
out=${1:?usage: scripts/make-freeimage-seeds.sh FOLDER}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 32 x 32, colour changing along both axes, with an alpha ramp for the formats that keep it.
convert -size 32x32 gradient:red-blue \( -size 32x32 gradient:green-yellow -rotate 90 \) \
  -compose blend -define compose:args=50 -composite "$tmp/picture.ppm"
convert "$tmp/picture.ppm" \( -size 32x32 gradient:white-black -rotate 90 \) -alpha off \
  -compose copy-opacity -composite "$tmp/picture-alpha.png"

magick_seed() {
  local name=$1
  shift
  convert "$@" "$out/$name" 2>/dev/null || echo "make-freeimage-seeds: ImageMagick could not write $name" >&2
}
magick_seed magick-rle.pcx "$tmp/picture.ppm"
magick_seed magick-palette.pcx "$tmp/picture.ppm" -colors 16 -type palette
magick_seed magick.ras "$tmp/picture.ppm" -compress none
magick_seed magick-rle.ras "$tmp/picture.ppm" -colors 16 -compress RLE
magick_seed magick.xbm "$tmp/picture.ppm" -threshold 50%
magick_seed magick-dxt1.dds "$tmp/picture.ppm" -define dds:compression=dxt1
magick_seed magick-dxt5.dds "$tmp/picture-alpha.png" -define dds:compression=dxt5
magick_seed magick-none.dds "$tmp/picture-alpha.png" -define dds:compression=none
magick_seed magick.mng "$tmp/picture.ppm"
magick_seed magick.pict "$tmp/picture.ppm"
magick_seed magick.sgi "$tmp/picture.ppm" -compress none
magick_seed magick-rle.sgi "$tmp/picture-alpha.png" -compress RLE
magick_seed magick.g3 "$tmp/picture.ppm" -threshold 50%
magick_seed magick.pcd "$tmp/picture.ppm"
magick_seed magick-rle.psd "$tmp/picture-alpha.png" -compress RLE
magick_seed magick-layers.psd "$tmp/picture.ppm" "$tmp/picture-alpha.png"
magick_seed magick-rle.tga "$tmp/picture-alpha.png" -compress RLE
magick_seed magick.hdr "$tmp/picture.ppm"
magick_seed magick.ico "$tmp/picture-alpha.png" -define icon:auto-resize=32,16
magick_seed magick.jng "$tmp/picture-alpha.png"

if command -v JxrEncApp >/dev/null; then
  convert "$tmp/picture.ppm" -type truecolor BMP3:"$tmp/picture.bmp"
  # JxrEncApp's exit status says nothing; the file it writes does.
  (cd "$tmp" && JxrEncApp -i picture.bmp -o "$out/jxrlib.jxr" -q 1 >/dev/null 2>&1) || true
  [ -s "$out/jxrlib.jxr" ] ||
    echo "make-freeimage-seeds: JxrEncApp could not write a JPEG XR file" >&2
fi

python3 - "$out" <<'PY'
import os
import struct
import sys

out = sys.argv[1]


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


# Koala Painter: load address 0x6000, bitmap, screen and colour memory, background colour.
write("hand.koa", b"\x00\x60" + bytes((i * 37) & 0xFF for i in range(8000)) +
      bytes(range(0, 250)) * 4 + bytes((i * 5) & 0x0F for i in range(1000)) + b"\x06")


def iff_chunk(kind, data):
    return kind + struct.pack(">I", len(data)) + data + (b"\x00" if len(data) % 2 else b"")


def iff(name, form, planes, compression, body):
    header = struct.pack(">HHhhBBBBHBBhh", 16, 8, 0, 0, planes, 0, compression, 0, 0, 10, 11, 320, 200)
    palette = bytes(c for i in range(1 << min(planes, 8)) for c in ((i * 16) & 0xFF, (i * 32) & 0xFF, 255 - i))
    data = form + iff_chunk(b"BMHD", header) + iff_chunk(b"CMAP", palette) + iff_chunk(b"BODY", body)
    write(name, b"FORM" + struct.pack(">I", len(data)) + data)


# ILBM: 16 x 8 in 4 bit planes of 2 bytes a row; uncompressed and ByteRun1 (a literal run of 2).
iff("hand.iff", b"ILBM", 4, 0, bytes((r * 4 + p) * 9 & 0xFF for r in range(8) for p in range(4) for _ in range(2)))
iff("hand-byterun.iff", b"ILBM", 4, 1, b"".join(b"\x01" + bytes([r, p]) for r in range(8) for p in range(4)))
iff("hand-pbm.lbm", b"PBM ", 8, 0, bytes(range(128)))

# Dr Halo CUT: width, height, a reserved word, then each line as a byte count and run-length packets.
line = b"\x84" + bytes([1, 2, 3, 4]) + b"\x8c\x05" + b"\x00"
write("hand.cut", struct.pack("<HHH", 16, 4, 0) + (struct.pack("<H", len(line)) + line) * 4)

# Camera raw headers FreeImage knows by their signature and hands to LibRaw: Canon CRW, Fujifilm
# RAF, Foveon X3F.
write("hand.crw", b"II\x1a\x00\x00\x00HEAPCCDR\x02\x00" + bytes(range(256)))
write("hand.raf", b"FUJIFILMCCD-RAW 0201FF383501" + bytes(range(256)))
write("hand.x3f", b"FOVb" + struct.pack("<IIII", 0x00020002, 0, 0, 0) + bytes(range(256)))
PY
echo "make-freeimage-seeds: $(find "$out" -type f | wc -l) files in $out"
