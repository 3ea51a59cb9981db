"""A version 4 link (linkicc's default output, an 'mAB ' table) through the
module: listed with the lut16 copy it is translated through, and translated
by the host tool, as the other hosts do.

A file of its own: the test builds the catalogue of its own colour directory,
and CLRINFO41 keeps one catalogue per process.
"""

import glob
import json
import os
import re
import shutil
import subprocess

import pytest

import ostrel41
from conftest import CLRINFO41, SAMPLE, TOOL

SRGB = "/usr/share/color/icc/sRGB.icc"
COLOR = ("SYSTEM32", "SPOOL", "DRIVERS", "COLOR")


@pytest.fixture
def v4_windows(tmp_path):
    """A Windows directory whose colour directory holds a version 4 link from
    linkicc and the sample's lut16 link."""
    linkicc = shutil.which("linkicc")
    ps_cmyk = glob.glob("/usr/share/ghostscript/*/iccprofiles/ps_cmyk.icc")
    if linkicc is None or not ps_cmyk or not os.path.exists(SRGB):
        message = "linkicc (liblcms2-utils), Ghostscript's profiles (libgs-common) and sRGB (icc-profiles-free)"
        if os.environ.get("CI"):
            pytest.fail(message + " are needed")
        pytest.skip(message + " missing")
    windows = tmp_path / "windows"
    colour = windows.joinpath(*COLOR)
    colour.mkdir(parents=True)
    subprocess.run([linkicc, "-o", str(colour / "V4LINK.ICC"), SRGB, ps_cmyk[0]], check=True, capture_output=True)
    assert (colour / "V4LINK.ICC").read_bytes()[8] == 4, "linkicc's default is a version 4 link"
    shutil.copy(SAMPLE / "windows" / os.path.join(*COLOR) / "PRESS.DLP", colour)  # a lut16 link
    return windows


def test_a_version4_link_goes_through_the_host_tool(v4_windows, monkeypatch):
    windows, colour = v4_windows, v4_windows.joinpath(*COLOR)
    monkeypatch.setenv("WINDIR", str(windows))
    monkeypatch.setenv("OSTREL41_TOOL", str(TOOL))

    with ostrel41.ClrInfo41(CLRINFO41) as info:
        info.reset()
        catalogue = {entry.file_name: entry for entry in info.profiles()}
        v4, press = catalogue["V4LINK.ICC"], catalogue["PRESS.DLP"]
        assert (v4.lut16_copy_grid_points, v4.translation) == (
            33, "version 4: translated through a lut16 copy sampled at 33 points")
        assert (press.lut16_copy_grid_points, press.translation) == (0, "")

        # The same link gives the same text, which names the VCD beside the
        # link, as a catalogued link's does, not the tool's temporary place.
        vcd = info.translate("V4LINK.ICC")
        assert vcd.startswith(b"\r%%Source: " + os.fsencode(colour / "V4LINK.VCD") + b"\r\r/rynvcd ")
        made = subprocess.run([str(TOOL), "--windir", str(windows), "translate", "-o", "-", "--", v4.host_path],
                              check=True, capture_output=True).stdout
        assert vcd == made == info.translate(v4)
        assert b"/PrimaryInterpolationTableSize [ 33 33 33]" in vcd
        with info.translate(v4, stream=True, chunk_size=1000) as reader:
            lines = list(reader)
        assert b"".join(lines) == vcd
        assert all(line.endswith(b"\r") for line in lines) and len(lines) == vcd.count(b"\r")
        assert press.lut16_copy_grid_points == 0 and info.translate(press)  # the library's own way
        assert sorted(os.listdir(colour)) == ["PRESS.DLP", "PRESS.VCD", "V4LINK.ICC"], "no VCD left beside the link"


def fake_tool(folder, version, log):
    """A tool that states version and otherwise runs the real one, noting its arguments."""
    script = folder / f"ostrel41-{version}"
    script.write_text(f"#!/bin/sh\n(IFS='|'; echo \"$*\") >> '{log}'\n"
                      f"if [ \"$*\" = '--json --version' ]; then echo '{{\"version\": \"{version}\"}}'; exit 0; fi\n"
                      f"exec '{TOOL}' \"$@\"\n")
    script.chmod(0o755)
    return script


def test_the_tool_loads_the_modules_library_and_is_of_its_version(v4_windows, tmp_path, monkeypatch):
    monkeypatch.setenv("WINDIR", str(v4_windows))
    log = tmp_path / "arguments"
    assert json.loads(subprocess.run([str(TOOL), "--json", "--version"], check=True, capture_output=True).stdout) \
        == {"version": ostrel41.__version__}, "the built tool is of the module's version"
    monkeypatch.setenv("OSTREL41_TOOL", str(fake_tool(tmp_path, ostrel41.__version__, log)))
    with ostrel41.ClrInfo41(CLRINFO41) as info:
        info.reset()
        assert info.profile("V4LINK.ICC").lut16_copy_grid_points == 33
        assert info.translate("V4LINK.ICC")
        library = str(CLRINFO41.resolve())
        assert log.read_text().splitlines() == [  # the version asked once
            "--json|--version", f"--library|{library}|--json|profiles",
            f"--library|{library}|translate|-o|-|--|{info.profile('V4LINK.ICC').host_path}"]


def test_a_tool_that_cannot_serve_is_named_with_why(v4_windows, tmp_path, monkeypatch):
    monkeypatch.setenv("WINDIR", str(v4_windows))
    unreadable = tmp_path / "not-executable"
    unreadable.write_text("#!/bin/sh\n")
    cases = [
        (tmp_path / "no-such-tool", "names {}, which cannot be run: no such file or directory"),
        (tmp_path, "names {}, which cannot be run: not a regular file"),
        (unreadable, "names {}, which cannot be run: not executable"),
        (shutil.which("false"), "{} states no version, so it is no ostrel41 tool \\(exited with 1\\)"),
        (fake_tool(tmp_path, "0.0.9", tmp_path / "log"), "{} is version 0.0.9, and the module and its libraries "
                                                         "are version " + re.escape(ostrel41.__version__)),
    ]
    with ostrel41.ClrInfo41(CLRINFO41) as info:
        for tool, why in cases:
            # The catalogue stands as the library built it, and the library's
            # refusal of the link says which tool could not translate it, and why.
            monkeypatch.setenv("OSTREL41_TOOL", str(tool))
            info.reset()
            v4 = info.profile("V4LINK.ICC")
            assert v4.lut16_copy_grid_points == 0
            with pytest.raises(ostrel41.Ostrel41Error, match=why.format(re.escape(str(tool)))):
                info.translate(v4)
            assert info.translate("PRESS.DLP")

    # No tool anywhere (nothing named, none found) is told as that.
    monkeypatch.delenv("OSTREL41_TOOL")
    monkeypatch.setattr(ostrel41._host_tool, "candidates", lambda: [])
    with ostrel41.ClrInfo41(CLRINFO41) as info:
        info.reset()
        with pytest.raises(ostrel41.Ostrel41Error, match="no tool was found: install ostrel41-tools"):
            info.translate("V4LINK.ICC")
