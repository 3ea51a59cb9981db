"""The module's declarations, read from the C sources of the project.

The public headers (``include/``) give the constants, the structures and
every export's result and argument types; each library's export list
(``libraries/<name>/exports.txt``) says which exports it has; the table of
printer requests (``printer/printer_requests.inc``) gives each request's name,
argument and answer; the hosts' table of result meanings
(``hostsupport/result_meanings.inc``) what each result code means; the table of
CLRINFO41's trace lines (``common/trace_messages.inc``) and the words of the
Windows error numbers in them (``hostsupport/windows_errors.inc``) how a trace
line reads in words. Nothing of these is written a second time in Python.

A built package carries the result as ``_declarations.py``, written by the
build (the in-tree build backend for pip, the CMake build for an install);
used from the source tree, the package reads the sources when imported. Run
as a program, this writes the module:

    python ostrel41/_c_sources.py PROJECT_ROOT OUTPUT
"""

from __future__ import annotations

import os
import pprint
import re
import sys

HEADERS = {
    "modeldb41": ("ostrel41_model.h", "modeldb41.h"),
    "clrinfo41": ("ostrel41_model.h", "clrinfo41.h"),
}
# The files a build depends on, relative to the project root.
SOURCES = ("include/ostrel41_model.h", "include/modeldb41.h", "include/clrinfo41.h",
           "libraries/modeldb41/exports.txt", "libraries/clrinfo41/exports.txt", "printer/printer_requests.inc",
           "hostsupport/result_meanings.inc", "common/trace_messages.inc", "hostsupport/windows_errors.inc")


class SourceError(Exception):
    """The C sources could not be read or say something this reader does not understand."""


def _without_comments(text: str) -> str:
    return re.sub(r"/\*.*?\*/|//[^\n]*", " ", text, flags=re.S)


def _read(root: str, relative: str) -> str:
    try:
        with open(os.path.join(root, relative), encoding="utf-8") as source:
            return source.read()
    except OSError as error:
        raise SourceError(f"{relative}: {error.strerror}") from None


def _typedefs(text: str) -> dict[str, str]:
    return {alias: " ".join(target.split())
            for target, alias in re.findall(r"typedef\s+([^;{}]+?)\s*\b(\w+)\s*;", text)}


def _normal(c_type: str, aliases: dict[str, str], structures) -> str:
    """A C type with every typedef of the headers resolved: "uint32_t*", "const char*", "void**"."""
    c_type = re.sub(r"\s*\*", "*", " ".join(c_type.split()))
    const = c_type.startswith("const ")
    base = c_type.removeprefix("const ")
    stars = len(base) - len(base.rstrip("*"))
    base = base.rstrip("*")
    while base in aliases:
        target = re.sub(r"\s*\*", "*", aliases[base])
        stars += len(target) - len(target.rstrip("*"))
        base = target.rstrip("*")
    if base not in structures and base not in ("void", "char", "uint8_t", "int32_t", "uint32_t", "uint64_t",
                                               "uintptr_t"):
        raise SourceError(f"the type {c_type!r} is not one this module knows")
    return ("const " if const else "") + base + "*" * stars


def _structures(text: str, aliases: dict[str, str]) -> dict[str, list]:
    found: dict[str, list] = {}
    for body, name in re.findall(r"typedef struct \w+ \{(.*?)\}\s*(\w+);", text, flags=re.S):
        found[name] = [(field, _normal(c_type, aliases, found), int(count) if count else None)
                       for c_type, field, count in re.findall(r"([\w\s\*]+?)\s*\b(\w+)(?:\[(\d+)\])?\s*;", body)]
    return found


def _functions(text: str, aliases: dict[str, str], structures) -> dict[str, tuple]:
    found = {}
    pattern = r"OSTREL41_API\s+([\w\s\*]+?)\s+OSTREL41_CALL\s+(\w+)\s*\(([^)]*)\)\s*;"
    for result, name, params in re.findall(pattern, text):
        params = " ".join(params.split())
        arguments = []
        if params not in ("", "void"):
            for param in params.split(","):
                match = re.match(r"^(.*?)\s*\b\w+$", param.strip())
                if not match:
                    raise SourceError(f"{name}: the parameter {param.strip()!r} has no name")
                arguments.append(_normal(match.group(1), aliases, structures))
        found[name] = (_normal(result, aliases, structures), arguments)
    return found


def _requests(text: str, constants: dict[str, int]) -> list[tuple]:
    rows = []
    pattern = r"OSTREL41_PRINTER_REQUEST\(\s*(\w+)\s*,\s*(\"[^\"]*\"|nullptr)\s*,\s*(k\w+)\s*,\s*(k\w+)\s*,"
    for code, name, argument, answer in re.findall(pattern, _without_comments(text)):
        value = int(code) if code.isdigit() else constants.get(code)
        if value is None:
            raise SourceError(f"printer_requests.inc: {code} is no constant of the headers")
        rows.append((value, None if name == "nullptr" else name.strip('"'), argument, answer))
    if not rows:
        raise SourceError("printer_requests.inc holds no request")
    return rows


def _meanings(text: str, constants: dict[str, int]) -> dict[int, str]:
    meanings = {}
    for code, meaning in re.findall(r'OSTREL41_RESULT\(\s*(\w+)\s*,\s*"([^"]*)"\s*\)', _without_comments(text)):
        if code not in constants:
            raise SourceError(f"result_meanings.inc: {code} is no constant of the headers")
        meanings[constants[code]] = meaning
    if not meanings:
        raise SourceError("result_meanings.inc holds no meaning")
    return meanings


def _trace_messages(text: str) -> list[tuple[str, str]]:
    # Each format ends in the line end, which a trace line read back has lost.
    messages = [(form.replace("\\n", "\n").removesuffix("\n"), words) for form, words in
                re.findall(r'TRACE_MESSAGE\(\s*\w+\s*,\s*"([^"]*)"\s*,\s*"([^"]*)"\s*\)', _without_comments(text))]
    if not messages:
        raise SourceError("trace_messages.inc holds no message")
    return messages


def _windows_errors(text: str) -> dict[int, str]:
    errors = {int(number): words for number, words in
              re.findall(r'WINDOWS_ERROR\(\s*(\d+)\s*,\s*"([^"]*)"\s*\)', _without_comments(text))}
    if not errors:
        raise SourceError("windows_errors.inc holds no error")
    return errors


def read(root: str) -> dict:
    """Everything the module declares, from the C sources under ``root``."""
    texts = {name: _without_comments(_read(root, f"include/{name}"))
             for name in sorted({name for names in HEADERS.values() for name in names})}
    every = "\n".join(texts.values())
    constants = {name: int(value, 0) for name, value in
                 re.findall(r"#define\s+((?:PM|PV|RYNPI)_\w+)\s+(0x[0-9A-Fa-f]+|\d+)\b", every)}
    # The headers' strings: a single C string literal each, where only '\\' is escaped.
    strings = {name: value.replace("\\\\", "\\") for name, value in
              re.findall(r'#define\s+((?:PM|PV|RYNPI)_\w+)\s+"((?:[^"\\\n]|\\\\)*)"\s*$', every, re.M)}
    aliases = _typedefs(every)
    structures = _structures(every, aliases)
    sizes = {name: int(size) for name, size in re.findall(r"sizeof\((\w+)\) == (\d+)", every)}
    functions = {}
    for library, names in HEADERS.items():
        declared = _functions("\n".join(texts[name] for name in names), aliases, structures)
        exports = _read(root, f"libraries/{library}/exports.txt").split()
        missing = [name for name in exports if name not in declared]
        if missing:
            raise SourceError(f"{library} exports {', '.join(missing)}, which no header declares")
        functions[library] = {name: declared[name] for name in exports}
    return {
        "constants": constants,
        "strings": strings,
        "structures": structures,
        "sizes": sizes,
        "functions": functions,
        "requests": _requests(_read(root, "printer/printer_requests.inc"), constants),
        "meanings": _meanings(_read(root, "hostsupport/result_meanings.inc"), constants),
        "trace_messages": _trace_messages(_read(root, "common/trace_messages.inc")),
        "windows_errors": _windows_errors(_read(root, "hostsupport/windows_errors.inc")),
    }


def render(declarations: dict) -> str:
    """The module that a built package carries."""
    lines = ['"""Written at build time by _c_sources.py from the C headers, the export lists, the',
             'printer-request table, the result meanings and the trace table; not to be edited."""', ""]
    for key, value in declarations.items():
        lines.append(f"{key.upper()} = {pprint.pformat(value, width=110, sort_dicts=False)}")
    return "\n".join(lines) + "\n"


def main(argv: list[str]) -> int:
    if len(argv) != 3:
        print(f"usage: {argv[0]} PROJECT_ROOT OUTPUT", file=sys.stderr)
        return 2
    try:
        text = render(read(argv[1]))
    except SourceError as error:
        print(f"{argv[0]}: {error}", file=sys.stderr)
        return 1
    temporary = argv[2] + ".tmp"
    with open(temporary, "w", encoding="utf-8") as output:
        output.write(text)
    os.replace(temporary, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
