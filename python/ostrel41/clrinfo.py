"""CLRINFO41: the profile catalogue, device-link translation into VCD text read
back in chunks, printer requests by name, host ICM control and the display
strings, over the Italian edition of the model table.

CLRINFO41 keeps its state per process (one catalogue, one VCD registry, one
saved ICM mode) and its RynPI_ calls share buffers: every RynPI_ call made
through this module holds the module's lock for that library, so threads
may share an instance, but the calls run one at a time. A ClrInfo41 is a
context manager: leaving the block (or ``close()``) removes the VCD files the
process made.
"""

from __future__ import annotations

import contextlib
import ctypes
import dataclasses
import io
import os
import sys
from ctypes import byref, c_uint32, c_uint64, c_void_p, create_string_buffer
from dataclasses import dataclass, field
from enum import Enum
from typing import Literal, overload

from . import _host_tool, _native
from .errors import (
    ArgumentTypeError,
    BusyError,
    CallFailedError,
    ClosedError,
    ColourDirectoryError,
    HostToolError,
    InvalidArgumentError,
    NoMatchError,
    NotFoundError,
    Ostrel41Error,
    StaleHandleError,
    UnsupportedOperationError,
)
from .model import INDEX_MAX, Attribute, ModelTable, decode, encode, fold, tag_text

DEVICE_LINK = "link"
PRINTER_PROFILE = "prtr"
# The library's chunk reads take a 32-bit offset and fail from 2 GiB on.
_OFFSET_LIMIT = 1 << 31
# Where the library finds the colour directory below the Windows directory.
_COLOUR_SUBDIRECTORY = _native.STRINGS["RYNPI_COLOR_SUBDIR"].rstrip("\\")
_DEFAULT_WINDOWS_DIRECTORY = "/var/lib/clrinfo41"


def _four_chars(signature: int) -> str:
    return signature.to_bytes(4, "big").decode("latin-1")


def host_path(text: str) -> str:
    """A path as the library writes it, in the form this system's open() takes.

    On Windows the text is already that. Elsewhere the library's stand-in maps
    backslashes to slashes and takes a component that does not exist in its
    letter case as the entry of its folder that matches it ignoring case; so
    does this, folding letter case as the stand-in does (A to Z only).
    """
    if sys.platform == "win32" or not text:
        return text
    parts = text.replace("\\", "/").split("/")
    resolved = "/" if text[0] in "/\\" else ""
    for k, part in enumerate(parts):
        if part and part not in (".", ".."):
            folder = resolved or "."
            if not os.path.lexists(os.path.join(folder, part)):
                with contextlib.suppress(OSError):
                    folded = fold(part)
                    part = next((name for name in sorted(os.listdir(folder)) if fold(name) == folded), part)
        resolved += part
        if k < len(parts) - 1 and part:
            resolved += "/"
    return resolved


def _colour_directory_text() -> str:
    if sys.platform == "win32":
        buffer = ctypes.create_unicode_buffer(32768)
        length = ctypes.windll.kernel32.GetWindowsDirectoryW(buffer, len(buffer))
        return buffer.value[:length] + _COLOUR_SUBDIRECTORY
    return (os.environ.get("WINDIR") or _DEFAULT_WINDOWS_DIRECTORY) + _COLOUR_SUBDIRECTORY


def colour_directory() -> str:
    """The colour directory that CLRINFO41 would catalogue now, as a host path."""
    return host_path(_colour_directory_text())


@dataclass(frozen=True)
class Profile:
    """One catalogued printer profile or device link."""

    index: int
    device_class: str  # "prtr" or "link"
    model: int
    attributes: int
    description: str
    path: str
    handle: int = field(repr=False, compare=False)
    generation: int = field(repr=False, compare=False)
    # A device link without a lut16 table (a version 4 link) is translated
    # through a lut16 copy sampled at this many grid points (0: as it is),
    # which translation says: "version 4: translated through a lut16 copy
    # sampled at 33 points".
    lut16_copy_grid_points: int = 0
    translation: str = ""

    @property
    def file_name(self) -> str:
        return self.path.replace("\\", "/").rsplit("/", 1)[-1]

    @property
    def host_path(self) -> str:
        """The file as this system's ``open()`` takes it; ``path`` is the library's own text."""
        return host_path(self.path)

    @property
    def is_device_link(self) -> bool:
        return self.device_class == DEVICE_LINK


def _entry_at_host_path(catalogue: list[Profile], path: str) -> Profile | None:
    """The entry whose file is the one at path on this system, as ``host_path`` gives it.

    The library knows its files only by its own text, with backslashes; a
    path this module handed out, or the same file by another spelling
    (relative, through a symbolic link), is the file itself.
    """
    if not os.path.basename(path) or os.path.basename(path) == path:
        return None  # a bare name, which the library's own lookup has answered
    try:
        wanted = os.stat(path)
    except (OSError, ValueError):
        return None
    for entry in catalogue:
        with contextlib.suppress(OSError, ValueError):
            if os.path.samestat(os.stat(entry.host_path), wanted):
                return entry
    return None


class _Argument(Enum):
    NONE = "none"
    INDEX = "index"
    ATTRIBUTE = "attribute"
    DEVICE = "device"


class _Answer(Enum):
    NUMBER = "number"
    TAG = "tag"
    TEXT = "text"
    RAW = "raw"


# The argument and answer kinds of the printer-request table in the C sources.
_ARGUMENTS = {"kNone": _Argument.NONE, "kIndex": _Argument.INDEX, "kAttribute": _Argument.ATTRIBUTE,
              "kDevice": _Argument.DEVICE}
_ANSWERS = {"kNothing": _Answer.RAW, "kNumber": _Answer.NUMBER, "kSize": _Answer.NUMBER, "kTag": _Answer.TAG,
            "kName": _Answer.TEXT, "kFileName": _Answer.TEXT, "kHeader": _Answer.TEXT}

# Printer requests by name ("color_name" for the table's "color-name"): code,
# what the argument is, what comes back. The library answers from the same table.
REQUESTS = {
    name.replace("-", "_"): (code, _ARGUMENTS[argument], _ANSWERS[answer])
    for code, name, argument, answer in _native.PRINTER_REQUESTS if name is not None
}
_BY_CODE = {code: (name, argument, answer) for name, (code, argument, answer) in REQUESTS.items()}


class VcdReader(io.RawIOBase):
    """The text of a VCD file, read through the library in chunks at increasing offsets.

    Each read asks the library for at most ``chunk_size`` bytes; the library
    opens and closes the file within the call, so an open reader keeps nothing
    busy. After a reset of the library the reader raises StaleHandleError.
    A VCD's lines end in a carriage return: ``readline()`` and iteration end a
    line at CR, LF or CR LF, with the line end kept, as universal newlines do.
    """

    def __init__(self, info: ClrInfo41, handle: int, generation: int, chunk_size: int):
        super().__init__()
        if not 0 < chunk_size <= INDEX_MAX:
            raise InvalidArgumentError(f"a chunk holds 1 to {INDEX_MAX} bytes, not {chunk_size}")
        self._info = info
        self._handle = handle
        self._generation = generation
        self._chunk = create_string_buffer(chunk_size)
        self._offset = 0
        self._ahead = b""  # bytes read past the last line, from _ahead_at on
        self._ahead_at = 0

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return True

    def tell(self) -> int:
        return self._offset

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        if whence == io.SEEK_CUR:
            offset += self._offset
        elif whence != io.SEEK_SET:
            raise UnsupportedOperationError("the VCD's size is known only once read")
        if offset < 0:
            raise InvalidArgumentError(f"negative offset {offset}")
        self._offset = offset
        return offset

    def readinto(self, buffer) -> int:
        if self.closed:
            raise ClosedError("read from a closed VCD reader")
        view = memoryview(buffer).cast("B")
        count = min(len(view), len(self._chunk))
        if count == 0:
            return 0
        if self._offset >= _OFFSET_LIMIT:
            raise Ostrel41Error("RynPI_GetVcdChunk", f"offset {self._offset} is beyond what the library can reach")
        native = self._info._native
        with native.lock:
            if native.generation != self._generation:
                raise StaleHandleError("RynPI_GetVcdChunk")
            with _native.TRACE.window() as trace:
                got = native.cdll.RynPI_GetVcdChunk(self._handle, self._chunk, count, self._offset)
        if got > count:
            raise Ostrel41Error("RynPI_GetVcdChunk", f"{got} bytes reported for a chunk of {count}", trace=trace)
        if got == 0 and (self._offset == 0 or trace):
            # A translation always writes text, so nothing at offset 0 is a
            # failure; further on, a 0 is the end of the text unless the
            # library traced why it read nothing (the file gone or replaced).
            raise CallFailedError("RynPI_GetVcdChunk", f"the VCD could not be read at offset {self._offset}",
                                  code=0, trace=trace)
        view[:got] = self._chunk.raw[:got]
        self._offset += got
        return got

    def readall(self) -> bytes:
        parts = []
        while chunk := self.read(len(self._chunk)):
            parts.append(chunk)
        return b"".join(parts)

    def _peek(self) -> bytes:
        """The bytes from the offset on that the last chunk holds, reading a chunk if none."""
        start = self._offset - self._ahead_at
        if not 0 <= start < len(self._ahead):
            at = self._offset
            self._ahead = self.read(len(self._chunk))
            self._ahead_at, self._offset, start = at, at, 0
        elif self._info._native.generation != self._generation:
            raise StaleHandleError("RynPI_GetVcdChunk")
        return self._ahead[start:]

    def readline(self, size: int | None = -1) -> bytes:
        if self.closed:
            raise ClosedError("read from a closed VCD reader")
        limit = sys.maxsize if size is None or size < 0 else size
        line = bytearray()
        while len(line) < limit:
            ahead = self._peek()
            if not ahead:
                break
            if line[-1:] == b"\r":  # the last chunk ended in CR: a LF next belongs to the line
                if ahead[:1] == b"\n":
                    line += b"\n"
                    self._offset += 1
                break
            ends = [k for k in (ahead.find(b"\r"), ahead.find(b"\n")) if k >= 0]
            end = min(ends) + 1 if ends else len(ahead)
            if ahead[end - 1:end + 1] == b"\r\n":
                end += 1
            take = min(end, limit - len(line))
            line += ahead[:take]
            self._offset += take
            if take == end and ends and not (end == len(ahead) and ahead.endswith(b"\r")):
                break
        return bytes(line)


class _ToolVcdReader(VcdReader):
    """The VCD text of a link that the host tool translated through its lut16
    copy, held in memory and read as the library's chunks are."""

    def __init__(self, info: ClrInfo41, text: bytes, generation: int, chunk_size: int):
        super().__init__(info, 0, generation, chunk_size)
        self._text = text

    def readinto(self, buffer) -> int:
        if self.closed:
            raise ClosedError("read from a closed VCD reader")
        if self._info._native.generation != self._generation:
            raise StaleHandleError("RynPI_GetVcdChunk")
        view = memoryview(buffer).cast("B")
        part = self._text[self._offset:self._offset + min(len(view), len(self._chunk))]
        view[:len(part)] = part
        self._offset += len(part)
        return len(part)


class ClrInfo41(ModelTable):
    """CLRINFO41: printer information, and the model table in its Italian edition.

    ``printer`` is the default printer handle of the printer queries: a text
    that names the first printer of the model table whose name contains it.
    The environment of the process chooses the Windows directory (``WINDIR``),
    the printers file (``CLRINFO41_PRINTERS``) and the trace
    (``CLRINFO41_DEBUG_LOG``); the catalogue is built from ``WINDIR`` as it is
    at the first catalogue call, or at the next ``reset()``.
    """

    library = "clrinfo41"
    edition = "Italian"

    def __init__(self, path: str | os.PathLike | None = None, *, printer: str = "Ostrel 4100"):
        super().__init__(path)
        self.default_printer = printer
        self._made_vcds = False
        self._closed = False

    def _call(self, function: str, *arguments):
        if self._closed:
            raise ClosedError(f"{function}: this ClrInfo41 is closed")
        return self._native.call(function, *arguments)

    def close(self) -> None:
        """Removes the VCD files made so far and closes this instance; later calls raise ClosedError.

        The library keeps one VCD registry per process, so this removes the
        VCDs that any ClrInfo41 of the process made (through ``RynPI_Reset``),
        and their readers and profiles become stale. Closing twice does nothing.
        """
        if self._closed:
            return
        native = self._native
        with native.lock:
            if native.vcds_made:
                self.reset()
                native.vcds_made = False
            self._closed = True

    @property
    def closed(self) -> bool:
        return self._closed

    def __enter__(self) -> ClrInfo41:
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    # The catalogue ------------------------------------------------------------

    def initialize(self) -> None:
        """Builds the catalogue of the colour directory once; later calls return at once."""
        native = self._native
        with native.lock:
            if native.catalogue_directory is None:
                self._note_colour_directory()
            self._call("RynPI_Initialize")

    def _note_colour_directory(self) -> None:
        # The library builds the catalogue (an empty one when the folder is
        # missing) from the colour directory of this moment.
        text = _colour_directory_text()
        self._native.catalogue_directory = (text, os.path.isdir(host_path(text)))

    def profiles(self) -> list[Profile]:
        """The catalogue, built first if need be.

        Raises FileNotFoundError when the colour directory that the catalogue
        is built from does not exist (``WINDIR`` names the Windows directory).
        """
        native = self._native
        with native.lock:
            self.initialize()
            text, existed = native.catalogue_directory
            directory = host_path(text)
            if not os.path.isdir(directory):
                raise ColourDirectoryError(f"the colour directory {directory!r} does not exist "
                                           "(WINDIR names the Windows directory)")
            if not existed:
                raise ColourDirectoryError(f"the colour directory {directory!r} did not exist when the catalogue "
                                           "was built; reset() builds it again")
            count = c_uint32()
            self._call("RynPI_GetNumProfiles", byref(count))
            catalogue = [self._read_profile(k) for k in range(count.value)]
            copies = self._lut16_copies(catalogue)
            return [dataclasses.replace(entry, lut16_copy_grid_points=copies[entry.path][0],
                                        translation=copies[entry.path][1]) if entry.path in copies else entry
                    for entry in catalogue]

    def _windows_directory(self) -> str | None:
        """The Windows directory the catalogue was built from, for the host tool."""
        noted = self._native.catalogue_directory
        if noted is None or sys.platform == "win32":
            return None
        return noted[0][:-len(_COLOUR_SUBDIRECTORY)] if noted[0].endswith(_COLOUR_SUBDIRECTORY) else None

    def _lut16_copies(self, catalogue: list[Profile]) -> dict[str, tuple[int, str]]:
        """The catalogue's links that the host tool translates through a lut16
        copy, asked once per catalogue; none when there is no tool to ask, or
        when it cannot be used or fails, which a failing translation then says."""
        native = self._native
        if native.lut16_copies is not None and native.lut16_copies[0] == native.generation:
            return native.lut16_copies[1]
        copies: dict[str, tuple[int, str]] = {}
        failure = ""
        if any(entry.is_device_link for entry in catalogue):
            through = "a device link without a lut16 table (a version 4 link) is translated through the host tool"
            try:
                tool = _host_tool.find()
            except HostToolError as error:
                tool, failure = None, f"{through}, which cannot be used: {error.detail}"
            else:
                failure = "" if tool is not None else _host_tool.MISSING
            if tool is not None:
                try:
                    copies = _host_tool.lut16_copies(native.path, self._windows_directory())
                except HostToolError as error:
                    failure = f"{through}, whose profile listing failed: {error}"
        native.lut16_copies = (native.generation, copies, failure)
        return copies

    def _read_profile(self, index: int) -> Profile:
        call = self._call
        handle = c_void_p()
        call("RynPI_GetProfileHandle", index, byref(handle))
        device_class, model, attributes = c_uint32(), c_uint32(), c_uint64()
        description = create_string_buffer(_native.PV_DESCRIPTION_SIZE)
        path = create_string_buffer(_native.PV_PATH_SIZE)
        call("RynPI_GetProfileValue", handle, _native.PV_DEVICE_CLASS, byref(device_class))
        call("RynPI_GetProfileValue", handle, _native.PV_MODEL, byref(model))
        call("RynPI_GetProfileValue", handle, _native.PV_ATTRIBUTES, byref(attributes))
        call("RynPI_GetProfileValue", handle, _native.PV_DESCRIPTION, description)
        call("RynPI_GetProfileValue", handle, _native.PV_PATH, path)
        return Profile(index, _four_chars(device_class.value), model.value, attributes.value,
                       decode(description.raw), decode(path.raw), handle.value, self._native.generation)

    def profile(self, which: int | str | bytes | os.PathLike | Profile) -> Profile:
        """A catalogued profile by index, by file name, by full path as the library writes it,
        or by the file's path on this system (``Profile.host_path``, a ``pathlib.Path``).

        Names compare ignoring letter case (A to Z, as the library does). Raises NotFoundError, a
        KeyError, when none matches, and ArgumentTypeError, a TypeError, for anything else.
        """
        if isinstance(which, Profile):
            self._check_current(which, "RynPI_GetProfileValue")
            return which
        if isinstance(which, bool) or not isinstance(which, (int, str, bytes, os.PathLike)):
            raise ArgumentTypeError(f"a profile is an index, a file name, a path or a Profile, not {which!r}")
        catalogue = self.profiles()
        if isinstance(which, int):
            if 0 <= which < len(catalogue):
                return catalogue[which]
            raise NotFoundError(f"no profile {which}: the catalogue holds {len(catalogue)}")
        wanted = encode(which, "a profile name")
        handle = self._call("RynPI_GetProfileHandleByName", wanted)
        for entry in catalogue:
            if (handle and entry.handle == handle) or fold(entry.file_name) == fold(decode(wanted)):
                return entry
        if (found := _entry_at_host_path(catalogue, os.fsdecode(which))) is not None:
            return found
        names = ", ".join(entry.file_name for entry in catalogue) or "none: the catalogue is empty"
        raise NotFoundError(f"no catalogued profile {decode(wanted)!r}; profiles: {names}")

    def _check_current(self, profile: Profile, function: str) -> None:
        if profile.generation != self._native.generation:
            raise StaleHandleError(function, profile.path)

    @overload
    def translate(self, profile: int | str | os.PathLike | Profile, *, stream: Literal[False] = False,
                  chunk_size: int = 65536) -> bytes: ...

    @overload
    def translate(self, profile: int | str | os.PathLike | Profile, *, stream: Literal[True],
                  chunk_size: int = 65536) -> VcdReader: ...

    @overload
    def translate(self, profile: int | str | os.PathLike | Profile, *, stream: bool,
                  chunk_size: int = 65536) -> bytes | VcdReader: ...

    def translate(self, profile: int | str | os.PathLike | Profile, *, stream: bool = False,
                  chunk_size: int = 65536) -> bytes | VcdReader:
        """The VCD of a device link: its bytes, or with ``stream=True`` a reader of its chunks.

        The library makes the VCD file beside the profile, or returns the one
        it made before. A link without a lut16 table (``lut16_copy_grid_points``
        not 0) is translated by the host tool through its lut16 copy, each time
        afresh, and its VCD held in memory; HostToolError when that fails.
        """
        chosen = self.profile(profile)
        if not chosen.is_device_link:
            raise InvalidArgumentError(f"{chosen.path} is a {chosen.device_class!r} profile, not a device link")
        native = self._native
        if chosen.lut16_copy_grid_points:
            # The host tool stages the link's lut16 copy in a temporary colour
            # directory, translates it there and writes the VCD text to its
            # standard output: no VCD is left beside the link.
            with native.lock:
                self._check_current(chosen, "RynPI_TranslateDLP")
                generation = native.generation
            text = _host_tool.translate(chosen.host_path, native.path, self._windows_directory())
            reader = _ToolVcdReader(self, text, generation, chunk_size)
            if stream:
                return reader
            with reader:
                return reader.readall()
        with native.lock:
            self._check_current(chosen, "RynPI_TranslateDLP")
            try:
                handle = self._call("RynPI_TranslateDLP", chosen.handle)
            except Ostrel41Error as error:
                # Without the tool's listing no link is known to need a lut16
                # copy: why there was none may be why this link failed.
                hint = native.lut16_copies[2] if native.lut16_copies is not None else ""
                if hint:
                    error.detail = "; ".join(filter(None, (error.detail, hint)))
                    error.args = (error._message(),)
                raise
            native.vcds_made = True
            reader = VcdReader(self, handle, native.generation, chunk_size)
        if stream:
            return reader
        with reader:
            return reader.readall()

    def reset(self) -> None:
        """Deletes the VCD files made so far and builds the catalogue again.

        Profiles and VCD readers from before raise StaleHandleError afterwards.
        """
        native = self._native
        with native.lock:
            self._note_colour_directory()
            self._call("RynPI_Reset")
            native.generation += 1

    # Printer queries ----------------------------------------------------------

    def _printer(self, printer: str | None) -> bytes:
        return encode(self.default_printer if printer is None else printer, "a printer handle")

    @property
    def printer_count(self) -> int:
        count = c_uint32()
        self._call("RynPI_GetNumPrinters", byref(count))
        return count.value

    def verify_printer_model(self, tag: int | str | bytes, *, printer: str | None = None) -> bool:
        """Whether a model tag (a number, or four characters) belongs to the printer's tag family."""
        if isinstance(tag, str):
            tag = tag.encode("latin-1")
        if isinstance(tag, bytes):
            if len(tag) != 4:
                raise InvalidArgumentError(f"a tag has four characters, not {tag!r}")
            tag = int.from_bytes(tag, "little")
        if not 0 <= tag <= INDEX_MAX:
            raise InvalidArgumentError(f"a tag has 32 bits, not {tag:#x}")
        try:
            self._call("RynPI_VerifyPrinterModel", self._printer(printer), tag)
        except NoMatchError:
            return False
        return True

    def printer_value(self, request: str | int, argument=None, *, printer: str | None = None):
        """A printer query by request name (``"color_name"`` or ``"color-name"``) or code.

        The argument is a value index, an attribute (a code, an Attribute or
        ``{option: value}`` choices of this library's table) or, for
        ``icm_profile``, a device name. Counts come back as int, tags as
        four characters, the rest as str.
        """
        if isinstance(request, str):
            name = request.replace("-", "_").lower()
            if name not in REQUESTS:
                raise InvalidArgumentError(f"unknown printer request {request!r}; requests: {', '.join(REQUESTS)}")
            code, kind, answer = REQUESTS[name]
        else:
            if isinstance(request, bool) or not isinstance(request, int) or not 0 <= request <= INDEX_MAX:
                raise InvalidArgumentError(f"a request code has 32 bits, not {request!r}")
            # A code outside the table goes to the library as is, to be refused
            # there; should it answer, the whole output comes back as bytes.
            code = request
            _, kind, answer = _BY_CODE.get(code, (None, _Argument.INDEX, _Answer.RAW))

        text = create_string_buffer(_native.HEADER_SIZE)  # room for any text answer
        number = c_uint32()
        output = byref(number) if answer in (_Answer.NUMBER, _Answer.TAG) else text
        keep = None  # the attribute the argument points at
        if kind is _Argument.NONE:
            if argument is not None:
                raise ArgumentTypeError(f"request {code} takes no argument")
            value = 0
        elif kind is _Argument.INDEX:
            value = 0 if argument is None else argument
            if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= INDEX_MAX:
                raise InvalidArgumentError(f"request {code} takes a 32-bit index, not {argument!r}")
        elif kind is _Argument.ATTRIBUTE:
            chosen = argument if isinstance(argument, (int, Attribute)) else self.attribute(argument or {})
            keep = c_uint64(self._code(chosen))
            value = ctypes.addressof(keep)
        else:
            device = encode(argument if argument is not None else "", "a device name")
            if len(device) >= len(text):
                raise InvalidArgumentError(f"a device name has at most {len(text) - 1} bytes")
            text.value = device
            value = len(text)
        self._call("RynPI_GetPrinterValue", self._printer(printer), code, value, output)
        if answer is _Answer.TEXT:
            return decode(text.raw)
        if answer is _Answer.RAW:
            return text.raw
        if answer is _Answer.TAG:
            return tag_text(number.value)
        return number.value

    # Host colour management ---------------------------------------------------

    def disable_host_icm(self, device: str) -> None:
        """Records the device's ICM mode, then switches ICM off."""
        self._call("RynPI_DisableHostIcm", encode(device, "a device name"))

    def enable_host_icm(self, device: str) -> None:
        """Records the device's ICM mode, then switches ICM on."""
        self._call("RynPI_EnableHostIcm", encode(device, "a device name"))

    def restore_host_icm(self, device: str) -> None:
        """Applies the mode that the last disable or enable recorded, for any device."""
        self._call("RynPI_RestoreHostIcm", encode(device, "a device name"))

    @contextlib.contextmanager
    def host_icm(self, device: str, *, enabled: bool = False):
        """Switches host ICM off (or on) for the block, and restores the recorded mode after it.

        The library records one mode for the whole process, so these blocks
        do not nest: a second one while one is open raises BusyError, a RuntimeError.
        """
        native = self._native
        name = encode(device, "a device name")
        with native.lock:
            if native.icm_device is not None:
                raise BusyError("a host_icm block is already open; the library records only one ICM mode")
            self._call("RynPI_EnableHostIcm" if enabled else "RynPI_DisableHostIcm", name)
            native.icm_device = name
        try:
            yield self
        finally:
            with native.lock:
                native.icm_device = None
                self._call("RynPI_RestoreHostIcm", name)

    # Display strings ----------------------------------------------------------

    def strings(self) -> dict[int, str]:
        """The display strings by identifier."""
        if sys.platform == "win32":
            return self._resource_strings()
        table = _native.StringTable.in_dll(self.native, "CLRINFO41_StringTable")
        return {table.Entries[k].Id: decode(table.Entries[k].Text or b"") for k in range(table.Count)}

    def _resource_strings(self) -> dict[int, str]:
        # The DLL carries the strings as a string-table resource, loaded by identifier.
        load = ctypes.windll.user32.LoadStringA
        load.argtypes = [c_void_p, ctypes.c_uint, ctypes.c_char_p, ctypes.c_int]
        load.restype = ctypes.c_int
        text = create_string_buffer(512)
        found = {}
        for identifier in range(0x10000):
            length = load(self.native._handle, identifier, text, len(text))
            if length > 0:
                found[identifier] = decode(text.raw[:length])
        return found

    def string(self, identifier: int) -> str:
        """One display string; NotFoundError, a KeyError, when the table has none under that identifier."""
        strings = self.strings()
        if identifier not in strings:
            raise NotFoundError(f"no display string {identifier!r}; identifiers: {', '.join(map(str, strings))}")
        return strings[identifier]
