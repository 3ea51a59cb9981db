"""The Ostrel 4100 printer libraries from Python.

``ModelDB41`` is MODELDB41, the model table in English; ``ClrInfo41`` is
CLRINFO41, the model table in Italian with the profile catalogue, device-link
translation, printer queries, host ICM control and the display strings.
Every export is declared with the types of the public headers, read from
the C sources when the package is built, and every error the module raises is
an :class:`Ostrel41Error`: a library's failure carries the result code and the
library's trace, a refused argument is also a KeyError, ValueError or TypeError.

A library is looked for at the path given to the constructor, else at the
path in ``MODELDB41_LIBRARY`` or ``CLRINFO41_LIBRARY``, else where the
package was installed with it, in the source tree's ``build/bin``, and on the
system's library search path.

A device link without a lut16 table (a version 4 link, linkicc's default) is
translated, as by the other hosts, through a lut16 copy that Little CMS
samples from it: the module runs the host tool ``ostrel41`` for it (see
``Profile.translation``).
"""

from ._native import CONSTANTS as _CONSTANTS
from .clrinfo import REQUESTS, ClrInfo41, Profile, VcdReader, colour_directory, host_path
from .errors import (
    ArgumentTypeError,
    BufferSizeError,
    BusyError,
    CallFailedError,
    CheckWordError,
    ClosedError,
    ColourDirectoryError,
    HostToolError,
    InvalidArgumentError,
    LibraryLoadError,
    NoMatchError,
    NoRecordError,
    NotFoundError,
    Ostrel41Error,
    PointerError,
    RangeError,
    StaleHandleError,
    UnknownResultError,
    UnsupportedOperationError,
    UsageError,
)
from .model import Attribute, ModelDB41, ModelTable, Option, Value

__version__ = "0.1.0"

# The headers' constants (PM_OK, PV_HEADER, RYNPI_IDS_PRODUCT_NAME, ...), as the C sources define them.
globals().update(_CONSTANTS)

__all__ = [
    # The libraries and what they answer with
    "ModelDB41", "ClrInfo41", "ModelTable", "Attribute", "Option", "Value", "Profile", "VcdReader",
    "REQUESTS", "colour_directory", "host_path",
    # Exceptions
    "Ostrel41Error", "NoRecordError", "RangeError", "PointerError", "BufferSizeError", "CheckWordError",
    "NoMatchError", "UnknownResultError", "CallFailedError", "StaleHandleError", "LibraryLoadError", "HostToolError",
    "UsageError", "NotFoundError", "InvalidArgumentError", "ArgumentTypeError", "ColourDirectoryError",
    "BusyError", "ClosedError", "UnsupportedOperationError",
    # The headers' constants
    *sorted(_CONSTANTS),
]
