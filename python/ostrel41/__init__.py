"""The Ostrel 4100 printer libraries from Python.

``ModelDB41`` is MODELDB41, the model table in English; ``ClrInfo41`` is
CLRINFO41, the model table in Italian with the profile catalogue, device-link
translation, printer queries, host ICM control and the display strings.
Every export is declared with the types of the public headers, and every
failure raises an :class:`Ostrel41Error` that carries the result code.

A library is looked for at the path given to the constructor, else at the
path in ``MODELDB41_LIBRARY`` or ``CLRINFO41_LIBRARY``, else where the
package was installed with it, in the source tree's ``build/bin``, and on the
system's library search path.
"""

from ._native import (
    PM_ERR_BUFFER,
    PM_ERR_NOMATCH,
    PM_ERR_POINTER,
    PM_ERR_RANGE,
    PM_OK,
    PV_ATTRIBUTES,
    PV_COLOR_COUNT,
    PV_COLOR_NAME,
    PV_DESCRIPTION,
    PV_DEVICE_CLASS,
    PV_EXTRA_TEXT1,
    PV_EXTRA_TEXT2,
    PV_FAMILY_COUNT,
    PV_FAMILY_TAG,
    PV_HEADER,
    PV_HEADER_SIZE,
    PV_ICM_PROFILE,
    PV_MEDIA_COUNT,
    PV_MEDIA_KEY_OF_ATTR,
    PV_MEDIA_NAME,
    PV_MEDIA_NAME_OF_ATTR,
    PV_MEDIA_OPTION_KEY,
    PV_MODE_COUNT,
    PV_MODE_KEY_OF_ATTR,
    PV_MODE_NAME,
    PV_MODE_NAME_OF_ATTR,
    PV_MODE_OPTION_KEY,
    PV_MODEL,
    PV_MODEL_TAG,
    PV_PATH,
    PV_PATH_SIZE,
    PV_DESCRIPTION_SIZE,
    RYNPI_MAX_PROFILES,
    RYNPI_ERR_CHECKWORD,
    RYNPI_ERR_NO_RECORD,
    RYNPI_IDS_COLOR_FIRST,
    RYNPI_IDS_MEDIA_FIRST,
    RYNPI_IDS_MODE_FIRST,
    RYNPI_IDS_PRODUCT_NAME,
)
from .clrinfo import REQUESTS, ClrInfo41, Profile, VcdReader, colour_directory, host_path
from .errors import (
    BufferSizeError,
    CallFailedError,
    CheckWordError,
    LibraryLoadError,
    NoMatchError,
    NoRecordError,
    Ostrel41Error,
    PointerError,
    RangeError,
    StaleHandleError,
    UnknownResultError,
)
from .model import Attribute, ModelDB41, ModelTable, Option, Value

__version__ = "0.1.0"

__all__ = [
    # The libraries and what they answer with
    "ModelDB41", "ClrInfo41", "ModelTable", "Attribute", "Option", "Value", "Profile", "VcdReader",
    "REQUESTS", "colour_directory", "host_path",
    # Exceptions
    "Ostrel41Error", "NoRecordError", "RangeError", "PointerError", "BufferSizeError", "CheckWordError",
    "NoMatchError", "UnknownResultError", "CallFailedError", "StaleHandleError", "LibraryLoadError",
    # The headers' constants
    "PM_OK", "PM_ERR_RANGE", "PM_ERR_POINTER", "PM_ERR_BUFFER", "PM_ERR_NOMATCH",
    "RYNPI_ERR_NO_RECORD", "RYNPI_ERR_CHECKWORD",
    "PV_DEVICE_CLASS", "PV_ATTRIBUTES", "PV_DESCRIPTION", "PV_EXTRA_TEXT1", "PV_EXTRA_TEXT2", "PV_MODEL", "PV_PATH",
    "PV_PATH_SIZE", "PV_DESCRIPTION_SIZE", "RYNPI_MAX_PROFILES", "PV_MODEL_TAG", "PV_FAMILY_COUNT", "PV_FAMILY_TAG", "PV_COLOR_COUNT", "PV_COLOR_NAME",
    "PV_ICM_PROFILE", "PV_MEDIA_COUNT", "PV_MEDIA_NAME", "PV_MEDIA_NAME_OF_ATTR", "PV_MEDIA_KEY_OF_ATTR",
    "PV_MEDIA_OPTION_KEY", "PV_MODE_COUNT", "PV_MODE_NAME", "PV_MODE_NAME_OF_ATTR", "PV_MODE_KEY_OF_ATTR",
    "PV_MODE_OPTION_KEY", "PV_HEADER_SIZE", "PV_HEADER",
    "RYNPI_IDS_PRODUCT_NAME", "RYNPI_IDS_COLOR_FIRST", "RYNPI_IDS_MEDIA_FIRST", "RYNPI_IDS_MODE_FIRST",
]
