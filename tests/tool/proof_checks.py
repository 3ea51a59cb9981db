"""The tool's proof of a page: its colorants against apply's numbers on a page
of known patches (PostScript, PDF, PNG), against Ghostscript's own rendering
through the same device link, its figures, its comparison picture (a copy of
which the colour engineer's guide shows), and documents that try to steer
Ghostscript.

usage: proof_checks.py TOOL SAMPLE_WINDIR OUTPUT_FOLDER
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TOOL = ""
SAMPLE = ""
OUTPUT = ""  # where the comparison picture for the guide is written
COLOUR = "SYSTEM32/SPOOL/DRIVERS/COLOR"

# Ghostscript samples the link again for its 8-bit transform; the proof runs
# the link's own table. The bound, in steps of 255 on one colorant, measured
# on this page: 1.90 for the sample's RGB link. A CMYK to CMYK link is not
# compared: given a link, Ghostscript first takes the page's CMYK through its
# output profile (to Lab and back, separating the black again), and the link
# gets other colours than the page's (up to 133 steps apart on this page).
GS_BOUND = 2.0

# Patches whose values are whole steps of 255, so that the rendered page holds
# them exactly: (x, y, w, h) in points on an A4 page, and the colour.
CMYK_PATCHES = [
    ((72, 72, 100, 100), (51, 102, 153, 26)),
    ((200, 72, 100, 100), (255, 0, 0, 0)),
    ((328, 72, 100, 100), (0, 0, 0, 255)),
    ((72, 300, 100, 100), (255, 255, 255, 255)),
    ((200, 300, 100, 100), (128, 64, 0, 32)),
    ((328, 300, 100, 100), (0, 200, 17, 0)),
]
RGB_PATCHES = [
    ((72, 72, 100, 100), (51, 102, 153)),
    ((200, 72, 100, 100), (255, 0, 0)),
    ((328, 72, 100, 100), (0, 0, 0)),
    ((72, 300, 100, 100), (230, 204, 26)),
    ((200, 300, 100, 100), (128, 128, 128)),
    ((328, 300, 100, 100), (0, 179, 77)),
]


def patch_page(patches, operator):
    lines = ["%!PS", "1 1 1 setrgbcolor 0 0 595 842 rectfill"]
    for (x, y, w, h), colour in patches:
        values = " ".join("%.10f" % (v / 255) for v in colour)
        lines.append("%s %s %d %d %d %d rectfill" % (values, operator, x, y, w, h))
    return "\n".join(lines + ["showpage", ""])


def grid_page(operator, channels):
    """A page of 12 x 16 patches whose colours run over the whole space."""
    lines = ["%!PS"]
    for i in range(12):
        for j in range(16):
            v = [(i * 23) % 256, (j * 17) % 256, ((i + j) * 11) % 256, (i * j * 3) % 256][:channels]
            values = " ".join("%.10f" % (c / 255) for c in v)
            lines.append("%s %s %d %d 40 40 rectfill" % (values, operator, 40 + i * 45, 40 + j * 45))
    return "\n".join(lines + ["showpage", ""])


def png_image(width, height, pixel):
    """An 8-bit RGB PNG, pixel(x, y) giving each colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def read_pam(path):
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + 7
    fields = dict(line.split(" ", 1) for line in data[:end].decode().splitlines()[1:-1] if " " in line)
    return int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"]), int(fields["MAXVAL"]), data[end:]


def pam_pixel(pam, x, y):
    width, _, depth, maxval, data = pam
    size = 2 if maxval > 255 else 1
    at = (y * width + x) * depth * size
    return [int.from_bytes(data[at + k * size:at + (k + 1) * size], "big") / maxval for k in range(depth)]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def run(*args, code=0, env=None):
    env = dict(os.environ, WINDIR=SAMPLE, **(env or {}))
    result = subprocess.run([TOOL, *args], capture_output=True, env=env, timeout=300)
    assert result.returncode == code, (args, result.returncode, result.stderr.decode())
    return result


def run_json(*args):
    return json.loads(run(*args, "--json").stdout)


def apply(link, values, vcd=False):
    out = run("apply", *(["--vcd"] if vcd else []), "--scale", "255", link, *[str(v) for v in values]).stdout
    return [float(v) for v in out.split()]


class Proof(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="proof-")
        self.addCleanup(shutil.rmtree, self.dir)

    def file(self, name, content):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
        return path

    def check_patches(self, document, link, patches, dpi, vcd=False, scale=1.0, tolerance=0.6 / 65535 + 5e-7):
        colorants = os.path.join(self.dir, "colorants.pam")
        run("proof", document, "--link", link, "--resolution", str(dpi), "--colorants", colorants,
            *(["--vcd"] if vcd else []))
        pam = read_pam(colorants)
        height = pam[1]
        for (x, y, w, h), colour in patches:
            # The patch's middle, in pixels from the top.
            px = int((x + w / 2) * dpi / 72 * scale)
            py = height - 1 - int((y + h / 2) * dpi / 72 * scale)
            expected = apply(link, colour, vcd)
            got = pam_pixel(pam, px, py)
            for e, g in zip(expected, got):
                # apply prints six decimals; the PAM holds 16 bits.
                self.assertLessEqual(abs(e - g), tolerance, (document, link, colour, expected, got))

    def test_patches_equal_apply(self):
        """The colorants at each patch are apply's numbers for its colour: CMYK
        and RGB pages in PostScript and PDF, an RGB PNG, and through the VCD."""
        cmyk = self.file("cmyk.ps", patch_page(CMYK_PATCHES, "setcmykcolor"))
        rgb = self.file("rgb.ps", patch_page(RGB_PATCHES, "setrgbcolor"))
        pdf = os.path.join(self.dir, "rgb.pdf")
        subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf,
                        "-f", rgb], check=True)
        for document, link, patches, vcd in [(cmyk, "PRESS", CMYK_PATCHES, False), (cmyk, "PRESS", CMYK_PATCHES, True),
                                             (rgb, "RGB2OSTREL", RGB_PATCHES, False), (pdf, "RGB2OSTREL", RGB_PATCHES, False),
                                             (rgb, "RGB2OSTREL", RGB_PATCHES, True)]:
            with self.subTest(document=os.path.basename(document), link=link, vcd=vcd):
                self.check_patches(document, link, patches, 36, vcd)
        # An image: each pixel a patch, read straight from the PNG.
        colours = [c for _, c in RGB_PATCHES]
        png = self.file("patches.png", png_image(len(colours), 1, lambda x, y: colours[x]))
        colorants = os.path.join(self.dir, "png.pam")
        run("proof", png, "--link", "RGB2OSTREL", "--colorants", colorants)
        pam = read_pam(colorants)
        for x, colour in enumerate(colours):
            for e, g in zip(apply("RGB2OSTREL", colour), pam_pixel(pam, x, 0)):
                self.assertLessEqual(abs(e - g), 0.6 / 65535 + 5e-7, colour)

    def test_jpeg_pages(self):
        """JPEG images as Ghostscript writes them: a CMYK one (Adobe's, its
        samples stored inverted) through the CMYK link, an RGB one through the
        RGB link, each patch near apply's numbers (the JPEG's own loss); and an
        RGB one on the CMYK link, its white paper taken to no ink."""
        for device, patches, operator, link in [("jpegcmyk", CMYK_PATCHES, "setcmykcolor", "PRESS"),
                                                ("jpeg", RGB_PATCHES, "setrgbcolor", "RGB2OSTREL")]:
            with self.subTest(device=device):
                page = self.file("page.ps", patch_page(patches, operator))
                jpeg = os.path.join(self.dir, "page.jpg")
                subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device, "-dJPEGQ=100",
                                "-r36", "-sOutputFile=" + jpeg, "-f", page], check=True)
                self.check_patches(jpeg, link, patches, 36, tolerance=0.03)
        doc = run_json("proof", jpeg, "--link", "PRESS", "--colorants", os.path.join(self.dir, "c.pam"))
        self.assertEqual(doc["kind"], "JPEG")
        self.assertEqual(pam_pixel(read_pam(os.path.join(self.dir, "c.pam")), 0, 0), [0.0, 0.0, 0.0, 0.0])

    def test_agrees_with_ghostscript_through_the_link(self):
        """Ghostscript renders the same page through the same link
        (-sDeviceLinkProfile, a CMYK device); our colorants stay within the
        bound the man page states."""
        for link, operator, channels, output_profile in [("RGB2OSTREL.ICC", "setrgbcolor", 3, "default_rgb.icc")]:
            with self.subTest(link=link):
                ps = self.file("grid.ps", grid_page(operator, channels))
                document = os.path.join(self.dir, "grid.pdf")
                subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                "-sOutputFile=" + document, "-f", ps], check=True)
                path = os.path.join(SAMPLE, COLOUR, link)
                ours = os.path.join(self.dir, "ours.pam")
                theirs = os.path.join(self.dir, "theirs.pam")
                run("proof", document, "--link", path, "--resolution", "50", "--colorants", ours)
                gs = ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pamcmyk32", "-r50",
                      "-sDeviceLinkProfile=" + path, "-sOutputFile=" + theirs]
                if output_profile:
                    # The link's input side: the page is rendered in RGB first.
                    gs.append("-sOutputICCProfile=" + output_profile)
                subprocess.run(gs + ["-f", document], check=True)
                a, b = read_pam(ours), read_pam(theirs)
                self.assertEqual(a[:3], b[:3])
                worst = 0.0
                for k in range(0, len(b[4])):
                    ours_value = int.from_bytes(a[4][2 * k:2 * k + 2], "big") / 65535
                    worst = max(worst, abs(ours_value * 255 - b[4][k]))
                self.assertLessEqual(worst, GS_BOUND, link)
                # Not a page that agrees by being blank.
                self.assertGreater(len(set(b[4][k:k + 4] for k in range(0, len(b[4]), 4))), 100)

    def test_figures_and_ink(self):
        """--json gives the difference where it is largest, and stripes count
        the pixels over the ink limit."""
        cmyk = self.file("cmyk.ps", patch_page(CMYK_PATCHES, "setcmykcolor"))
        doc = run_json("proof", cmyk, "--link", "PRESS", "--resolution", "36")
        self.assertEqual((doc["width"], doc["height"]), (298, 421))
        d = doc["difference"]
        self.assertEqual(d["against"], "the page without the link")
        self.assertGreater(d["largest"], d["percentile_95"])
        self.assertGreaterEqual(d["percentile_95"], d["mean"])
        worst = [round(v * 255) for v in d["worst_at"]["input"].values()]
        self.assertIn(tuple(worst), [c for _, c in CMYK_PATCHES])
        self.assertEqual(doc["ink"]["pixels_over"], 0)
        # Full CMYK is 400 % before the link; the link keeps it under 300 %.
        self.assertLess(doc["ink"]["most"], 300)
        low = run_json("proof", cmyk, "--link", "PRESS", "--resolution", "36", "--ink-limit", "100")
        # Three patches carry more than 100 % after the link, each 50 x 50 pixels.
        self.assertEqual(low["ink"]["pixels_over"], 3 * 50 * 50)
        vcd = run_json("proof", cmyk, "--link", "PRESS", "--resolution", "36", "--vcd")
        self.assertEqual(vcd["difference"]["against"], "the link")
        self.assertLess(vcd["difference"]["largest"], 1.0)

    def test_comparison_picture(self):
        """--compare writes the three panels, titled, with a legend; the copy
        in the guide is this picture."""
        page = self.file("page.ps", grid_page("setrgbcolor", 3))
        picture = os.path.join(OUTPUT, "proof-compare.png")
        out = run("proof", page, "--link", "RGB2OSTREL", "--resolution", "30", "--compare", "-o", picture).stdout.decode()
        self.assertIn("picture      " + picture, out)
        width, height = png_size(picture)
        page_width, page_height = 248, 351
        self.assertEqual(width, 3 * page_width + 4 * 4)
        self.assertGreater(height, page_height + 40)
        # The picture on standard output is the same bytes.
        again = run("proof", page, "--link", "RGB2OSTREL", "--resolution", "30", "--compare", "-o", "-").stdout
        with open(picture, "rb") as f:
            self.assertEqual(f.read(), again)

    def test_documents_cannot_steer_ghostscript(self):
        """A document whose name reads as an option stays a document, its page
        is rendered in safe mode, and what is not a page is refused."""
        evil = os.path.join(self.dir, "written.txt")
        name = self.file("-sOutputFile=" + os.path.basename(evil), patch_page(RGB_PATCHES, "setrgbcolor"))
        os.chdir(self.dir)
        run("proof", "--link", "RGB2OSTREL", "--resolution", "20", "--", os.path.basename(name))
        self.assertFalse(os.path.exists(evil))
        # Safe mode refuses to read a file, and to write one anywhere but in
        # Ghostscript's temporary folder, which is a private one: a page that
        # writes into the temporary folder the tool was given is refused.
        reads = self.file("reads.ps", "%!PS\n(/etc/passwd) (r) file pop showpage\n")
        writes = self.file("writes.ps", "%%!PS\n(%s/written) (w) file (x) writestring showpage\n" % self.dir)
        for document in [reads, writes]:
            result = run("proof", document, "--link", "RGB2OSTREL", "--resolution", "20", code=1,
                         env={"TMPDIR": self.dir})
            self.assertIn("Ghostscript failed: Error: /invalidfileaccess", result.stderr.decode())
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["-sOutputFile=written.txt", "reads.ps", "writes.ps"]))
        for content, message in [("plain text", "not a PDF, PostScript, PNG or JPEG file"),
                                 (patch_page(RGB_PATCHES, "setrgbcolor"), "the document has no page 2")]:
            document = self.file("doc", content)
            result = run("proof", document, "--link", "RGB2OSTREL", "--page", "2", code=1)
            self.assertIn(message, result.stderr.decode())
        for args, message in [(["--resolution", "5"], "--resolution takes a whole number from 10 to 1200"),
                              (["--page", "0"], "--page takes a whole number from 1"),
                              (["--ink-limit", "500"], "--ink-limit takes a percent from 0 to 400")]:
            result = run("proof", document, "--link", "RGB2OSTREL", *args, code=2)
            self.assertIn(message, result.stderr.decode())


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    SAMPLE = os.path.abspath(sys.argv.pop(1))
    OUTPUT = os.path.abspath(sys.argv.pop(1))
    os.makedirs(OUTPUT, exist_ok=True)
    unittest.main(verbosity=2)
