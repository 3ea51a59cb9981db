"""Checks of the host tool that need more than one run or a parser.

usage: tool_checks.py TOOL SAMPLE_WINDIR CUPS_DRIVER
"""
import array
import glob
import json
import os
import struct
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

TOOL = ""
SAMPLE = ""
DRIVER = ""
READ_FAULT = ""  # a preloaded library that fails a VCD's read (vcd_read_fault.c)
COLOR = ("SYSTEM32", "SPOOL", "DRIVERS", "COLOR")
SVG = "{http://www.w3.org/2000/svg}"


def run(*args, env=None, stdout=subprocess.PIPE, stderr=subprocess.PIPE):
    return subprocess.run([TOOL, *args], env=env, stdout=stdout, stderr=stderr)


def sample_file(name):
    return os.path.join(SAMPLE, *COLOR, name)


def run_json(*args, env=None):
    result = run("--json", *args, env=env)
    assert result.returncode == 0, result.stderr
    # Strict: the document must be valid UTF-8 and valid JSON.
    return json.loads(result.stdout.decode("utf-8", errors="strict"))


def lut16_link(inputs, outputs, grid, entries, description):
    """A small ICC device link ('link', lut16 A2B0, 'desc'): identity curves of
    entries values and a colour table whose value k is k * 7919 mod 65536."""
    if isinstance(description, str):
        description = description.encode()
    curve = b"".join(struct.pack(">H", round(k * 65535 / (entries - 1))) for k in range(entries))
    clut = array.array("H", (k * 7919 % 65536 for k in range(grid ** inputs * outputs)))
    if sys.byteorder == "little":
        clut.byteswap()
    clut = clut.tobytes()
    matrix = struct.pack(">9i", 65536, 0, 0, 0, 65536, 0, 0, 0, 65536)
    lut = (b"mft2" + bytes(4) + bytes([inputs, outputs, grid, 0]) + matrix + struct.pack(">HH", entries, entries)
           + curve * inputs + clut + curve * outputs)
    desc = b"desc" + bytes(4) + struct.pack(">I", len(description) + 1) + description + bytes(1 + 8 + 67)
    tags = [(b"A2B0", lut), (b"desc", desc)]
    offset = 128 + 4 + 12 * len(tags)
    table, data = struct.pack(">I", len(tags)), b""
    for signature, body in tags:
        body += bytes(-len(body) % 4)
        table += signature + struct.pack(">II", offset + len(data), len(body))
        data += body
    spaces = {3: b"RGB ", 4: b"CMYK"}
    header = bytearray(128)
    struct.pack_into(">I", header, 0, 128 + len(table) + len(data))
    header[8:12] = bytes([2, 0x30, 0, 0])
    header[12:16] = b"link"
    header[16:20] = spaces.get(inputs, b"%XCLR" % inputs)
    header[20:24] = spaces.get(outputs, b"%XCLR" % outputs)
    header[36:40] = b"acsp"
    return bytes(header) + table + data


class Scratch(unittest.TestCase):
    """A private temporary directory, TMPDIR included, so that whatever the tool
    leaves behind is seen."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tool-checks-")
        self.tmp = os.path.join(self.dir, "tmp")
        os.mkdir(self.tmp)
        self.env = dict(os.environ, TMPDIR=self.tmp)
        self.env.pop("CLRINFO41_DEBUG_LOG", None)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def windows(self, files):
        """A Windows directory whose colour directory holds files {name: bytes}."""
        root = os.path.join(self.dir, "windows")
        color = os.path.join(root, *COLOR)
        os.makedirs(color)
        for name, data in files.items():
            with open(os.path.join(color.encode(), name if isinstance(name, bytes) else name.encode()), "wb") as f:
                f.write(data)
        return root

    def assertNothingLeftInTmp(self):
        self.assertEqual(os.listdir(self.tmp), [], "the tool left temporary files")


def read(path):
    with open(path, "rb") as f:
        return f.read()


class HostileTexts(Scratch):
    """Descriptions and file names hold any byte: JSON stays valid UTF-8 and the
    terminal gets no control character."""

    DESCRIPTION = "Artifex CMYK SWOP Profile".encode()
    # ESC sequence, quote, backslash, C0, a stray Latin-1 byte, valid UTF-8, a stray C1 byte.
    HOSTILE = b'\x1b[2J"q\\\x01\xe9\xc3\xa9\x80\t'.ljust(len(DESCRIPTION), b"x")
    NAME = b"\xffevil\xe9.icm"  # not UTF-8, yet a name Windows files can have
    CONTROL_NAME = b"\x1b]0;evil\x07.icm"  # no Windows name: the catalogue passes it over

    def test_json_and_terminal(self):
        profile = read(sample_file("OSTREL41.ICM"))
        self.assertIn(self.DESCRIPTION, profile)
        hostile = profile.replace(self.DESCRIPTION, self.HOSTILE, 1)
        windir = self.windows({self.NAME: hostile, self.CONTROL_NAME: hostile})

        (entry,) = run_json("--windir", windir, "profiles", env=self.env)
        self.assertEqual(entry["description"], '\x1b[2J"q\\\x01\u00e9\u00e9\x80\t' + "x" * 12)
        self.assertTrue(entry["path"].endswith("/\u00ffevil\u00e9.icm"))
        (left,) = run_json("--windir", windir, "profiles", "--all", env=self.env)["left_out"]
        self.assertEqual(left["file"], "\x1b]0;evil\x07.icm")
        self.assertIn("a name no Windows file can have", left["reason"])

        shown = run("--windir", windir, "profiles", "--all", env=self.env)
        self.assertEqual(shown.returncode, 0)
        text = shown.stdout.decode("utf-8", errors="strict")
        for control in "\x1b\x01\x07\x80":
            self.assertNotIn(control, text)
        self.assertIn(r'\e[2J"q\\x01\xe9é\x80\t', text)
        self.assertIn(r"\xffevil\xe9.icm", text)
        self.assertIn(r"\e]0;evil\x07.icm", text)


class InspectAndSvg(Scratch):
    LINKS = {"PRESS.DLP": 17, "RGB2OSTREL.ICC": 33}

    def test_vcd_size_foreseen(self):
        for name in self.LINKS:
            with self.subTest(name):
                seen = run_json("--windir", SAMPLE, "inspect", name, env=self.env)
                made = run_json("--windir", SAMPLE, "translate", name, env=self.env)
                self.assertEqual(seen["vcd_bytes"], made["bytes"])
                self.assertEqual(seen["vcd_library_path"], made["vcd_library_path"])
                self.assertEqual(os.path.getsize(made["vcd"]), made["bytes"])
        # A link anywhere: its size without the path, which translate names.
        link = os.path.join(self.dir, "press.icc")
        shutil.copy(sample_file("PRESS.DLP"), link)
        seen = run_json("inspect", link, env=self.env)
        made = run_json("translate", link, env=self.env)
        self.assertNotIn("vcd_bytes", seen, "a field without a value is left out")
        self.assertNotIn("vcd_library_path", seen)
        # The text names the VCD beside the link, not the temporary place it was made in.
        self.assertEqual(seen["vcd_bytes_without_path"] + len(made["vcd"].encode()), made["bytes"])
        self.assertTrue(read(made["vcd"]).startswith(b"\r%%Source: " + made["vcd"].encode() + b"\r"))

    def svg(self, link, windir=None):
        windir = windir or SAMPLE
        picture = os.path.join(self.dir, os.path.basename(link) + ".svg")
        info = run_json("--windir", windir, "inspect", link, "--svg", picture, env=self.env)
        root = ET.parse(picture).getroot()  # well-formed XML, or this raises
        self.assertEqual(root.tag, SVG + "svg")
        texts = [t.text or "" for t in root.iter(SVG + "text")]
        return info, root, texts, os.path.getsize(picture)

    def groups(self, root, cls):
        return [g for g in root.iter(SVG + "g") if g.get("class") == cls]

    def test_svg_explains_the_link(self):
        for name, grid in self.LINKS.items():
            with self.subTest(name):
                info, root, texts, _ = self.svg(name)
                self.assertEqual(info["grid_points"], grid)
                self.assertEqual(len(self.groups(root, "curve input")), info["input_channels"])
                self.assertEqual(len(self.groups(root, "curve output")), info["output_channels"])
                # The neutral ramp, each primary and each secondary.
                ramps = [g.find(SVG + "title").text for g in self.groups(root, "ramp")]
                n = info["input_channels"]
                self.assertEqual(len(ramps), 1 + n + n * (n - 1) // 2)
                slices = self.groups(root, "slice")
                self.assertEqual(len(slices), info["output_channels"])
                for s in slices:
                    self.assertEqual(len(s.findall(f"{SVG}g/{SVG}rect")), grid * grid)
                for tick in ("0", "25", "50", "75", "100"):
                    self.assertIn(tick, texts)
                self.assertIn("C M Y K", " ".join(texts))
        _, root, texts, _ = self.svg("PRESS.DLP")
        self.assertEqual(texts[1].split(";")[0], "CMYK to CMYK, 17 grid points")
        self.assertIn("neutral: C = M = Y = K", [g.find(SVG + "title").text[5:] for g in self.groups(root, "ramp")])
        self.assertEqual([t for t in texts if t in "CMYK" and t], ["C", "M", "Y", "K"] * 5)  # three legends, the primary ramps, the slices
        _, _, texts, _ = self.svg("RGB2OSTREL.ICC")
        self.assertTrue(any(t.startswith("Input curves: R G B") for t in texts), texts[:8])
        self.assertIn("RGB to CMYK, 33 grid points", texts[1])

    def test_svg_size_bounded(self):
        """A 4-input link of 33 points (9.5 MB), one of 15 inputs and 15
        outputs (against its VCD too), and one of 15 outputs over 255 grid
        points draw below 2 MB."""
        linkicc = shutil.which("linkicc")
        gs = [d for d in glob.glob("/usr/share/ghostscript/*/iccprofiles") if os.path.exists(d + "/default_cmyk.icc")]
        if linkicc is None or not gs:
            if os.environ.get("CI"):
                self.fail("linkicc and Ghostscript's profiles are needed (Debian: liblcms2-utils, libgs-common)")
            self.skipTest("linkicc (liblcms2-utils) or Ghostscript's profiles (libgs-common) missing")
        big = os.path.join(self.dir, "cmyk33.icc")
        subprocess.run([linkicc, "-r", "2.3", "-n", "33", "-o", big, gs[0] + "/default_cmyk.icc", gs[0] + "/ps_cmyk.icc"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertGreater(os.path.getsize(big), 9_000_000)
        _, _, _, size = self.svg(big)
        self.assertLess(size, 2_000_000)
        for inputs, grid in ((15, 2), (2, 255)):
            wide = os.path.join(self.dir, f"wide{inputs}.icc")
            with open(wide, "wb") as f:
                f.write(lut16_link(inputs, 15, grid, 4096, "Fifteen inks"))
            _, root, texts, size = self.svg(wide)
            self.assertLess(size, 2_000_000)
            self.assertIn("15", texts)
        # A comparison draws the ramps twice: 16 ramps of 15 outputs, for the link and its VCD.
        compared = os.path.join(self.dir, "compared.svg")
        run_json("picture", "--vcd", os.path.join(self.dir, "wide15.icc"), "-o", compared, env=self.env)
        self.assertLess(os.path.getsize(compared), 2_000_000)

    def test_svg_description_made_safe(self):
        """Noncharacters, surrogates, stray bytes and control characters in a
        description become U+FFFD; markup characters are escaped."""
        description = 'A&B <c> "d" \'e\''.encode() + b"\xef\xbf\xbe \xef\xbf\xbf \xed\xa0\x80 \xff\x01\x1b \xf4\x8f\xbf\xbe"
        link = os.path.join(self.dir, "odd.icc")
        with open(link, "wb") as f:
            f.write(lut16_link(3, 3, 2, 2, description))
        _, _, texts, _ = self.svg(link)
        self.assertEqual(texts[0], 'A&B <c> "d" \'e\'\ufffd \ufffd \ufffd\ufffd\ufffd \ufffd\ufffd\ufffd \ufffd')

    def test_svg_write_failure(self):
        result = run("--windir", SAMPLE, "inspect", "PRESS.DLP", "--svg", "/dev/full", env=self.env)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot write /dev/full: No space left on device", result.stderr)


class Picture(Scratch):
    """picture: the slice the user chooses, the total-ink map, two links and a
    link's VCD compared; its findings checked against apply on the same points."""

    def picture(self, *args):
        out = os.path.join(self.dir, "p.svg")
        found = run_json("--windir", SAMPLE, "picture", *args, "-o", out, env=self.env)
        root = ET.parse(out).getroot()  # well-formed XML, or this raises
        self.assertLess(os.path.getsize(out), 2_000_000)
        self.assertEqual(found["bytes"], os.path.getsize(out))
        panels = {}
        for g in root.iter(SVG + "g"):
            if g.get("class"):
                panels.setdefault(g.get("class"), []).append(g)
        return found, panels, [t.text or "" for t in root.iter(SVG + "text")]

    def apply(self, *args):
        result = run("--json", "--windir", SAMPLE, "apply", *args, env=self.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_panels(self):
        cases = [  # (arguments, slice text, panels: count, the difference's unit or None)
            (["PRESS.DLP"], "C down, M across; Y at 0 %, K at 0 %", {"slice": 4, "ink": 1, "difference": 0}, None),
            (["PRESS.DLP", "--slice", "k,C", "--at", "m=50%", "--at", "3=1"], "K down, C across; M at 50 %, Y at 100 %",
             {"slice": 4, "ink": 1, "difference": 0}, None),
            (["RGB2OSTREL.ICC", "--slice", "B,G"], "B down, G across; R at 0 %", {"slice": 4, "ink": 1, "difference": 0},
             None),
            (["--vcd", "RGB2OSTREL.ICC", "--at", "B=0.25"], "B at 25 %", {"slice": 0, "ink": 0, "difference": 1},
             "output units"),
            (["PRESS.DLP", sample_file("PRESS.DLP")], "", {"slice": 0, "ink": 0, "difference": 1}, "output units"),
        ]
        for arguments, over, counts, unit in cases:
            with self.subTest(" ".join(arguments)):
                found, panels, texts = self.picture(*arguments)
                for cls, count in counts.items():
                    self.assertEqual(len(panels.get(cls, [])), count, cls)
                self.assertTrue(any(over in t for t in texts), over)
                self.assertEqual(len(panels.get("ramp", [])), 1 + 4 + 6 if "PRESS" in arguments[0] else 1 + 3 + 3)
                for cls in ("slice", "ink", "difference"):  # each map a cell per point of the slice
                    for g in panels.get(cls, []):
                        self.assertEqual(len(g.findall(f"{SVG}g/{SVG}rect")), found["slice"]["points_a_side"] ** 2)
                if unit is None:
                    self.assertNotIn("difference", found)
                    # The most ink is what apply gives at its point.
                    ink = sum(self.apply(arguments[0], *map(str, found["most_ink"]["at"]))["output"]) * 100
                    self.assertAlmostEqual(found["most_ink"]["percent"], ink, delta=0.06)
                else:
                    self.assertEqual(found["difference"]["unit"], unit)
        found, panels, texts = self.picture("PRESS.DLP", "--slice", "K,C", "--at", "M=50%,Y=1")
        self.assertEqual(found["slice"], {"down": "K", "across": "C", "at": {"M": 0.5, "Y": 1}, "points_a_side": 17})
        self.assertEqual(len(panels["ramp"][0].findall(f"{SVG}g")), 4, "one link: its four outputs only")

    def test_a_link_against_itself_and_its_vcd(self):
        found, panels, texts = self.picture("PRESS.DLP", sample_file("PRESS.DLP"))
        self.assertEqual(found["difference"]["largest"], 0)
        self.assertEqual(len(panels["curve ramp other"]), len(panels["curve ramp"]), "both links' ramps")
        # One description: the legend tells the two apart by file name.
        legend = [t for t in texts if t.startswith(("solid: ", "dashed: "))]
        self.assertEqual(len(legend), 2, legend)
        self.assertEqual(legend[0][len("solid: "):].rsplit(" (", 1), ["Press CMYK to Ostrel CMYK", "PRESS.DLP)"])
        self.assertTrue(legend[1].endswith(" (PRESS.DLP)"), legend)
        other = os.path.join(self.dir, "press-edited.icc")
        shutil.copy(sample_file("PRESS.DLP"), other)
        _, _, texts = self.picture("PRESS.DLP", other)
        self.assertIn("dashed: Press CMYK to Ostrel CMYK (press-edited.icc)", texts)
        # The map's worst point is where apply --vcd finds the same difference.
        found, _, texts = self.picture("--vcd", "RGB2OSTREL.ICC")
        d = found["difference"]
        self.assertGreater(d["largest"], 0.0005)
        self.assertLess(d["largest"], 0.02)
        self.assertGreaterEqual(d["largest"], d["mean"])
        self.assertAlmostEqual(self.apply("--vcd", "RGB2OSTREL.ICC", *map(str, d["worst_at"]))["difference"],
                               d["largest"], places=9)
        # On the grid's points the slice finds no more than apply --vcd over the whole grid.
        self.assertLessEqual(d["largest"], self.apply("--vcd", "RGB2OSTREL.ICC")["grid"]["largest"] + 1e-12)
        self.assertTrue(any("its VCD, by our model of the printer" in t for t in texts))

    def test_refusals(self):
        out = os.path.join(self.dir, "x.svg")
        cases = [  # (arguments, exit code, the error)
            (["picture", "PRESS.DLP"], 2, "picture writes to -o FILE"),
            (["picture", "PRESS.DLP", "--slice", "C", "-o", out], 2, "--slice takes two inputs, as C,M"),
            (["picture", "PRESS.DLP", "--slice", "C,Q", "-o", out], 2, "no input 'Q': the link's inputs are C M Y K"),
            (["picture", "PRESS.DLP", "--slice", "C,1", "-o", out], 2, "--slice takes two different inputs"),
            (["picture", "PRESS.DLP", "--at", "C=0.5", "-o", out], 2, "--at: C is one of the slice's inputs"),
            (["picture", "PRESS.DLP", "--at", "K=1.5", "-o", out], 2, "K takes a value in 0..1 or 0%..100%, not '1.5'"),
            (["picture", "PRESS.DLP", "--at", "K=-1", "-o", out], 2, "not '-1'"),
            (["picture", "PRESS.DLP", "--at", "K", "-o", out], 2, "--at takes IN=V pairs"),
            (["picture", "PRESS.DLP", "--at", "K=0,k=1", "-o", out], 2, "--at: K is given twice"),
            (["picture", "--vcd", "PRESS.DLP", "RGB2OSTREL.ICC", "-o", out], 2, "--vcd compares the link with its own VCD"),
            (["picture", "PRESS.DLP", "RGB2OSTREL.ICC", "-o", out], 1, "the links join different channels"),
            (["picture", "PRESS.DLP", "-o", "-"], 2, "with -o - standard output carries the picture only"),
            (["apply", "PRESS.DLP", "--slice", "C,M", "0", "0", "0", "0"], 2, "--slice is an option of picture, not of apply"),
        ]
        for arguments, code, error in cases:
            with self.subTest(" ".join(arguments)):
                result = run("--json", "--windir", SAMPLE, *arguments, env=self.env)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(error, json.loads(result.stdout)["error"])
        self.assertFalse(os.path.exists(out), "no picture is written for a refused command")

    def test_picture_to_standard_output(self):
        result = run("--windir", SAMPLE, "picture", "PRESS.DLP", "-o", "-", env=self.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(ET.fromstring(result.stdout).tag, SVG + "svg")
        shown = run("--windir", SAMPLE, "picture", "--vcd", "PRESS.DLP", "-o", os.path.join(self.dir, "v.svg"),
                    env=self.env).stdout.decode()
        self.assertRegex(shown, r"slice        C down, M across, Y at 0.0000, K at 0.0000 \(17 points a side\)\n"
                                r"difference   largest 0\.\d{6} output units at C \S+ M \S+ Y 0\.0000 K 0\.0000, mean")


class Apply(Scratch):
    def apply(self, *args, stdin=b""):
        return subprocess.run([TOOL, "--windir", SAMPLE, "apply", *args], input=stdin, capture_output=True,
                              env=self.env)

    def test_lines_of_standard_input(self):
        one = self.apply("PRESS.DLP", "0.2", "0.4", "0", "1")
        self.assertEqual(one.returncode, 0, one.stderr)
        lines = self.apply("PRESS.DLP", "-", stdin=b"0.2 0.4 0 1\r\n\n  \n0,0,0,0\n1\t1 1 1\n")
        self.assertEqual(lines.returncode, 0, lines.stderr)
        answers = lines.stdout.decode().splitlines()
        self.assertEqual(len(answers), 3, "blank lines get no answer")
        self.assertEqual(answers[0] + "\n", one.stdout.decode())
        for answer in answers:
            values = [float(v) for v in answer.split(" ")]
            self.assertEqual(len(values), 4)
            self.assertTrue(all(0 <= v <= 1 for v in values), answer)

        as_json = self.apply("--json", "PRESS.DLP", "-", stdin=b"0.2 0.4 0 1\n0 0 0 0\n")
        objects = [json.loads(line) for line in as_json.stdout.decode().splitlines()]
        self.assertEqual(objects[0]["input"], [0.2, 0.4, 0, 1])
        self.assertEqual(objects[0]["output"], [float(v) for v in answers[0].split()])
        self.assertEqual(len(objects), 2)

    def test_a_bad_line_stops(self):
        result = self.apply("PRESS.DLP", "-", stdin=b"0 0 0 0\n0 0 0\n1 1 1 1\n")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(len(result.stdout.splitlines()), 1, "the lines before are answered")
        self.assertEqual(result.stderr, b"ostrel41: standard input, line 2: the link takes 4 values (C M Y K), not 3\n")
        for line, problem in ((b"0 0 0 2", b"the value 2 is outside 0..1"), (b"0 0 0 x", b"'x' is not a number"),
                              (b"0 0 0 inf", b"'inf' is not a number")):
            result = self.apply("PRESS.DLP", "-", stdin=line)
            self.assertEqual((result.returncode, result.stderr),
                             (1, b"ostrel41: standard input, line 1: " + problem + b"\n"))

    def test_links_that_cannot_be_applied(self):
        cut = os.path.join(self.dir, "cut.icc")
        with open(cut, "wb") as f:
            f.write(read(sample_file("PRESS.DLP"))[:4096])
        result = self.apply(cut, "0", "0", "0", "0")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"its tables run past the end of the file", result.stderr)
        result = self.apply(sample_file("OSTREL41.ICM"), "0", "0", "0", "0")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"not a device link (class 'prtr')", result.stderr)


def sparse_link(path, inputs, outputs, grid):
    """A device link whose lut16 declares a colour table of grid ** inputs *
    outputs values, written as a sparse file: a few kilobytes on disk."""
    entries = 2
    lut_size = 52 + 2 * entries * (inputs + outputs) + 2 * grid ** inputs * outputs
    header = bytearray(128)
    struct.pack_into(">I", header, 0, 128 + 4 + 12 + lut_size)
    header[8:12] = bytes([2, 0x30, 0, 0])
    header[12:16] = b"link"
    header[16:20] = b"CMYK" if inputs == 4 else b"%XCLR" % inputs
    header[20:24] = b"%XCLR" % outputs
    header[36:40] = b"acsp"
    table = struct.pack(">I", 1) + b"A2B0" + struct.pack(">II", 144, lut_size)
    lut = (b"mft2" + bytes(4) + bytes([inputs, outputs, grid, 0]) + struct.pack(">9i", 65536, 0, 0, 0, 65536, 0, 0, 0, 65536)
           + struct.pack(">HH", entries, entries) + struct.pack(">HH", 0, 65535) * inputs)
    with open(path, "wb") as f:
        f.write(bytes(header) + table + lut)
        f.truncate(128 + 4 + 12 + lut_size)


def limited(memory_kib, *args, stdin=None, env=None):
    """The tool run under ulimit -v, through a shell as a person would."""
    command = "ulimit -v %d && exec \"$@\"" % memory_kib
    return subprocess.run(["sh", "-c", command, "sh", TOOL, *args], input=stdin, capture_output=True, env=env)


class BoundedMemory(Scratch):
    """The tool's memory stays bounded, whatever its input, and it never aborts:
    memory it cannot have is an ordinary failure."""

    MEMORY_KIB = 256 * 1024  # well above a run's needs, well below a declared table's

    def setUp(self):
        if os.environ.get("OSTREL41_SANITIZED"):
            self.skipTest("a sanitizer build reserves more address space than ulimit -v leaves")
        super().setUp()

    def test_a_line_without_end_is_refused_early(self):
        line = b"0 " * (10 << 20)  # 20 MB, no newline
        result = limited(self.MEMORY_KIB, "--windir", SAMPLE, "apply", "PRESS.DLP", "-", stdin=line, env=self.env)
        self.assertEqual((result.returncode, result.stderr),
                         (1, b"ostrel41: standard input, line 1: longer than 4096 bytes\n"))

    def test_a_long_bad_word_is_quoted_in_part(self):
        word = b"x" * 3000
        for args, stdin in ((["PRESS.DLP", "0", "0", "0", word.decode()], None), (["PRESS.DLP", "-"], word + b"\n")):
            result = subprocess.run([TOOL, "--windir", SAMPLE, "apply", *args], input=stdin, capture_output=True,
                                    env=self.env)
            self.assertIn(result.returncode, (1, 2))
            self.assertIn(b"'" + b"x" * 32 + b"... (3000 bytes)' is not a number", result.stderr)
            self.assertLess(len(result.stderr), 200)

    def test_a_sparse_link_declaring_a_huge_table(self):
        link = os.path.join(self.dir, "sparse.icc")
        sparse_link(link, 4, 4, 100)  # 800 MB declared
        self.assertLess(os.stat(link).st_blocks * 512, 1 << 20)
        for args in (["apply", link, "0", "0", "0", "0"], ["inspect", link, "--svg", os.path.join(self.dir, "x.svg")]):
            with self.subTest(args[0]):
                result = limited(self.MEMORY_KIB, "--json", *args, env=self.env)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("larger than the 160 MB the tool takes", json.loads(result.stdout)["error"])

    def test_memory_that_cannot_be_had_is_an_ordinary_failure(self):
        link = os.path.join(self.dir, "large.icc")
        sparse_link(link, 4, 8, 50)  # 100 MB declared: within the bound, beyond this run's memory
        for args in (["apply", link, "0", "0", "0", "0"], ["inspect", link, "--svg", os.path.join(self.dir, "x.svg")]):
            with self.subTest(args[0]):
                result = limited(64 * 1024, "--json", *args, env=self.env)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(json.loads(result.stdout), {"error": "out of memory"})
                self.assertEqual(result.stderr, b"ostrel41: out of memory\n")


class JsonAsTheTextShows(Scratch):
    """--json gives differences with the decimals the text shows, and the most
    ink's point with its channels' names."""

    def test_differences_rounded_as_in_the_text(self):
        cases = [  # (arguments, the text's pattern of largest and mean, the JSON's pair of them)
            (["apply", "--vcd", "RGB2OSTREL.ICC"], r"grid +largest ([\d.]+) .* mean ([\d.]+),",
             lambda j: (j["grid"]["largest"], j["grid"]["mean"])),
            (["picture", "--vcd", "RGB2OSTREL.ICC", "-o", "p.svg"], r"difference +largest ([\d.]+) .* mean ([\d.]+),",
             lambda j: (j["difference"]["largest"], j["difference"]["mean"])),
        ]
        for arguments, pattern, pick in cases:
            with self.subTest(arguments[0]):
                arguments = [os.path.join(self.dir, a) if a == "p.svg" else a for a in arguments]
                text = run("--windir", SAMPLE, *arguments, env=self.env).stdout.decode()
                shown = re.search(pattern, text)
                self.assertIsNotNone(shown, text)
                given = pick(run_json("--windir", SAMPLE, *arguments, env=self.env))
                self.assertEqual(list(given), [float(shown.group(1)), float(shown.group(2))])
                self.assertTrue(all(0 < v for v in given), given)
        one = run_json("--windir", SAMPLE, "apply", "--vcd", "RGB2OSTREL.ICC", "0.3", "0.2", "0.1", env=self.env)
        self.assertEqual(one["difference"], round(one["difference"], 6))
        self.assertGreater(one["difference"], 0)

    def test_most_ink_names_its_channels(self):
        seen = run_json("--windir", SAMPLE, "inspect", "PRESS.DLP", env=self.env)["most_ink"]
        self.assertEqual(seen["channels"], ["C", "M", "Y", "K"])
        self.assertEqual(len(seen["at"]), 4)
        text = run("--windir", SAMPLE, "inspect", "PRESS.DLP", env=self.env).stdout.decode()
        at = " ".join(f"{name} {v:.4f}" for name, v in zip(seen["channels"], seen["at"]))
        self.assertIn(f"most ink     {seen['percent']:.1f} % at {at} (over the grid)", text)


class StagedLinks(Scratch):
    def test_translated_beside_the_link_and_cleaned_up(self):
        link = os.path.join(self.dir, "press.link")
        shutil.copy(sample_file("PRESS.DLP"), link)
        made = run_json("translate", link, env=self.env)
        self.assertTrue(made["staged"])
        self.assertEqual(made["vcd"], link + ".VCD")
        self.assertTrue(read(link + ".VCD").startswith(b"\r%%Source: "))
        out = os.path.join(self.dir, "out.ps")
        self.assertEqual(run("translate", link, "-o", out, env=self.env).returncode, 0)
        self.assertEqual(os.path.getsize(out), made["bytes"])
        self.assertNothingLeftInTmp()

    def test_failure_shows_the_library_trace(self):
        # The lut16 counts promise more than the file holds.
        link = os.path.join(self.dir, "cut.icc")
        with open(link, "wb") as f:
            f.write(read(sample_file("PRESS.DLP"))[:4096])
        log = os.path.join(self.dir, "trace.log")
        result = run("--debug-log", log, "translate", link, env=self.env)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"the translation of " + link.encode() + b" failed\n  Bad lut16 table in DLP file", result.stderr)
        self.assertIn(b"Bad lut16 table in DLP file", read(log), "the user's log gets the trace too")
        self.assertNothingLeftInTmp()


class LeftOutFiles(Scratch):
    def test_the_library_says_why(self):
        """The reason is the library's own trace where it gave one, the header's
        class where it left a file out without a word."""
        windir = self.windows({"short.icm": bytes(100), "mntr.icc": read(sample_file("SRGB.ICM")),
                               "PRESS.DLP": read(sample_file("PRESS.DLP")), "notes.txt": b"x"})
        left = {f["file"]: f["reason"] for f in run_json("--windir", windir, "profiles", "--all", env=self.env)["left_out"]}
        self.assertEqual(left, {"short.icm": "short.icm is too short for an ICC profile",
                                "mntr.icc": "not a printer profile or device link (class 'mntr')",
                                "notes.txt": "not named *.icm, *.icc or *.dlp"})


class ReadBack(Scratch):
    def test_a_zero_chunk_with_a_trace_is_a_failure(self):
        """A chunk read that gives 0 because the VCD went away is no end of the
        text: the tool fails with the library's trace and writes no file."""
        windir = self.windows({"PRESS.DLP": read(sample_file("PRESS.DLP"))})
        out = os.path.join(self.dir, "press.vcd")
        env = dict(self.env, LD_PRELOAD=READ_FAULT, OSTREL41_VCD_FAULT_AT="65536")
        result = run("--windir", windir, "translate", "PRESS.DLP", "-o", out, env=env)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertRegex(result.stderr, rb"the VCD could not be read back whole \(65536 bytes read\)\n"
                                        rb"  Error [0-9]+ reading VCD file ptr: 10000")
        self.assertFalse(os.path.exists(out))
        result = run("--json", "--windir", windir, "translate", "PRESS.DLP", env=env)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("could not be read back whole", json.loads(result.stdout)["error"])


class PpdNames(Scratch):
    """The tool takes every name the driver's PPD shows: each option keyword
    with each of its choices, and each DeviceLink choice."""

    def ppd(self):
        made = subprocess.run([DRIVER, "cat", "ostrel41:///Ostrel4100.ppd"], env=dict(self.env, WINDIR=os.path.abspath(SAMPLE)),
                              stdout=subprocess.PIPE, check=True)
        options = {}
        option = None
        for line in made.stdout.decode("ascii").splitlines():
            opened = re.match(r"\*OpenUI \*(\w+)/", line)
            if opened:
                option = opened.group(1)
                options[option] = []
            elif option and line.startswith("*" + option + " "):
                choice, code = re.match(r"\*\w+ ([^/]+)/[^:]*: \"(.*)\"$", line).groups()
                options[option].append((choice, code))
            elif line.startswith("*CloseUI"):
                option = None
        return options

    def test_every_choice_of_the_ppd(self):
        options = self.ppd()
        links = options.pop("DeviceLink")
        for page in ("PageSize", "PageRegion"):
            options.pop(page)
        self.assertEqual(list(options), ["MediaClass", "OutputMode", "RyColor"])
        for option, choices in options.items():
            for choice, code in choices:
                with self.subTest(f"{option}={choice}"):
                    # The header holds the fragment that the PPD gives the choice.
                    header = run_json("header", f"{option}={choice}", env=self.env)["header"]
                    self.assertIn(code.strip(), header)
        self.assertEqual([c for c, _ in links], ["None", "RGB2OSTREL", "PRESS"])
        for choice, _ in links[1:]:
            with self.subTest(f"DeviceLink={choice}"):
                seen = run_json("--windir", SAMPLE, "inspect", choice, env=self.env)
                made = run_json("--windir", SAMPLE, "translate", choice, env=self.env)
                self.assertEqual(os.path.basename(seen["path"]).split(".")[0], choice)
                self.assertEqual(seen["vcd_bytes"], made["bytes"])

    def test_link_names(self):
        link = read(sample_file("PRESS.DLP"))
        windir = self.windows({"X.ICC": link, "X.DLP": link, "Y.icm": link, "Z.ICC": read(sample_file("OSTREL41.ICM"))})
        ambiguous = "'X' names more than one device link: 'X.DLP', 'X.ICC' (give the whole file name)"
        cases = [  # (command, name, exit code, the file chosen or the error)
            ("inspect", "x.icc", 0, "X.ICC"),
            ("translate", "x.icc", 0, "X.ICC"),
            ("inspect", "Y", 0, "Y.icm"),
            ("translate", "y.ICM", 0, "Y.icm"),
            ("inspect", "X", 2, ambiguous),
            ("translate", "X", 2, ambiguous),
            # A printer profile's name without extension is no DeviceLink choice.
            ("inspect", "Z", 1, "cannot read Z: No such file"),
            ("translate", "Z", 2, "no catalogued profile, device link name or file 'Z'"),
        ]
        for command, name, code, expected in cases:
            with self.subTest(f"{command} {name}"):
                result = run("--json", "--windir", windir, command, name, env=self.env)
                self.assertEqual(result.returncode, code, result.stderr)
                answer = json.loads(result.stdout)
                if code == 0:
                    self.assertEqual(os.path.basename(answer.get("path", answer.get("profile"))), expected)
                else:
                    self.assertIn(expected, answer["error"])
        self.assertNothingLeftInTmp()


class JsonOutcomes(Scratch):
    """Under --json every outcome is one JSON document on standard output, the
    exit code and the message on standard error as without it."""

    def test_errors(self):
        cases = [  # (arguments, exit code, the error)
            (["--frob", "options"], 2, "unknown option '--frob'"),
            (["options", "--windir"], 2, "--windir needs a directory"),
            (["--all=1", "profiles"], 2, "--all takes no value"),
            (["frobnicate"], 2, "unknown command 'frobnicate'"),
            (["profiles", "-o", "x"], 2, "-o is an option of translate, picture and proof, not of profiles"),
            (["header", "color=s"], 2, "value 's' of option 'color' is ambiguous"),
            (["--windir", SAMPLE, "translate", "0"], 1, "OSTREL41.ICM is not a device link (class 'prtr')"),
            (["--windir", "/nonexistent", "profiles"], 1, "the colour directory /nonexistent/"),
            (["inspect", sample_file("OSTREL41.ICM")], 1, "not a device link (class 'prtr')"),
            (["--library", "modeldb41", "strings"], 1, "carries no display strings"),
            (["icm", "toggle", "X"], 2, "icm takes disable, enable, restore or status"),
        ]
        for arguments, code, error in cases:
            with self.subTest(" ".join(arguments)):
                plain = run(*arguments, env=self.env)
                result = run("--json", *arguments, env=self.env)
                self.assertEqual(result.returncode, code)
                self.assertEqual(plain.returncode, code)
                self.assertEqual(result.stderr, plain.stderr)
                (line,) = result.stdout.decode("utf-8", errors="strict").splitlines()
                answer = json.loads(line)
                self.assertIn(error, answer["error"])
                self.assertNotIn("try 'ostrel41 --help'", answer["error"])

    def test_signatures_without_padding(self):
        info = run_json("--windir", SAMPLE, "inspect", "RGB2OSTREL", env=self.env)
        self.assertEqual((info["input_space"], info["output_space"]), ("RGB", "CMYK"))
        shown = run("--windir", SAMPLE, "inspect", "RGB2OSTREL", env=self.env).stdout.decode()
        self.assertIn("colour       RGB to CMYK\n", shown)
        self.assertEqual({p["class"] for p in run_json("--windir", SAMPLE, "profiles", env=self.env)}, {"prtr", "link"})


class Progress(Scratch):
    def run_on_terminal(self, args, stdout_is_terminal):
        """Runs with standard error (and maybe standard output) on a terminal;
        gives what the terminal showed and what standard output carried."""
        master, slave = pty.openpty()
        out = subprocess.PIPE
        if stdout_is_terminal:
            out = slave
        process = subprocess.Popen([TOOL, "--windir", SAMPLE, *args], stdout=out, stderr=slave, env=self.env)
        os.close(slave)
        data = process.stdout.read() if not stdout_is_terminal else b""
        shown = b""
        while True:
            try:
                piece = os.read(master, 65536)
            except OSError:
                break
            if not piece:
                break
            shown += piece
        process.wait()
        os.close(master)
        self.assertEqual(process.returncode, 0)
        return shown, data

    def test_progress_only_beside_the_data(self):
        shown, data = self.run_on_terminal(["translate", "2", "-o", "-"], stdout_is_terminal=False)
        self.assertIn(b"reading the VCD", shown)
        self.assertNotIn(b"\x1b", data)
        self.assertTrue(data.startswith(b"\r%%Source: "))
        shown, _ = self.run_on_terminal(["translate", "2", "-o", "-"], stdout_is_terminal=True)
        self.assertFalse(b"\x1b" in shown, "no line erase where the VCD text goes")
        self.assertIn(b"/PrimaryInterpolationTable", shown)


if __name__ == "__main__":
    TOOL, SAMPLE, DRIVER, READ_FAULT = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
