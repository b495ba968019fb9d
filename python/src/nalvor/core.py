"""The library's seven functions on numpy arrays.

Every function checks its arguments before calling into the library: a
signal that is not a 1-D numeric array, or an argument of the wrong type,
raises TypeError naming it; lengths past the library's limits (checked before
anything is converted), NaN or infinite samples, an all-zero signal to
estimate and values the nalvor tool refuses raise ValueError (the classes of
nalvor.errors: LimitError, NoSignalError, ArgumentError). Only the samples a
call uses are converted, to a C-contiguous complex128 array. NalvorError is
raised when the library returns failure anyway.
"""

import ctypes
import math
from collections import namedtuple

import numpy as np

from . import _analysis, _checks, _library, _limits
from ._checks import array as _array
from ._checks import convert as _convert
from ._checks import count as _count
from ._checks import finite_time as _finite_time
from ._checks import real as _real
from ._checks import shift_arguments as _shift_arguments
from ._checks import too_long as _too_long
from .errors import ArgumentError, LimitError, NalvorError

_INT_MAX = _limits.INT_MAX


_NAN = float("nan")


class Estimate(namedtuple("Estimate", "time phase gain")):
    """Delay, phase and gain of b relative to a: b[m] ~ gain * e^(j*phase) * a(m - time).

    time in samples, phase in radians within [-pi, pi), gain a linear amplitude
    ratio: a tuple of these three, in the order compensate() and shift() take
    them (``compensate(b, *est)``), compared as that tuple.

    With the analysis library (estimate(..., method="refined" or "core")) it
    also carries the estimate's quality: ``time_std`` (samples), ``phase_std``
    (rad), ``gain_std`` (linear), predicted from the measured ``coherence``
    (0..1, over the occupied band); ``snr``, the effective SNR per sample
    r1*r2/(1 + r1 + r2); ``snr_stat``, n times it; ``samples_used``; ``flags``,
    the names of what limits the estimate ("low_snr": snr_stat below 60, the
    delay may belong to a wrong correlation peak; "fallback": the refinement
    could not run and the values are EstTimePhaseGain's; "large_delay": |time|
    above n/8, a reduced overlap; "inconsistent", from estimate_array's
    combined blocks: they disagree beyond their stds, which are widened;
    "ambiguous": the correlation has several near-equal peaks, as a signal
    periodic within the captures gives, ``period`` samples apart - the refined
    estimate takes the one with the largest overlap; "no_signal": the
    correlation's peak is no higher than noise alone reaches, so nothing
    shows a common signal; "freq_offset": the frequency offset is beyond 5
    times its std; "change_within": the path changed within the captures).
    The refined estimate also measures ``freq_offset``, the frequency of b
    less that of a in cycles per sample, with ``freq_offset_std``, and removes
    it before it refines: its phase is the one at the centre of b's samples
    (0 with a NaN std for "core" and "fallback", which do not measure it).
    With "change_within" (a part of the captures disagrees with the rest
    beyond 6 stds), ``change_at`` is the sample of b where, to within a
    sixteenth of the samples; NaN without one.
    Without it they are NaN, None and ().
    ``method`` is "refined" or "core".
    """

    # Class defaults: also what a copy made by _make() carries.
    time_std = phase_std = gain_std = coherence = snr = snr_stat = freq_offset = freq_offset_std = change_at = _NAN
    samples_used = None
    flags = ()
    period = 0.0
    method = "core"

    def __new__(cls, time, phase, gain, **quality):
        self = super().__new__(cls, time, phase, gain)
        for name, value in quality.items():
            if not hasattr(cls, name):
                raise TypeError("Estimate has no field %r" % name)
            setattr(self, name, value)
        return self

    def _replace(self, **changes):
        """A copy with some fields changed; the quality figures go with it unless changed too."""
        values = {field: changes.pop(field, getattr(self, field)) for field in self._fields}
        return type(self)(**values, **dict(vars(self), **changes))

    def __repr__(self):
        text = "Estimate(time=%r, phase=%r, gain=%r" % tuple(self)
        if not math.isnan(self.time_std):
            text += ", time_std=%r, phase_std=%r, gain_std=%r, coherence=%r, flags=%r" % (
                self.time_std, self.phase_std, self.gain_std, self.coherence, self.flags)
        return text + ", method=%r)" % self.method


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

    The stds the nalvor tool prints ride along as attributes: ref_time_std,
    ref_phase_std, ref_gain_std (of the reference estimate), time_diff_std,
    phase_diff_std, gain_ratio_std (of the change: the two estimates come from
    different samples, so their stds add in quadrature), with ref_flags,
    meas_flags and method.
    """

    ref_time_std = ref_phase_std = ref_gain_std = _NAN
    time_diff_std = phase_diff_std = gain_ratio_std = _NAN
    ref_flags = meas_flags = ()
    method = "core"

    def __new__(cls, time_diff, phase_diff, gain_ratio, ref_time, ref_phase, ref_gain, **quality):
        self = super().__new__(cls, time_diff, phase_diff, gain_ratio, ref_time, ref_phase, ref_gain)
        for name, value in quality.items():
            if not hasattr(cls, name):
                raise TypeError("Calibration has no field %r" % name)
            setattr(self, name, value)
        return self

    @property
    def corrections(self):
        """(time_diff, phase_diff, gain_ratio): the corrections measure() takes."""
        return (self.time_diff, self.phase_diff, self.gain_ratio)

    @property
    def reference(self):
        """The reference-part estimate as an Estimate."""
        return Estimate(self.ref_time, self.ref_phase, self.ref_gain)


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


_METHODS = (None, "core", "refined")


def _method(method, iterations):
    """The method that runs, by the analysis library's rule (NalvorChooseMethod).

    Without that library only EstTimePhaseGain alone can run, which is what
    the rule gives when nothing is asked for and iterations is not 3; any
    other choice raises the OSError of the missing library.
    """
    try:
        _analysis.load()
    except OSError:
        if method is None and iterations != 3:
            return "export"
        raise
    return _analysis.choose_method(method, iterations)


def estimate(a, b, iterations=3, method=None):
    """Delay, phase and gain of b relative to a.

    Uses the first n = min(len(a), len(b)) samples, at most
    MAX_ESTIMATE_LENGTH, and converts only those. Returns an Estimate, which
    unpacks into (time, phase, gain).

    method None (the default), as the nalvor tool does: "refined" with the
    usual 3 passes, and EstTimePhaseGain alone for any other ``iterations``
    (the number of refinement passes; 0 gives the estimate on a grid of 1/4
    sample). The delay is found modulo the FFT length (the power of two at or
    above n).

    method "core": the same time, phase and gain, bit for bit, with the
    quality figures of the analysis library (NalvorEstimateCore; for
    ``iterations`` other than 3 EstTimePhaseGain, without them).

    method "refined": NalvorEstimateRefined, which starts from the highest
    peak of the cross-correlation and refines delay and phase on the aligned,
    tapered and weighted overlap, reaching the Cramer-Rao bound where
    EstTimePhaseGain stops at a floor; ``iterations`` (a parameter of
    EstTimePhaseGain, on whose 3 passes it falls back) must be 3.

    Both analysis methods need the analysis library (OSError naming where it
    was looked for when it cannot be loaded) and refuse, with ValueError
    giving the library's reason, captures it cannot estimate: under 16
    samples, or no coherent signal between the two.
    """
    if not (method is None or isinstance(method, str)):
        raise TypeError("method must be None, 'core' or 'refined', got %s" % type(method).__name__)
    if method not in _METHODS:
        raise ArgumentError("estimate: method must be None, 'core' or 'refined', got %r" % method)
    a, b = _array(a, "a"), _array(b, "b")
    n = min(a.size, b.size)
    if n < 1:
        raise ArgumentError("estimate: both signals need at least one sample")
    if n > _limits.MAX_ESTIMATE_LENGTH:
        raise _too_long("estimate", "min(len(a), len(b))", n, _limits.MAX_ESTIMATE_LENGTH,
                        "NALVOR_MAX_ESTIMATE_LENGTH")
    iterations = _count(iterations, "iterations", 0)
    if method == "refined" and iterations != 3:
        raise ArgumentError("estimate: the refined estimate falls back on 3 passes of EstTimePhaseGain; "
                            "iterations must be 3, got %d" % iterations)
    a, b = _convert([(a[:n], "a")], True), _convert([(b[:n], "b")], True)
    chosen = _method(method, iterations)
    if chosen == "export":
        return _core_estimate(a, b, n, iterations)
    return estimate_of(_analysis.estimate(a, b, chosen == "refined"), chosen)


def estimate_of(out, method):
    """The Estimate of a filled NalvorEstimate from the analysis library."""
    return Estimate(out.time, out.phase, out.gain, time_std=out.time_std, phase_std=out.phase_std,
                    gain_std=out.gain_std, coherence=out.coherence, snr=out.snr, snr_stat=out.snr_stat,
                    samples_used=out.samples_used, flags=_analysis.flag_names(out.flags), period=out.period,
                    method=method, freq_offset=out.freq_offset, freq_offset_std=out.freq_offset_std,
                    change_at=out.change_at)


def _core_estimate(a, b, n, iterations):
    """EstTimePhaseGain on n converted samples of each signal."""
    out = _doubles(3)
    lib = _library.load()
    _check(lib.EstTimePhaseGain(_ptr(a), _ptr(b), n, n, *[ctypes.byref(v) for v in out], iterations),
           "EstTimePhaseGain")
    return Estimate(*(v.value for v in out))


def estimate_tone(x, iterations=3):
    """Frequency (cycles per sample) and phase (radians) of a single complex tone (Estimate_ml_freq).

    x takes at most MAX_TONE_LENGTH samples. Returns a Tone(freq, phase).
    """
    x = _array(x, "x")
    if x.size < 2:
        raise ArgumentError("estimate_tone: x has %d samples; a frequency needs at least two" % x.size)
    if x.size > _limits.MAX_TONE_LENGTH:
        raise _too_long("estimate_tone", "x", x.size, _limits.MAX_TONE_LENGTH, "NALVOR_MAX_TONE_LENGTH")
    iterations = _count(iterations, "iterations", 0)
    x = _convert([(x, "x")], True)
    out = _doubles(2)
    lib = _library.load()
    _check(lib.Estimate_ml_freq(_ptr(x), x.size, iterations, *[ctypes.byref(v) for v in out]), "Estimate_ml_freq")
    return Tone(*(v.value for v in out))


def _two_part(a, b, ref_length, gap, ref_length2, call):
    """The samples Calibrate and Measure use, as the arguments of an equivalent call.

    The reference estimate uses the first r = min(ref_length, ref_length2)
    samples of each capture, the measurement estimate the first m samples of
    each measurement part, m the shorter part. Only these are converted, each
    capture into r + m samples with no gap, so the library sees the same
    samples as on the whole captures. Returns (a, b, r, m).
    """
    a, b = _array(a, "a"), _array(b, "b")
    ref1 = _count(ref_length, "ref_length", 1)
    ref2 = ref1 if ref_length2 is None else _count(ref_length2, "ref_length2", 1)
    gap = _count(gap, "gap", 0)
    for name, sig, ref in (("a", a, ref1), ("b", b, ref2)):
        if ref + gap >= sig.size:
            raise ArgumentError("%s: reference part %d and gap %d leave no measurement samples in %s (%d samples)"
                                % (call, ref, gap, name, sig.size))
        if ref + gap > _INT_MAX:
            raise LimitError("%s: the measurement part of %s starts at %d, beyond the library's %d"
                             % (call, name, ref + gap, _INT_MAX))
    r = min(ref1, ref2)
    m = min(a.size - ref1 - gap, b.size - ref2 - gap)
    for what, n in (("the reference part, min(ref_length, ref_length2),", r),
                    ("the measurement part, the shorter of the two,", m)):
        if n > _limits.MAX_ESTIMATE_LENGTH:
            raise _too_long(call, what, n, _limits.MAX_ESTIMATE_LENGTH, "NALVOR_MAX_ESTIMATE_LENGTH")
    start1, start2 = ref1 + gap, ref2 + gap
    a = _convert([(a[:r], "the reference part of a"), (a[start1:start1 + m], "the measurement part of a")], True)
    b = _convert([(b[:r], "the reference part of b"), (b[start2:start2 + m], "the measurement part of b")], True)
    return a, b, r, m


_TWO_PART_METHODS = ("refined", "core")


def _two_part_method(method, call):
    if not isinstance(method, str) or method not in _TWO_PART_METHODS:
        raise ValueError("%s: method must be 'refined' or 'core', got %r" % (call, method))
    return method


def _combine(ref, meas, corrections, method):
    """The two-part result from the estimates of both parts (NalvorCombineTwoPart, as the tool)."""
    r = _analysis.combine_two_part(ref, meas, corrections)
    return Calibration(
        r.time_diff, r.phase_diff, r.gain_ratio, r.ref_time, r.ref_phase, r.ref_gain,
        ref_time_std=r.ref_time_std, ref_phase_std=r.ref_phase_std, ref_gain_std=r.ref_gain_std,
        time_diff_std=r.time_diff_std, phase_diff_std=r.phase_diff_std, gain_ratio_std=r.gain_ratio_std,
        ref_flags=_analysis.flag_names(ref.flags), meas_flags=_analysis.flag_names(meas.flags), method=method)


def _two_part_estimate(a, b, r, m, method, corrections, export):
    """Both parts estimated with ``method`` and combined; with "core" the values are the export's own."""
    refined = method == "refined"
    parts = (np.ascontiguousarray(a[:r]), np.ascontiguousarray(b[:r])), \
        (np.ascontiguousarray(a[r:]), np.ascontiguousarray(b[r:]))
    if refined:
        ref, meas = (_analysis.estimate(x, y, True) for x, y in parts)
        return _combine(ref, meas, corrections, method)
    values = export()
    # The export's values stand even where the analysis finds no coherent
    # signal for its stds (then NaN), as the export alone would give them.
    (ref, _), (meas, _) = (_analysis.try_estimate(x, y, False) for x, y in parts)
    if ref is None or meas is None:
        return Calibration(*values, method=method)
    return Calibration(*values, **vars(_combine(ref, meas, corrections, method)))


def calibrate(a, b, ref_length, gap, ref_length2=None, method="refined"):
    """Estimate on the reference parts and on the measurement parts of two captures.

    Each capture holds a reference part (ref_length samples of a, ref_length2
    of b, by default the same), a gap of ``gap`` samples, then the measurement
    part. Each estimate takes at most MAX_ESTIMATE_LENGTH samples. Returns a
    Calibration with the stds the nalvor tool prints; its ``corrections`` go
    to measure().

    method "refined" (the default, as the tool's): NalvorEstimateRefined on
    each part. "core": the Calibrate export's own values, bit for bit, with
    the stds of NalvorEstimateCore.
    """
    method = _two_part_method(method, "calibrate")
    a, b, r, m = _two_part(a, b, ref_length, gap, ref_length2, "calibrate")

    def export():
        out = _doubles(6)
        lib = _library.load()
        _check(lib.Calibrate(_ptr(a), _ptr(b), r + m, r + m, r, r, 0, *[ctypes.byref(v) for v in out]),
               "Calibrate")
        return [v.value for v in out]

    return _two_part_estimate(a, b, r, m, method, (0.0, 0.0, 1.0), export)


def measure(a, b, ref_length, gap, time_corr=0.0, phase_corr=0.0, gain_corr=1.0, ref_length2=None,
            method="refined"):
    """As calibrate(), with the reference estimate corrected first (as the Measure export does).

    The corrections are added to the reference time and phase and multiplied
    into its gain: a finite time of at most 1e9 samples, a finite phase and a
    positive finite gain, as the nalvor tool takes them (ValueError else). Given an earlier calibration's ``corrections``, the result's
    differences are the changes relative to that calibration:
    ``measure(a, b, n, gap, *cal.corrections)``. Returns a Calibration;
    ``method`` as for calibrate() ("core": the Measure export's values).
    """
    method = _two_part_method(method, "measure")
    corrections = _checks.corrections(_real(time_corr, "time_corr"), _real(phase_corr, "phase_corr"),
                                      _real(gain_corr, "gain_corr"), "measure")
    a, b, r, m = _two_part(a, b, ref_length, gap, ref_length2, "measure")

    def export():
        out = _doubles(6)
        lib = _library.load()
        _check(lib.Measure(_ptr(a), _ptr(b), r + m, r + m, r, r, 0, *corrections, *[ctypes.byref(v) for v in out]),
               "Measure")
        return [v.value for v in out]

    return _two_part_estimate(a, b, r, m, method, corrections, export)


def compensate_pad(time):
    """The smallest padding compensate() accepts for a delay of ``time`` samples."""
    time = _finite_time(time, "compensate_pad")
    whole = math.floor(time)
    return 2 * (12 + whole if time >= 0 else 11 - whole)


def compensate(x, time, phase, gain, pad=None):
    """Remove a delay, phase and gain, as estimate() reports them, from x (Compensate).

    Returns out[m] ~ (1/gain) * e^(-j*phase) * x(m + time), len(x) samples.
    ``pad`` zeros (half on each side) are added before shifting; by default the
    smallest that the delay needs, see compensate_pad(). The padded length
    len(x) + 2 * (pad // 2) is at most MAX_COMPENSATE_LENGTH. The gain must be
    positive and finite, since it is divided out.
    """
    x = _array(x, "x")
    if x.size < 1:
        raise ArgumentError("compensate: the signal needs at least one sample")
    time, phase, gain = _shift_arguments(time, phase, gain, "compensate")
    if not gain > 0:
        raise ArgumentError("compensate: gain must be positive, since it is divided out; got %r" % gain)
    _checks.inverse_gain(gain, "compensate")
    pad = compensate_pad(time) if pad is None else _count(pad, "pad", 0)
    if pad // 2 < compensate_pad(time) // 2:
        raise ArgumentError("compensate: pad %d is too narrow for a delay of %r samples; it needs at least %d"
                            % (pad, time, compensate_pad(time)))
    if x.size + 2 * (pad // 2) > _limits.MAX_COMPENSATE_LENGTH:
        raise _too_long("compensate", "len(x) + 2 * (pad // 2)", x.size + 2 * (pad // 2),
                        _limits.MAX_COMPENSATE_LENGTH, "NALVOR_MAX_COMPENSATE_LENGTH")
    x = _convert([(x, "x")], False)
    out = np.empty_like(x)
    lib = _library.load()
    _check(lib.Compensate(_ptr(x), x.size, time, phase, gain, _ptr(out), pad), "Compensate")
    return _checks.finite_result(out, "compensate", gain)


def shift(x, time, phase, gain):
    """Delay x by ``time`` samples, rotate by ``phase`` and scale by ``gain`` (ShiftTimePhaseGain).

    Returns Shifted(samples, head_invalid, tail_invalid): out[m] ~ gain *
    e^(j*phase) * x(m - time), and the numbers of leading and trailing samples
    that depend on zeros outside x. x takes at most MAX_SHIFT_LENGTH samples.
    """
    x = _array(x, "x")
    if x.size < 1:
        raise ArgumentError("shift: the signal needs at least one sample")
    if x.size > _limits.MAX_SHIFT_LENGTH:
        raise _too_long("shift", "x", x.size, _limits.MAX_SHIFT_LENGTH, "NALVOR_MAX_SHIFT_LENGTH")
    time, phase, gain = _shift_arguments(time, phase, gain, "shift")
    x = _convert([(x, "x")], False)
    out = np.empty_like(x)
    head, tail = ctypes.c_int(), ctypes.c_int()
    lib = _library.load()
    _check(lib.ShiftTimePhaseGain(_ptr(x), x.size, time, phase, gain, _ptr(out), ctypes.byref(head),
                                  ctypes.byref(tail)), "ShiftTimePhaseGain")
    return Shifted(_checks.finite_result(out, "shift", gain), head.value, tail.value)


def meas_part(x, ref_length, gap):
    """The measurement part of a capture: the samples from ref_length + gap to the end (GetMeasPart).

    Only that part is converted; it may hold at most 2**31 - 1 samples.
    """
    x = _array(x, "x")
    ref = _count(ref_length, "ref_length", 0)
    gap = _count(gap, "gap", 0)
    if ref + gap >= x.size:
        raise ArgumentError("meas_part: reference part %d and gap %d leave no samples of %d" % (ref, gap, x.size))
    if ref + gap > _INT_MAX:
        raise LimitError("meas_part: the measurement part starts at %d, beyond the library's %d"
                         % (ref + gap, _INT_MAX))
    if x.size - ref - gap > _INT_MAX:
        raise _too_long("meas_part", "the measurement part", x.size - ref - gap, _INT_MAX, "the largest C int")
    part = np.ascontiguousarray(x[ref + gap:], dtype=np.complex128)
    out = np.empty(part.size, dtype=np.complex128)
    lib = _library.load()
    _check(lib.GetMeasPart(_ptr(part), part.size, 0, 0, _ptr(out)), "GetMeasPart")
    return out
