"""Fixtures of the Python module's tests: the built libraries, the host tool
and a private copy of the bundled sample.

CTest names the built files in OSTREL41_TEST_* variables; run by hand from
the source tree, the tests take them from build/.
"""

import os
import shutil
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))

import ostrel41  # noqa: E402

BUILD = Path(os.environ.get("OSTREL41_TEST_BUILD", ROOT / "build"))
MODELDB41 = Path(os.environ.get("OSTREL41_TEST_MODELDB41", BUILD / "bin" / "libmodeldb41.so.1"))
CLRINFO41 = Path(os.environ.get("OSTREL41_TEST_CLRINFO41", BUILD / "bin" / "libclrinfo41.so.1"))
TOOL = Path(os.environ.get("OSTREL41_TEST_TOOL", BUILD / "bin" / "ostrel41"))
SAMPLE = BUILD / "sample"
DEVICE = "Ostrel 4100 PS"  # the printer of the sample's printers file


@pytest.fixture(scope="session", autouse=True)
def hermetic_environment():
    """The libraries are found by the paths the tests give, never by a variable of the caller's."""
    saved = {name: os.environ.pop(name, None) for name in ("MODELDB41_LIBRARY", "CLRINFO41_LIBRARY", "CLRINFO41_DEBUG_LOG")}
    yield
    for name, value in saved.items():
        if value is not None:
            os.environ[name] = value


@pytest.fixture(scope="session")
def english():
    return ostrel41.ModelDB41(MODELDB41)


@pytest.fixture(scope="session")
def sample_windows(tmp_path_factory):
    """A copy of the sample's Windows directory: translations write beside the profiles."""
    if not (SAMPLE / "windows").is_dir():
        pytest.fail(f"the bundled sample is missing under {SAMPLE} (linkicc or the ICC packages missing?)")
    windows = tmp_path_factory.mktemp("sample") / "windows"
    shutil.copytree(SAMPLE / "windows", windows)
    return windows


@pytest.fixture(scope="session")
def info(sample_windows):
    """CLRINFO41 with its catalogue built from the sample copy (its state is per process)."""
    os.environ["WINDIR"] = str(sample_windows)
    os.environ["CLRINFO41_PRINTERS"] = str(SAMPLE / "printers.txt")
    library = ostrel41.ClrInfo41(CLRINFO41)
    library.reset()  # a catalogue built earlier in this process came from elsewhere
    library.initialize()
    return library


@pytest.fixture
def trace(tmp_path, monkeypatch):
    """The library's debug trace, read back as text."""
    log = tmp_path / "trace.log"
    monkeypatch.setenv("CLRINFO41_DEBUG_LOG", str(log))
    return lambda: log.read_text() if log.exists() else ""
