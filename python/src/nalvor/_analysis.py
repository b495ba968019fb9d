"""The analysis library (nalvor_analysis.h): the refined estimate and the
quality figures of the core one, through the same C interface the nalvor tool
calls, so that both give the same numbers to the last bit.

It also holds the rules the tool and the package share: where the blocks of
a track lie and what time each has, how a long window is cut and combined,
which method runs. Failures raise the class of their kind (nalvor.errors).

It is found as _library describes (beside the core library, or through
NALVOR_ANALYSIS_LIBRARY) and loaded on first use - after the core library, so
that the core it links is the copy the package already uses.
"""

import ctypes

from . import _library, errors

# Bits of NalvorEstimate.flags and the names the package gives them.
FLAGS = (
    (0x1, "low_snr"),
    (0x2, "fallback"),
    (0x4, "large_delay"),
    (0x8, "inconsistent"),
    (0x10, "freq_offset"),
    (0x20, "change_within"),
    (0x100, "ambiguous"),
    (0x200, "no_signal"),
)

_lib = None
_path = None


class NalvorEstimate(ctypes.Structure):
    """struct NalvorEstimate of nalvor_analysis.h, field for field."""

    _fields_ = [
        ("time", ctypes.c_double),
        ("phase", ctypes.c_double),
        ("gain", ctypes.c_double),
        ("time_std", ctypes.c_double),
        ("phase_std", ctypes.c_double),
        ("gain_std", ctypes.c_double),
        ("coherence", ctypes.c_double),
        ("snr", ctypes.c_double),
        ("snr_stat", ctypes.c_double),
        ("samples_used", ctypes.c_int),
        ("flags", ctypes.c_int),
        ("period", ctypes.c_double),
        ("freq_offset", ctypes.c_double),
        ("freq_offset_std", ctypes.c_double),
        ("change_at", ctypes.c_double),
        ("reserved", ctypes.c_double * 2),
    ]


class NalvorTrackPoint(ctypes.Structure):
    """struct NalvorTrackPoint of nalvor_analysis.h, field for field."""

    _fields_ = [
        ("phase_unwrapped", ctypes.c_double),
        ("phase_residual", ctypes.c_double),
        ("delay_residual", ctypes.c_double),
        ("phase_jump", ctypes.c_int),
        ("delay_jump", ctypes.c_int),
        ("course", ctypes.c_int),
        ("predicted", ctypes.c_int),
        ("reserved", ctypes.c_double * 4),
    ]


class NalvorDriftSummary(ctypes.Structure):
    """struct NalvorDriftSummary of nalvor_analysis.h, field for field."""

    _fields_ = [(name, ctypes.c_double) for name in (
        "delay_rate", "delay_rate_std", "phase_rate", "phase_rate_std", "delay_chi2", "phase_chi2", "delay_mean",
        "delay_mean_std", "phase_mean", "phase_resultant", "gain_mean", "gain_mean_std")] + [
        (name, ctypes.c_int) for name in ("blocks", "courses", "phase_jumps", "delay_jumps")] + [
        ("reserved", ctypes.c_double * 4)]


class NalvorTwoPart(ctypes.Structure):
    """struct NalvorTwoPart of nalvor_analysis.h, field for field."""

    _fields_ = [(name, ctypes.c_double) for name in (
        "ref_time", "ref_phase", "ref_gain", "ref_time_std", "ref_phase_std", "ref_gain_std", "time_diff",
        "phase_diff", "gain_ratio", "time_diff_std", "phase_diff_std", "gain_ratio_std")] + [
        ("reserved", ctypes.c_double * 4)]


class NalvorBlock(ctypes.Structure):
    """struct NalvorBlock of nalvor_analysis.h, field for field."""

    _fields_ = [
        ("start", ctypes.c_int64),
        ("samples", ctypes.c_int64),
        ("time", ctypes.c_double),
        ("reserved", ctypes.c_double * 2),
    ]


# NALVOR_METHOD_* of nalvor_analysis.h by the package's names; "export" is
# EstTimePhaseGain alone, whose values the package names "core".
METHODS = {None: 0, "refined": 1, "core": 2, "export": 3}
_METHOD_NAMES = {number: name for name, number in METHODS.items() if name}


# NalvorBandpass.model, by name.
BANDPASS_MODELS = ("flat", "smooth", "subbands")
# Bits of NalvorSubband.flags.
SUBBAND_WEAK = 0x1
BANDPASS_FIT_TERMS = 4  # NALVOR_BANDPASS_FIT_DEGREE + 1


class NalvorSubband(ctypes.Structure):
    """struct NalvorSubband of nalvor_analysis.h, field for field."""

    _fields_ = [(name, ctypes.c_double) for name in (
        "frequency", "amplitude", "phase", "amplitude_std", "phase_std", "coherence", "amplitude_fit", "phase_fit",
        "averages")] + [("bins", ctypes.c_int), ("flags", ctypes.c_int), ("reserved", ctypes.c_double * 4)]


class NalvorBandpass(ctypes.Structure):
    """struct NalvorBandpass of nalvor_analysis.h, field for field."""

    _fields_ = [("common", NalvorEstimate)] + [
        (name, ctypes.c_int) for name in ("subbands", "segment_length", "segments", "strong", "model", "fit_degree")] + [
        ("amplitude_poly", ctypes.c_double * BANDPASS_FIT_TERMS), ("phase_poly", ctypes.c_double * BANDPASS_FIT_TERMS),
        ("amplitude_chi2", ctypes.c_double), ("phase_chi2", ctypes.c_double), ("flat_chi2", ctypes.c_double),
        ("reserved", ctypes.c_double * 7)]


class NalvorEqualiserError(ctypes.Structure):
    """struct NalvorEqualiserError of nalvor_analysis.h, field for field."""

    _fields_ = [(name, ctypes.c_double) for name in ("amplitude_rms", "amplitude_max", "phase_rms", "phase_max")] + [
        ("reserved", ctypes.c_double * 4)]


def _candidates():
    return _library.candidates("analysis")


def _declare(lib):
    for name in ("NalvorEstimateRefined", "NalvorEstimateCore"):
        fn = getattr(lib, name)
        fn.argtypes = (ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(NalvorEstimate))
        fn.restype = ctypes.c_int
    estimates, doubles = ctypes.POINTER(NalvorEstimate), ctypes.POINTER(ctypes.c_double)
    points = ctypes.POINTER(NalvorTrackPoint)
    signatures = {
        "NalvorTrackBlocks": (estimates, doubles, ctypes.c_int, points),
        "NalvorSummarizeDrift": (estimates, doubles, points, ctypes.c_int, ctypes.POINTER(NalvorDriftSummary)),
        "NalvorSummarizeDriftOverlapped": (estimates, doubles, points, ctypes.c_int, ctypes.c_double,
                                           ctypes.POINTER(NalvorDriftSummary)),
        "NalvorCombineEstimates": (estimates, ctypes.c_int, estimates),
        "NalvorCombineEstimatesAt": (estimates, doubles, ctypes.c_int, estimates),
        "NalvorCombineTwoPart": (estimates, estimates, ctypes.c_double, ctypes.c_double, ctypes.c_double,
                                 ctypes.POINTER(NalvorTwoPart)),
    }
    for name, argtypes in signatures.items():
        fn = getattr(lib, name)
        fn.argtypes = argtypes
        fn.restype = ctypes.c_int
    i64, p64, blocks = ctypes.c_int64, ctypes.POINTER(ctypes.c_int64), ctypes.POINTER(NalvorBlock)
    policy = {
        "NalvorCombineWindow": (estimates, ctypes.c_int, estimates),
        "NalvorLayBlocks": (i64, i64, i64, ctypes.c_double, blocks, i64, p64),
        "NalvorSplitWindow": (i64, i64, blocks, i64, p64),
        "NalvorBlockTime": (i64, i64, ctypes.c_double, i64, doubles),
        "NalvorChooseMethod": (ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int)),
        "NalvorEstimatesInFlight": (i64, i64, i64, ctypes.c_int, ctypes.POINTER(ctypes.c_int)),
    }
    for name, argtypes in policy.items():
        fn = getattr(lib, name)
        fn.argtypes = argtypes
        fn.restype = ctypes.c_int
    lib.NalvorEstimateBandpass.argtypes = (ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(NalvorBandpass), ctypes.POINTER(NalvorSubband))
    lib.NalvorEstimateBandpass.restype = ctypes.c_int
    lib.NalvorEqualiserHalfLength.argtypes = (ctypes.c_int, ctypes.POINTER(ctypes.c_int))
    lib.NalvorEqualiserHalfLength.restype = ctypes.c_int
    lib.NalvorDesignEqualiser.argtypes = (ctypes.POINTER(NalvorBandpass), ctypes.POINTER(NalvorSubband), ctypes.c_int, ctypes.c_void_p,
                                          ctypes.POINTER(NalvorEqualiserError))
    lib.NalvorDesignEqualiser.restype = ctypes.c_int
    lib.NalvorAnalysisLastError.argtypes = ()
    lib.NalvorAnalysisLastError.restype = ctypes.c_char_p
    lib.NalvorAnalysisLastStatus.argtypes = ()
    lib.NalvorAnalysisLastStatus.restype = ctypes.c_int


def load():
    """The loaded analysis library; OSError naming every place tried when none loads."""
    global _lib, _path
    if _lib is None:
        _library.load()
        lib, target = _library.open_library("analysis")
        _declare(lib)
        _lib, _path = lib, target
    return _lib


def path():
    """The path or name the analysis library was loaded from (loading it if needed)."""
    load()
    return _path


def flag_names(bits):
    """The names of the set bits of NalvorEstimate.flags, in the header's order."""
    return tuple(name for bit, name in FLAGS if bits & bit)


class Reason(str):
    """The library's reason for a refusal, with its ``kind`` (the status it returned)."""

    kind = None


def _reason(lib, status):
    reason = Reason(lib.NalvorAnalysisLastError().decode("utf-8", "replace"))
    reason.kind = status
    return reason


def refusal(reason, message, call=None):
    """The exception of the class of ``reason``'s kind, with ``message``."""
    return errors.error_for(reason.kind, message, call)


def try_estimate(a, b, refined=True):
    """(NalvorEstimate, None), or (None, the library's Reason) when it refuses the captures.

    For callers that carry on past one refusal, as the tool's track does.
    """
    lib = load()
    call = lib.NalvorEstimateRefined if refined else lib.NalvorEstimateCore
    out = NalvorEstimate()
    status = call(ctypes.c_void_p(a.ctypes.data), ctypes.c_void_p(b.ctypes.data), a.size, ctypes.byref(out))
    if status != 0:
        return None, _reason(lib, status)
    return out, None


def estimate(a, b, refined):
    """NalvorEstimateRefined (or NalvorEstimateCore) on two complex128 arrays of one length.

    Returns the filled NalvorEstimate; a refusal raises the class of its kind
    (a ValueError for what lies in the captures) with the library's reason.
    """
    out, reason = try_estimate(a, b, refined)
    if out is None:
        name = "NalvorEstimateRefined" if refined else "NalvorEstimateCore"
        raise refusal(reason, "estimate: %s refused the captures: %s" % (name, reason), name)
    return out


def _checked(lib, status, call, what):
    if status != 0:
        reason = _reason(lib, status)
        raise refusal(reason, "%s refused %s: %s" % (call, what, reason), call)


def combine(blocks):
    """NalvorCombineEstimates on a sequence of NalvorEstimate; the class of the refusal's kind."""
    lib = load()
    array = (NalvorEstimate * len(blocks))(*blocks)
    out = NalvorEstimate()
    _checked(lib, lib.NalvorCombineEstimates(array, len(blocks), ctypes.byref(out)), "NalvorCombineEstimates",
             "the blocks")
    return out


def combine_two_part(ref, meas, corrections):
    """NalvorCombineTwoPart: the corrected reference part and the change to the measurement part."""
    lib = load()
    out = NalvorTwoPart()
    _checked(lib, lib.NalvorCombineTwoPart(ctypes.byref(ref), ctypes.byref(meas), *corrections, ctypes.byref(out)),
             "NalvorCombineTwoPart", "the two parts' estimates")
    return out


def combine_window(pieces):
    """NalvorCombineWindow: a window's estimate from its pieces' (one piece: its own)."""
    lib = load()
    array = (NalvorEstimate * len(pieces))(*pieces)
    out = NalvorEstimate()
    _checked(lib, lib.NalvorCombineWindow(array, len(pieces), ctypes.byref(out)), "NalvorCombineEstimates",
             "the blocks")
    return out


def _blocks(lib, call, arguments, what):
    """The NalvorBlock list of NalvorLayBlocks or NalvorSplitWindow: its count, then the blocks."""
    count = ctypes.c_int64()
    fn = getattr(lib, call)
    _checked(lib, fn(*arguments, None, 0, ctypes.byref(count)), call, what)
    out = (NalvorBlock * count.value)()
    _checked(lib, fn(*arguments, out, count.value, ctypes.byref(count)), call, what)
    return list(out)


def lay_blocks(total, block, hop, sample_rate=None):
    """NalvorLayBlocks: the blocks of a track over total samples, with their times."""
    rate = 0.0 if sample_rate is None else sample_rate
    return _blocks(load(), "NalvorLayBlocks", (total, block, hop, rate), "the blocks")


def split_window(count, limit=0):
    """NalvorSplitWindow: the pieces a window of count samples is estimated in (limit 0: the library's)."""
    return _blocks(load(), "NalvorSplitWindow", (count, limit), "the window")


def estimates_in_flight(n, caller_bytes, threads, budget=0):
    """NalvorEstimatesInFlight: estimates of n samples to run at once on up to ``threads`` threads.

    Each also holds ``caller_bytes`` of the caller's; ``budget`` 0 is the
    library's default bound.
    """
    lib = load()
    count = ctypes.c_int()
    _checked(lib, lib.NalvorEstimatesInFlight(n, caller_bytes, budget, min(threads, 2**31 - 1), ctypes.byref(count)),
             "NalvorEstimatesInFlight", "the bound")
    return count.value


def choose_method(method, passes):
    """NalvorChooseMethod: the name of the method that runs ("refined", "core", "export") for ``method`` and passes.

    ``method`` is None, "refined" or "core"; refusals raise the class of
    their kind with the library's reason.
    """
    lib = load()
    chosen = ctypes.c_int()
    _checked(lib, lib.NalvorChooseMethod(METHODS[method], passes, ctypes.byref(chosen)), "NalvorChooseMethod",
             "the method")
    return _METHOD_NAMES[chosen.value]


def track(blocks, times, samples_per_unit):
    """NalvorTrackBlocks then NalvorSummarizeDriftOverlapped on the blocks and their times, as the tool
    calls them (samples_per_unit: of the times, for the samples overlapping blocks share).

    Returns (points, summary); the class of a refusal's kind with the library's reason.
    """
    lib = load()
    n = len(blocks)
    est = (NalvorEstimate * n)(*blocks)
    at = (ctypes.c_double * n)(*times)
    points = (NalvorTrackPoint * n)()
    summary = NalvorDriftSummary()
    status = lib.NalvorTrackBlocks(est, at, n, points)
    if status == 0:
        status = lib.NalvorSummarizeDriftOverlapped(est, at, points, n, float(samples_per_unit),
                                                    ctypes.byref(summary))
    if status != 0:
        reason = _reason(lib, status)
        raise refusal(reason, "the drift analysis refused the blocks: %s" % reason)
    return list(points), summary


def bandpass(a, b, subbands, what="the captures"):
    """NalvorEstimateBandpass on two complex128 arrays of one length: (NalvorBandpass, list of NalvorSubband).

    A refusal raises the class of its kind (a ValueError for what lies in
    the captures) with the library's reason, naming ``what``.
    """
    lib = load()
    out = NalvorBandpass()
    bands = (NalvorSubband * subbands)()
    status = lib.NalvorEstimateBandpass(ctypes.c_void_p(a.ctypes.data), ctypes.c_void_p(b.ctypes.data), a.size,
                                        subbands, ctypes.byref(out), bands)
    _checked(lib, status, "NalvorEstimateBandpass", what)
    return out, list(bands)


def equaliser(summary, bands):
    """NalvorDesignEqualiser: (taps as complex128, half length D, NalvorEqualiserError); ValueError on refusal."""
    import numpy as np

    lib = load()
    k = len(bands)
    half = ctypes.c_int()
    _checked(lib, lib.NalvorEqualiserHalfLength(k, ctypes.byref(half)), "NalvorEqualiserHalfLength",
             "%d sub-bands" % k)
    half = half.value
    taps = np.zeros(2 * half + 1, dtype=np.complex128)
    error = NalvorEqualiserError()
    array = (NalvorSubband * k)(*bands)
    status = lib.NalvorDesignEqualiser(ctypes.byref(summary), array, k, ctypes.c_void_p(taps.ctypes.data),
                                       ctypes.byref(error))
    _checked(lib, status, "NalvorDesignEqualiser", "the sub-bands")
    return taps, half, error
