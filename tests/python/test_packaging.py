"""The package as users get it: installed by CMake beside the libraries,
installed by pip from python/, and the README's example, each run in a fresh
interpreter that finds the libraries on its own."""

import os
import pydoc
import re
import shlex
import shutil
import subprocess
import sys

import pytest
from conftest import BUILD, CLRINFO41, MODELDB41, ROOT

import ostrel41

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
    site = packages[0].parent.parent
    moved = tmp_path / "moved"  # the installed tree is relocatable
    prefix.rename(moved)
    site = moved / site.relative_to(prefix)
    result = run_python(site)
    assert result.returncode == 0, result.stderr
    module, library, colors = result.stdout.splitlines()
    assert module.startswith(str(moved)) and library.startswith(str(moved.resolve()))
    assert colors == "11"


@pytest.fixture(scope="module")
def pip_site(tmp_path_factory):
    """The package installed offline by the README's pip command as written, run in a copy of the
    project folder's python/ (pip builds in its source folder)."""
    commands = re.findall(r"`(python3 -m pip install [^`]*)`", (ROOT / "README.md").read_text())
    assert len(commands) == 1, commands
    words = shlex.split(commands[0])
    assert words.count("DIR") == 1, "the command installs into DIR"
    work = tmp_path_factory.mktemp("pip")
    shutil.copytree(ROOT / "python", work / "python", ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    words = [sys.executable] + [str(work / "site") if word == "DIR" else word for word in words[1:]]
    result = subprocess.run(words, cwd=work, capture_output=True, text=True)
    assert result.returncode == 0, f"{commands[0]}: {result.stdout}{result.stderr}"
    return work / "site"


@pytest.mark.parametrize("env, args, found", [
    ({"CLRINFO41_LIBRARY": str(CLRINFO41)}, (), CLRINFO41),
    ({"LD_LIBRARY_PATH": str(CLRINFO41.parent)}, (), CLRINFO41),      # the system's search path
    ({"CLRINFO41_LIBRARY": "missing.so"}, (str(CLRINFO41),), CLRINFO41),  # an explicit path comes first
    ({"CLRINFO41_LIBRARY": "missing.so", "LD_LIBRARY_PATH": str(CLRINFO41.parent)}, (), None),
    ({"CLRINFO41_LIBRARY": str(MODELDB41)}, (), None),                 # not CLRINFO41
])
def test_pip_install_finds_the_libraries(pip_site, env, args, found):
    result = run_python(pip_site, env, args)
    if found is None:
        assert result.returncode != 0 and "LibraryLoadError" in result.stderr
        return
    assert result.returncode == 0, result.stderr
    module, library, colors = result.stdout.splitlines()
    assert module.startswith(str(pip_site))
    assert library == str(found.resolve()) and colors == "11"


def test_the_readme_example_runs_as_written():
    if BUILD.resolve() != (ROOT / "build").resolve():
        pytest.skip("the README's example uses the build folder build/")
    readme = (ROOT / "README.md").read_text()
    blocks = re.findall(r"^```python\n(.*?)^```$", readme, flags=re.S | re.M)
    assert len(blocks) == 1
    clean = {k: v for k, v in os.environ.items() if k not in ("MODELDB41_LIBRARY", "CLRINFO41_LIBRARY", "PYTHONPATH")}
    result = subprocess.run([sys.executable, "-c", blocks[0]], cwd=ROOT, env=clean, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert "2 link sRGB to Ostrel CMYK\n" in result.stdout
    assert result.stdout.endswith("0x1040100000002\nMedia Class: Paper, Output Mode: Standard  1200x600 dpi:, "
                                  "Color Correction: Automatic\n378\n")


def test_help_lists_the_public_names():
    public = {name for name, value in vars(ostrel41).items()
              if not name.startswith("_") and not isinstance(value, type(ostrel41))}
    assert sorted(ostrel41.__all__) == sorted(public)
    text = pydoc.render_doc(ostrel41, renderer=pydoc.plaintext)
    for name in ("ClrInfo41", "ModelDB41", "Attribute", "Profile", "VcdReader", "Ostrel41Error", "CallFailedError"):
        assert f"class {name}(" in text
