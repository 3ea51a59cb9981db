"""The picture that inspect draws, rendered by headless Chromium: the PNG must
show a drawing, not a blank or an error page.

usage: render_svg.py TOOL SAMPLE_WINDIR CHROMIUM [KEEP_PNG]
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib


def png_colours(path):
    """The distinct colours of an 8-bit RGB or RGBA PNG, decoded by hand."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    assert depth == 8 and colour_type in (2, 6) and interlace == 0, header
    pixel = 3 if colour_type == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * pixel
    previous = bytearray(stride)
    colours = set()
    for row in range(height):
        kind = raw[row * (stride + 1)]
        line = bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - pixel] if i >= pixel else 0
            b = previous[i]
            c = previous[i - pixel] if i >= pixel else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        colours.update(bytes(line[i:i + 3]) for i in range(0, stride, pixel * 7))  # every 7th pixel
        previous = line
    return colours


def main():
    tool, windir, chromium = sys.argv[1:4]
    keep = sys.argv[4] if len(sys.argv) > 4 else ""
    scratch = tempfile.mkdtemp(prefix="svg-render-")
    try:
        svg, png, profile = (os.path.join(scratch, n) for n in ("press.svg", "press.png", "profile"))
        os.mkdir(profile)
        subprocess.run([tool, "--windir", windir, "inspect", "PRESS.DLP", "--svg", svg], check=True,
                       stdout=subprocess.DEVNULL)
        root = ET.parse(svg).getroot()
        size = f"{root.get('width')},{root.get('height')}"
        subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        f"--user-data-dir={profile}", f"--screenshot={png}", f"--window-size={size}",
                        "file://" + svg], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=180)
        colours = png_colours(png)
        print(f"{png}: {len(colours)} colours sampled")
        # White, text, grid lines, four inks and their tints: far more than a blank page's one.
        assert len(colours) > 50, f"the rendering looks blank: {len(colours)} colours"
        for ink in (b"\x00\xa0\xe0", b"\xe0\x00\x7a"):  # the cyan and magenta curves
            assert ink in colours or any(sum(abs(x - y) for x, y in zip(ink, c)) < 30 for c in colours), ink
        if keep:
            shutil.copy(png, keep)
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
