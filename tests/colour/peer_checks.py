"""The tool's colour answers against peers that share none of its code.

- `apply` against Little CMS's own `transicc`, on every kind of link the tests
  make with `linkicc`: lut16 links (version 2) and version 4 links ('mAB ').
- `apply --vcd` against an evaluation of the VCD text written here: the text
  the library writes (`translate -o`) parsed by this script, its Encode and
  Decode procedures looked up as PostScript does, and its table interpolated
  as Little CMS interpolates a table of that shape (tetrahedral for three
  inputs; for four, tetrahedral over the last three in the two slices either
  side of the first, then linear).

usage: peer_checks.py TOOL [SAMPLE_WINDIR]
"""
import glob
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = ""
SAMPLE = ""  # the bundled sample's Windows directory, whose links are tested too
ICC = "/usr/share/color/icc"
V2 = 65280 / 65535  # version 2 Lab: L* 100 at 0xFF00

LINKS = {
    # name: linkicc's arguments; {icc} Debian's profiles, {gs} Ghostscript's
    "srgb_to_cmyk_33": "-n 33 {icc}/sRGB.icc {gs}/default_cmyk.icc",
    "srgb_to_cmyk_9_linearised": "-l -n 9 {icc}/sRGB.icc {gs}/default_cmyk.icc",
    "srgb_to_cmyk_17_ink_limit": "-k 240 -n 17 {icc}/sRGB.icc {gs}/ps_cmyk.icc",
    "adobe_rgb_to_srgb_17": "-n 17 {icc}/compatibleWithAdobeRGB1998.icc {icc}/sRGB.icc",
    "srgb_to_lab_33": "-n 33 {icc}/sRGB.icc *Lab",
    "lab_to_cmyk_17": "-n 17 *Lab {gs}/default_cmyk.icc",
    "cmyk_to_cmyk_9": "-n 9 {gs}/ps_cmyk.icc {gs}/default_cmyk.icc",
    "cmyk_to_cmyk_17_black_ink": "-t 10 -n 17 {gs}/default_cmyk.icc {gs}/ps_cmyk.icc",
    "cmyk_to_srgb_25": "-n 25 {gs}/default_cmyk.icc {icc}/sRGB.icc",
}
# linkicc's default output, version 4; and one with Lab on its output.
VERSION4 = {
    "v4_srgb_to_cmyk": "{icc}/sRGB.icc {gs}/default_cmyk.icc",
    "v4_srgb_to_lab": "{icc}/sRGB.icc *Lab",
    "v4_cmyk_to_cmyk": "-n 9 {gs}/default_cmyk.icc {gs}/ps_cmyk.icc",
}


def ghostscript_profiles():
    for d in sorted(glob.glob("/usr/share/ghostscript/*/iccprofiles")):
        if os.path.exists(d + "/default_cmyk.icc"):
            return d
    return None


def tool(*args, stdin=None):
    result = subprocess.run([TOOL, *args], input=stdin, capture_output=True)
    assert result.returncode == 0, (args, result.stderr)
    return result.stdout.decode()


def header_spaces(path):
    with open(path, "rb") as f:
        header = f.read(24)
    return header[16:20].decode("latin-1"), header[20:24].decode("latin-1")


def inputs_for(channels, grid, count=600):
    """Corners, grid points (half nudged) and random points, the same on every run."""
    r = random.Random(4100)
    points = [[(corner >> k) & 1 for k in range(channels)] for corner in range(1 << channels)]
    for k in range(count // 3):
        v = [r.randrange(grid) / (grid - 1) for _ in range(channels)]
        if k % 2:
            i = r.randrange(channels)
            v[i] = min(1.0, max(0.0, v[i] + r.choice((1e-4, -1e-4))))
        points.append(v)
    while len(points) < count:
        points.append([r.random() for _ in range(channels)])
    return points


# transicc's units: RGB 0..255, CMYK (an ink space) 0..100, Lab as L*a*b*.
def to_transicc(v, space):
    if space == "Lab ":
        return [v[0] / V2 * 100, v[1] / V2 * 255 - 128, v[2] / V2 * 255 - 128]
    scale = 100 if space == "CMYK" else 255 if space == "RGB " else 1
    return [x * scale for x in v]


def from_transicc(v, space):
    if space == "Lab ":
        return [v[0] / 100 * V2, (v[1] + 128) / 255 * V2, (v[2] + 128) / 255 * V2]
    scale = 100 if space == "CMYK" else 255 if space == "RGB " else 1
    return [x / scale for x in v]


def transicc(link, inputs, units=False):
    """transicc's answers, in lut16 units, or with units in its own."""
    space_in, space_out = header_spaces(link)
    text = "".join(" ".join(f"{x:.10f}" for x in to_transicc(v, space_in)) + "\n" for v in inputs)
    result = subprocess.run(["transicc", "-v0", "-l" + link], input=text.encode(), capture_output=True)
    assert result.returncode == 0, result.stderr
    lines = [[float(x) for x in line.split()] for line in result.stdout.decode().splitlines() if line.strip()]
    return lines if units else [from_transicc(words, space_out) for words in lines]


def apply(link, inputs, *options):
    """apply's answers in lut16 units (Lab output, which it prints as L*a*b*,
    taken back into them)."""
    _, space_out = header_spaces(link)
    text = "".join(" ".join(repr(x) for x in v) + "\n" for v in inputs)
    out = tool("apply", *options, link, "-", stdin=text.encode())
    lines = [[float(x) for x in line.split()] for line in out.splitlines()]
    return [from_transicc(v, space_out) for v in lines] if space_out == "Lab " else lines


# ---- The VCD text, read here ---------------------------------------------------

def parse_vcd(text):
    text = text.replace("\r", "\n")
    curves = {}
    for name, body in re.findall(r"/([ed]\d+) \[\n(.*?)\] def", text, re.S):
        curves[name] = [int(x) for x in body.split()]
        assert len(curves[name]) == 256, name
    width = int(re.search(r"/PrimaryInterpolationTableWidth (\d+)", text).group(1))
    sizes = [int(x) for x in re.search(r"/PrimaryInterpolationTableSize \[([ \d]*)\]", text).group(1).split()]
    strings = re.search(r"/PrimaryInterpolationTable \[(.*)\]>>", text, re.S).group(1)
    table = bytes.fromhex("".join(re.findall(r"<([0-9a-f\s]*)>", strings)).replace("\n", ""))
    inputs = len(sizes)
    assert len(table) == sizes[0] ** inputs * width
    encode = [curves[f"e{k + 1}"] for k in range(inputs)]
    decode = [curves[f"d{k + 1}"] for k in range(width)]
    return encode, decode, sizes[0], width, table


def lookup(curve, v):
    # PostScript: 255 mul round cvi get .001 mul; round takes halves up.
    return curve[int(math.floor(255 * min(max(v, 0.0), 1.0) + 0.5))] * 0.001


def tetrahedral(table, grid, outputs, base, strides, position):
    """Sakamoto's six tetrahedra over three inputs, from base."""
    cells = []
    for v in position:
        p = v * (grid - 1)
        lower = min(int(math.floor(p)), grid - 1)
        frac = p - lower
        upper = lower + 1 if lower < grid - 1 else lower
        cells.append((lower, upper, frac))
    (x0, x1, rx), (y0, y1, ry), (z0, z1, rz) = cells
    sx, sy, sz = strides

    def d(x, y, z, o):
        return table[base + x * sx + y * sy + z * sz + o]

    out = []
    for o in range(outputs):
        c0 = d(x0, y0, z0, o)
        if rx >= ry >= rz:
            c1, c2, c3 = d(x1, y0, z0, o) - c0, d(x1, y1, z0, o) - d(x1, y0, z0, o), d(x1, y1, z1, o) - d(x1, y1, z0, o)
        elif rx >= rz >= ry:
            c1, c2, c3 = d(x1, y0, z0, o) - c0, d(x1, y1, z1, o) - d(x1, y0, z1, o), d(x1, y0, z1, o) - d(x1, y0, z0, o)
        elif rz >= rx >= ry:
            c1, c2, c3 = d(x1, y0, z1, o) - d(x0, y0, z1, o), d(x1, y1, z1, o) - d(x1, y0, z1, o), d(x0, y0, z1, o) - c0
        elif ry >= rx >= rz:
            c1, c2, c3 = d(x1, y1, z0, o) - d(x0, y1, z0, o), d(x0, y1, z0, o) - c0, d(x1, y1, z1, o) - d(x1, y1, z0, o)
        elif ry >= rz >= rx:
            c1, c2, c3 = d(x1, y1, z1, o) - d(x0, y1, z1, o), d(x0, y1, z0, o) - c0, d(x0, y1, z1, o) - d(x0, y1, z0, o)
        else:
            c1, c2, c3 = d(x1, y1, z1, o) - d(x0, y1, z1, o), d(x0, y1, z1, o) - d(x0, y0, z1, o), d(x0, y0, z1, o) - c0
        out.append(c0 + c1 * rx + c2 * ry + c3 * rz)
    return out


def evaluate_vcd(vcd, values):
    encode, decode, grid, outputs, table = vcd
    x = [lookup(curve, v) for curve, v in zip(encode, values)]
    n = len(x)
    strides = [outputs * grid ** (n - 1 - k) for k in range(n)]
    if n == 3:
        raw = tetrahedral(table, grid, outputs, 0, strides, x)
    elif n == 4:
        p = x[0] * (grid - 1)
        lower = min(int(math.floor(p)), grid - 1)
        frac = p - lower
        upper = lower + 1 if lower < grid - 1 else lower
        a = tetrahedral(table, grid, outputs, lower * strides[0], strides[1:], x[1:])
        b = tetrahedral(table, grid, outputs, upper * strides[0], strides[1:], x[1:])
        raw = [u + (w - u) * frac for u, w in zip(a, b)]
    else:
        raise AssertionError(f"{n} inputs")
    return [lookup(curve, v / 255) for curve, v in zip(decode, raw)], [v / 255 for v in raw]


class Peers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        gs = ghostscript_profiles()
        missing = [what for what, there in (("linkicc and transicc (liblcms2-utils)",
                                              shutil.which("linkicc") and shutil.which("transicc")),
                                             ("Debian's ICC profiles (icc-profiles-free)", os.path.exists(ICC + "/sRGB.icc")),
                                             ("Ghostscript's profiles (libgs-common)", gs)) if not there]
        if missing:
            if os.environ.get("CI"):
                raise AssertionError("missing: " + ", ".join(missing))
            raise unittest.SkipTest("missing: " + ", ".join(missing))
        cls.dir = tempfile.mkdtemp(prefix="colour-peers-")
        cls.links = {}
        for name, args in [*((n, "-r 2.3 " + a) for n, a in LINKS.items()), *VERSION4.items()]:
            path = os.path.join(cls.dir, name + ".icc")
            words = args.replace("{icc}", ICC).replace("{gs}", gs).split()
            subprocess.run(["linkicc", "-o", path, *words], check=True, capture_output=True)
            cls.links[name] = path
        colour = os.path.join(SAMPLE, "SYSTEM32", "SPOOL", "DRIVERS", "COLOR")
        for name in ("PRESS.DLP", "RGB2OSTREL.ICC"):
            if SAMPLE and os.path.exists(os.path.join(colour, name)):
                cls.links["sample_" + name] = os.path.join(colour, name)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_apply_agrees_with_transicc(self):
        """Within what six decimals and transicc's four carry: 2e-6."""
        for name, link in self.links.items():
            with self.subTest(name):
                space_in, _ = header_spaces(link)
                channels = 4 if space_in == "CMYK" else 3
                inputs = inputs_for(channels, 17)
                ours, theirs = apply(link, inputs), transicc(link, inputs)
                self.assertEqual(len(ours), len(theirs))
                largest = max(abs(a - b) for x, y in zip(ours, theirs) for a, b in zip(x, y))
                print(f"{name}: apply against transicc, largest {largest:.2e}", file=sys.stderr)
                self.assertLessEqual(largest, 2e-6)
                if header_spaces(link)[1] == "Lab ":
                    # L*a*b* as transicc prints them: the same four decimals.
                    text = "".join(" ".join(repr(x) for x in v) + "\n" for v in inputs[:50])
                    printed = [line.split() for line in tool("apply", link, "-", stdin=text.encode()).splitlines()]
                    expected = transicc(link, inputs[:50], units=True)
                    self.assertEqual([len(p) for p in printed], [3] * 50)
                    self.assertTrue(all(len(w.split(".")[1]) == 4 for p in printed for w in p), printed[:3])
                    largest = max(abs(float(a) - b) for x, y in zip(printed, expected) for a, b in zip(x, y))
                    self.assertLessEqual(largest, 1.01e-4, (printed[:3], expected[:3]))
                    entry = __import__("json").loads(tool("--json", "apply", link, *map(repr, inputs[7])))
                    self.assertEqual(entry["output_units"], "L*a*b*")
                    self.assertEqual(entry["output"], [float(w) for w in
                                                       tool("apply", link, *map(repr, inputs[7])).split()])
                # transicc's own input numbers, through --scale.
                scale = {"RGB ": 255, "CMYK": 100}.get(space_in)
                if scale:
                    scaled = apply(link, [[x * scale for x in v] for v in inputs[:50]], "--scale", str(scale))
                    largest = max(abs(a - b) for x, y in zip(scaled, ours) for a, b in zip(x, y))
                    self.assertLessEqual(largest, 1e-6)

    def test_version4_links_translate_through_a_lut16_copy(self):
        for name in VERSION4:
            with self.subTest(name):
                link = self.links[name]
                seen = __import__("json").loads(tool("--json", "inspect", link))
                self.assertEqual(seen["icc_version"][0], "4")
                copy = seen["translated_through"]
                self.assertEqual(copy["grid_points"], seen["grid_points"])
                self.assertLessEqual(copy["largest_difference"], 0.0001)
                text = tool("inspect", link)
                self.assertIn(f"version 4: translated through a lut16 copy sampled at {seen['grid_points']} points", text)
                a2b0 = [t for t in seen["tags"] if t["tag"] == "A2B0"]
                self.assertEqual([t["type"] for t in a2b0], ["mAB"])
                self.assertGreater(a2b0[0]["bytes"], 1000)
                self.assertIn("ICC          version 4.", text)
                if seen["output_space"] == "CMYK":
                    self.assertTrue(0 < seen["most_ink"]["percent"] <= 400)
                    self.assertEqual(len(seen["most_ink"]["at"]), seen["input_channels"])
                else:
                    self.assertNotIn("most_ink", seen)
                # The picture of the original, as Little CMS reads it.
                picture = tool("inspect", link, "--svg", "-")
                root = __import__("xml.etree.ElementTree", fromlist=["ET"]).fromstring(picture)
                groups = [g.get("class") for g in root.iter("{http://www.w3.org/2000/svg}g")]
                self.assertEqual(groups.count("slice"), seen["output_channels"])
                self.assertGreaterEqual(groups.count("ramp"), 1 + seen["input_channels"])
                texts = [t.text or "" for t in root.iter("{http://www.w3.org/2000/svg}text")]
                # What the library prints: the copy's curves, of a version 4 link.
                self.assertIn(f"; version 4 (printed through a lut16 copy)", texts[1])
                for side, key in (("Input", "input_curve_entries"), ("Output", "output_curve_entries")):
                    curves = [t for t in texts if t.startswith(side + " curves: ")]
                    self.assertEqual(len(curves), 1)
                    self.assertTrue(curves[0].endswith(f" ({seen[key]} entries each in the lut16 copy)"), curves)
                # Its axes in the output's own units: L*, a*, b* for Lab.
                texts = [t.text or "" for t in root.iter("{http://www.w3.org/2000/svg}text")]
                lab = seen["output_space"] == "Lab"
                self.assertIn("out L* 0 to 100, a* b* -128 to +127" if lab else "out %", texts)
                self.assertEqual(texts.count("out %"), 1 if lab else 2)  # the input curves keep %
                ramps = [t for t in texts if t.startswith("Ramps: ")]
                self.assertEqual(len(ramps), 1)
                self.assertEqual(lab, "output L* 0 to 100, a* b* -128 to +127 up" in ramps[0], ramps)
                vcd = os.path.join(self.dir, name + ".vcd")
                tool("translate", link, "-o", vcd)
                self.assertEqual(parse_vcd(open(vcd, "rb").read().decode("latin-1"))[2], seen["grid_points"])

    def test_version4_link_in_the_colour_directory(self):
        """profiles says how it is translated and gives its description (an
        'mluc' text, which the catalogue names by the file), and translate by
        its PPD name stages the copy and leaves the VCD beside the link."""
        windir = os.path.join(self.dir, "windows")
        colour = os.path.join(windir, "SYSTEM32", "SPOOL", "DRIVERS", "COLOR")
        os.makedirs(colour, exist_ok=True)
        shutil.copy(self.links["v4_srgb_to_cmyk"], os.path.join(colour, "V4LINK.ICC"))
        listed = tool("--windir", windir, "profiles")
        self.assertIn("version 4: translated through a lut16 copy sampled at 33 points", listed)
        entry = __import__("json").loads(tool("--windir", windir, "--json", "profiles"))[0]
        self.assertEqual(entry["translation"], "version 4: translated through a lut16 copy sampled at 33 points")
        self.assertEqual(entry["lut16_copy_grid_points"], 33)
        self.assertEqual(entry["description"], "Devicelink profile")  # linkicc's, as transicc's Little CMS reads it
        self.assertIn("  Devicelink profile  ", listed)
        # By its catalogue index the library is handed the link itself: the
        # shared ICC reader's reason, in the words hosts show, and the ways out.
        refused = subprocess.run([TOOL, "--windir", windir, "translate", "0"], capture_output=True)
        self.assertEqual(refused.returncode, 1)
        message = refused.stderr.decode()
        self.assertIn("\n  no lut16 ('mft2') table where its 'A2B0' tag points", message)
        self.assertIn("make the link a version 2 lut16 link with\nlinkicc -r 2.1, or name it by its PPD name", message)
        self.assertEqual(os.listdir(colour), ["V4LINK.ICC"])
        made = __import__("json").loads(tool("--windir", windir, "--json", "translate", "V4LINK"))
        self.assertEqual(made["lut16_copy_grid_points"], 33)
        self.assertEqual(os.path.dirname(made["vcd"]), colour)
        self.assertEqual(os.path.getsize(made["vcd"]), made["bytes"])
        self.assertEqual(sorted(os.listdir(colour)), ["V4LINK.ICC", "V4LINK.VCD"])

    def test_apply_vcd_agrees_with_the_vcd_text(self):
        """Exactly, but where the two interpolations, 16-bit fixed point and
        doubles, fall either side of a Decode step: there by one step."""
        for name in ("srgb_to_cmyk_17_ink_limit", "cmyk_to_cmyk_9", "srgb_to_lab_33", "v4_srgb_to_cmyk"):
            with self.subTest(name):
                link = self.links[name]
                vcd_path = os.path.join(self.dir, name + ".vcd")
                tool("translate", link, "-o", vcd_path)
                vcd = parse_vcd(open(vcd_path, "rb").read().decode("latin-1"))
                inputs = inputs_for(len(vcd[0]), vcd[2], 900)
                ours = apply(link, inputs, "--vcd")
                exact = 0
                for values, answer in zip(inputs, ours):
                    expected, raw = evaluate_vcd(vcd, values)
                    for o, (a, b) in enumerate(zip(answer, expected)):
                        if abs(a - b) <= 1e-6:
                            exact += 1
                            continue
                        # Only next to a step of round(255 v) may the two differ.
                        self.assertLess(abs(255 * raw[o] - math.floor(255 * raw[o]) - 0.5), 0.02, (values, o, a, b))
                        step = int(math.floor(255 * raw[o] + 0.5))
                        d = vcd[1][o]
                        near = {d[k] * 0.001 for k in (step - 1, step, step + 1) if 0 <= k < 256}
                        self.assertTrue(any(abs(a - v) <= 1e-6 for v in near), (values, o, a, b))
                share = exact / (len(inputs) * len(ours[0]))
                print(f"{name}: apply --vcd against the VCD text, {share:.4f} exact", file=sys.stderr)
                self.assertGreater(share, 0.98)


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    if len(sys.argv) > 1:
        SAMPLE = sys.argv.pop(1)
    unittest.main(verbosity=2)
