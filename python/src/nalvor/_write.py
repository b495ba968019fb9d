"""Writing SigMF recordings from numpy: ``nalvor.write``.

The samples are encoded with the reading rule the tool and ``nalvor.read`` use (integers as
fractions of full scale, unsigned around their midpoint), rounded and clipped to the type's range;
several channels are interleaved frame by frame (channel-minor), as SigMF lays them. Both files are
written beside their destination under a temporary name and renamed into place when complete.
"""

import json
import os
import tempfile

import numpy as np

from . import _version
from .errors import ArgumentError

# SigMF datatype: (numpy type of one component, full scale, offset of unsigned types).
_TYPES = {}
for _bits, _code in ((8, "1"), (16, "2"), (32, "4")):
    for _order, _char in (("le", "<"), ("be", ">")):
        _suffix = "" if _bits == 8 else "_" + _order
        _TYPES["ci%d%s" % (_bits, _suffix)] = (np.dtype(_char + "i" + _code), 2.0 ** (_bits - 1), 0)
        _TYPES["cu%d%s" % (_bits, _suffix)] = (np.dtype(_char + "u" + _code), 2.0 ** (_bits - 1), 2 ** (_bits - 1))
for _order, _char in (("le", "<"), ("be", ">")):
    _TYPES["cf32_" + _order] = (np.dtype(_char + "f4"), 1.0, 0)
    _TYPES["cf64_" + _order] = (np.dtype(_char + "f8"), 1.0, 0)


def _base(path):
    path = os.fspath(path)
    for suffix in (".sigmf-meta", ".sigmf-data"):
        if path.endswith(suffix):
            return path[:-len(suffix)]
    return path


def _encode(x, datatype):
    """The bytes of x (shape (channels, n)) interleaved frame by frame, and the clipped components."""
    dtype, scale, offset = _TYPES[datatype]
    frames = np.ascontiguousarray(x.T)  # (n, channels)
    parts = np.empty(frames.shape + (2,))
    parts[..., 0], parts[..., 1] = frames.real * scale, frames.imag * scale
    clipped = 0
    if dtype.kind in "iu":
        info = np.iinfo(dtype)
        parts = np.round(parts) + offset
        clipped = int(np.count_nonzero((parts < info.min) | (parts > info.max)))
        parts = np.clip(parts, info.min, info.max)
    return parts.astype(dtype).tobytes(), clipped


def _replace(path, data):
    """Writes data to a fresh file beside path, flushed, then renamed onto path."""
    directory = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(dir=directory, prefix=".%s." % os.path.basename(path), suffix=".nalvor-tmp")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def write(path, x, sample_rate=None, datatype="cf32_le", description=None, extra=None):
    """Write x as a SigMF recording: PATH.sigmf-meta and PATH.sigmf-data.

    x: 1-D samples of one channel, or shape (channels, samples). The path may
    end in .sigmf-meta or .sigmf-data or neither. ``datatype`` is any complex
    SigMF type (cf32_le, ci16_le, cu8, ...); ``sample_rate`` (Hz) goes to
    core:sample_rate, ``description`` to core:description, ``extra`` (a dict)
    into the global object. Returns the number of integer components that
    were clipped to the type's range. NaN or infinite samples, real
    datatypes and unknown ones raise ValueError.
    """
    if datatype not in _TYPES:
        raise ArgumentError("write: datatype must be one of %s, got %r" % (", ".join(sorted(_TYPES)), datatype))
    x = np.asarray(x)
    if x.dtype.kind not in "iufc":
        raise TypeError("write: x must hold numeric samples, got dtype %s" % x.dtype)
    if x.ndim == 1:
        x = x[None, :]
    if x.ndim != 2 or x.shape[0] < 1:
        raise ArgumentError("write: x must be 1-D or of shape (channels, samples), got shape %s" % (x.shape,))
    x = x.astype(np.complex128, copy=False)
    if not np.all(np.isfinite(x)):
        raise ArgumentError("write: x holds NaN or infinite samples")
    glob = {"core:datatype": datatype, "core:version": "1.0.0", "core:recorder": "nalvor " + _version.version()}
    if x.shape[0] > 1:
        glob["core:num_channels"] = int(x.shape[0])
    if sample_rate is not None:
        rate = float(sample_rate)
        if not (np.isfinite(rate) and rate > 0):
            raise ArgumentError("write: sample_rate must be a positive number, got %r" % sample_rate)
        glob["core:sample_rate"] = rate
    if description is not None:
        glob["core:description"] = str(description)
    glob.update(extra or {})
    data, clipped = _encode(x, datatype)
    meta = {"global": glob, "captures": [{"core:sample_start": 0}], "annotations": []}
    base = _base(path)
    _replace(base + ".sigmf-data", data)
    _replace(base + ".sigmf-meta", (json.dumps(meta, indent=2) + "\n").encode())
    return clipped
