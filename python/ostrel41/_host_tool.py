"""The host tool ostrel41, run for the colour work the libraries leave to hosts.

The libraries translate lut16 tables only. A device link without one (a
version 4 link, linkicc's default) is translated, by every host, through a
lut16 copy that Little CMS samples from it. This module cannot link Little
CMS, so it asks the host tool, which does: the tool's profile listing names
the links it copies and the copy's grid, and its translate stages the copy
and writes the VCD text to standard output.

The tool is the file named by ``OSTREL41_TOOL``; else the one installed with
the package, the source tree's ``build/bin``, and then ``ostrel41`` on
``PATH``. It runs without a shell, its arguments a list, so no name or path
can change the command.
"""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys

from .errors import HostToolError

VARIABLE = "OSTREL41_TOOL"
NAME = "ostrel41.exe" if sys.platform == "win32" else "ostrel41"
MISSING = ("a device link without a lut16 table (a version 4 link) is translated through the lut16 copy that "
           f"the host tool ostrel41 makes, and no tool was found: install ostrel41-tools, or name it in {VARIABLE}")
# A translation of the largest link the tool takes runs for seconds; a tool
# that hangs must not hang its caller.
_TIMEOUT_SECONDS = 600


def _installed_directory() -> str | None:
    # Written by the CMake install rules beside the package: the tool's
    # folder relative to the package, so the installed tree can move.
    try:
        from . import _installed  # type: ignore[attr-defined]
    except ImportError:
        return None
    folder = getattr(_installed, "TOOL_DIRECTORY", None)
    return None if folder is None else os.path.normpath(os.path.join(os.path.dirname(__file__), folder))


def candidates() -> list[str]:
    """The files to try for the tool, in order: the variable's file alone where it is set."""
    variable = os.environ.get(VARIABLE)
    if variable:
        return [variable]
    found = []
    installed = _installed_directory()
    if installed is not None:
        found.append(os.path.join(installed, NAME))
    source_root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    if os.path.isfile(os.path.join(source_root, "include", "clrinfo41.h")):
        found.append(os.path.join(source_root, "build", "bin", NAME))
    on_path = shutil.which(NAME)
    if on_path is not None:
        found.append(on_path)
    return found


def find() -> str | None:
    """The tool to run, or None when there is none."""
    for path in candidates():
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return None


def run(arguments: list[str], *, windows_directory: str | None, function: str) -> bytes:
    """The tool's standard output for arguments; HostToolError when it is missing or fails.

    windows_directory: the Windows directory the catalogue was built from,
    for the library the tool loads (Linux only; Windows has its own).
    """
    tool = find()
    if tool is None:
        raise HostToolError(function, MISSING)
    environment = dict(os.environ)
    if windows_directory is not None and sys.platform != "win32":
        environment["WINDIR"] = windows_directory
    try:
        result = subprocess.run([tool, *arguments], stdin=subprocess.DEVNULL, capture_output=True,
                                env=environment, timeout=_TIMEOUT_SECONDS, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise HostToolError(function, f"{tool}: {error}") from error
    if result.returncode != 0:
        words = result.stderr.decode("utf-8", errors="replace").strip()
        raise HostToolError(function, f"{tool} exited with {result.returncode}: {words}")
    return result.stdout


def lut16_copies(windows_directory: str | None) -> dict[str, tuple[int, str]]:
    """The catalogued links that are translated through a lut16 copy, by the
    library's path text: the copy's grid points and the tool's note."""
    listing = json.loads(run(["--json", "profiles"], windows_directory=windows_directory, function="ostrel41 profiles"))
    return {entry["library_path"]: (entry["lut16_copy_grid_points"], entry["translation"])
            for entry in listing if entry.get("lut16_copy_grid_points")}


def translate(path: str, windows_directory: str | None) -> bytes:
    """The VCD text of the link at path, translated by the tool through its lut16 copy."""
    # After "--" the path is the link whatever it begins with.
    return run(["translate", "-o", "-", "--", path], windows_directory=windows_directory, function="ostrel41 translate")
