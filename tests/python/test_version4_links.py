"""A version 4 link (linkicc's default output, an 'mAB ' table) through the
module: listed with the lut16 copy it is translated through, and translated
by the host tool, as the other hosts do.

A file of its own: the test builds the catalogue of its own colour directory,
and CLRINFO41 keeps one catalogue per process.
"""

import glob
import os
import re
import shutil
import subprocess

import pytest

import ostrel41
from conftest import CLRINFO41, SAMPLE, TOOL

SRGB = "/usr/share/color/icc/sRGB.icc"
COLOR = ("SYSTEM32", "SPOOL", "DRIVERS", "COLOR")


def test_a_version4_link_goes_through_the_host_tool(tmp_path, monkeypatch):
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
    monkeypatch.setenv("WINDIR", str(windows))
    monkeypatch.setenv("OSTREL41_TOOL", str(TOOL))

    with ostrel41.ClrInfo41(CLRINFO41) as info:
        info.reset()
        catalogue = {entry.file_name: entry for entry in info.profiles()}
        v4, press = catalogue["V4LINK.ICC"], catalogue["PRESS.DLP"]
        assert (v4.lut16_copy_grid_points, v4.translation) == (
            33, "version 4: translated through a lut16 copy sampled at 33 points")
        assert (press.lut16_copy_grid_points, press.translation) == (0, "")

        # The VCD the tool makes, but for the line that names the copy's
        # temporary place.
        vcd = info.translate("V4LINK.ICC")
        made = subprocess.run([str(TOOL), "--windir", str(windows), "translate", "-o", "-", "--", v4.host_path],
                              check=True, capture_output=True).stdout
        source = re.compile(rb"%%Source: [^\r]*\r")
        assert len(source.findall(vcd)) == 1 and source.sub(b"", vcd) == source.sub(b"", made)
        assert b"/PrimaryInterpolationTableSize [ 33 33 33]" in vcd
        with info.translate(v4, stream=True, chunk_size=1000) as reader:
            lines = list(reader)
        assert source.sub(b"", b"".join(lines)) == source.sub(b"", vcd)  # each translation afresh
        assert all(line.endswith(b"\r") for line in lines) and len(lines) == vcd.count(b"\r")
        assert press.lut16_copy_grid_points == 0 and info.translate(press)  # the library's own way
        assert sorted(os.listdir(colour)) == ["PRESS.DLP", "PRESS.VCD", "V4LINK.ICC"], "no VCD left beside the link"

        # Without the tool, or with one that fails, the catalogue stands and
        # the library's refusal says what would translate the link.
        for tool, why in ((tmp_path / "no-such-tool", "the host tool ostrel41 makes, and no tool was found: install "
                                                      "ostrel41-tools"),
                          (shutil.which("false"), "whose profile listing failed: .*false exited with 1")):
            monkeypatch.setenv("OSTREL41_TOOL", str(tool))
            info.reset()
            (v4,) = [entry for entry in info.profiles() if entry.file_name == "V4LINK.ICC"]
            assert v4.lut16_copy_grid_points == 0
            with pytest.raises(ostrel41.Ostrel41Error, match=why):
                info.translate(v4)
