"""The model table through the PM_ functions: options and values as data,
attribute codes built from choices, their descriptions and PostScript headers."""

from __future__ import annotations

import ctypes
import os
import sys
from collections.abc import Mapping
from ctypes import byref, c_uint8, c_uint32, c_uint64, create_string_buffer
from dataclasses import dataclass, field

from . import _native
from .errors import ArgumentTypeError, InvalidArgumentError, NoMatchError

ATTRIBUTE_MAX = (1 << 64) - 1
INDEX_MAX = (1 << 32) - 1

if sys.platform == "win32":
    _ENCODING, _ERRORS = "mbcs", "replace"
else:
    # File-system names pass through the library unchanged; surrogateescape
    # keeps every byte, so a path read back opens the same file.
    _ENCODING, _ERRORS = sys.getfilesystemencoding(), "surrogateescape"


_ASCII_LOWER = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")


def fold(text: str) -> str:
    """Letter case folded as the libraries and the PPD fold it: A to Z only, nothing beyond ASCII."""
    return text.translate(_ASCII_LOWER)


def decode(data: bytes) -> str:
    """A text of the library (8-bit, zero-terminated) as str."""
    return data.split(b"\0", 1)[0].decode(_ENCODING, _ERRORS)


def encode(text: str | bytes | os.PathLike, what: str) -> bytes:
    """A text for the library: 8-bit and without a zero byte, which would cut it short."""
    data = os.fsencode(text) if isinstance(text, os.PathLike) else text
    if not isinstance(data, (str, bytes)):
        raise ArgumentTypeError(f"{what} is a str, bytes or a path, not {text!r}")
    if isinstance(data, str):
        data = data.encode(_ENCODING, _ERRORS)
    if b"\0" in data:
        raise InvalidArgumentError(f"{what} contains a zero byte: {text!r}")
    return data


def attribute_code(code, table: ModelTable | None = None) -> int:
    """An attribute code given as an int or an Attribute, checked to fit its 64 bits.

    With ``table``, an Attribute must come from the same edition of the model
    table: the same code names other values and fragments in the other one.
    A plain int is taken as it is.
    """
    if isinstance(code, bool) or not isinstance(code, (int, Attribute)):
        raise ArgumentTypeError(f"an attribute code is an int or an Attribute, not {code!r}")
    if table is not None and isinstance(code, Attribute) and code.table.library != table.library:
        raise InvalidArgumentError(f"{code!r} belongs to {code.table.edition_name}, and {table.edition_name} reads its code "
                         f"as other values: build it with this table's attribute(), or pass int(attribute) to "
                         f"send the bare code")
    value = int(code)
    if not 0 <= value <= ATTRIBUTE_MAX:
        raise InvalidArgumentError(f"an attribute code has 64 bits, not {value:#x}")
    return value


def tag_text(tag: int) -> str:
    """A model or family tag as its four characters, first character in the lowest byte."""
    return tag.to_bytes(4, "little").decode("latin-1")


@dataclass(frozen=True)
class Value:
    """One value of an option: its index, name, key, attribute code, flag and PostScript fragment.

    ``ppd`` is the keyword of its choice in the CUPS driver's PPD.
    """

    option: int
    index: int
    name: str
    key: str
    code: int
    flag: int
    postscript: str
    ppd: str = ""


@dataclass(frozen=True)
class Option:
    """One option of the printer with its values; ``ppd`` is its keyword in the CUPS driver's PPD."""

    index: int
    name: str
    key: str
    flag: int
    mask: int
    values: tuple[Value, ...] = field(repr=False)
    ppd: str = ""

    def value(self, choice: int | str | Value) -> Value:
        """A value by index, by name, key or PPD keyword (letter case ignored), or by the unique beginning
        of a name."""
        return _choose(choice, self.values, f"option {self.name!r}", "value")


def _names(items, what: str) -> str:
    """The valid choices, by name with the key where it differs."""
    shown = [repr(item.name) + (f" (PPD {item.ppd!r})" if item.ppd and fold(item.ppd) != fold(item.name) else "")
             for item in items]
    return f"{what}s: " + (", ".join(shown) or "none")


def _choose(choice, items, where: str, what: str):
    if isinstance(choice, (Option, Value)):
        if choice in items:
            return choice
        raise InvalidArgumentError(f"{where} has no {what} {choice.name!r}; {_names(items, what)}")
    if isinstance(choice, bool):
        raise ArgumentTypeError(f"a {what} is an index, a name or a key, not {choice!r}")
    if isinstance(choice, int):
        if 0 <= choice < len(items):
            return items[choice]
        raise InvalidArgumentError(f"{where} has no {what} {choice}: indexes run from 0 to {len(items) - 1}; "
                                   f"{_names(items, what)}")
    if not isinstance(choice, str):
        raise ArgumentTypeError(f"a {what} is an index, a name or a key, not {choice!r}")
    folded = fold(choice)
    for item in items:
        if folded in (fold(item.name), fold(item.key or item.name), fold(item.ppd or item.name)):
            return item
    begins = [item for item in items if folded and fold(item.name).startswith(folded)]
    if len(begins) == 1:
        return begins[0]
    if begins:
        names = ", ".join(repr(item.name) for item in begins)
        raise InvalidArgumentError(f"{where}: {choice!r} could be any of {names}")
    raise InvalidArgumentError(f"{where} has no {what} {choice!r}; {_names(items, what)}")


# The PPD's keywords, as the CUPS driver writes them and the host tool reads them.
_MAX_KEYWORD_LENGTH = 40  # the PPD format's limit
_RESERVED_MAIN_KEYWORDS = ("PageSize", "PageRegion", "ImageableArea", "PaperDimension", "DeviceLink")


def _is_ascii_alnum(character: str) -> bool:
    return character.isascii() and character.isalnum()


def _camel_case(text: str) -> str:
    words = "".join(character if _is_ascii_alnum(character) else " " for character in text).split()
    return "".join(word[0].upper() + word[1:] for word in words)


def ppd_keyword(key: str, name: str, fallback: str, taken) -> str:
    """The keyword of one entry among its siblings: the key, else the name made CamelCase, else the
    fallback; a number appended while the keyword (letter case ignored) is taken."""
    source = key or name
    base = source if source and all(_is_ascii_alnum(c) for c in source) else _camel_case(source)
    base = (base or fallback)[:_MAX_KEYWORD_LENGTH]
    folded = {fold(keyword) for keyword in taken}
    candidate, n = base, 2
    while fold(candidate) in folded:
        suffix = str(n)
        candidate, n = base[:_MAX_KEYWORD_LENGTH - len(suffix)] + suffix, n + 1
    return candidate


class Attribute:
    """A 64-bit attribute code of one model table, with its description and header.

    An attribute belongs to the edition of the table that built it
    (``edition``): the other edition refuses it with ValueError, since there
    the same code names other values. Equal codes of the same table compare
    equal; ``int(attribute)`` is the bare code, which every table accepts.
    """

    __slots__ = ("table", "code")

    def __init__(self, table: ModelTable, code: int):
        self.table = table
        self.code = attribute_code(code, table)

    @property
    def edition(self) -> str:
        """The table's language: "English" (MODELDB41) or "Italian" (CLRINFO41)."""
        return self.table.edition

    @property
    def description(self) -> str:
        return self.table.description(self.code)

    @property
    def header(self) -> str:
        return self.table.header(self.code)

    @property
    def choices(self) -> dict[Option, Value]:
        """The value chosen for each option whose field is set, in option order."""
        return self.table.choices(self.code)

    def __int__(self) -> int:
        return self.code

    def __index__(self) -> int:
        return self.code

    def __eq__(self, other) -> bool:
        if isinstance(other, Attribute):
            return self.table is other.table and self.code == other.code
        return NotImplemented

    def __hash__(self) -> int:
        return hash(self.code)

    def __repr__(self) -> str:
        return f"Attribute(0x{self.code:016X}, {self.table.edition})"


class ModelTable:
    """The PM_ functions of one library over its own edition of the model table."""

    library = ""
    edition = ""  # the language of the table's names and fragments
    printer = 0  # the model table's one printer

    def __init__(self, path: str | os.PathLike | None = None):
        self._native = _native.load(self.library, path)
        self._options: tuple[Option, ...] | None = None

    @property
    def native(self) -> ctypes.CDLL:
        """The library with every export declared; calls raise on failure."""
        return self._native.cdll

    @property
    def path(self) -> str:
        """The library file that was loaded."""
        return self._native.path

    @property
    def edition_name(self) -> str:
        """The edition and its library, as in "the English edition (MODELDB41)"."""
        return f"the {self.edition} edition ({self.library.upper()})"

    def _code(self, code: int | Attribute) -> int:
        return attribute_code(code, self)

    def _u32(self, function: str, *arguments) -> int:
        out = c_uint32()
        getattr(self.native, function)(*arguments, byref(out))
        return out.value

    @property
    def printer_name(self) -> str:
        name = create_string_buffer(_native.NAME_SIZE)
        self.native.PM_GetPrinterName(self.printer, name)
        return decode(name.raw)

    @property
    def manufacturer_tag(self) -> str:
        return tag_text(self._u32("PM_GetManufacturerTag", self.printer))

    @property
    def model_tag(self) -> str:
        return tag_text(self._u32("PM_GetModelTag", self.printer))

    @property
    def tag_family(self) -> list[str]:
        count = self._u32("PM_GetTagFamiltyCount", self.printer)
        return [tag_text(self._u32("PM_GetTagFamiltyTag", self.printer, k)) for k in range(count)]

    @property
    def options(self) -> tuple[Option, ...]:
        """The option table as data, read once."""
        if self._options is None:
            taken = list(_RESERVED_MAIN_KEYWORDS)
            options = []
            for k in range(self._u32("PM_GetOptionCount", self.printer)):
                options.append(self._read_option(k, taken))
                taken.append(options[-1].ppd)
            self._options = tuple(options)
        return self._options

    def _read_option(self, option: int, taken: list[str]) -> Option:
        info = _native.OptionInfo()
        self.native.PM_GetOptionInfo(self.printer, option, byref(info))
        values: list[Value] = []
        for v in range(self._u32("PM_GetValueCount", self.printer, option)):
            values.append(self._read_value(option, v, [value.ppd for value in values]))
        name, key = decode(info.Name), decode(info.Key)
        return Option(option, name, key, info.Flag, info.Mask, tuple(values),
                      ppd_keyword(key, name, f"Option{option}", taken))

    def _read_value(self, option: int, value: int, taken: list[str]) -> Value:
        info = _native.ValueInfo()
        self.native.PM_GetValueInfo(self.printer, option, value, byref(info))
        size = self._u32("PM_GetValuePSSize", self.printer, option, value)
        fragment = create_string_buffer(size)
        self.native.PM_GetValuePS(self.printer, option, value, fragment, size)
        name, key = decode(info.Name), decode(info.Key)
        return Value(option, value, name, key, info.Code, info.Flag, decode(fragment.raw),
                     ppd_keyword(key, name, f"Value{value}", taken))

    def option(self, choice: int | str | Option) -> Option:
        """An option by index, by name, key or PPD keyword (letter case ignored), or by the unique beginning
        of a name."""
        return _choose(choice, self.options, "the model table", "option")

    def attribute(self, choices: Mapping | int | Attribute | None = None, /, **named) -> Attribute:
        """An attribute code from ``{option: value}`` choices, each side an index, a name, a key or the
        PPD's keyword.

        ``choices`` may also be a code; ``named`` adds choices by keyword, as in
        ``attribute(media="paper", output="standard")`` or, with the PPD's keywords,
        ``attribute(MediaClass="CoatedPaper", OutputMode="Photo")``.
        """
        code = c_uint64()
        self.native.PM_ClearAttribute(byref(code))
        if isinstance(choices, (int, Attribute)):
            code.value = self._code(choices)
        elif isinstance(choices, Mapping):
            named = {**dict(choices), **named}
        elif choices is not None:
            raise ArgumentTypeError(f"choices are a mapping of options to values or a code, not {choices!r}")
        for option_choice, value_choice in named.items():
            option = self.option(option_choice)
            value = option.value(value_choice)
            self.native.PM_AddOptionValueToAttribute(byref(code), self.printer, option.index, value.index)
        return Attribute(self, code.value)

    def description(self, code: int | Attribute) -> str:
        """The chosen values as "Option: Value" pairs."""
        code = self._code(code)
        size = self._u32("PM_GetAttrDescSize", self.printer, code)
        text = create_string_buffer(size)
        self.native.PM_GetAttrDesc(self.printer, code, text, size)
        return decode(text.raw)

    def header(self, code: int | Attribute) -> str:
        """The PostScript setup header that selects the chosen values."""
        code = self._code(code)
        size = self._u32("PM_GetHeaderSize", self.printer, code)
        text = create_string_buffer(size)  # zero-filled: a header with no fragment leaves it untouched
        self.native.PM_GetHeader(self.printer, code, text, size)
        return decode(text.raw)

    def choices(self, code: int) -> dict[Option, Value]:
        """Takes the code apart option by option; a field that names no value raises NoMatchError."""
        code = self._code(code)
        rest = c_uint64(code)
        option, value, done = c_uint32(), c_uint32(), c_uint8()
        found = {}
        for _ in range(len(self.options) + 1):
            self.native.PM_ExtractNextAttribute(byref(rest), self.printer, byref(option), byref(value), byref(done))
            if done.value:
                return found
            chosen = self.options[option.value]
            found[chosen] = chosen.values[value.value]
        raise NoMatchError("PM_ExtractNextAttribute", f"0x{code:016X} did not come apart")

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.path!r})"


class ModelDB41(ModelTable):
    """MODELDB41: the model table, English edition."""

    library = "modeldb41"
    edition = "English"

    def value_from_attribute(self, code: int | Attribute, option: int | str | Option) -> Value:
        """The value of one option that a code selects by the mask rule (MODELDB41 only)."""
        chosen = self.option(option)
        index = self._u32("PM_GetValueFromAttributes", self._code(code), self.printer, chosen.index)
        return chosen.values[index]
