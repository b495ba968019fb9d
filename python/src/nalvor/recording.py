"""Reading recordings through the nalvor tool's own reader (libnalvor_recording,
nalvor_recording.h): SigMF pairs, SigMF archives, every SigMF datatype and raw
files are read by the same code as the tool, to the same samples.

The library is found through the NALVOR_RECORDING_LIBRARY environment
variable, then beside this package, then on the system's library search path,
and loaded on first use.
"""

import ctypes
import json
import math
import os

import numpy as np

from . import _checks, _library

_NAMES = ("libnalvor_recording.so", "libnalvor_recording.dylib")
_ERRLEN = 1024
# The reader's messages for a file the system could not open or read (or
# that is no file), as opposed to one whose content is refused.
_SYSTEM_FAILURES = ("cannot open ", "cannot read ")
_SYSTEM_STATES = (" is a directory, not a recording", " ended early: it shrank while being read")

_lib = None
_path = None


class _Info(ctypes.Structure):
    """struct nalvor_recording_info, field for field."""

    _fields_ = [
        ("samples", ctypes.c_int64),
        ("channels", ctypes.c_int),
        ("datatype", ctypes.c_char_p),
        ("sample_rate", ctypes.c_double),
        ("metadata_json", ctypes.c_char_p),
    ]


def _declare(lib):
    char_p, int_, void_p = ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p
    lib.nalvor_recording_open.argtypes = (char_p, char_p, ctypes.POINTER(void_p), char_p, int_)
    lib.nalvor_recording_info_get.argtypes = (void_p, ctypes.POINTER(_Info))
    lib.nalvor_recording_read.argtypes = (void_p, ctypes.c_int64, ctypes.c_int64, void_p, char_p, int_)
    lib.nalvor_recording_read_channel.argtypes = (void_p, int_, ctypes.c_int64, ctypes.c_int64, void_p, char_p, int_)
    lib.nalvor_recording_close.argtypes = (void_p,)
    for name in ("nalvor_recording_open", "nalvor_recording_info_get", "nalvor_recording_read",
                 "nalvor_recording_read_channel"):
        getattr(lib, name).restype = int_
    lib.nalvor_recording_close.restype = None


def load():
    """The loaded recording library; OSError naming every place tried when none loads."""
    global _lib, _path
    if _lib is None:
        candidates = _library.candidates("NALVOR_RECORDING_LIBRARY", _NAMES, _NAMES, "nalvor_recording")
        lib, target = _library.open_first("Nalvor recording library", "NALVOR_RECORDING_LIBRARY",
                                          "libnalvor_recording.so", candidates)
        _declare(lib)
        _lib, _path = lib, target
    return _lib


def path():
    """The path or name the recording library was loaded from (loading it if needed)."""
    load()
    return _path


def _failure(err):
    """The reader's one-line message as OSError (the system failed) or ValueError (the content is refused)."""
    message = err.value.decode("utf-8", "replace")
    if message == "out of memory":
        return MemoryError(message)
    system = message.startswith(_SYSTEM_FAILURES) or message.endswith(_SYSTEM_STATES)
    return (OSError if system else ValueError)(message)


def _position(value, name):
    """value as a count of samples, 0 or more: an integer, not a bool."""
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError("%s must be an integer number of samples, got %s" % (name, type(value).__name__))
    if value < 0:
        raise ValueError("read: %s must be 0 or more, got %d" % (name, value))
    return int(value)


def _metadata(info):
    rate = info.sample_rate
    return {
        "datatype": info.datatype.decode(),
        "sample_rate": None if math.isnan(rate) else rate,
        "samples": info.samples,
        "channels": info.channels,
        "sigmf": json.loads(info.metadata_json.decode("utf-8")),
    }


def read(path, format=None, offset=0, count=None):
    """Samples offset .. offset + count of a recording, as the nalvor tool reads them.

    ``path`` is a SigMF recording (NAME, NAME.sigmf-meta or NAME.sigmf-data),
    a SigMF archive (NAME.sigmf, or NAME.sigmf:REC for one of several), or a
    raw interleaved file, whose datatype ``format`` gives ("cf32", "ci16_be",
    "cu8", ...) unless its extension does. Integers are scaled to full scale 1
    (unsigned ones around their midpoint), as the tool documents. ``count``
    None reads to the end; a window that is not all inside the recording is
    refused.

    Returns (samples, metadata): a complex128 array - of shape (K, count) for
    a recording of K > 1 channels (SigMF core:num_channels), each row one
    channel, as nalvor.estimate_array takes it - and a dict with "datatype"
    (the SigMF name, e.g. "ci16_le"), "sample_rate" (Hz, None when unknown),
    "samples" (the recording's length per channel), "channels" and "sigmf"
    (the parsed SigMF metadata, None for a raw file). The reader's one-line message is raised as
    OSError when the file cannot be opened or read, ValueError when its
    content or the window is refused: among others, SigMF metadata larger than
    16 MiB or nesting objects and arrays more than 64 deep (never a
    RecursionError), and a dataset whose SHA-512 differs from its metadata's
    core:sha512 (the message names both files; the whole dataset is read once
    for the check, whatever the window).
    """
    _checks.require_path(path)
    if format is not None and not isinstance(format, str):
        raise TypeError("format must be a str or None, got %s" % type(format).__name__)
    if format is not None and "\0" in format:
        raise ValueError("format %r holds a NUL character" % format)
    offset = _position(offset, "offset")
    count = None if count is None else _position(count, "count")
    lib = load()
    rec, err = ctypes.c_void_p(), ctypes.create_string_buffer(_ERRLEN)
    fmt = format.encode() if format else None
    if lib.nalvor_recording_open(os.fsencode(path), fmt, ctypes.byref(rec), err, _ERRLEN) != 0:
        raise _failure(err)
    try:
        info = _Info()
        if lib.nalvor_recording_info_get(rec, ctypes.byref(info)) != 0:
            raise ValueError("read: the recording library gave no description of %r" % (path,))
        metadata = _metadata(info)
        if count is None:
            # A window past the end is the reader's to refuse, with its message.
            count = max(info.samples - offset, 0)
        if info.channels > 1:
            # By channel, each row reading only the window's bytes.
            samples = np.empty((info.channels, count), dtype=np.complex128)
            for c in range(info.channels):
                row = ctypes.c_void_p(samples[c].ctypes.data)
                if lib.nalvor_recording_read_channel(rec, c, offset, count, row, err, _ERRLEN) != 0:
                    raise _failure(err)
        else:
            samples = np.empty(count, dtype=np.complex128)
            if lib.nalvor_recording_read(rec, offset, count, ctypes.c_void_p(samples.ctypes.data), err,
                                         _ERRLEN) != 0:
                raise _failure(err)
    finally:
        lib.nalvor_recording_close(rec)
    return samples, metadata
