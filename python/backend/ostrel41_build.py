"""The build backend of the ostrel41 package: a pure-Python wheel, made with
the standard library alone.

The wheel holds the package's modules, ``py.typed``, and ``_declarations.py``
written from the C sources of the project tree (see ``ostrel41/_c_sources.py``).
Nothing is written into the source tree: pip builds in place, and every file
goes straight into the wheel.
"""

from __future__ import annotations

import base64
import hashlib
import os
import re
import runpy
import zipfile

_HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))  # python/
_PACKAGE = os.path.join(_HERE, "ostrel41")
_ROOT = os.path.dirname(_HERE)  # the project tree


def _version() -> str:
    with open(os.path.join(_PACKAGE, "__init__.py"), encoding="utf-8") as source:
        match = re.search(r'^__version__ = "([^"]+)"', source.read(), flags=re.M)
    if not match:
        raise RuntimeError("ostrel41/__init__.py states no __version__")
    return match.group(1)


def _project_field(name: str) -> str:
    with open(os.path.join(_HERE, "pyproject.toml"), encoding="utf-8") as source:
        match = re.search(rf'^{name} = "([^"]*)"', source.read(), flags=re.M)
    return match.group(1) if match else ""


def _declarations() -> str:
    # The generator is loaded from its file, so that building does not import the package.
    generator = runpy.run_path(os.path.join(_PACKAGE, "_c_sources.py"), run_name="ostrel41_c_sources")
    try:
        return generator["render"](generator["read"](_ROOT))
    except generator["SourceError"] as error:
        raise RuntimeError(f"the package builds from the project tree, whose C sources it reads: {error}") from None


def _dist_info() -> str:
    return f"ostrel41-{_version()}.dist-info"


def _metadata() -> str:
    return (f"Metadata-Version: 2.1\nName: ostrel41\nVersion: {_version()}\n"
            f"Summary: {_project_field('description')}\nRequires-Python: {_project_field('requires-python')}\n")


_WHEEL = "Wheel-Version: 1.0\nGenerator: ostrel41_build\nRoot-Is-Purelib: true\nTag: py3-none-any\n"


def _files() -> dict[str, bytes]:
    files = {}
    for name in sorted(os.listdir(_PACKAGE)):
        if name.endswith(".py") or name == "py.typed":
            with open(os.path.join(_PACKAGE, name), "rb") as source:
                files[f"ostrel41/{name}"] = source.read()
    files["ostrel41/_declarations.py"] = _declarations().encode()
    info = _dist_info()
    files[f"{info}/METADATA"] = _metadata().encode()
    files[f"{info}/WHEEL"] = _WHEEL.encode()
    files[f"{info}/top_level.txt"] = b"ostrel41\n"
    return files


def _record_line(path: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}"


def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = os.path.join(metadata_directory, _dist_info())
    os.makedirs(info, exist_ok=True)
    with open(os.path.join(info, "METADATA"), "w", encoding="utf-8") as output:
        output.write(_metadata())
    with open(os.path.join(info, "WHEEL"), "w", encoding="utf-8") as output:
        output.write(_WHEEL)
    return _dist_info()


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    name = f"ostrel41-{_version()}-py3-none-any.whl"
    files = _files()
    record = f"{_dist_info()}/RECORD"
    lines = [_record_line(path, data) for path, data in files.items()] + [f"{record},,"]
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in files.items():
            wheel.writestr(path, data)
        wheel.writestr(record, "\n".join(lines) + "\n")
    return name


def build_sdist(sdist_directory, config_settings=None):
    raise RuntimeError("ostrel41 has no source distribution: it builds from the project tree, whose C sources "
                       "it reads; install it with pip from there")
