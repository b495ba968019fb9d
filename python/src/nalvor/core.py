"""The library's seven functions on numpy arrays.

Every function converts its signals to C-contiguous complex128 arrays, checks
the lengths before calling into the library (raising ValueError with the
reason), and raises NalvorError when the library returns failure anyway.
"""

import ctypes
import math
from collections import namedtuple

import numpy as np

from . import _library

_INT_MAX = 2**31 - 1


class NalvorError(RuntimeError):
    """A library call returned failure (status 1).

    ``call`` holds the name of the C function that failed.
    """

    def __init__(self, call, detail=""):
        self.call = call
        super().__init__("%s failed (status 1)%s" % (call, ": " + detail if detail else ""))


Estimate = namedtuple("Estimate", "time phase gain")
Estimate.__doc__ = """Delay, phase and gain of b relative to a: b[m] ~ gain * e^(j*phase) * a(m - time).

time in samples, phase in radians within [-pi, pi), gain a linear amplitude ratio.
The fields are in the order compensate() and shift() take them."""

Tone = namedtuple("Tone", "freq phase")
Tone.__doc__ = """A complex tone x[t] ~ A * e^(j*(2*pi*freq*t + phase)): freq in cycles per sample, phase in radians."""

Shifted = namedtuple("Shifted", "samples head_invalid tail_invalid")
Shifted.__doc__ = """A shifted signal and the numbers of its leading and trailing samples that depend on
zeros outside the input."""


class Calibration(namedtuple("Calibration", "time_diff phase_diff gain_ratio ref_time ref_phase ref_gain")):
    """Result of calibrate() and measure().

    ref_*: the estimate on the reference parts (after the corrections, for
    measure()); *_diff and gain_ratio: the change from the reference part to
    the measurement part (time and phase subtracted, gain divided).
    """

    __slots__ = ()

    @property
    def corrections(self):
        """(time_diff, phase_diff, gain_ratio): the corrections measure() takes."""
        return (self.time_diff, self.phase_diff, self.gain_ratio)

    @property
    def reference(self):
        """The reference-part estimate as an Estimate."""
        return Estimate(self.ref_time, self.ref_phase, self.ref_gain)


def _signal(x, name):
    """x as a 1-D C-contiguous complex128 array the library can take."""
    arr = np.ascontiguousarray(x, dtype=np.complex128)
    if arr.ndim != 1:
        raise ValueError("%s must be one-dimensional, got shape %s" % (name, arr.shape))
    if arr.size > _INT_MAX:
        raise ValueError("%s has %d samples; the library takes at most %d" % (name, arr.size, _INT_MAX))
    return arr


def _count(value, name, minimum):
    """value as an int from minimum to the library's largest count, or ValueError."""
    n = int(value)
    if n != value or n < minimum or n > _INT_MAX:
        raise ValueError("%s must be an integer from %d to %d, got %r" % (name, minimum, _INT_MAX, value))
    return n


def _finite_time(time, call):
    """time as a float; a non-finite delay has no whole-sample part and is refused."""
    time = float(time)
    if not math.isfinite(time):
        raise ValueError("%s: time must be finite, got %r" % (call, time))
    return time


def _ptr(arr):
    """The address of an array's first sample, for a C pointer argument."""
    return ctypes.c_void_p(arr.ctypes.data)


def _check(status, call):
    """Raise NalvorError naming ``call`` unless the library returned success."""
    if status != 0:
        raise NalvorError(call)


def _doubles(k):
    """k C doubles for a function's output pointers."""
    return [ctypes.c_double() for _ in range(k)]


def estimate(a, b, iterations=3):
    """Delay, phase and gain of b relative to a (EstTimePhaseGain).

    Uses the first min(len(a), len(b)) samples. The delay is found modulo the
    FFT length (the power of two at or above that count). ``iterations`` is the
    number of refinement passes; 0 gives the estimate on a grid of 1/4 sample.
    Returns an Estimate(time, phase, gain).
    """
    a, b = _signal(a, "a"), _signal(b, "b")
    if min(a.size, b.size) < 1:
        raise ValueError("estimate: both signals need at least one sample")
    iterations = _count(iterations, "iterations", 0)
    out = _doubles(3)
    lib = _library.load()
    _check(lib.EstTimePhaseGain(_ptr(a), _ptr(b), a.size, b.size, *[ctypes.byref(v) for v in out], iterations),
           "EstTimePhaseGain")
    return Estimate(*(v.value for v in out))


def estimate_tone(x, iterations=3):
    """Frequency (cycles per sample) and phase (radians) of a single complex tone (Estimate_ml_freq).

    Returns a Tone(freq, phase).
    """
    x = _signal(x, "x")
    if x.size < 1:
        raise ValueError("estimate_tone: the signal needs at least one sample")
    iterations = _count(iterations, "iterations", 0)
    out = _doubles(2)
    lib = _library.load()
    _check(lib.Estimate_ml_freq(_ptr(x), x.size, iterations, *[ctypes.byref(v) for v in out]), "Estimate_ml_freq")
    return Tone(*(v.value for v in out))


def _two_part(a, b, ref_length, gap, ref_length2, call):
    """Converted captures and checked layout for calibrate() and measure()."""
    a, b = _signal(a, "a"), _signal(b, "b")
    ref1 = _count(ref_length, "ref_length", 1)
    ref2 = ref1 if ref_length2 is None else _count(ref_length2, "ref_length2", 1)
    gap = _count(gap, "gap", 0)
    for name, sig, ref in (("a", a, ref1), ("b", b, ref2)):
        if ref + gap >= sig.size:
            raise ValueError("%s: reference part %d and gap %d leave no measurement samples in %s (%d samples)"
                             % (call, ref, gap, name, sig.size))
    return a, b, ref1, ref2, gap


def calibrate(a, b, ref_length, gap, ref_length2=None):
    """Estimate on the reference parts and on the measurement parts of two captures (Calibrate).

    Each capture holds a reference part (ref_length samples of a, ref_length2
    of b, by default the same), a gap of ``gap`` samples, then the measurement
    part. Returns a Calibration; its ``corrections`` go to measure().
    """
    a, b, ref1, ref2, gap = _two_part(a, b, ref_length, gap, ref_length2, "calibrate")
    out = _doubles(6)
    lib = _library.load()
    _check(lib.Calibrate(_ptr(a), _ptr(b), a.size, b.size, ref1, ref2, gap, *[ctypes.byref(v) for v in out]),
           "Calibrate")
    return Calibration(*(v.value for v in out))


def measure(a, b, ref_length, gap, time_corr=0.0, phase_corr=0.0, gain_corr=1.0, ref_length2=None):
    """As calibrate(), with the reference estimate corrected first (Measure).

    The corrections are added to the reference time and phase and multiplied
    into its gain. Given an earlier calibration's ``corrections``, the result's
    differences are the changes relative to that calibration:
    ``measure(a, b, n, gap, *cal.corrections)``. Returns a Calibration.
    """
    a, b, ref1, ref2, gap = _two_part(a, b, ref_length, gap, ref_length2, "measure")
    out = _doubles(6)
    lib = _library.load()
    _check(lib.Measure(_ptr(a), _ptr(b), a.size, b.size, ref1, ref2, gap, float(time_corr), float(phase_corr),
                       float(gain_corr), *[ctypes.byref(v) for v in out]), "Measure")
    return Calibration(*(v.value for v in out))


def compensate_pad(time):
    """The smallest padding compensate() accepts for a delay of ``time`` samples."""
    time = _finite_time(time, "compensate_pad")
    whole = math.floor(time)
    return 2 * (12 + whole if time >= 0 else 11 - whole)


def compensate(x, time, phase, gain, pad=None):
    """Remove a delay, phase and gain, as estimate() reports them, from x (Compensate).

    Returns out[m] ~ (1/gain) * e^(-j*phase) * x(m + time), len(x) samples.
    ``pad`` zeros (half on each side) are added before shifting; by default the
    smallest that the delay needs, see compensate_pad().
    """
    x = _signal(x, "x")
    if x.size < 1:
        raise ValueError("compensate: the signal needs at least one sample")
    time = _finite_time(time, "compensate")
    pad = compensate_pad(time) if pad is None else _count(pad, "pad", 0)
    if pad // 2 < compensate_pad(time) // 2:
        raise ValueError("compensate: pad %d is too narrow for a delay of %r samples; it needs at least %d"
                         % (pad, time, compensate_pad(time)))
    if x.size + pad > _INT_MAX:
        raise ValueError("compensate: signal plus padding exceeds %d samples" % _INT_MAX)
    out = np.empty_like(x)
    lib = _library.load()
    _check(lib.Compensate(_ptr(x), x.size, time, float(phase), float(gain), _ptr(out), pad), "Compensate")
    return out


def shift(x, time, phase, gain):
    """Delay x by ``time`` samples, rotate by ``phase`` and scale by ``gain`` (ShiftTimePhaseGain).

    Returns Shifted(samples, head_invalid, tail_invalid): out[m] ~ gain *
    e^(j*phase) * x(m - time), and the numbers of leading and trailing samples
    that depend on zeros outside x.
    """
    x = _signal(x, "x")
    if x.size < 1:
        raise ValueError("shift: the signal needs at least one sample")
    time = _finite_time(time, "shift")
    out = np.empty_like(x)
    head, tail = ctypes.c_int(), ctypes.c_int()
    lib = _library.load()
    _check(lib.ShiftTimePhaseGain(_ptr(x), x.size, time, float(phase), float(gain), _ptr(out), ctypes.byref(head),
                                  ctypes.byref(tail)), "ShiftTimePhaseGain")
    return Shifted(out, head.value, tail.value)


def meas_part(x, ref_length, gap):
    """The measurement part of a capture: the samples from ref_length + gap to the end (GetMeasPart)."""
    x = _signal(x, "x")
    ref = _count(ref_length, "ref_length", 0)
    gap = _count(gap, "gap", 0)
    if ref + gap >= x.size:
        raise ValueError("meas_part: reference part %d and gap %d leave no samples of %d" % (ref, gap, x.size))
    out = np.empty(x.size - ref - gap, dtype=np.complex128)
    lib = _library.load()
    _check(lib.GetMeasPart(_ptr(x), x.size, ref, gap, _ptr(out)), "GetMeasPart")
    return out
