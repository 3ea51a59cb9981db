"""The host tool ostrel41, run for the colour work the libraries leave to hosts.

The libraries translate lut16 tables only. A device link without one (a
version 4 link, linkicc's default) is translated, by every host, through a
lut16 copy that Little CMS samples from it. This module cannot link Little
CMS, so it asks the host tool, which does: the tool's profile listing names
the links it copies and the copy's grid, and its translate stages the copy
and writes the VCD text to standard output.

The tool is the file named by ``OSTREL41_TOOL``; else the one installed with
the package, the source tree's ``build/bin``, and then ``ostrel41`` on
``PATH``. A file the variable names that cannot be run is reported with its
path and why, never taken as no tool at all. The tool must be of the
module's own version, and it loads the very library the module loaded
(``--library``), so that the translation it makes is that library's. It runs
without a shell, its arguments a list, so no name or path can change the
command.
"""

from __future__ import annotations

import json
import os
import shutil
import stat
import subprocess
import sys
import threading

from .errors import HostToolError

VARIABLE = "OSTREL41_TOOL"
NAME = "ostrel41.exe" if sys.platform == "win32" else "ostrel41"
MISSING = ("a device link without a lut16 table (a version 4 link) is translated through the lut16 copy that "
           f"the host tool ostrel41 makes, and no tool was found: install ostrel41-tools, or name it in {VARIABLE}")
# A translation of the largest link the tool takes runs for seconds; a tool
# that hangs must not hang its caller.
_TIMEOUT_SECONDS = 600
# Stating its version is all a tool does for that; one that takes longer is stuck.
_VERSION_TIMEOUT_SECONDS = 60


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


def _unusable(path: str) -> str | None:
    """Why the file at path cannot be run as the tool, or None."""
    try:
        status = os.stat(path)
    except OSError as error:
        return error.strerror.lower() if error.strerror else str(error)
    if not stat.S_ISREG(status.st_mode):
        return "not a regular file"
    if not os.access(path, os.X_OK):
        return "not executable"
    return None


# The version each tool said it was, by the file's identity, so that a tool
# is asked once and a tool replaced in place is asked again.
_versions: dict[tuple[str, int, int, int, int], str] = {}
_versions_lock = threading.Lock()


def _version_of(path: str) -> str:
    """The version the tool at path states (``--json --version``); HostToolError when it states none."""
    status = os.stat(path)
    key = (path, status.st_dev, status.st_ino, status.st_size, status.st_mtime_ns)
    with _versions_lock:
        if key in _versions:
            return _versions[key]
    try:
        result = subprocess.run([path, "--json", "--version"], stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=_VERSION_TIMEOUT_SECONDS, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise HostToolError("ostrel41 --version", f"{path}: {error}") from error
    try:
        version = json.loads(result.stdout).get("version") if result.returncode == 0 else None
    except (ValueError, AttributeError):
        version = None
    if not isinstance(version, str):
        words = result.stderr.decode("utf-8", errors="replace").strip()
        raise HostToolError("ostrel41 --version", f"{path} states no version, so it is no ostrel41 tool "
                            f"(exited with {result.returncode}{': ' + words if words else ''})")
    with _versions_lock:
        _versions[key] = version
    return version


def find() -> str | None:
    """The tool to run, of the module's version, or None when none was found.

    HostToolError when ``OSTREL41_TOOL`` names a file that cannot be run, or
    when the tool found is of another version than the module and its
    libraries: its translations would not be theirs.
    """
    from . import __version__

    named = os.environ.get(VARIABLE)
    tool = None
    if named:
        why = _unusable(named)
        if why is not None:
            raise HostToolError("ostrel41", f"{VARIABLE} names {named}, which cannot be run: {why}")
        tool = named
    else:
        tool = next((path for path in candidates() if _unusable(path) is None), None)
        if tool is None:
            return None
    version = _version_of(tool)
    if version != __version__:
        raise HostToolError("ostrel41", f"{tool} is version {version}, and the module and its libraries are "
                            f"version {__version__}: install ostrel41-tools of the same version, or name it in "
                            f"{VARIABLE}")
    return tool


def run(arguments: list[str], *, library: str, windows_directory: str | None, function: str) -> bytes:
    """The tool's standard output for arguments; HostToolError when it is missing or fails.

    library: the CLRINFO41 file the module loaded, which the tool loads too.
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
        result = subprocess.run([tool, "--library", library, *arguments], stdin=subprocess.DEVNULL,
                                capture_output=True, env=environment, timeout=_TIMEOUT_SECONDS, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise HostToolError(function, f"{tool}: {error}") from error
    if result.returncode != 0:
        words = result.stderr.decode("utf-8", errors="replace").strip()
        raise HostToolError(function, f"{tool} exited with {result.returncode}: {words}")
    return result.stdout


def lut16_copies(library: str, windows_directory: str | None) -> dict[str, tuple[int, str]]:
    """The catalogued links that are translated through a lut16 copy, by the
    library's path text: the copy's grid points and the tool's note."""
    listing = json.loads(run(["--json", "profiles"], library=library, windows_directory=windows_directory,
                             function="ostrel41 profiles"))
    return {entry["library_path"]: (entry["lut16_copy_grid_points"], entry["translation"])
            for entry in listing if entry.get("lut16_copy_grid_points")}


def translate(path: str, library: str, windows_directory: str | None) -> bytes:
    """The VCD text of the link at path, translated by the tool through its lut16 copy."""
    # After "--" the path is the link whatever it begins with.
    return run(["translate", "-o", "-", "--", path], library=library, windows_directory=windows_directory,
               function="ostrel41 translate")
