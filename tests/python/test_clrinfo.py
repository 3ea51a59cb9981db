"""CLRINFO41 on a copy of the bundled sample: the typical road with the VCD
compared byte for byte with the native host tool's, printer requests by name,
host ICM, the display strings, and failures raised as exceptions."""

import io
import os
import shutil
import subprocess
import sys
import threading
from pathlib import Path

import pytest
from conftest import CLRINFO41, DEVICE, ROOT, SAMPLE, TOOL

import ostrel41


SAMPLE_COLOUR = SAMPLE / "windows" / "SYSTEM32" / "SPOOL" / "DRIVERS" / "COLOR"


def tool_vcd(windows, profile):
    """The VCD text as the native tool reads it back through the library."""
    return subprocess.run([str(TOOL), "--windir", str(windows), "translate", profile, "-o", "-"],
                          check=True, capture_output=True).stdout


def vcd_file(profile):
    return Path(profile.path.replace("\\", "/")).with_suffix(".VCD")


def test_the_typical_road(info, sample_windows):
    catalogue = info.profiles()
    assert [(p.device_class, p.file_name) for p in catalogue] == [
        ("prtr", "OSTREL41.ICM"), ("prtr", "PSCMYK.ICC"), ("link", "RGB2OSTREL.ICC"), ("link", "PRESS.DLP")]
    for profile in catalogue:  # the library's text, and the same file as this system names it
        assert "\\" in profile.path and "\\" not in profile.host_path
        assert Path(profile.host_path).read_bytes() == (SAMPLE_COLOUR / profile.file_name).read_bytes()
    assert catalogue[2].description == "sRGB to Ostrel CMYK"
    for link in (p for p in catalogue if p.is_device_link):
        vcd = info.translate(link)
        assert vcd.startswith(b"\r%%Source: ") and vcd.endswith(b"]>> put >>setpagedevice end\r")
        with info.translate(link, stream=True, chunk_size=4093) as reader:  # made before: the same file
            assert isinstance(reader, io.RawIOBase)
            chunks = iter(lambda: reader.read(10_000), b"")
            assert b"".join(chunks) == vcd
        assert vcd == tool_vcd(sample_windows, link.file_name)

    attribute = info.attribute({"supporti": "carta", "uscita": 1, "correzione": "auto"})
    assert info.printer_value("header_size", attribute) == len(attribute.header) + 1
    assert info.printer_value("header", attribute) == attribute.header


def test_a_stream_reads_and_seeks_like_a_file(info):
    whole = info.translate("press.dlp")
    with io.BufferedReader(info.translate("press.dlp", stream=True, chunk_size=1000)) as reader:
        assert reader.read(5) == whole[:5]
        reader.seek(len(whole) - 30)
        assert reader.read() == whole[-30:]


@pytest.mark.parametrize("chunk_size", [2, 5, 4093])
def test_a_vcd_reads_by_lines_though_they_end_in_cr(info, chunk_size):
    whole = info.translate("PRESS.DLP")
    lines = whole.splitlines(keepends=True)
    assert len(lines) > 1000 and all(line.endswith(b"\r") for line in lines)
    with info.translate("PRESS.DLP", stream=True, chunk_size=chunk_size) as reader:
        if chunk_size < 10:  # the first lines, each across several chunks
            assert [reader.readline() for _ in range(40)] == lines[:40]
            assert reader.readline(3) + reader.readline() == lines[40]
        else:
            assert list(reader) == lines
            assert reader.readline() == b""
    with io.TextIOWrapper(info.translate("PRESS.DLP", stream=True), encoding="latin-1") as text:
        assert text.readline() == "\n" and text.readline().startswith("%%Source: ")


CATALOGUE_SCRIPT = """
import os, sys
sys.path.insert(0, sys.argv[1])
import ostrel41
windows = sys.argv[3]
os.environ["WINDIR"] = windows
info = ostrel41.ClrInfo41(sys.argv[2])
for step in ("missing", "made since", "reset"):
    if step == "made since":
        os.makedirs(os.path.join(windows, "system32", "spool", "drivers", "color"))
        with open(sys.argv[4], "rb") as source, open(os.path.join(windows, "system32", "spool", "drivers", "color",
                                                                   "Press.dlp"), "wb") as copy:
            copy.write(source.read())
    elif step == "reset":
        info.reset()
    try:
        for profile in info.profiles():
            with open(profile.host_path, "rb") as data:
                print(profile.path, profile.host_path, len(data.read()), sep="|")
    except FileNotFoundError as error:
        print(error)
"""


def test_the_catalogue_of_a_colour_directory_as_it_is(tmp_path):
    press = SAMPLE_COLOUR / "PRESS.DLP"
    result = subprocess.run([sys.executable, "-c", CATALOGUE_SCRIPT, str(ROOT / "python"), str(CLRINFO41),
                             str(tmp_path / "windows"), str(press)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    colour = tmp_path / "windows" / "SYSTEM32" / "SPOOL" / "DRIVERS" / "COLOR"
    found = tmp_path / "windows" / "system32" / "spool" / "drivers" / "color"  # the folders' case on disk
    assert result.stdout.splitlines() == [
        f"the colour directory '{colour}' does not exist (WINDIR names the Windows directory)",
        f"the colour directory '{found}' did not exist when the catalogue was built; reset() builds it again",
        f"{tmp_path}/windows\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\Press.dlp|{found}/Press.dlp|{press.stat().st_size}",
    ]


@pytest.mark.parametrize("which", [3, "PRESS.DLP", "press.dlp"])
def test_profile_lookup(info, which):
    press = info.profiles()[3]
    assert info.profile(which) == press
    assert info.profile(press.path.upper()) == press  # the library's own lookup by full path


def test_a_path_on_this_system_finds_its_profile(info, sample_windows, tmp_path, monkeypatch):
    catalogue = info.profiles()
    for entry in catalogue:
        assert info.profile(entry.host_path) == entry
        assert info.profile(Path(entry.host_path)) == entry
    press = catalogue[3]
    colour = Path(press.host_path).parent
    monkeypatch.chdir(colour.parent)
    assert info.profile(Path(colour.name) / "PRESS.DLP") == press  # relative
    (tmp_path / "elsewhere").mkdir()
    shutil.copy(press.host_path, tmp_path / "elsewhere" / "PRESS.DLP")
    with pytest.raises(ostrel41.NotFoundError, match="no catalogued profile"):
        info.profile(tmp_path / "elsewhere" / "PRESS.DLP")  # another file of the same name


@pytest.mark.parametrize("which, error, message", [
    (4, KeyError, "the catalogue holds 4"),
    ("missing.icc", KeyError, "profiles: OSTREL41.ICM, PSCMYK.ICC, RGB2OSTREL.ICC, PRESS.DLP"),
    ("PRES\u017f.DLP", KeyError, "no catalogued profile"),  # long s: letter case folds in ASCII only
    ("OSTREL41.ICM", ValueError, "not a device link"),
    ("a\0b", ValueError, "zero byte"),
    (3.5, TypeError, "not 3.5"),
    (None, TypeError, "not None"),
    (True, TypeError, "not True")])  # an int to Python, never an index here
def test_translate_refuses_what_is_no_catalogued_link(info, which, error, message):
    with pytest.raises(ostrel41.Ostrel41Error) as raised:
        info.translate(which)
    assert isinstance(raised.value, error)
    assert message in str(raised.value)


@pytest.mark.parametrize("call, base", [
    (lambda info: info.string(2), KeyError),
    (lambda info: info.printer_value("color_count", 1), TypeError),
    (lambda info: info.printer_value("colour_count"), ValueError),
    (lambda info: info.translate("PRESS.DLP", chunk_size=0), ValueError),
    (lambda info: info.translate("PRESS.DLP", stream=True).seek(0, io.SEEK_END), io.UnsupportedOperation),
])
def test_every_refusal_is_an_ostrel41error_with_the_builtin_base(info, call, base):
    with pytest.raises(ostrel41.Ostrel41Error) as raised:
        call(info)
    assert isinstance(raised.value, base)
    assert not str(raised.value).startswith(("'", '"'))


def test_reset_deletes_the_vcds_and_outdates_old_handles(info):
    link = info.profile("RGB2OSTREL.ICC")
    reader = info.translate(link, stream=True)
    assert vcd_file(link).exists()
    info.reset()
    assert not vcd_file(link).exists()
    for stale in (lambda: reader.read(10), lambda: info.translate(link)):
        with pytest.raises(ostrel41.StaleHandleError):
            stale()
    assert info.translate(link.file_name)  # the rebuilt catalogue translates again


@pytest.mark.parametrize("request_name, argument, expected", [
    ("model-tag", None, "0041"),
    ("family_count", None, 0),
    ("color_count", None, 11),
    ("color-name", 3, "sRGB brillanti"),
    ("media_count", None, 5),
    ("media_name_of", 0, "Qualche"),
    ("media_option_key", None, ""),
    ("mode_option_key", None, "OutputMode"),
    ("mode_name_of", 0x0000050000000000, "Foto  600x600 dpi:"),
    ("mode_key_of", {"uscita": 2}, "Photo"),
    ("icm_profile", DEVICE, "OSTREL41.ICM"),
    (ostrel41.PV_COLOR_COUNT, None, 11),
])
def test_printer_requests(info, request_name, argument, expected):
    assert info.printer_value(request_name, argument) == expected


@pytest.mark.parametrize("request_name, argument, printer, error", [
    (19298, 1, None, ostrel41.CheckWordError),                     # a request without data
    ("mode_data", 1, None, ostrel41.CheckWordError),               # ... by its name in the C table
    (19288, None, None, ostrel41.RangeError),                      # a gap in the request codes
    (19304, None, None, ostrel41.RangeError),                      # past the last request
    ("color_name", 11, None, ostrel41.RangeError),
    ("family_tag", 0, None, ostrel41.RangeError),                  # the tag family is empty
    ("color_count", None, "HP", ostrel41.RangeError),              # no such printer
    ("color_count", None, "ostrel", ostrel41.RangeError),          # printer names match in their case
    ("mode_name_of", 0x00000F0000000000, None, ostrel41.NoMatchError),
    ("icm_profile", "Nobody", None, ostrel41.PointerError),
])
def test_printer_requests_refused(info, request_name, argument, printer, error):
    with pytest.raises(error) as raised:
        info.printer_value(request_name, argument, printer=printer)
    assert raised.value.function == "RynPI_GetPrinterValue"


@pytest.mark.parametrize("request_name, argument", [
    ("colour_count", None), (1 << 32, None), ("color_name", 1 << 32), ("color_name", -1), ("icm_profile", "x" * 1024),
    ("icm_profile", "Ostrel\0 4100 PS")])
def test_printer_request_arguments_checked_before_the_library(info, request_name, argument):
    with pytest.raises(ValueError):
        info.printer_value(request_name, argument)


def test_verify_printer_model(info):
    assert info.printer_count == 1
    assert info.verify_printer_model("0041") is False  # the family is empty, so even the model's own tag
    with pytest.raises(ostrel41.RangeError):
        info.verify_printer_model("0041", printer="HP")


def test_host_icm_block_restores_the_recorded_mode(info, trace):
    with info.host_icm(DEVICE):
        with pytest.raises(RuntimeError):
            with info.host_icm(DEVICE, enabled=True):
                pass
    assert trace().splitlines() == ["DisableICM: storing ICM mode: 1", "RestoreICM: restoring ICM mode to: 1"]
    with pytest.raises(ostrel41.CallFailedError) as raised:
        info.enable_host_icm("Nobody")
    assert raised.value.function == "RynPI_EnableHostIcm" and raised.value.code == 0


@pytest.mark.parametrize("call, error, line, words", [
    (lambda info: info.enable_host_icm("Nobody"), ostrel41.CallFailedError, "EnableICM: can't create DC for: Nobody",
     "no device context for Nobody"),
    (lambda info: info.printer_value("color_count", printer="HP"), ostrel41.RangeError, "Unknown printer!",
     "no printer of that name"),
])
def test_a_failed_call_carries_the_lines_it_traced(info, call, error, line, words):
    for _ in range(2):  # the second failure carries its own lines, not the first's too
        with pytest.raises(error) as raised:
            call(info)
        assert raised.value.trace == (line,)  # as the library wrote it; the message gives its words
        assert str(raised.value).endswith(f"; the library traced:\n  {words}")
    info.printer_value("color_count")  # a success in between traces nothing into the next failure
    with pytest.raises(error) as raised:
        call(info)
    assert raised.value.trace == (line,)


def test_a_trace_file_of_the_hosts_keeps_every_line(info, trace):
    with pytest.raises(ostrel41.CallFailedError):
        info.disable_host_icm("Nobody")
    with pytest.raises(ostrel41.CallFailedError) as raised:
        info.enable_host_icm("Nobody else")
    assert raised.value.trace == ("EnableICM: can't create DC for: Nobody else",)
    assert trace().splitlines() == ["DisableICM: can't create DC for: Nobody",
                                    "EnableICM: can't create DC for: Nobody else"]


def test_threads_each_get_the_trace_of_their_own_calls(info):
    wrong = []

    def fail(k):
        for n in range(25):
            device = f"Nobody {k}.{n}"
            try:
                info.enable_host_icm(device)
            except ostrel41.CallFailedError as error:
                if error.trace != (f"EnableICM: can't create DC for: {device}",):
                    wrong.append(error.trace)
            info.printer_value("color_count")
    threads = [threading.Thread(target=fail, args=(k,)) for k in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert wrong == []


TRACED_SCRIPT = """
import os, sys
sys.path.insert(0, sys.argv[1])
import ostrel41
info = ostrel41.ClrInfo41(sys.argv[2])
for device in ("Nobody", "Nobody else"):
    try:
        info.enable_host_icm(device)
    except ostrel41.CallFailedError as error:
        print(error.trace)
print(os.environ.get("CLRINFO41_DEBUG_LOG"))
"""


@pytest.mark.parametrize("target", [None, "", "-"])
def test_the_trace_is_captured_wherever_it_goes_and_leaves_no_file(tmp_path, target):
    environment = {k: v for k, v in os.environ.items() if k != "CLRINFO41_DEBUG_LOG"}
    environment["TMPDIR"] = str(tmp_path)
    if target is not None:
        environment["CLRINFO41_DEBUG_LOG"] = target
    result = subprocess.run([sys.executable, "-c", TRACED_SCRIPT, str(ROOT / "python"), str(CLRINFO41)],
                            env=environment, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    first, second, variable = result.stdout.splitlines()
    assert (first, second) == ('("EnableICM: can\'t create DC for: Nobody",)',
                               '("EnableICM: can\'t create DC for: Nobody else",)')
    if target == "-":  # standard error still gets what the host asked for
        assert variable == "-"
        assert result.stderr == "EnableICM: can't create DC for: Nobody\nEnableICM: can't create DC for: Nobody else\n"
    else:  # a private file while the process ran, gone with it
        assert variable.startswith(str(tmp_path)) and result.stderr == ""
    assert list(tmp_path.iterdir()) == []


def test_display_strings(info):
    strings = info.strings()
    assert len(strings) == 23
    assert strings[1] == "Rynalwick Ostrel 590"
    assert strings[ostrel41.RYNPI_IDS_COLOR_FIRST] == strings[ostrel41.RYNPI_IDS_MEDIA_FIRST] == "Undefined"
    assert info.string(50105) == "Photo"
    with pytest.raises(KeyError):
        info.string(2)


def test_the_requests_are_the_libraries_table():
    """Read from printer/printer_requests.inc, which the library answers from: every named row, in code order."""
    rows = (ROOT / "printer" / "printer_requests.inc").read_text().count('OSTREL41_PRINTER_REQUEST(PV_')
    assert len([name for name in ostrel41.REQUESTS if name != "mode_data"]) == rows
    assert list(ostrel41.REQUESTS)[:3] == ["model_tag", "family_count", "family_tag"]
    assert ostrel41.REQUESTS["header"][0] == ostrel41.PV_HEADER == 19303


def test_a_closed_clrinfo41_has_removed_its_vcds(info):
    with ostrel41.ClrInfo41(CLRINFO41) as scoped:
        link = scoped.profile("RGB2OSTREL.ICC")
        assert scoped.translate(link)
        assert vcd_file(link).exists()
    assert scoped.closed and not vcd_file(link).exists()
    with pytest.raises(ostrel41.ClosedError):
        scoped.profiles()
    scoped.close()  # twice: nothing more
    assert info.translate("RGB2OSTREL.ICC")  # the library itself goes on, with a catalogue built again
    info.reset()


def test_a_zero_with_a_trace_is_no_end_of_the_text(info, trace, monkeypatch):
    """The library answers 0 both at the end and when the file is gone or replaced; only the trace tells."""
    whole = info.translate("PRESS.DLP")
    cdll = info.native
    real = cdll.RynPI_GetVcdChunk
    calls = []

    def gone_after_the_first_chunk(handle, buffer, count, offset):
        calls.append(offset)
        if len(calls) == 1:
            return real(handle, buffer, count, offset)
        with open(os.environ["CLRINFO41_DEBUG_LOG"], "a") as log:  # what the library traces then
            log.write("GetVcdChunk: C:\\PRESS.VCD is gone\n")
        return 0

    monkeypatch.setattr(cdll, "RynPI_GetVcdChunk", gone_after_the_first_chunk)
    with pytest.raises(ostrel41.CallFailedError) as raised:
        info.translate("PRESS.DLP", chunk_size=1000)
    assert raised.value.code == 0 and raised.value.trace == ("GetVcdChunk: C:\\PRESS.VCD is gone",)
    assert "at offset 1000" in str(raised.value)
    monkeypatch.setattr(cdll, "RynPI_GetVcdChunk", real)
    assert info.translate("PRESS.DLP") == whole  # the end of the text, without a trace, is the end


NO_TABLE_SCRIPT = """
import os, sys
sys.path.insert(0, sys.argv[1])
import ostrel41
os.environ["WINDIR"] = sys.argv[3]
info = ostrel41.ClrInfo41(sys.argv[2])
try:
    info.translate("NOTABLE.ICC")
except ostrel41.CallFailedError as error:
    print(repr(error.trace))
    print(str(error))
"""


def test_a_message_carries_each_trace_line_once_indented(tmp_path):
    colour = tmp_path / "windows" / "SYSTEM32" / "SPOOL" / "DRIVERS" / "COLOR"
    colour.mkdir(parents=True)
    data = bytearray((SAMPLE_COLOUR / "PRESS.DLP").read_bytes())
    table = 128 + 4 + 12 * int.from_bytes(data[128:132], "big")
    assert b"A2B0" in data[128:table]
    data[128:table] = data[128:table].replace(b"A2B0", b"B2A0")  # the link's table is there no more
    (colour / "NOTABLE.ICC").write_bytes(bytes(data))
    result = subprocess.run([sys.executable, "-c", NO_TABLE_SCRIPT, str(ROOT / "python"), str(CLRINFO41),
                             str(tmp_path / "windows")], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    trace, *message = result.stdout.splitlines()
    assert trace == "('A2B0/mft2 Tags not found in DLP file',)"  # the library's text begins with a blank
    assert message == ["RynPI_TranslateDLP returned 0: the call failed; the library traced:",
                       "  no lut16 ('mft2') table where its 'A2B0' tag points (an ICC version 4 link holds "
                       "another kind of table, which the library does not translate)"]


FORK_SCRIPT = """
import os, signal, sys, threading
sys.path.insert(0, sys.argv[1])
import ostrel41
from ostrel41 import _native
info = ostrel41.ClrInfo41(sys.argv[2])
inside, leave = threading.Event(), threading.Event()

def in_a_call():
    # Holds what a call holds while it runs in the library: its lock and the trace window.
    native = info._native
    with native.lock, _native.TRACE.window():
        inside.set()
        leave.wait()

thread = threading.Thread(target=in_a_call)
thread.start()
inside.wait()
pid = os.fork()
if pid == 0:
    signal.alarm(50)  # a child that hangs ends by itself, not as an orphan of a failed test
    try:
        print("child", info.printer_value("color_count"), flush=True)
        try:
            info.enable_host_icm("Nobody")
        except ostrel41.CallFailedError as error:
            print("child", error.trace, flush=True)
    finally:
        os._exit(0)
_, status = os.waitpid(pid, 0)
leave.set()
thread.join()
print("parent", info.printer_value("color_count"), os.waitstatus_to_exitcode(status))
"""


def test_a_forked_child_calls_though_a_thread_of_its_parent_was_inside_a_call():
    result = subprocess.run([sys.executable, "-c", FORK_SCRIPT, str(ROOT / "python"), str(CLRINFO41)],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "child 11", "child (\"EnableICM: can't create DC for: Nobody\",)", "parent 11 0"]


def test_host_path_folds_letter_case_as_the_library_does(tmp_path):
    """A to Z only: Unicode folding would take STRASSE for straße, which the library never opens."""
    (tmp_path / "straße.icc").write_bytes(b"")
    (tmp_path / "Press.DLP").write_bytes(b"")
    assert ostrel41.host_path(f"{tmp_path}\\PRESS.dlp") == f"{tmp_path}/Press.DLP"
    assert ostrel41.host_path(f"{tmp_path}\\STRAßE.ICC") == f"{tmp_path}/straße.icc"
    assert ostrel41.host_path(f"{tmp_path}\\STRASSE.ICC") == f"{tmp_path}/STRASSE.ICC"
