"""The model table of both editions in one process, each library loaded by
its own path: options as data, attribute codes from choices, descriptions and
headers, and the library's refusals raised as exceptions."""

from ctypes import byref, c_uint32, create_string_buffer

import json
import subprocess

import pytest
from conftest import CLRINFO41, MODELDB41, TOOL

import ostrel41

PAPER_STANDARD_AUTOMATIC = 0x0001040100000002


@pytest.fixture(scope="module")
def italian():
    return ostrel41.ClrInfo41(CLRINFO41)


def test_both_editions_answer_from_their_own_table(english, italian):
    assert english.path != italian.path
    for table, colors, name, option in [(english, 12, "sRGB Display", "Color Correction"),
                                        (italian, 11, "sRGB brillanti", "Correzione del colore")]:
        assert table.printer_name == "Ostrel 4100"
        assert (table.manufacturer_tag, table.model_tag, table.tag_family) == ("RYNK", "0041", [])
        assert [len(o.values) for o in table.options] == [5, 3, colors]
        color = table.options[2]
        assert (color.name, color.key, color.flag, color.values[3].name) == (option, "RyColor", 1, name)
    photo = english.options[1].values[2]
    assert (photo.name, photo.key, photo.code, photo.flag) == ("Photo  600x600 dpi:", "Photo", 0x0000050000000000, 0)
    assert len(english.option("media").value("paper").postscript) == 89


def test_a_library_of_the_wrong_kind_is_refused():
    with pytest.raises(ostrel41.LibraryLoadError, match="PM_GetValueFromAttributes"):
        ostrel41.ModelDB41(CLRINFO41)
    with pytest.raises(ostrel41.LibraryLoadError, match="RynPI_"):
        ostrel41.ClrInfo41(MODELDB41)
    with pytest.raises(ostrel41.LibraryLoadError, match="no-such-file"):
        ostrel41.ModelDB41("no-such-file.so")


@pytest.mark.parametrize("choices", [
    {"media": "paper", "output": "standard", "color": "automatic"},   # name beginnings, a key, a name
    {0: 1, 1: 1, 2: 1},                                              # indexes
    {"Media Class": "Paper", "OutputMode": "Standard  1200x600 dpi:", "RyColor": 1},
    PAPER_STANDARD_AUTOMATIC,
])
def test_attribute_from_choices(english, choices):
    attribute = english.attribute(choices)
    assert attribute.code == PAPER_STANDARD_AUTOMATIC
    assert attribute.description == "Media Class: Paper, Output Mode: Standard  1200x600 dpi:, Color Correction: Automatic"
    assert len(attribute.header) == 378
    assert [(o.index, v.index) for o, v in attribute.choices.items()] == [(0, 1), (1, 1), (2, 1)]


def test_keyword_choices_join_the_mapping(english):
    assert english.attribute({"media": "paper"}, output="photo").code == 0x0000050100000002


@pytest.mark.parametrize("library", ["modeldb41", "clrinfo41"])
def test_the_ppd_keywords_are_the_tools(english, italian, library):
    """The keywords the CUPS driver's PPD gives, as the host tool (and the driver) derive them."""
    table = {"modeldb41": english, "clrinfo41": italian}[library]
    shown = json.loads(subprocess.run([str(TOOL), "--json", "--library", library, "options"], check=True,
                                      capture_output=True, text=True).stdout)
    assert [(o.ppd, [v.ppd for v in o.values]) for o in table.options] == \
        [(o["ppd"], [v["ppd"] for v in o["values"]]) for o in shown["options"]]


def test_an_attribute_from_the_ppds_keywords(english):
    by_keyword = english.attribute(MediaClass="CoatedPaper", OutputMode="photo", RyColor="Monochrome")
    assert by_keyword.code == english.attribute({0: 2, 1: 2, 2: 11}).code


@pytest.mark.parametrize("edition, code, description, header", [
    ("english", 0, "Media Class: Any, Output Mode: Any, Color Correction: Any", "   "),
    ("italian", 0, "Supporti di stampa: Qualche, Uscita: Qualche, Correzione del colore: Qualche", ""),
    ("english", 0x0000000200000000, None, 94),          # the media fragment and five blanks
    ("english", 0x000000000000007F, "Output Mode: Any, Color Correction: Any", None),
    ("english", 0x00FF0F000000000F, "", ""),           # every field names no value
])
def test_descriptions_and_headers(english, italian, edition, code, description, header):
    table = english if edition == "english" else italian
    if description is not None:
        assert table.description(code) == description
    if isinstance(header, int):
        assert len(table.header(code)) == header
    elif header is not None:
        assert table.header(code) == header


def test_value_from_attribute_is_modeldb41s(english, italian):
    assert english.value_from_attribute(0x000B000000000000, "color").name == "Monochrome"
    assert english.value_from_attribute(0, 2).index == 0
    with pytest.raises(ostrel41.NoMatchError) as raised:
        english.value_from_attribute(0x000000000000007F, "media")
    assert raised.value.code == 10 and raised.value.function == "PM_GetValueFromAttributes"
    assert not hasattr(italian, "value_from_attribute")


@pytest.mark.parametrize("call, error, code", [
    (lambda t: t.native.PM_GetValueInfo(0, 3, 0, None), ostrel41.RangeError, 2),
    (lambda t: t.native.PM_GetOptionCount(0xFFFFFFFF, byref(c_uint32())), ostrel41.RangeError, 2),
    (lambda t: t.native.PM_GetValueCount(0, 0, None), ostrel41.PointerError, 4),
    (lambda t: t.native.PM_GetHeader(0, PAPER_STANDARD_AUTOMATIC, create_string_buffer(378), 378),
     ostrel41.BufferSizeError, 5),
    (lambda t: t.choices(0x000000000000007F), ostrel41.NoMatchError, 10),
])
def test_result_codes_raise_with_code_and_meaning(english, call, error, code):
    with pytest.raises(error) as raised:
        call(english)
    assert raised.value.code == code
    assert isinstance(raised.value, ostrel41.Ostrel41Error)
    assert f"returned {code}: " in str(raised.value)


@pytest.mark.parametrize("choices, message", [
    ({"media": "velvet"}, "has no value 'velvet'; values: 'Any', 'Paper', 'Coated Paper' (PPD 'CoatedPaper'), "
                          "'Card Stock' (PPD 'CardStock'), 'Label'"),
    ({"colour": 1}, "has no option 'colour'; options: 'Media Class' (PPD 'MediaClass'), 'Output Mode' (PPD "
                    "'OutputMode'), 'Color Correction' (PPD 'RyColor')"),
    ({"color": "\u017fRGB Display"}, "has no value"),  # long s: Unicode folds it to "s", the library does not
    ({"color": "s"}, "could be any of 'sRGB Display', 'SWOP Press', 'SNAP Press'"),
    ({"media": 5}, "indexes run from 0 to 4; values: 'Any', "),
    (1 << 64, "64 bits"),
])
def test_wrong_choices_are_refused_before_the_library(english, choices, message):
    with pytest.raises(ostrel41.InvalidArgumentError) as raised:
        english.attribute(choices)
    assert isinstance(raised.value, ValueError)
    assert message in str(raised.value)


@pytest.mark.parametrize("call, base", [
    (lambda t: t.attribute({"media": True}), TypeError),
    (lambda t: t.attribute("paper"), TypeError),
    (lambda t: t.description(-1), ValueError),
    (lambda t: t.option(b"media"), TypeError),
    (lambda t: ostrel41.ModelDB41("no-such-file.so"), OSError.__mro__[-1]),  # an Ostrel41Error alone
])
def test_every_refusal_is_an_ostrel41error_with_the_builtin_base(english, call, base):
    with pytest.raises(ostrel41.Ostrel41Error) as raised:
        call(english)
    assert isinstance(raised.value, base)
    assert not str(raised.value).startswith(("'", '"'))  # the message itself, not a KeyError's quoted repr


USES = {
    "description": lambda table, a: table.description(a),
    "header": lambda table, a: table.header(a),
    "choices": lambda table, a: table.choices(a),
    "attribute": lambda table, a: table.attribute(a),
    "Attribute": lambda table, a: ostrel41.Attribute(table, a),
    "value_from_attribute": lambda table, a: table.value_from_attribute(a, 2),  # MODELDB41 only
    "printer_value": lambda table, a: table.printer_value("header", a),         # CLRINFO41 only
}


@pytest.mark.parametrize("use", USES)
def test_an_attribute_belongs_to_its_edition(english, italian, use):
    for built_by, other in ((english, italian), (italian, english)):
        if use[0].islower() and not hasattr(other, use):
            continue
        attribute = built_by.attribute({2: 3})
        with pytest.raises(ValueError) as raised:
            USES[use](other, attribute)
        message = str(raised.value)
        assert f"the {built_by.edition} edition ({built_by.library.upper()})" in message
        assert f"the {other.edition} edition ({other.library.upper()})" in message
        USES[use](other, int(attribute))  # a bare code is the C interface's, taken as it is
        USES[use](other, other.attribute(int(attribute)))


def test_a_bare_code_names_other_values_in_the_other_edition(english, italian):
    attribute = english.attribute(color="srgb")
    assert (attribute.edition, repr(attribute)) == ("English", "Attribute(0x0003000000000000, English)")
    assert "/RynDisplay" in attribute.header
    assert "/RynBlue" in italian.header(int(attribute))
