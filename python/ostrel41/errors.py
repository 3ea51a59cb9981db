"""Exceptions raised for the libraries' failures.

Every library call goes through a check: a non-zero result code raises the
subclass of :class:`Ostrel41Error` for that code, and the calls that report
failure as 0 or a null handle raise :class:`CallFailedError`. A failing call of
CLRINFO41 carries the lines the library traced while it ran, so the exception
says why without a second run under a log.
"""

from __future__ import annotations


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
        self.trace = tuple(trace)
        super().__init__(self._message())

    def _message(self) -> str:
        head = f"{self.function}: {self.meaning}"
        if self.code is not None:
            head = f"{self.function} returned {self.code}: {self.meaning}"
        if self.detail:
            head = f"{head} ({self.detail})"
        if self.trace:
            head += "; the library traced:" + "".join(f"\n  {line}" for line in self.trace)
        return head

    def with_trace(self, lines) -> Ostrel41Error:
        """Adds the trace lines of the failing call, message included; returns the exception."""
        self.trace = tuple(lines)
        self.args = (self._message(),)
        return self


class NoRecordError(Ostrel41Error):
    code = 1
    meaning = "the library-state record does not exist"


class RangeError(Ostrel41Error):
    code = 2
    meaning = "an index or request code out of range, or a printer name that matches no printer"


class PointerError(Ostrel41Error):
    code = 4
    meaning = "a required pointer is null, a handle lies outside its table, or no ICM profile name was obtained"


class BufferSizeError(Ostrel41Error):
    code = 5
    meaning = "the text buffer is too small for the text and its terminating zero"


class CheckWordError(Ostrel41Error):
    code = 8
    meaning = "a check word is wrong, or the request has no data to answer with"


class NoMatchError(Ostrel41Error):
    code = 10
    meaning = "no value matches the attribute code, or the model tag is not in the printer's tag family"


class UnknownResultError(Ostrel41Error):
    meaning = "an unknown result code"


class CallFailedError(Ostrel41Error):
    """An export that answers only success or failure (1/0, a handle or null) failed."""

    meaning = "the call failed"


class StaleHandleError(Ostrel41Error):
    """A profile or VCD kept across a reset: its handle may now name another entry."""

    meaning = "the handle was made before the last reset and no longer names its entry"


class LibraryLoadError(Ostrel41Error):
    """The library file could not be found or loaded, or lacks an export."""

    meaning = "the library could not be loaded"


RESULT_ERRORS: dict[int, type[Ostrel41Error]] = {
    cls.code: cls for cls in (NoRecordError, RangeError, PointerError, BufferSizeError, CheckWordError, NoMatchError)
}


def error_for(function: str, code: int, detail: str | None = None) -> Ostrel41Error:
    """The exception for a non-zero result code of ``function``."""
    cls = RESULT_ERRORS.get(code)
    if cls is None:
        return UnknownResultError(function, detail, code=code)
    return cls(function, detail)
