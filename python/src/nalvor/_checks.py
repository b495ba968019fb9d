"""The checks every function of the package makes on its arguments before any
sample is converted or any library is called: one module, so that a value is
refused in the same words wherever it is given.

TypeError names an argument of the wrong type (real or integer arrays where
IQ samples are wanted among them); the classes of nalvor.errors
(ValueErrors) a value out of range (ArgumentError), past the library's limits
(LimitError) or samples with nothing to estimate (NoSignalError). iq() turns
interleaved I/Q values into the complex samples the checks take.
"""

import math
import numbers
import os

import numpy as np

from . import _limits
from .errors import ArgumentError, LimitError, NoSignalError

INT_MAX = _limits.INT_MAX
# Signed and unsigned integers, reals and complex numbers; booleans, strings,
# dates and Python objects are not samples.
NUMERIC_KINDS = "iufc"


def array(x, name):
    """x as a 1-D numpy array of numbers, not yet converted (a view where x is one).

    TypeError for anything that is not numeric samples, ArgumentError (a
    ValueError) for the wrong number of dimensions.
    """
    if x is None or isinstance(x, (str, bytes)):
        raise TypeError("%s must be a one-dimensional array of numeric samples, got %s" % (name, type(x).__name__))
    if not isinstance(x, np.ndarray):
        try:
            x = np.asarray(x)
        except (TypeError, ValueError) as exc:
            raise TypeError("%s must be a one-dimensional array of numeric samples: %s" % (name, exc)) from None
    if x.dtype.kind not in NUMERIC_KINDS:
        raise TypeError("%s must hold numeric samples, got dtype %s" % (name, x.dtype))
    if x.ndim != 1:
        raise ArgumentError("%s must be one-dimensional, got shape %s" % (name, x.shape))
    return require_iq(x, name)


def too_long(call, what, n, limit, macro):
    return LimitError("%s: %s is %d samples; the library takes at most %d (%s)" % (call, what, n, limit, macro))


def convert(parts, estimated):
    """The slices of ``parts``, (slice, label) pairs, joined into one C-contiguous complex128 array.

    Only these samples are converted. NaN or infinite samples are refused, and
    for an estimate a part that is all zero, which holds no signal to measure
    (NoSignalError, a ValueError, naming the part).
    """
    if len(parts) == 1:
        out = np.ascontiguousarray(parts[0][0], dtype=np.complex128)
    else:
        out = np.concatenate([p for p, _ in parts], dtype=np.complex128)
    at = 0
    for p, label in parts:
        part = out[at:at + p.size]
        at += p.size
        finite = np.isfinite(part)
        if not finite.all():
            raise NoSignalError("%s holds NaN or infinite samples, the first at index %d"
                                % (label, int(np.argmin(finite))))
        if estimated and not part.any():
            raise NoSignalError("%s is all zero: there is no signal to estimate" % label)
    return out


def real(value, name):
    """value as a float; TypeError naming ``name`` for anything that is not a real number."""
    is_scalar_array = isinstance(value, np.ndarray) and value.ndim == 0 and value.dtype.kind in "biuf"
    if not (isinstance(value, numbers.Real) or is_scalar_array):
        raise TypeError("%s must be a real number, got %s" % (name, type(value).__name__))
    return float(value)


def count(value, name, minimum):
    """value as an int from minimum to the library's largest count, or ArgumentError."""
    f = real(value, name)
    n = int(value) if isinstance(value, numbers.Integral) else (int(f) if f.is_integer() else None)
    if n is None or n < minimum or n > INT_MAX:
        raise ArgumentError("%s must be an integer from %d to %d, got %r" % (name, minimum, INT_MAX, value))
    return n


def finite_time(time, call):
    """time as a float; a non-finite delay has no whole-sample part and is refused."""
    time = float(time)
    if not math.isfinite(time):
        raise ArgumentError("%s: time must be finite, got %r" % (call, time))
    return time


def shift_arguments(time, phase, gain, call):
    """time, phase and gain as floats, refused as the nalvor tool refuses them."""
    time, phase, gain = real(time, "time"), real(phase, "phase"), real(gain, "gain")
    if not (math.isfinite(time) and abs(time) <= _limits.MAX_DELAY):
        raise ArgumentError("%s: time must be a finite number of samples at most %g in magnitude, got %r"
                            % (call, _limits.MAX_DELAY, time))
    if not math.isfinite(phase):
        raise ArgumentError("%s: phase must be a finite number of radians, got %r" % (call, phase))
    if not math.isfinite(gain):
        raise ArgumentError("%s: gain must be finite, got %r" % (call, gain))
    return time, phase, gain


def channels(x, name="x"):
    """x as a 2-D numeric array of K channels by n samples (not yet converted)."""
    if x is None or isinstance(x, (str, bytes)):
        raise TypeError("%s must be an array of shape (channels, samples), got %s" % (name, type(x).__name__))
    try:
        x = np.asarray(x)
    except (TypeError, ValueError) as exc:
        raise TypeError("%s must be an array of shape (channels, samples): %s" % (name, exc)) from None
    if x.dtype.kind not in "iufc":
        raise TypeError("%s must hold numeric samples, got dtype %s" % (name, x.dtype))
    if x.ndim != 2:
        raise ArgumentError("%s must have shape (channels, samples), got shape %s" % (name, x.shape))
    return require_iq(x, name)


def position(value, name):
    """value as a count of samples, 0 or more: an integer, not a bool."""
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError("%s must be an integer number of samples, got %s" % (name, type(value).__name__))
    if value < 0:
        raise ArgumentError("read: %s must be 0 or more, got %d" % (name, value))
    return int(value)


def sample_rate(rate):
    if rate is None:
        return None
    rate = real(rate, "sample_rate")
    if not (math.isfinite(rate) and rate > 0):
        raise ArgumentError("track: sample_rate must be positive and finite, got %r" % rate)
    return rate


# SigMF's complex datatypes: numpy type of one component and whether it is
# read around its midpoint (unsigned), as the nalvor tool reads them.
_DATATYPES = {
    "cf64": ("f8", False), "cf32": ("f4", False),
    "ci32": ("i4", False), "ci16": ("i2", False), "ci8": ("i1", False),
    "cu32": ("u4", True), "cu16": ("u2", True), "cu8": ("u1", True),
}

_IQ_HINT = ("IQ samples are complex: pass a complex array, or turn interleaved I/Q values into one with "
            "nalvor.iq(raw, datatype), e.g. nalvor.iq(raw, \"ci16\")")


def require_iq(x, name):
    """Refuses x (a numpy array) unless it holds complex samples: real and integer arrays are not IQ."""
    if x.dtype.kind == "c" or x.size == 0:  # an empty one is refused for its length
        return x
    kind = "integer" if x.dtype.kind in "iu" else "real-valued"
    raise TypeError("%s holds %s values (dtype %s), not IQ samples; %s" % (name, kind, x.dtype, _IQ_HINT))


def _component_type(datatype):
    """The numpy dtype of one component of a SigMF datatype name (cf32, ci16_le, cu8, ...), and whether unsigned."""
    if not isinstance(datatype, str):
        raise TypeError("datatype must be a str such as \"ci16\", got %s" % type(datatype).__name__)
    if datatype == "cfile":  # GNU Radio's name for its complex float files, as the tool takes it
        datatype = "cf32_le"
    base, _, order = datatype.partition("_")
    if base not in _DATATYPES or order not in ("", "le", "be") or (order and base in ("ci8", "cu8")):
        raise ArgumentError("datatype %r is not one of %s (16 bits and more also _le or _be), cfile"
                            % (datatype, ", ".join(_DATATYPES)))
    code, unsigned = _DATATYPES[base]
    return np.dtype((">" if order == "be" else "<") + code), unsigned


def iq(raw, datatype):
    """Interleaved I/Q values (I0, Q0, I1, Q1, ...) as complex samples, scaled as the nalvor tool reads them.

    ``raw`` is bytes of a recording in ``datatype`` ("ci16", "cu8", "cf32_be",
    ...), or an array of the values themselves: a flat array of even length,
    or one of shape (n, 2). Integers are scaled to full scale 1, v / 2^(b-1),
    unsigned ones around their midpoint, (v - 2^(b-1)) / 2^(b-1); floats are
    taken as they are. Returns a complex128 array of n samples. TypeError for
    a datatype or raw of the wrong kind, ValueError for an odd count or an
    integer outside the datatype's range.
    """
    component, unsigned = _component_type(datatype)
    if isinstance(raw, (bytes, bytearray, memoryview)):
        if len(raw) % (2 * component.itemsize):
            raise ArgumentError("iq: %d bytes are not a whole number of %s samples (%d bytes each)"
                                % (len(raw), datatype, 2 * component.itemsize))
        values = np.frombuffer(raw, dtype=component)
    else:
        values = np.asarray(raw)
        if values.dtype.kind not in "iuf":
            raise TypeError("iq: raw must hold integer or real I/Q values (or bytes), got dtype %s" % values.dtype)
        if values.ndim == 2 and values.shape[1] == 2:
            values = values.reshape(-1)
        if values.ndim != 1 or values.size % 2:
            raise ArgumentError("iq: raw must be I/Q pairs: a flat array of even length or shape (n, 2), got shape %s"
                                % (values.shape,))
        if component.kind in "iu" and values.size:
            info = np.iinfo(component)
            low, high = values.min(), values.max()
            if values.dtype.kind == "f" and not np.array_equal(values, np.round(values)):
                raise ArgumentError("iq: %s values are integers; raw holds fractions" % datatype)
            if low < info.min or high > info.max:
                raise ArgumentError("iq: %s values lie in %d .. %d; raw holds %s .. %s"
                                    % (datatype, info.min, info.max, low, high))
    parts = values.astype(np.float64)
    if component.kind in "iu":
        half = float(2 ** (8 * component.itemsize - 1))
        parts = (parts - half) / half if unsigned else parts / half
    return parts[0::2] + 1j * parts[1::2]


def require_path(path, name="path"):
    """path as given, refused when it is not a str, bytes or os.PathLike or holds a NUL character (which the
    C library would take as the end of another, shorter path)."""
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError("%s must be a str or os.PathLike, got %s" % (name, type(path).__name__))
    text = os.fspath(path)
    if ("\0" if isinstance(text, str) else b"\0") in text:
        raise ArgumentError("%s %r holds a NUL character, which no file name can" % (name, text))
    return path


def threads(value):
    """A pool size: None (the processor's) or an integer of at least 1."""
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError("threads must be an integer of at least 1 or None, got %s" % type(value).__name__)
    if value < 1:
        raise ArgumentError("threads must be at least 1, got %d" % value)
    return int(value)


# Delays beyond this are far outside any recording (NALVOR_MAX_DELAY, as the
# nalvor tool's --time).
MAX_TIME = _limits.MAX_DELAY


def corrections(time, phase, gain, call):
    """Measure's time, phase and gain corrections, refused as the tool refuses --time-corr, --phase-corr and
    --gain-corr: a finite time of at most MAX_TIME samples, a finite phase, a positive finite gain."""
    if not (math.isfinite(time) and abs(time) <= MAX_TIME):
        raise ArgumentError("%s: time_corr must be a finite number of samples at most %g in magnitude, got %r"
                            % (call, MAX_TIME, time))
    if not math.isfinite(phase):
        raise ArgumentError("%s: phase_corr must be a finite number of radians, got %r" % (call, phase))
    if not (math.isfinite(gain) and gain > 0):
        raise ArgumentError("%s: gain_corr must be a positive finite factor, got %r" % (call, gain))
    return time, phase, gain


def inverse_gain(gain, call):
    """A gain that is divided out: its inverse must be finite too."""
    if not math.isfinite(1.0 / gain):
        raise ArgumentError("%s: gain %r is divided out, and its inverse is not finite" % (call, gain))
    return gain


def finite_result(out, call, gain):
    """out, refused when the gain took a sample beyond what complex128 holds."""
    finite = np.isfinite(out)
    if not finite.all():
        raise ArgumentError("%s: with gain %r sample %d of the result is not finite (beyond what complex128 holds)"
                            % (call, gain, int(np.argmin(finite))))
    return out
