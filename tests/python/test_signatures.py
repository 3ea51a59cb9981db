"""The module's declarations against the public headers: every export with
its result and argument types, the structures' layouts, and the constants.
A change to a header fails here instead of corrupting a call."""

import ctypes
import re
from ctypes import POINTER, c_char, c_char_p, c_int32, c_uint8, c_uint32, c_uint64, c_void_p

import pytest
from conftest import ROOT

from ostrel41 import _native

INCLUDE = ROOT / "include"
HEADERS = {
    "modeldb41": ["ostrel41_model.h", "modeldb41.h"],
    "clrinfo41": ["ostrel41_model.h", "clrinfo41.h"],
}
BASE_TYPES = {
    "void": None,
    "char": c_char,
    "uint8_t": c_uint8,
    "int32_t": c_int32,
    "uint32_t": c_uint32,
    "uint64_t": c_uint64,
    "uintptr_t": c_uint64 if ctypes.sizeof(c_void_p) == 8 else c_uint32,
}


def without_comments(text):
    return re.sub(r"/\*.*?\*/|//[^\n]*", " ", text, flags=re.S)


def header_text(library):
    return "\n".join(without_comments((INCLUDE / name).read_text()) for name in HEADERS[library])


def typedefs(text):
    return {alias: target.strip() for target, alias in re.findall(r"typedef\s+([^;{}]+?)\s*\b(\w+)\s*;", text)}


def ctype_of(c_type, aliases):
    """The ctypes type that stands for a C type of the headers."""
    c_type = re.sub(r"\s*\*", "*", " ".join(c_type.split()))
    while c_type.rstrip("*") in aliases:
        c_type = aliases[c_type.rstrip("*")] + "*" * (len(c_type) - len(c_type.rstrip("*")))
        c_type = re.sub(r"\s*\*", "*", c_type)
    if c_type == "const char*":
        return c_char_p
    if c_type in ("void*", "const void*"):
        return c_void_p
    if c_type.endswith("*"):
        return POINTER(ctype_of(c_type[:-1].removeprefix("const "), aliases))
    if c_type in _native.STRUCTURES:
        return _native.STRUCTURES[c_type]
    return BASE_TYPES[c_type]


def declared_functions(text):
    """{name: (result type, [argument types])} of the OSTREL41_API functions."""
    aliases = typedefs(text)
    found = {}
    for result, name, params in re.findall(r"OSTREL41_API\s+([\w\s\*]+?)\s+OSTREL41_CALL\s+(\w+)\s*\(([^)]*)\)\s*;", text):
        params = " ".join(params.split())
        arguments = []
        if params not in ("", "void"):
            for param in params.split(","):
                c_type = re.match(r"^(.*?)\s*\b\w+$", param.strip()).group(1)
                arguments.append(ctype_of(c_type, aliases))
        found[name] = (ctype_of(result, aliases), arguments)
    return found


def mismatches(library, text):
    """What differs between the headers' text and the module's declarations."""
    header = declared_functions(text)
    module = _native.FUNCTIONS[library]
    problems = [f"{name}: in the headers only" for name in header.keys() - module.keys()]
    problems += [f"{name}: in the module only" for name in module.keys() - header.keys()]
    for name in header.keys() & module.keys():
        restype, argtypes = module[name]
        if header[name] != (restype, list(argtypes)):
            problems.append(f"{name}: headers {header[name]}, module {(restype, argtypes)}")
    return problems


@pytest.mark.parametrize("library", sorted(HEADERS))
def test_every_export_is_declared_as_its_header_says(library):
    assert mismatches(library, header_text(library)) == []
    exports = (ROOT / "libraries" / library / "exports.txt").read_text().split()
    assert sorted(_native.FUNCTIONS[library]) == sorted(exports)


@pytest.mark.parametrize("old, new", [
    ("char* buffer, uint32_t bufferSize);", "char* buffer, uint64_t bufferSize);"),
    ("RynPI_GetVcdChunk(RynPI_VcdHandle vcd,", "RynPI_GetVcdChunk(uint32_t vcd,"),
    ("PM_GetValueFromAttributes(PM_Attribute attribute,", "PM_GetValueFromAttributes(uint32_t attribute,"),
    ("void    OSTREL41_CALL PM_ClearAttribute", "int32_t OSTREL41_CALL PM_ClearAttribute"),
    ("typedef void* RynPI_ProfileHandle;", "typedef uint32_t RynPI_ProfileHandle;"),
    ("uint32_t offset);", "uint32_t offset, uint32_t flags);"),
])
def test_a_changed_header_is_noticed(old, new):
    changed = [library for library in HEADERS if old in header_text(library)]
    assert changed, f"{old!r} is in no header"
    for library in changed:
        assert mismatches(library, header_text(library).replace(old, new)), f"{library}: {new!r} went unnoticed"


def header_structures(text):
    """{name: [(field, ctypes type, array length or None)]} of the typedef'd structures."""
    aliases = typedefs(text)
    found = {}
    for body, name in re.findall(r"typedef struct \w+ \{(.*?)\}\s*(\w+);", text, flags=re.S):
        found[name] = [
            (field, ctype_of(c_type, aliases), int(count) if count else None)
            for c_type, field, count in re.findall(r"([\w\s\*]+?)\s*\b(\w+)(?:\[(\d+)\])?\s*;", body)
        ]
    return found


def module_fields(structure):
    return [
        (name, kind._type_, kind._length_) if issubclass(kind, ctypes.Array) else (name, kind, None)
        for name, kind in structure._fields_
    ]


def test_structures_match_the_header_layout():
    text = header_text("clrinfo41")
    structures = header_structures(text)
    assert sorted(structures) == sorted(_native.STRUCTURES)
    for name, fields in structures.items():
        assert module_fields(_native.STRUCTURES[name]) == fields, name
    sizes = re.findall(r"sizeof\((\w+)\) == (\d+)", text)
    offsets = re.findall(r"offsetof\((\w+), (\w+)\) == (\d+)", text)
    assert sizes and offsets, "the header's layout assertions were not found"
    for name, size in sizes:
        assert ctypes.sizeof(_native.STRUCTURES[name]) == int(size), name
    for name, field, offset in offsets:
        assert getattr(_native.STRUCTURES[name], field).offset == int(offset), f"{name}.{field}"


def test_constants_match_the_headers():
    import ostrel41

    text = "\n".join(without_comments(path.read_text()) for path in INCLUDE.glob("*.h"))
    defines = dict(re.findall(r"#define\s+((?:PM|PV|RYNPI)_\w+)\s+(\d+)", text))
    assert defines
    for name, value in defines.items():
        assert getattr(_native, name) == int(value), name
        assert getattr(ostrel41, name) == int(value), f"ostrel41.{name} is not exported"
