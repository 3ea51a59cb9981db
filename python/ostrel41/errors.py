"""Exceptions raised by the module: every one is an :class:`Ostrel41Error`.

Every library call goes through a check: a non-zero result code raises the
subclass of :class:`Ostrel41Error` for that code, and the calls that report
failure as 0 or a null handle raise :class:`CallFailedError`. A failing call of
CLRINFO41 carries the lines the library traced while it ran, so the exception
says why without a second run under a log.

What the module refuses before any call is also an Ostrel41Error, with the
built-in exception that a Python caller expects as its second base: an
unknown name is a ``KeyError`` (:class:`NotFoundError`), a value out of its
range a ``ValueError`` (:class:`InvalidArgumentError`), an argument of the
wrong type a ``TypeError`` (:class:`ArgumentTypeError`).
"""

from __future__ import annotations

import io


class Ostrel41Error(Exception):
    """A library call refused or failed.

    ``function`` names the export, ``code`` is its result code (``None`` for
    the exports that answer only success or failure), ``meaning`` says what
    the code stands for and ``trace`` holds the library's trace lines of the
    failing call (empty where the library traced nothing, and on Windows,
    where the trace goes to the debugger).
    """

    code: int | None = None
    meaning = "the call failed"

    def __init__(self, function: str, detail: str | None = None, code: int | None = None,
                 trace: tuple[str, ...] | list[str] = ()):
        if code is not None:
            self.code = code
        self.function = function
        self.detail = detail
        self.trace = _trace_lines(trace)
        super().__init__(self._message())

    def __str__(self) -> str:
        # The message itself, also where a second base (KeyError) would quote it.
        return str(self.args[0]) if self.args else ""

    def _message(self) -> str:
        if self.meaning is None:
            return self.detail or ""
        head = f"{self.function}: {self.meaning}"
        if self.code is not None:
            head = f"{self.function} returned {self.code}: {self.meaning}"
        if self.detail:
            head = f"{head} ({self.detail})"
        if self.trace:
            head += "; the library traced:" + "".join(f"\n  {trace_in_words(line)}" for line in self.trace)
        return head

    def with_trace(self, lines) -> Ostrel41Error:
        """Adds the trace lines of the failing call, message included; returns the exception."""
        self.trace = _trace_lines(lines)
        self.args = (self._message(),)
        return self


def _trace_lines(lines) -> tuple[str, ...]:
    # Some trace texts begin with a blank; the message indents each line itself.
    return tuple(line.strip() for line in lines if line.strip())


class NoRecordError(Ostrel41Error):
    code = 1


class RangeError(Ostrel41Error):
    code = 2


class PointerError(Ostrel41Error):
    code = 4


class BufferSizeError(Ostrel41Error):
    code = 5


class CheckWordError(Ostrel41Error):
    code = 8


class NoMatchError(Ostrel41Error):
    code = 10


# The trace table's forms (without their line ends) and words, and the words
# of the Windows error numbers in them, as the host-support library words
# trace lines; given by the declarations when the package loads.
_TRACE_MESSAGES: list[tuple[str, str]] = []
_WINDOWS_ERRORS: dict[int, str] = {}


def take_trace_words(messages: list[tuple[str, str]], windows_errors: dict[int, str]) -> None:
    """The trace table and the Windows errors' words, from the C sources."""
    # The lines come without their blanks at either end (see _trace_lines).
    _TRACE_MESSAGES[:] = [(form.strip(), words) for form, words in messages]
    _WINDOWS_ERRORS.clear()
    _WINDOWS_ERRORS.update(windows_errors)


def _linux_path(text: str) -> str:
    # A backslash in a library's line is always a path's separator.
    out: list[str] = []
    for c in text.replace("\\", "/"):
        if c == "/" and out and out[-1] == "/":
            continue
        out.append(c)
    return "".join(out)


def _fields(form: str, line: str) -> list[int | str] | None:
    """The fields of line in the order of form's %s, %d, %u and %X; None when
    line has not that form. A text runs to the next literal part of the form
    (to the form's last literal, which must end the line, for the last one)."""
    fields: list[int | str] = []
    f = at = 0
    while f < len(form):
        if form[f] != "%":
            if at >= len(line) or line[at] != form[f]:
                return None
            f, at = f + 1, at + 1
            continue
        kind, f = form[f + 1], f + 2
        if kind == "s":
            following = form.find("%", f)
            literal = form[f:] if following < 0 else form[f:following]
            end = len(line)
            if literal:
                end = line.rfind(literal) if following < 0 else line.find(literal, at)
                if end < at or (following < 0 and end + len(literal) != len(line)):
                    return None
            fields.append(line[at:end])
            at = end
        else:
            digits = "0123456789abcdefABCDEF" if kind == "X" else "0123456789"
            start = at
            if kind != "X" and at < len(line) and line[at] == "-":
                at += 1
            while at < len(line) and line[at] in digits:
                at += 1
            if at == start or line[start:at] == "-":
                return None
            fields.append(int(line[start:at], 16 if kind == "X" else 10))
    return fields if at == len(line) else None


def trace_in_words(line: str) -> str:
    """One trace line of CLRINFO41 in words, as every host shows it: "Error 5
    creating C:\\x\\P.VCD" reads "cannot create the VCD C:/x/P.VCD: permission
    denied". A line of no form the table knows keeps its words, its paths
    made Linux paths."""
    for form, words in _TRACE_MESSAGES:
        fields = _fields(form, line)
        if fields is None:
            continue
        out: list[str] = []
        w = 0
        while w < len(words):
            if words[w] != "%" or w + 1 >= len(words):
                out.append(words[w])
                w += 1
                continue
            mark, w = words[w + 1], w + 2
            if mark == "e":
                number = int(fields[0])
                out.append(_WINDOWS_ERRORS.get(number, f"error {number}"))
            else:
                field = fields[int(mark) - 1]
                out.append(str(field) if isinstance(field, int) else _linux_path(field))
        return "".join(out)
    return _linux_path(line)


def take_meanings(meanings: dict[int, str]) -> None:
    """Each result code's meaning, in the words every host uses (the hosts' table of meanings)."""
    for error in (NoRecordError, RangeError, PointerError, BufferSizeError, CheckWordError, NoMatchError):
        error.meaning = meanings[error.code]


class UnknownResultError(Ostrel41Error):
    meaning = "an unknown result code"


class CallFailedError(Ostrel41Error):
    """An export that answers only success or failure (1/0, a handle or null) failed.

    ``code`` is what it returned: 0 (or a null handle, as 0), or a chunk read's 0
    that came with a trace.
    """

    meaning = "the call failed"


class StaleHandleError(Ostrel41Error):
    """A profile or VCD kept across a reset: its handle may now name another entry."""

    meaning = "the handle was made before the last reset and no longer names its entry"


class LibraryLoadError(Ostrel41Error):
    """The library file could not be found or loaded, or lacks an export."""

    meaning = "the library could not be loaded"


class HostToolError(Ostrel41Error):
    """The host tool ostrel41, run for a device link without a lut16 table
    (a version 4 link), was missing or failed; ``function`` names its command."""

    meaning = "the host tool did not translate it"


class UsageError(Ostrel41Error):
    """What the module refuses before it calls a library; the message says why."""

    meaning = None

    def __init__(self, message: str, function: str = ""):
        super().__init__(function, message)


class NotFoundError(UsageError, KeyError):
    """No option, value, request, profile or display string of that name or index."""


class InvalidArgumentError(UsageError, ValueError):
    """An argument of the right type but out of its range, or of the other edition."""


class ArgumentTypeError(UsageError, TypeError):
    """An argument of a type the call does not take."""


class ColourDirectoryError(UsageError, FileNotFoundError):
    """The colour directory that the catalogue is built from does not exist."""


class BusyError(UsageError, RuntimeError):
    """A host_icm block while another is open: the library records one ICM mode."""


class ClosedError(UsageError, ValueError):
    """A call on a closed ClrInfo41 or VCD reader, as on a closed file."""


class UnsupportedOperationError(UsageError, io.UnsupportedOperation):
    """A seek relative to the end of a VCD, whose size is known only once read."""


RESULT_ERRORS: dict[int, type[Ostrel41Error]] = {
    cls.code: cls for cls in (NoRecordError, RangeError, PointerError, BufferSizeError, CheckWordError, NoMatchError)
}


def error_for(function: str, code: int, detail: str | None = None) -> Ostrel41Error:
    """The exception for a non-zero result code of ``function``."""
    cls = RESULT_ERRORS.get(code)
    if cls is None:
        return UnknownResultError(function, detail, code=code)
    return cls(function, detail)
