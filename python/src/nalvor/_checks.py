"""The checks every function of the package makes on its arguments before any
sample is converted or any library is called: one module, so that a value is
refused in the same words wherever it is given.

TypeError names an argument of the wrong type; the classes of nalvor.errors
(ValueErrors) a value out of range (ArgumentError), past the library's limits
(LimitError) or samples with nothing to estimate (NoSignalError).
"""

import math
import numbers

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
    return x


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
    return x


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
