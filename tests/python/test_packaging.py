"""The package as users get it: installed by CMake beside the libraries,
installed by pip from python/ as the Python guide says (in a virtual
environment and outside one), and the guide's example, each run in a fresh
interpreter that finds the libraries on its own."""

import os
import pydoc
import re
import shlex
import shutil
import subprocess
import sys

import pytest
from pathlib import Path

from conftest import BUILD, CLRINFO41, MODELDB41, ROOT

import ostrel41
from ostrel41 import _c_sources

REPORT = "import ostrel41, sys; c = ostrel41.ClrInfo41(*sys.argv[1:]); print(ostrel41.__file__); print(c.path); " \
         "print(c.printer_value('color_count'))"


def run_python(site, env=None, args=()):
    clean = {k: v for k, v in os.environ.items() if k not in ("MODELDB41_LIBRARY", "CLRINFO41_LIBRARY", "PYTHONPATH")}
    clean.update(env or {}, PYTHONPATH=str(site), PYTHONDONTWRITEBYTECODE="1")
    return subprocess.run([sys.executable, "-c", REPORT, *args], env=clean, cwd=site, capture_output=True, text=True)


def test_cmake_install_finds_the_installed_libraries(tmp_path):
    prefix = tmp_path / "prefix"
    cmake = os.environ.get("OSTREL41_TEST_CMAKE", "cmake")
    subprocess.run([cmake, "--install", str(BUILD), "--prefix", str(prefix)], check=True, capture_output=True)
    packages = list(prefix.glob("**/ostrel41/__init__.py"))
    assert len(packages) == 1, packages
    assert (packages[0].parent / "py.typed").is_file() and (packages[0].parent / "_declarations.py").is_file()
    site = packages[0].parent.parent
    moved = tmp_path / "moved"  # the installed tree is relocatable
    prefix.rename(moved)
    site = moved / site.relative_to(prefix)
    result = run_python(site)
    assert result.returncode == 0, result.stderr
    module, library, colors = result.stdout.splitlines()
    assert module.startswith(str(moved)) and library.startswith(str(moved.resolve()))
    assert colors == "11"


GUIDE = ROOT / "docs" / "python.md"


def guide_commands():
    """The pip commands of the Python guide, as written there."""
    commands = re.findall(r"^(python3? -m pip install .*)$", GUIDE.read_text(), flags=re.M)
    assert len(commands) == 2, commands
    return commands


def project_copy(where):
    """What a pip build takes from the project tree: python/ and the C sources it reads."""
    shutil.copytree(ROOT / "python", where / "python", ignore=shutil.ignore_patterns("__pycache__"))
    for relative in _c_sources.SOURCES:
        (where / relative).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(ROOT / relative, where / relative)
    return where


def tree(folder):
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*"))


def debians_python():
    """Debian's own interpreter where there is one, as a user of Debian 12 has it."""
    return "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


@pytest.fixture(scope="module", params=["venv", "target"])
def pip_site(request, tmp_path_factory):
    """The package installed offline by the guide's pip command as written: in a fresh virtual environment
    of Debian's python3 (which bundles pip and setuptools, but no wheel), or into a folder outside one."""
    command = [c for c in guide_commands() if ("--target" in c) == (request.param == "target")][0]
    work = project_copy(tmp_path_factory.mktemp("pip"))
    before = tree(work / "python")
    words = shlex.split(command)
    if request.param == "venv":
        subprocess.run([debians_python(), "-m", "venv", str(work / "venv")], check=True, capture_output=True)
        python = str(work / "venv" / "bin" / "python")
    else:
        python = debians_python()
        words = [str(work / "site") if word == "DIR" else word for word in words]
    result = subprocess.run([python] + words[1:], cwd=work, capture_output=True, text=True,
                            env={**os.environ, "PIP_NO_INPUT": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1"})
    assert result.returncode == 0, f"{command}: {result.stdout}{result.stderr}"
    assert tree(work / "python") == before, "the build wrote into the source tree"
    if request.param == "venv":
        site = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"],
                              check=True, capture_output=True, text=True).stdout.strip()
        return python, Path(site)
    return python, work / "site"


def system_clrinfo41():
    """The CLRINFO41 that the system's loader finds by its runtime name, or
    None: where a Debian package has installed it, a module told of no
    library finds that one, and its message for a library found nowhere
    cannot show."""
    probe = ("import ctypes, sys\n"
             "try:\n    ctypes.CDLL('libclrinfo41.so.1')\nexcept OSError:\n    sys.exit(1)\n"
             "print(next(line.split()[-1] for line in open('/proc/self/maps') if 'libclrinfo41.so' in line))\n")
    clean = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    result = subprocess.run([sys.executable, "-c", probe], env=clean, capture_output=True, text=True)
    return Path(result.stdout.strip()) if result.returncode == 0 and result.stdout.strip() else None


def run_installed(pip_site, env=None, args=()):
    python, site = pip_site
    clean = {k: v for k, v in os.environ.items()
             if k not in ("MODELDB41_LIBRARY", "CLRINFO41_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH")}
    clean.update(env or {}, PYTHONDONTWRITEBYTECODE="1")
    if not python.startswith(str(site.parent.parent.parent)):  # not the virtual environment's own
        clean["PYTHONPATH"] = str(site)
    return subprocess.run([python, "-c", REPORT, *args], env=clean, cwd=site, capture_output=True, text=True)


def test_pip_installs_the_package_whole(pip_site):
    _, site = pip_site
    package = site / "ostrel41"
    assert (package / "py.typed").is_file() and (package / "_declarations.py").is_file()
    assert not list(site.glob("*.egg-info"))


@pytest.mark.parametrize("env, args, found", [
    ({"CLRINFO41_LIBRARY": str(CLRINFO41)}, (), CLRINFO41),
    ({"LD_LIBRARY_PATH": str(CLRINFO41.parent)}, (), CLRINFO41),      # the system's search path
    ({"CLRINFO41_LIBRARY": "missing.so"}, (str(CLRINFO41),), CLRINFO41),  # an explicit path comes first
    ({"CLRINFO41_LIBRARY": "missing.so", "LD_LIBRARY_PATH": str(CLRINFO41.parent)}, (), "CLRINFO41_LIBRARY names"),
    ({"CLRINFO41_LIBRARY": str(MODELDB41)}, (), "does not export it"),  # not CLRINFO41
    ({}, (), "ClrInfo41(path), or name it in the environment variable CLRINFO41_LIBRARY"),  # nowhere
    ({}, ("missing.so",), "the path given to ClrInfo41(path)"),
])
def test_pip_install_finds_the_libraries(pip_site, env, args, found):
    if not env and not args and (installed := system_clrinfo41()) is not None:
        found = installed  # the system's own, found by its runtime name
    result = run_installed(pip_site, env, args)
    if isinstance(found, str):
        assert result.returncode != 0 and "LibraryLoadError" in result.stderr and found in result.stderr
        return
    assert result.returncode == 0, result.stderr
    module, library, colors = result.stdout.splitlines()
    assert module.startswith(str(pip_site[1]))
    assert library == str(found.resolve()) and colors == "11"


def test_the_guides_example_runs_as_written():
    if BUILD.resolve() != (ROOT / "build").resolve():
        pytest.skip("the guide's example uses the build folder build/")
    blocks = re.findall(r"^```python\n(.*?)^```$", GUIDE.read_text(), flags=re.S | re.M)
    assert len(blocks) == 1
    colour = ROOT / "build" / "sample" / "windows" / "SYSTEM32" / "SPOOL" / "DRIVERS" / "COLOR"
    clean = {k: v for k, v in os.environ.items() if k not in ("MODELDB41_LIBRARY", "CLRINFO41_LIBRARY", "PYTHONPATH")}
    result = subprocess.run([sys.executable, "-c", blocks[0]], cwd=ROOT, env=clean, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert "2 link sRGB to Ostrel CMYK\n" in result.stdout
    assert result.stdout.endswith("0x1040100000002\nMedia Class: Paper, Output Mode: Standard  1200x600 dpi:, "
                                  "Color Correction: Automatic\n378\n0x50200000000\n")
    assert not list(colour.glob("RGB2OSTREL.VCD"))  # the VCD it made went with the block


def test_the_guides_examples_type_check(tmp_path):
    """The guide's examples as a user's checker sees them against the package
    and its py.typed: the package's own inner workings are not judged here
    (mypy reports nothing inside an installed package either)."""
    mypy = shutil.which("mypy")
    if mypy is None:
        message = "mypy (Debian package mypy) checks the guide's examples"
        if os.environ.get("CI"):
            pytest.fail(message + ", and it is missing")
        pytest.skip(message + "; missing")
    blocks = re.findall(r"^```python\n(.*?)^```$", GUIDE.read_text(), flags=re.S | re.M)
    assert blocks
    files = []
    for k, block in enumerate(blocks):
        files.append(tmp_path / f"guide_example_{k}.py")
        files[-1].write_text(block)
    clean = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MYPYPATH")}
    clean["MYPYPATH"] = str(ROOT / "python")
    result = subprocess.run([mypy, "--follow-imports=silent", "--no-incremental", "--cache-dir", os.devnull,
                             "--no-error-summary", *map(str, files)], env=clean, capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr


def test_help_lists_the_public_names():
    public = {name for name, value in vars(ostrel41).items()
              if not name.startswith("_") and not isinstance(value, type(ostrel41))}
    assert sorted(ostrel41.__all__) == sorted(public)
    text = pydoc.render_doc(ostrel41, renderer=pydoc.plaintext)
    for name in ("ClrInfo41", "ModelDB41", "Attribute", "Profile", "VcdReader", "Ostrel41Error", "CallFailedError"):
        assert f"class {name}(" in text
