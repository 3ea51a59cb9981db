"""The declarations the module reads from the C sources: what the reader
makes of the headers, the export lists and the printer-request table, and that
a source it cannot read fails the build instead of corrupting a call."""

import ctypes
import re
import shutil
from ctypes import POINTER, c_char, c_char_p, c_int32, c_uint32, c_uint64, c_void_p

import pytest
from conftest import ROOT

from ostrel41 import _c_sources, _native, errors


@pytest.fixture
def sources(tmp_path):
    """A copy of the C sources the reader takes, to be changed by a test."""
    for relative in _c_sources.SOURCES:
        (tmp_path / relative).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(ROOT / relative, tmp_path / relative)
    return tmp_path


def test_the_module_declares_what_the_sources_say():
    declared = _c_sources.read(str(ROOT))
    for library in ("modeldb41", "clrinfo41"):
        exports = (ROOT / "libraries" / library / "exports.txt").read_text().split()
        assert list(_native.FUNCTIONS[library]) == exports
    clrinfo = _native.FUNCTIONS["clrinfo41"]
    assert clrinfo["RynPI_GetProfileHandle"] == (c_int32, [c_uint32, POINTER(c_void_p)])
    assert clrinfo["RynPI_GetProfileHandleByName"] == (c_void_p, [c_char_p])
    assert clrinfo["RynPI_GetPrinterValue"][1][2] is (c_uint64 if ctypes.sizeof(c_void_p) == 8 else c_uint32)
    assert clrinfo["PM_GetHeader"] == (c_int32, [c_uint32, c_uint64, POINTER(c_char), c_uint32])
    assert clrinfo["PM_ClearAttribute"] == (None, [POINTER(c_uint64)])
    assert declared["constants"]["PV_HEADER"] == _native.PV_HEADER == 19303


def test_the_structures_have_the_layout_the_headers_assert():
    sizes = _native.STRUCTURE_SIZES
    assert sorted(sizes) == ["PM_OptionInfo", "PM_ValueInfo"]
    for name, size in sizes.items():
        assert ctypes.sizeof(_native.STRUCTURES[name]) == size, name
    assert _native.ValueInfo.Code.offset == 288 and _native.OptionInfo.Mask.offset == 296


@pytest.mark.parametrize("file, old, new, declared", [
    ("include/ostrel41_model.h", "char* buffer,\n", "char* buffer, uint64_t bufferSize, uint64_t flags,\n",
     lambda d: len(d["functions"]["modeldb41"]["PM_GetAttrDesc"][1]) == 6),
    ("include/clrinfo41.h", "#define PV_HEADER              19303", "#define PV_HEADER 19304",
     lambda d: d["constants"]["PV_HEADER"] == 19304 and (19304, "header", "kAttribute", "kHeader") in d["requests"]),
    ("include/clrinfo41.h", "typedef void* RynPI_ProfileHandle;", "typedef uint32_t RynPI_ProfileHandle;",
     lambda d: d["functions"]["clrinfo41"]["RynPI_GetProfileHandle"][1] == ["uint32_t", "uint32_t*"]),
    ("include/clrinfo41.h", '"\\\\SYSTEM32\\\\SPOOL\\\\DRIVERS\\\\COLOR\\\\"', '"\\\\WINNT\\\\COLOR\\\\"',
     lambda d: d["strings"]["RYNPI_COLOR_SUBDIR"] == "\\WINNT\\COLOR\\"),
    ("printer/printer_requests.inc", '"color-name"', '"colour-name"',
     lambda d: (19287, "colour-name", "kIndex", "kName") in d["requests"]),
])
def test_a_changed_source_changes_the_declarations(sources, file, old, new, declared):
    path = sources / file
    assert old in path.read_text()
    path.write_text(path.read_text().replace(old, new, 1))
    assert declared(_c_sources.read(str(sources)))


@pytest.mark.parametrize("file, old, new, message", [
    ("libraries/clrinfo41/exports.txt", "RynPI_Reset", "RynPI_Reset\nRynPI_Flush", "RynPI_Flush, which no header"),
    ("include/clrinfo41.h", "uint32_t offset);", "float offset);", "'float' is not one this module knows"),
    ("printer/printer_requests.inc", "OSTREL41_PRINTER_REQUEST(PV_HEADER,", "OSTREL41_PRINTER_REQUEST(PV_FOOTER,",
     "PV_FOOTER is no constant"),
])
def test_a_source_the_reader_cannot_take_fails_the_build(sources, file, old, new, message):
    path = sources / file
    assert old in path.read_text()
    path.write_text(path.read_text().replace(old, new, 1))
    with pytest.raises(_c_sources.SourceError, match=message):
        _c_sources.read(str(sources))


def test_the_written_module_holds_the_same(tmp_path):
    output = tmp_path / "_declarations.py"
    assert _c_sources.main(["_c_sources.py", str(ROOT), str(output)]) == 0
    written = {}
    exec(output.read_text(), written)
    assert {name.lower(): value for name, value in written.items() if name.isupper()} == _c_sources.read(str(ROOT))


# The trace lines in words, as the host-support library words them
# (hostsupport_tests' TraceWords holds the same table for the C++ hosts).
@pytest.mark.parametrize("line, words", [
    ("TranslateDLP: Error 5 creating /var/spool/cups/tmp/j\\SYSTEM32\\SPOOL\\DRIVERS\\COLOR\\PRESS.VCD",
     "cannot create the VCD /var/spool/cups/tmp/j/SYSTEM32/SPOOL/DRIVERS/COLOR/PRESS.VCD: permission denied"),
    ("TranslateDLP: error 2 opening: /w/\\SYSTEM32\\X.DLP", "cannot open the device link /w/SYSTEM32/X.DLP: no such file"),
    ("Error 30 reading VCD file ptr: 10000 cnt: 10000", "cannot read 65536 bytes of the VCD at byte 65536: read fault"),
    ("X.ICC: Not a valid DLP file at TranslateDLP", "X.ICC is not a device link"),
    ("No 'desc' for: PSCMYK.ICC!", "PSCMYK.ICC has no description tag"),
    ("Error 9999 opening /w\\a b!", "cannot open /w/a b: error 9999"),
    ("A2B0/mft2 Tags not found in DLP file", "no lut16 ('mft2') table where its 'A2B0' tag points (an ICC version 4 "
     "link holds another kind of table, which the library does not translate)"),
    # Another form keeps its words; its paths become Linux paths.
    ("Something new about /w\\SYSTEM32\\\\X.VCD", "Something new about /w/SYSTEM32/X.VCD"),
    ("Error 5 creating", "Error 5 creating"),
    ("", ""),
])
def test_trace_lines_read_in_words(line, words):
    assert errors.trace_in_words(line) == words


def test_every_line_of_the_trace_table_has_its_words():
    """Each form of the table, filled with sample fields, reads as its own words:
    none falls through to the raw line, and none is taken by another form."""
    for form, words in _native._DECLARED["trace_messages"]:
        fields: list[str] = []

        def sample(match: re.Match) -> str:
            kind = match.group(1)
            value = {"d": "5", "u": "7", "X": "1F"}.get(kind, f"/w\\F{len(fields)}")
            fields.append({"X": "31"}.get(kind, value.replace("\\", "/")))
            return value
        line = re.sub(r"%([sduX])", sample, form).strip()
        expected = re.sub(r"%(\d)", lambda m: fields[int(m.group(1)) - 1],
                          words.replace("%e", errors._WINDOWS_ERRORS[5]))
        assert errors.trace_in_words(line) == expected, form
