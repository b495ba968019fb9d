"""Reading recordings through the nalvor tool's own reader (libnalvor_recording,
nalvor_recording.h): SigMF pairs, SigMF archives, every SigMF datatype and raw
files are read by the same code as the tool, to the same samples.

The library is found as _library describes (beside the core library, or
through NALVOR_RECORDING_LIBRARY) and loaded on first use. Its failures raise
the class of the kind its status names (nalvor.errors).
"""

import ctypes
import json
import math
import os

import numpy as np

from . import _checks, _library, errors

_ERRLEN = 1024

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
    lib.nalvor_recording_last_status.argtypes = ()
    lib.nalvor_recording_last_status.restype = int_


def load():
    """The loaded recording library; OSError naming every place tried when none loads."""
    global _lib, _path
    if _lib is None:
        lib, target = _library.open_library("recording")
        _declare(lib)
        _lib, _path = lib, target
    return _lib


def path():
    """The path or name the recording library was loaded from (loading it if needed)."""
    load()
    return _path


def _failure(status, err, call):
    """The reader's one-line message as the exception of its status's kind.

    NalvorIOError (an OSError) when the system failed to open or read the
    file, FormatError or ArgumentError (ValueErrors) when its content or the
    window is refused, NalvorMemoryError (a MemoryError).
    """
    return errors.error_for(status, err.value.decode("utf-8", "replace"), call)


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
    nalvor.errors.NalvorIOError (an OSError) when the file cannot be opened
    or read, FormatError or ArgumentError (ValueErrors) when its content or
    the window is refused: among others, SigMF metadata larger than 16 MiB or
    nesting objects and arrays more than 64 deep (never a RecursionError),
    and a dataset whose SHA-512 differs from its metadata's core:sha512 (the
    message names both files; the whole dataset is read once for the check,
    whatever the window).
    """
    _checks.require_path(path)
    if format is not None and not isinstance(format, str):
        raise TypeError("format must be a str or None, got %s" % type(format).__name__)
    if format is not None and "\0" in format:
        raise errors.ArgumentError("format %r holds a NUL character" % format)
    offset = _checks.position(offset, "offset")
    count = None if count is None else _checks.position(count, "count")
    lib = load()
    rec, err = ctypes.c_void_p(), ctypes.create_string_buffer(_ERRLEN)
    fmt = format.encode() if format else None
    status = lib.nalvor_recording_open(os.fsencode(path), fmt, ctypes.byref(rec), err, _ERRLEN)
    if status != 0:
        raise _failure(status, err, "nalvor_recording_open")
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
                status = lib.nalvor_recording_read_channel(rec, c, offset, count, row, err, _ERRLEN)
                if status != 0:
                    raise _failure(status, err, "nalvor_recording_read_channel")
        else:
            samples = np.empty(count, dtype=np.complex128)
            status = lib.nalvor_recording_read(rec, offset, count, ctypes.c_void_p(samples.ctypes.data), err, _ERRLEN)
            if status != 0:
                raise _failure(status, err, "nalvor_recording_read")
    finally:
        lib.nalvor_recording_close(rec)
    return samples, metadata
