"""The two libraries through ctypes: where they are found, and every export
declared with the exact argument and result types of the public headers.

Without declarations ctypes passes and returns C ``int``: a pointer-sized
handle comes back cut to 32 bits and a 64-bit attribute code passed by value
loses its high word. The tables below are the one place where the types are
written; the test suite reads the headers and compares them with these tables.
"""

from __future__ import annotations

import atexit
import contextlib
import ctypes
import os
import stat
import sys
import tempfile
import threading
from ctypes import POINTER, c_char, c_char_p, c_int32, c_uint8, c_uint32, c_uint64, c_void_p

from .errors import CallFailedError, LibraryLoadError, Ostrel41Error, error_for

# uintptr_t: the argument of RynPI_GetPrinterValue, which may carry an address.
c_uintptr = c_uint64 if ctypes.sizeof(c_void_p) == 8 else c_uint32

# Result codes shared by both families.
PM_OK = 0
PM_ERR_RANGE = 2
PM_ERR_POINTER = 4
PM_ERR_BUFFER = 5
PM_ERR_NOMATCH = 10
RYNPI_ERR_NO_RECORD = 1
RYNPI_ERR_CHECKWORD = 8

# Request codes of RynPI_GetProfileValue.
PV_DEVICE_CLASS = 21323
PV_ATTRIBUTES = 21324
PV_DESCRIPTION = 21325
PV_EXTRA_TEXT1 = 21326
PV_EXTRA_TEXT2 = 21327
PV_MODEL = 21328
PV_PATH = 21329
PV_PATH_SIZE = 292  # the room PV_PATH needs at most, terminator included
PV_DESCRIPTION_SIZE = 260  # the room PV_DESCRIPTION needs at most
RYNPI_MAX_PROFILES = 512  # the catalogue holds at most this many profiles

# Request codes of RynPI_GetPrinterValue.
PV_MODEL_TAG = 19283
PV_FAMILY_COUNT = 19284
PV_FAMILY_TAG = 19285
PV_COLOR_COUNT = 19286
PV_COLOR_NAME = 19287
PV_ICM_PROFILE = 19289
PV_MEDIA_COUNT = 19290
PV_MEDIA_NAME = 19291
PV_MEDIA_NAME_OF_ATTR = 19293
PV_MEDIA_KEY_OF_ATTR = 19294
PV_MEDIA_OPTION_KEY = 19295
PV_MODE_COUNT = 19296
PV_MODE_NAME = 19297
PV_MODE_NAME_OF_ATTR = 19299
PV_MODE_KEY_OF_ATTR = 19300
PV_MODE_OPTION_KEY = 19301
PV_HEADER_SIZE = 19302
PV_HEADER = 19303

# Display-string identifiers.
RYNPI_IDS_PRODUCT_NAME = 1
RYNPI_IDS_COLOR_FIRST = 49999
RYNPI_IDS_MODE_FIRST = 50100
RYNPI_IDS_MEDIA_FIRST = 50200

# Fixed text widths of the interface, terminator included.
NAME_SIZE = 256  # a printer, option or value name
KEY_SIZE = 32
PATH_SIZE = 260  # a description; one path component
HEADER_SIZE = 1024  # the PostScript header of a printer query


class OptionInfo(ctypes.Structure):
    """PM_OptionInfo, 304 bytes."""

    _fields_ = [
        ("Name", c_char * NAME_SIZE),
        ("Key", c_char * KEY_SIZE),
        ("Flag", c_uint8),
        ("Reserved", c_uint8 * 3),
        ("ValueCount", c_uint32),
        ("Mask", c_uint64),
    ]


class ValueInfo(ctypes.Structure):
    """PM_ValueInfo, 304 bytes."""

    _fields_ = [
        ("Name", c_char * NAME_SIZE),
        ("Key", c_char * KEY_SIZE),
        ("Code", c_uint64),
        ("Flag", c_uint8),
        ("Reserved", c_uint8 * 3),
        ("PSLength", c_uint32),
    ]


class StringEntry(ctypes.Structure):
    """RynPI_StringEntry."""

    _fields_ = [("Id", c_uint32), ("Text", c_char_p)]


class StringTable(ctypes.Structure):
    """RynPI_StringTable, the data symbol CLRINFO41_StringTable of the native library."""

    _fields_ = [("Count", c_uint32), ("Entries", POINTER(StringEntry))]


# The header's structure names, for the signature check.
STRUCTURES = {
    "PM_OptionInfo": OptionInfo,
    "PM_ValueInfo": ValueInfo,
    "RynPI_StringEntry": StringEntry,
    "RynPI_StringTable": StringTable,
}

_u32p = POINTER(c_uint32)
_attrp = POINTER(c_uint64)
_text_out = POINTER(c_char)  # char*: a buffer the library fills

# name: (result type, argument types)
PM_FUNCTIONS = {
    "PM_GetPrinterCount": (c_int32, [_u32p]),
    "PM_GetPrinterName": (c_int32, [c_uint32, _text_out]),
    "PM_GetOptionIndex": (c_int32, [c_uint32, _u32p]),
    "PM_GetOptionCount": (c_int32, [c_uint32, _u32p]),
    "PM_GetOptionInfo": (c_int32, [c_uint32, c_uint32, POINTER(OptionInfo)]),
    "PM_GetValueCount": (c_int32, [c_uint32, c_uint32, _u32p]),
    "PM_GetValueInfo": (c_int32, [c_uint32, c_uint32, c_uint32, POINTER(ValueInfo)]),
    "PM_GetManufacturerTag": (c_int32, [c_uint32, _u32p]),
    "PM_GetModelTag": (c_int32, [c_uint32, _u32p]),
    "PM_GetTagFamiltyCount": (c_int32, [c_uint32, _u32p]),
    "PM_GetTagFamiltyTag": (c_int32, [c_uint32, c_uint32, _u32p]),
    "PM_GetValuePSSize": (c_int32, [c_uint32, c_uint32, c_uint32, _u32p]),
    "PM_GetValuePS": (c_int32, [c_uint32, c_uint32, c_uint32, _text_out, c_uint32]),
    "PM_ClearAttribute": (None, [_attrp]),
    "PM_AddOptionValueToAttribute": (c_int32, [_attrp, c_uint32, c_uint32, c_uint32]),
    "PM_ExtractValueFromComposite": (c_int32, [c_uint32, c_uint32, _attrp, _u32p, c_void_p]),
    "PM_ExtractNextAttribute": (c_int32, [_attrp, c_uint32, _u32p, _u32p, POINTER(c_uint8)]),
    "PM_GetAttrDescSize": (c_int32, [c_uint32, c_uint64, _u32p]),
    "PM_GetAttrDesc": (c_int32, [c_uint32, c_uint64, _text_out, c_uint32]),
    "PM_GetHeaderSize": (c_int32, [c_uint32, c_uint64, _u32p]),
    "PM_GetHeader": (c_int32, [c_uint32, c_uint64, _text_out, c_uint32]),
}

MODELDB41_FUNCTIONS = {
    **PM_FUNCTIONS,
    "PM_GetValueFromAttributes": (c_int32, [c_uint64, c_uint32, c_uint32, _u32p]),
}

CLRINFO41_FUNCTIONS = {
    **PM_FUNCTIONS,
    "RynPI_Initialize": (c_int32, []),
    "RynPI_GetNumProfiles": (c_int32, [_u32p]),
    "RynPI_GetProfileHandle": (c_int32, [c_uint32, POINTER(c_void_p)]),
    "RynPI_GetProfileHandleByName": (c_void_p, [c_char_p]),
    "RynPI_GetProfileValue": (c_int32, [c_void_p, c_uint32, c_void_p]),
    "RynPI_TranslateDLP": (c_void_p, [c_void_p]),
    "RynPI_GetVcdChunk": (c_uint32, [c_void_p, c_void_p, c_uint32, c_uint32]),
    "RynPI_Reset": (None, []),
    "RynPI_GetNumPrinters": (c_int32, [_u32p]),
    "RynPI_VerifyPrinterModel": (c_int32, [c_char_p, c_uint32]),
    "RynPI_GetPrinterValue": (c_int32, [c_char_p, c_uint32, c_uintptr, c_void_p]),
    "RynPI_DisableHostIcm": (c_int32, [c_char_p]),
    "RynPI_EnableHostIcm": (c_int32, [c_char_p]),
    "RynPI_RestoreHostIcm": (c_int32, [c_char_p]),
}

FUNCTIONS = {"modeldb41": MODELDB41_FUNCTIONS, "clrinfo41": CLRINFO41_FUNCTIONS}

# Exports that answer 1 for success and 0 for failure instead of a result code.
TRUTH_RESULTS = frozenset({"RynPI_Initialize", "RynPI_DisableHostIcm", "RynPI_EnableHostIcm", "RynPI_RestoreHostIcm"})
# Exports whose null handle means that nothing matched rather than a failure;
# their callers decide.
NULL_MEANS_NONE = frozenset({"RynPI_GetProfileHandleByName"})


def _check_result(result, function, arguments):
    if result != PM_OK:
        raise error_for(function.__name__, result)
    return result


def _check_truth(result, function, arguments):
    if result != 1:
        raise CallFailedError(function.__name__)
    return result


def _check_handle(result, function, arguments):
    if not result:
        raise CallFailedError(function.__name__)
    return result


def declare(cdll: ctypes.CDLL, library: str, origin: str) -> None:
    """Gives every export of ``library`` its types and a check that raises on failure."""
    for name, (restype, argtypes) in FUNCTIONS[library].items():
        try:
            function = getattr(cdll, name)
        except AttributeError:
            raise LibraryLoadError(name, f"{origin} does not export it: not {library.upper()}") from None
        function.restype = restype
        function.argtypes = argtypes
        if name in TRUTH_RESULTS:
            function.errcheck = _check_truth
        elif restype is c_int32:
            function.errcheck = _check_result
        elif restype is c_void_p and name not in NULL_MEANS_NONE:
            function.errcheck = _check_handle
        # RynPI_GetVcdChunk answers a byte count; 0 is also the end of the file.


# Where the libraries are looked for --------------------------------------------

ENVIRONMENT = {"modeldb41": "MODELDB41_LIBRARY", "clrinfo41": "CLRINFO41_LIBRARY"}
_WINDOWS = sys.platform == "win32"


def file_name(library: str) -> str:
    # On Linux the runtime name (the soname), which a runtime package ships
    # without the development symlink.
    return f"{library.upper()}.dll" if _WINDOWS else f"lib{library}.so.1"


def _installed_directory() -> str | None:
    # Written by the CMake install rules beside the package: the library
    # folder relative to the package, so the installed tree can move.
    try:
        from . import _installed  # type: ignore[attr-defined]
    except ImportError:
        return None
    return os.path.normpath(os.path.join(os.path.dirname(__file__), _installed.LIBRARY_DIRECTORY))


def candidates(library: str, path: str | os.PathLike | None = None) -> list[str]:
    """The files to try for ``library``, in order.

    An explicit path, or else the environment variable, is the only candidate:
    a choice that fails is reported, not replaced by another library. Without
    either: the installed location, the source tree's ``build/bin`` and
    finally the system's library search path.
    """
    if path is not None:
        return [os.fspath(path)]
    variable = os.environ.get(ENVIRONMENT[library])
    if variable:
        return [variable]
    name = file_name(library)
    found = []
    installed = _installed_directory()
    if installed is not None:
        found.append(os.path.join(installed, name))
    source_root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = os.path.join(source_root, "build", "bin", name)
    if os.path.isfile(os.path.join(source_root, "include", "clrinfo41.h")) and os.path.isfile(build):
        found.append(build)
    found.append(name)  # bare: the loader's own search
    return found


# The library's trace --------------------------------------------------------

TRACE_VARIABLE = "CLRINFO41_DEBUG_LOG"


class LibraryTrace:
    """CLRINFO41's trace lines, collected call by call for the exceptions.

    On Linux the library appends each trace line to the file that
    CLRINFO41_DEBUG_LOG names as it is at that moment. When the host has not
    named one when the library is loaded, the variable names a private file in
    a private folder; each call's lines are read back from it and the file is
    emptied, and both go when the process exits. A file of the host's keeps
    everything appended to it; the call's part is read back from the offset
    where it began. With ``-`` (standard error) the call traces into the
    private file and its lines are then copied to standard error. Windows
    sends the trace to the debugger, and nothing is collected there.

    Captures are serialised under one lock, since the variable is the
    process's: the lines read back after a call are that call's alone.
    """

    def __init__(self):
        self._lock = threading.Lock()
        self._directory: str | None = None
        self._path: str | None = None
        self._fd: int | None = None
        self._owner = 0  # the process the private file belongs to
        self._cleanup_registered = False
        self._getenv = None

    def install(self) -> None:
        """At load: names the private file unless the host has named a target."""
        if _WINDOWS:
            return
        with self._lock:
            if not self._current():
                os.environ[TRACE_VARIABLE] = self._private()

    def _current(self) -> str:
        # The C environment, which the library reads, rather than a copy of it.
        if self._getenv is None:
            getenv = ctypes.CDLL(None).getenv
            getenv.argtypes = [c_char_p]
            getenv.restype = c_char_p
            self._getenv = getenv
        value = self._getenv(TRACE_VARIABLE.encode())
        return os.fsdecode(value) if value else ""

    def _private(self) -> str:
        """The private file of this process, made when first needed (and again in a forked child)."""
        if self._path is not None and self._owner == os.getpid():
            return self._path
        if self._fd is not None:
            os.close(self._fd)  # the parent's, inherited through fork
        directory = tempfile.mkdtemp(prefix="ostrel41-trace-")
        path = os.path.join(directory, "trace.log")
        self._fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_EXCL | getattr(os, "O_CLOEXEC", 0), 0o600)
        self._directory, self._path, self._owner = directory, path, os.getpid()
        if not self._cleanup_registered:
            atexit.register(self._remove)
            self._cleanup_registered = True
        return path

    def _remove(self) -> None:
        with self._lock:
            if self._path is None or self._owner != os.getpid():
                return
            if os.environ.get(TRACE_VARIABLE) == self._path:
                del os.environ[TRACE_VARIABLE]
            os.close(self._fd)
            with contextlib.suppress(OSError):
                os.unlink(self._path)
            with contextlib.suppress(OSError):
                os.rmdir(self._directory)
            self._directory = self._path = self._fd = None

    def _begin(self):
        """Where this call's lines will start: (kind, file or None, offset)."""
        target = self._current()
        if not target:
            return ("none", None, 0)
        if target == "-":
            os.environ[TRACE_VARIABLE] = self._private()
            return ("stderr", None, os.fstat(self._fd).st_size)
        if self._path is not None and target == self._path:
            if self._owner != os.getpid():  # a forked child: a file of its own
                target = os.environ[TRACE_VARIABLE] = self._private()
            return ("private", None, os.fstat(self._fd).st_size)
        try:
            info = os.stat(target)
        except OSError:
            return ("host", target, 0)  # the library creates it
        return ("host", target, info.st_size) if stat.S_ISREG(info.st_mode) else ("none", None, 0)

    def _end(self, start) -> list[str]:
        kind, target, offset = start
        data = b""
        if kind in ("private", "stderr"):
            size = os.fstat(self._fd).st_size
            data = os.pread(self._fd, max(0, size - offset), offset)
            os.ftruncate(self._fd, 0)
            if kind == "stderr":
                os.environ[TRACE_VARIABLE] = "-"
                with contextlib.suppress(OSError):
                    os.write(2, data)
        elif kind == "host":
            data = _appended(target, offset)
        text = data.decode(sys.getfilesystemencoding(), "surrogateescape")
        return [line.rstrip("\r") for line in text.split("\n") if line.strip("\r")]

    @contextlib.contextmanager
    def window(self):
        """Yields a list that, once the block is left, holds the lines the library traced in it.

        An Ostrel41Error raised in the block leaves it carrying these lines.
        """
        lines: list[str] = []
        if _WINDOWS:
            yield lines
            return
        with self._lock:
            start = self._begin()
            try:
                yield lines
            except Ostrel41Error as error:
                lines.extend(self._end(start))
                start = None
                raise error.with_trace(lines)
            finally:
                if start is not None:
                    lines.extend(self._end(start))


def _appended(path: str, offset: int) -> bytes:
    """What a regular file holds from offset on; nothing for any other kind of file."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    except OSError:
        return b""
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            return b""
        if info.st_size < offset:
            offset = 0  # emptied or replaced meanwhile
        return os.pread(fd, info.st_size - offset, offset)
    finally:
        os.close(fd)


TRACE = LibraryTrace()


class Native:
    """One loaded library file and the process-wide state that goes with it.

    CLRINFO41 keeps one state record per process, and its ``RynPI_`` calls
    share buffers, so they run one at a time under ``lock``. ``generation``
    counts resets: a handle made in an earlier generation is stale.
    """

    def __init__(self, cdll: ctypes.CDLL, library: str, path: str):
        self.cdll = cdll
        self.library = library
        self.path = path
        self.lock = threading.RLock()
        self.generation = 0
        self.icm_device: bytes | None = None  # the device of an open host_icm block
        self.catalogue_directory: tuple[str, bool] | None = None  # (its text, whether it existed) at the build

    def call(self, function: str, *arguments):
        """One call under the library's lock; a failure carries the lines the call traced."""
        with self.lock, TRACE.window():
            return getattr(self.cdll, function)(*arguments)


_loaded: dict[tuple[str, str], Native] = {}
_loaded_lock = threading.Lock()


def _loaded_file(cdll: ctypes.CDLL, symbol: str, fallback: str) -> str:
    """The file the loader really took, so that one file has one Native."""
    if _WINDOWS:
        buffer = ctypes.create_unicode_buffer(32768)
        if ctypes.windll.kernel32.GetModuleFileNameW(ctypes.c_void_p(cdll._handle), buffer, len(buffer)):
            return os.path.normcase(buffer.value)
        return fallback

    class DlInfo(ctypes.Structure):
        _fields_ = [("dli_fname", c_char_p), ("dli_fbase", c_void_p), ("dli_sname", c_char_p), ("dli_saddr", c_void_p)]

    try:
        dladdr = ctypes.CDLL(None).dladdr
    except AttributeError:
        return fallback
    dladdr.argtypes = [c_void_p, POINTER(DlInfo)]
    dladdr.restype = ctypes.c_int
    info = DlInfo()
    try:
        address = ctypes.cast(getattr(cdll, symbol), c_void_p)
    except AttributeError:
        return fallback
    if dladdr(address, ctypes.byref(info)) and info.dli_fname:
        return os.path.realpath(os.fsdecode(info.dli_fname))
    return fallback


def load(library: str, path: str | os.PathLike | None = None) -> Native:
    """Loads ``library`` ("modeldb41" or "clrinfo41") and declares its exports."""
    tried = []
    for candidate in candidates(library, path):
        try:
            cdll = ctypes.CDLL(candidate)
        except OSError as error:
            tried.append(f"{candidate}: {error}")
            continue
        with _loaded_lock:
            real = _loaded_file(cdll, "PM_GetPrinterCount", os.path.realpath(candidate))
            native = _loaded.get((library, real))
            if native is None:
                declare(cdll, library, candidate)
                native = _loaded[(library, real)] = Native(cdll, library, real)
                if library == "clrinfo41":
                    TRACE.install()
            return native
    raise LibraryLoadError(file_name(library), "; ".join(tried) or "nowhere to look")
