"""The tool's staging of a link from outside the colour directory, against odd
files, other users' names and signals.

usage: staging_checks.py TOOL SAMPLE_WINDIR
"""
import os
import resource
import select
import shutil
import signal
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_checks  # noqa: E402
from tool_checks import Scratch, read, run, run_json, sample_file  # noqa: E402

GIB = 1 << 30
# Room for any VCD or trace of these tests; a copy of a 2 GB file does not fit.
FILE_SIZE_LIMIT = 64 << 20
HANG_GUARD = 60  # seconds: a run that takes this long is stuck, not slow


def limited_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails instead


def leftovers(folder):
    return [name for name in os.listdir(folder) if name.startswith("~VCD")]


class Refusals(Scratch):
    def test_refused_before_anything_is_staged(self):
        """Each case: how to make it, the message, the exit code. Every run has a
        64 MB limit on the files it writes, so a file copied whole would fail."""
        def sparse(path):
            with open(path, "wb") as f:
                f.truncate(2 * GIB)

        def printer_profile(path):
            shutil.copy(sample_file("OSTREL41.ICM"), path)

        cases = [
            ("sparse.icc", sparse, b"sparse.icc: unreadable header: no ICC version 2 or later", 1),
            ("fifo.icc", os.mkfifo, b"fifo.icc: not a regular file", 1),
            ("folder.icc", os.mkdir, b"folder.icc: not a regular file", 1),
            ("/dev/null", None, b"/dev/null: not a regular file", 1),
            ("printer.icc", printer_profile, b"printer.icc is not a device link (class 'prtr')", 1),
        ]
        for name, make, message, code in cases:
            with self.subTest(name):
                path = name if os.path.isabs(name) else os.path.join(self.dir, name)
                if make is not None:
                    make(path)
                result = subprocess.run([tool_checks.TOOL, "translate", path], env=self.env, capture_output=True,
                                        timeout=HANG_GUARD, preexec_fn=limited_file_size)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertNothingLeftInTmp()

    def test_a_large_link_is_linked_not_copied(self):
        """A link with a 2 GB sparse tail translates under the 64 MB limit: it
        is staged by a hard link, not copied."""
        link = os.path.join(self.dir, "long.icc")
        shutil.copy(sample_file("PRESS.DLP"), link)
        os.truncate(link, 2 * GIB)
        result = subprocess.run([tool_checks.TOOL, "translate", link], env=self.env, capture_output=True,
                                timeout=HANG_GUARD, preexec_fn=limited_file_size)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(read(os.path.join(self.dir, "long.VCD")).startswith(b"\r%%Source: "))
        self.assertNothingLeftInTmp()

    def test_copied_across_file_systems(self):
        shm = "/dev/shm"
        if not os.path.isdir(shm) or os.stat(shm).st_dev == os.stat(self.dir).st_dev:
            self.skipTest("no second file system at /dev/shm")
        link = os.path.join(self.dir, "press.icc")
        shutil.copy(sample_file("PRESS.DLP"), link)
        tmp = os.path.join(shm, os.path.basename(self.dir))
        os.mkdir(tmp)
        self.addCleanup(shutil.rmtree, tmp)
        made = run_json("translate", link, env=dict(self.env, TMPDIR=tmp))
        self.assertEqual(os.path.getsize(os.path.join(self.dir, "press.VCD")), made["bytes"])
        self.assertEqual(os.listdir(tmp), [])


class Names(Scratch):
    def test_names_windows_forbids_are_staged_under_a_safe_name(self):
        for name, safe in [("a:b.icc", "a_b.icc"), ("what?.icc", "what_.icc"), ("back\\slash.icc", "back_slash.icc"),
                           ("tab\t.dlp", "tab_.dlp"), ("star*", "star_.icc")]:
            with self.subTest(name):
                link = os.path.join(self.dir, name)
                shutil.copy(sample_file("PRESS.DLP"), link)
                made = run_json("translate", link, env=self.env)
                self.assertEqual(made["staged_name"], safe)
                vcd = os.path.join(self.dir, safe[:safe.rindex(".")] + ".VCD")
                self.assertEqual(made["vcd"], vcd)
                self.assertEqual(os.path.getsize(vcd), made["bytes"])
                shown = run("translate", link, env=self.env)
                self.assertEqual(shown.returncode, 0, shown.stderr)
                self.assertIn(b"temporary colour directory as " + safe.encode(), shown.stdout)
                self.assertNothingLeftInTmp()


class OtherUsersNames(Scratch):
    def test_a_symbolic_link_at_the_vcd_name_is_replaced_not_written_through(self):
        link = os.path.join(self.dir, "X.icc")
        shutil.copy(sample_file("PRESS.DLP"), link)
        victim = os.path.join(self.dir, "victim")
        with open(victim, "wb") as f:
            f.write(b"not yours")
        vcd = os.path.join(self.dir, "X.VCD")
        os.symlink(victim, vcd)
        made = run_json("translate", link, env=self.env)
        self.assertEqual(read(victim), b"not yours")
        self.assertTrue(stat.S_ISREG(os.lstat(vcd).st_mode))
        self.assertEqual(os.path.getsize(vcd), made["bytes"])
        self.assertTrue(read(vcd).startswith(b"\r%%Source: "))
        self.assertEqual(leftovers(self.dir), [])

    def test_a_folder_at_the_vcd_name_is_left_alone(self):
        link = os.path.join(self.dir, "X.icc")
        shutil.copy(sample_file("PRESS.DLP"), link)
        os.mkdir(os.path.join(self.dir, "X.VCD"))
        result = run("translate", link, env=self.env)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot write " + os.path.join(self.dir, "X.VCD").encode(), result.stderr)
        self.assertEqual(os.listdir(os.path.join(self.dir, "X.VCD")), [])
        self.assertEqual(leftovers(self.dir), [])
        self.assertNothingLeftInTmp()


class Interrupted(Scratch):
    """A large link (4 inputs, 33 grid points, made by Little CMS's linkicc)
    staged from outside the colour directory; the tool is ended by a signal."""

    def setUp(self):
        super().setUp()
        linkicc = shutil.which("linkicc")
        if linkicc is None:
            if os.environ.get("CI"):
                self.fail("linkicc is needed (Debian: liblcms2-utils)")
            self.skipTest("linkicc (liblcms2-utils) is missing")
        self.link = os.path.join(self.dir, "large.icc")
        subprocess.run([linkicc, "-r", "2.3", "-n", "33", "-o", self.link, sample_file("PSCMYK.ICC"),
                        sample_file("OSTREL41.ICM")], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def assertCleanedUp(self):
        self.assertNothingLeftInTmp()
        self.assertEqual(leftovers(self.dir), [])

    def test_signal_during_the_read_back(self):
        """The VCD goes to a FIFO that is read a little and then left: the tool
        waits in the middle of the large VCD, its temporary directory and trace
        in place, when the signal comes."""
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal.Signals(sig).name):
                fifo = os.path.join(self.dir, "vcd.fifo")
                os.mkfifo(fifo)
                reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
                process = subprocess.Popen([tool_checks.TOOL, "translate", self.link, "-o", fifo], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    got = b""
                    while len(got) < 65536:
                        ready, _, _ = select.select([reader], [], [], HANG_GUARD)
                        self.assertTrue(ready, "no VCD text came")
                        piece = os.read(reader, 65536)
                        self.assertTrue(piece, "the VCD ended early")
                        got += piece
                    self.assertTrue(got.startswith(b"\r%%Source: "))
                    self.assertEqual(len(os.listdir(self.tmp)), 2, "a temporary colour directory and a trace")
                    process.send_signal(sig)
                    self.assertEqual(process.wait(timeout=HANG_GUARD), -sig)
                finally:
                    process.kill()
                    process.wait()
                    os.close(reader)
                    os.unlink(fifo)
                self.assertCleanedUp()

    def test_signal_at_any_moment(self):
        """SIGTERM after a growing delay: whether it lands in the staging, the
        translation or the writing beside the link, nothing of the run stays."""
        for delay in (0, 0.01, 0.02, 0.04, 0.06, 0.08, 0.1, 0.15, 0.2, 0.3):
            with self.subTest(delay=delay):
                process = subprocess.Popen([tool_checks.TOOL, "translate", self.link], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(delay)
                process.send_signal(signal.SIGTERM)
                self.assertIn(process.wait(timeout=HANG_GUARD), (0, -signal.SIGTERM))
                self.assertCleanedUp()


if __name__ == "__main__":
    tool_checks.TOOL, tool_checks.SAMPLE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
