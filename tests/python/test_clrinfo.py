"""CLRINFO41 on a copy of the bundled sample: the typical road with the VCD
compared byte for byte with the native host tool's, printer requests by name,
host ICM, the display strings, and failures raised as exceptions."""

import io
import subprocess
from pathlib import Path

import pytest
from conftest import DEVICE, TOOL

import ostrel41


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


@pytest.mark.parametrize("which", [3, "PRESS.DLP", "press.dlp"])
def test_profile_lookup(info, which):
    press = info.profiles()[3]
    assert info.profile(which) == press
    assert info.profile(press.path.upper()) == press  # the library's own lookup by full path


@pytest.mark.parametrize("which, error", [
    (4, KeyError), ("missing.icc", KeyError), ("OSTREL41.ICM", ValueError), ("a\0b", ValueError)])
def test_translate_refuses_what_is_no_catalogued_link(info, which, error):
    with pytest.raises(error):
        info.translate(which)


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
    assert raised.value.function == "RynPI_EnableHostIcm" and raised.value.code is None


def test_display_strings(info):
    strings = info.strings()
    assert len(strings) == 23
    assert strings[1] == "Rynalwick Ostrel 590"
    assert strings[ostrel41.RYNPI_IDS_COLOR_FIRST] == strings[ostrel41.RYNPI_IDS_MEDIA_FIRST] == "Undefined"
    assert info.string(50105) == "Photo"
    with pytest.raises(KeyError):
        info.string(2)
