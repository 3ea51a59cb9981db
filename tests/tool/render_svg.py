"""The pictures that inspect and picture draw, rendered by headless Chromium:
each PNG must show a drawing, not a blank or an error page, and the new
panels (the total-ink map, the VCD's difference map) their own colours.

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


def png_rows(path):
    """The rows of an 8-bit RGB or RGBA PNG as (width, pixel size, rows),
    decoded by hand."""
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
    rows = []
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
        rows.append(bytes(line))
        previous = line
    return width, pixel, rows


def png_colours(path):
    """The distinct colours of every 7th pixel of a PNG."""
    _, pixel, rows = png_rows(path)
    return {row[i:i + 3] for row in rows for i in range(0, len(row), pixel * 7)}


def map_colours(path, root, cls):
    """The distinct colours inside the frame of the map of the group of class
    cls (its first rect without a fill), two pixels in from the frame."""
    ns = "{http://www.w3.org/2000/svg}"
    (group,) = [g for g in root.iter(ns + "g") if g.get("class") == cls]
    frame = next(r for r in group.findall(ns + "rect") if r.get("fill") == "none")
    x, y, w, h = (round(float(frame.get(k))) for k in ("x", "y", "width", "height"))
    _, pixel, rows = png_rows(path)
    return {rows[j][i * pixel:i * pixel + 3] for j in range(y + 2, y + h - 2) for i in range(x + 2, x + w - 2)}


def render(chromium, svg, png, profile):
    root = ET.parse(svg).getroot()
    size = f"{root.get('width')},{root.get('height')}"
    subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--force-device-scale-factor=1", f"--user-data-dir={profile}", f"--screenshot={png}",
                    f"--window-size={size}", "file://" + svg], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=180)
    return root


def main():
    tool, windir, chromium = sys.argv[1:4]
    keep = sys.argv[4] if len(sys.argv) > 4 else ""
    scratch = tempfile.mkdtemp(prefix="svg-render-")
    try:
        svg, png, profile = (os.path.join(scratch, n) for n in ("press.svg", "press.png", "profile"))
        os.mkdir(profile)
        subprocess.run([tool, "--windir", windir, "inspect", "PRESS.DLP", "--svg", svg], check=True,
                       stdout=subprocess.DEVNULL)
        root = render(chromium, svg, png, profile)
        colours = png_colours(png)
        print(f"{png}: {len(colours)} colours sampled")
        # White, text, grid lines, four inks and their tints: far more than a blank page's one.
        assert len(colours) > 50, f"the rendering looks blank: {len(colours)} colours"
        for ink in (b"\x00\xa0\xe0", b"\xe0\x00\x7a"):  # the cyan and magenta curves
            assert ink in colours or any(sum(abs(x - y) for x, y in zip(ink, c)) < 30 for c in colours), ink
        # The total-ink map: greys only, from light to dark.
        greys = map_colours(png, root, "ink")
        assert all(max(c) - min(c) <= 3 for c in greys), sorted(greys)[:10]
        assert len(greys) >= 10 and min(c[0] for c in greys) < 200 and max(c[0] for c in greys) > 240, sorted(greys)
        if keep:
            shutil.copy(png, keep)

        # The VCD's quantisation error: a map in shades of red, white where the VCD meets the link.
        subprocess.run([tool, "--windir", windir, "picture", "--vcd", "RGB2OSTREL.ICC", "-o", svg], check=True,
                       stdout=subprocess.DEVNULL)
        root = render(chromium, svg, png, profile)
        reds = map_colours(png, root, "difference")
        print(f"{png}: {len(reds)} colours in the difference map")
        assert len(reds) >= 5, sorted(reds)
        assert all(r >= g - 2 and abs(g - b) <= 3 for r, g, b in reds), sorted(reds)[:10]
        assert min(g for _, g, _ in reds) < 200, "the worst point is drawn red"
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
