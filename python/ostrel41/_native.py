"""The two libraries through ctypes: where they are found, and every export
declared with the exact argument and result types of the public headers.

Without declarations ctypes passes and returns C ``int``: a pointer-sized
handle comes back cut to 32 bits and a 64-bit attribute code passed by value
loses its high word. The declarations come from the C sources themselves
(see ``_c_sources``): a built package carries them as ``_declarations``, and
the package used from the source tree reads the headers when imported.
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

from .errors import CallFailedError, LibraryLoadError, Ostrel41Error, error_for, take_meanings, take_trace_words


def _declarations():
    try:
        from . import _declarations as built  # type: ignore[attr-defined]
    except ImportError:
        pass
    else:
        return {name.lower(): value for name, value in vars(built).items() if name.isupper()}
    from . import _c_sources

    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    try:
        return _c_sources.read(root)
    except _c_sources.SourceError as error:
        raise ImportError(f"ostrel41 was not built, and {root} holds no C sources to read its declarations from "
                          f"({error}): install it with pip or CMake") from None


_DECLARED = _declarations()
take_meanings(_DECLARED["meanings"])
take_trace_words([tuple(message) for message in _DECLARED["trace_messages"]], _DECLARED["windows_errors"])

# uintptr_t: the argument of RynPI_GetPrinterValue, which may carry an address.
c_uintptr = c_uint64 if ctypes.sizeof(c_void_p) == 8 else c_uint32

# The headers' constants: result codes, request codes, string identifiers.
CONSTANTS: dict[str, int] = dict(_DECLARED["constants"])
globals().update(CONSTANTS)
# The headers' strings: the colour subdirectory, the VCD's extension, ...
STRINGS: dict[str, str] = dict(_DECLARED["strings"])

# Fixed text widths of the interface, terminator included.
NAME_SIZE = 256  # a printer, option or value name
KEY_SIZE = 32
HEADER_SIZE = 1024  # the PostScript header of a printer query

_BASE_TYPES = {
    "void": None,
    "char": c_char,
    "uint8_t": c_uint8,
    "int32_t": c_int32,
    "uint32_t": c_uint32,
    "uint64_t": c_uint64,
    "uintptr_t": c_uintptr,
}

# The headers' structures by their C names, built in the headers' order.
STRUCTURES: dict[str, type[ctypes.Structure]] = {}


def ctype(c_type: str):
    """The ctypes type of a C type as the sources give it, typedefs resolved."""
    if c_type == "const char*":
        return c_char_p  # a text the caller passes or the library keeps
    if c_type in ("void*", "const void*"):
        return c_void_p
    if c_type.endswith("*"):
        return POINTER(ctype(c_type[:-1].removeprefix("const ")))
    if c_type in STRUCTURES:
        return STRUCTURES[c_type]
    return _BASE_TYPES[c_type]


for _name, _fields in _DECLARED["structures"].items():
    STRUCTURES[_name] = type(_name, (ctypes.Structure,), {
        "_fields_": [(field, ctype(c_type) * count if count else ctype(c_type)) for field, c_type, count in _fields],
        "__doc__": f"{_name}, as the public headers lay it out.",
    })
# The sizes the headers assert, for the layout check at build time.
STRUCTURE_SIZES: dict[str, int] = dict(_DECLARED["sizes"])
OptionInfo = STRUCTURES["PM_OptionInfo"]
ValueInfo = STRUCTURES["PM_ValueInfo"]
StringEntry = STRUCTURES["RynPI_StringEntry"]
StringTable = STRUCTURES["RynPI_StringTable"]

# name: (result type, argument types), for each library's exports.
FUNCTIONS = {
    library: {name: (ctype(result), [ctype(argument) for argument in arguments])
              for name, (result, arguments) in functions.items()}
    for library, functions in _DECLARED["functions"].items()
}

# The printer requests: (code, name or None for a refused code, argument kind, answer kind).
PRINTER_REQUESTS: list[tuple[int, str | None, str, str]] = [tuple(row) for row in _DECLARED["requests"]]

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
        raise CallFailedError(function.__name__, code=result)
    return result


def _check_handle(result, function, arguments):
    if not result:
        raise CallFailedError(function.__name__, code=0)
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
        # RynPI_GetVcdChunk answers a byte count; its reader tells the end
        # of the file from a failure by the trace.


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
        self.vcds_made = False  # whether a translation has registered a VCD since the last reset
        self.catalogue_directory: tuple[str, bool] | None = None  # (its text, whether it existed) at the build
        # The catalogue's links that the host tool translates through a lut16
        # copy, by path, with the generation they were asked in and the
        # tool's message where its listing failed.
        self.lut16_copies: tuple[int, dict[str, tuple[int, str]], str] | None = None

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


def _after_fork_in_child() -> None:
    # A thread of the parent may have held a lock at the fork, inside a call;
    # that thread does not exist in the child, so its locks start afresh.
    global _loaded_lock
    _loaded_lock = threading.Lock()
    TRACE._lock = threading.Lock()
    for native in _loaded.values():
        native.lock = threading.RLock()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_after_fork_in_child)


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
    constructor = {"modeldb41": "ModelDB41", "clrinfo41": "ClrInfo41"}[library]
    if path is not None:
        hint = f"the path given to {constructor}(path) could not be loaded"
    elif os.environ.get(ENVIRONMENT[library]):
        hint = f"the file that {ENVIRONMENT[library]} names could not be loaded"
    else:
        hint = (f"give the library's file to {constructor}(path), or name it in the environment variable "
                f"{ENVIRONMENT[library]}, or put its folder on the system's library search path")
    raise LibraryLoadError(file_name(library), f"{hint}; tried: " + ("; ".join(tried) or "nothing"))
