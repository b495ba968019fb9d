"""The analysis library (nalvor_analysis.h): the refined estimate and the
quality figures of the core one, through the same C interface the nalvor tool
calls, so that both give the same numbers to the last bit.

It is found through the NALVOR_ANALYSIS_LIBRARY environment variable, then
beside this package, then on the system's library search path, and loaded on
first use - after the core library, so that the core it links is the copy the
package already uses.
"""

import ctypes

from . import _library

_NAMES_BESIDE = ("libnalvor_analysis.so", "libnalvor_analysis.so.1", "libnalvor_analysis.dylib",
                 "Nalvor_analysis.dll")
_NAMES_SYSTEM = ("libnalvor_analysis.so.1", "libnalvor_analysis.so", "libnalvor_analysis.dylib",
                 "Nalvor_analysis.dll")

# Bits of NalvorEstimate.flags and the names the package gives them.
FLAGS = (
    (0x1, "low_snr"),
    (0x2, "fallback"),
    (0x4, "large_delay"),
    (0x8, "inconsistent"),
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
        ("reserved", ctypes.c_double * 5),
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
    return _library.candidates("NALVOR_ANALYSIS_LIBRARY", _NAMES_BESIDE, _NAMES_SYSTEM, "nalvor_analysis")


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
        "NalvorCombineEstimates": (estimates, ctypes.c_int, estimates),
    }
    for name, argtypes in signatures.items():
        fn = getattr(lib, name)
        fn.argtypes = argtypes
        fn.restype = ctypes.c_int
    lib.NalvorEstimateBandpass.argtypes = (ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(NalvorBandpass), ctypes.POINTER(NalvorSubband))
    lib.NalvorEstimateBandpass.restype = ctypes.c_int
    lib.NalvorEqualiserHalfLength.argtypes = (ctypes.c_int,)
    lib.NalvorEqualiserHalfLength.restype = ctypes.c_int
    lib.NalvorDesignEqualiser.argtypes = (ctypes.POINTER(NalvorBandpass), ctypes.POINTER(NalvorSubband), ctypes.c_int, ctypes.c_void_p,
                                          ctypes.POINTER(NalvorEqualiserError))
    lib.NalvorDesignEqualiser.restype = ctypes.c_int
    lib.NalvorAnalysisLastError.argtypes = ()
    lib.NalvorAnalysisLastError.restype = ctypes.c_char_p


def load():
    """The loaded analysis library; OSError naming every place tried when none loads."""
    global _lib, _path
    if _lib is None:
        _library.load()
        lib, target = _library.open_first("Nalvor analysis library", "NALVOR_ANALYSIS_LIBRARY",
                                          "libnalvor_analysis.so", _candidates())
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


def _reason(lib):
    return lib.NalvorAnalysisLastError().decode("utf-8", "replace")


def try_estimate(a, b, refined=True):
    """(NalvorEstimate, None), or (None, the library's reason) when it refuses the captures.

    For callers that carry on past one refusal, as the tool's track does.
    """
    lib = load()
    call = lib.NalvorEstimateRefined if refined else lib.NalvorEstimateCore
    out = NalvorEstimate()
    if call(ctypes.c_void_p(a.ctypes.data), ctypes.c_void_p(b.ctypes.data), a.size, ctypes.byref(out)) != 0:
        return None, _reason(lib)
    return out, None


def estimate(a, b, refined):
    """NalvorEstimateRefined (or NalvorEstimateCore) on two complex128 arrays of one length.

    Returns the filled NalvorEstimate; a refusal raises ValueError with the
    library's reason.
    """
    out, reason = try_estimate(a, b, refined)
    if out is None:
        raise ValueError("estimate: %s refused the captures: %s"
                         % ("NalvorEstimateRefined" if refined else "NalvorEstimateCore", reason))
    return out


def combine(blocks):
    """NalvorCombineEstimates on a sequence of NalvorEstimate; ValueError with the library's reason."""
    lib = load()
    array = (NalvorEstimate * len(blocks))(*blocks)
    out = NalvorEstimate()
    if lib.NalvorCombineEstimates(array, len(blocks), ctypes.byref(out)) != 0:
        raise ValueError("NalvorCombineEstimates refused the blocks: %s" % _reason(lib))
    return out


def track(blocks, times):
    """NalvorTrackBlocks then NalvorSummarizeDrift on the blocks and their times, as the tool calls them.

    Returns (points, summary); ValueError with the library's reason.
    """
    lib = load()
    n = len(blocks)
    est = (NalvorEstimate * n)(*blocks)
    at = (ctypes.c_double * n)(*times)
    points = (NalvorTrackPoint * n)()
    summary = NalvorDriftSummary()
    if lib.NalvorTrackBlocks(est, at, n, points) != 0 or lib.NalvorSummarizeDrift(est, at, points, n,
                                                                                   ctypes.byref(summary)) != 0:
        raise ValueError("the drift analysis refused the blocks: %s" % _reason(lib))
    return list(points), summary


def bandpass(a, b, subbands):
    """NalvorEstimateBandpass on two complex128 arrays of one length: (NalvorBandpass, list of NalvorSubband).

    A refusal raises ValueError with the library's reason.
    """
    lib = load()
    out = NalvorBandpass()
    bands = (NalvorSubband * subbands)()
    if lib.NalvorEstimateBandpass(ctypes.c_void_p(a.ctypes.data), ctypes.c_void_p(b.ctypes.data), a.size, subbands,
                                  ctypes.byref(out), bands) != 0:
        raise ValueError("estimate_bandpass: NalvorEstimateBandpass refused the captures: %s" % _reason(lib))
    return out, list(bands)


def equaliser(summary, bands):
    """NalvorDesignEqualiser: (taps as complex128, half length D, NalvorEqualiserError); ValueError on refusal."""
    import numpy as np

    lib = load()
    k = len(bands)
    half = lib.NalvorEqualiserHalfLength(k)
    if half < 0:
        raise ValueError("equaliser: %d sub-bands are out of range" % k)
    taps = np.zeros(2 * half + 1, dtype=np.complex128)
    error = NalvorEqualiserError()
    array = (NalvorSubband * k)(*bands)
    if lib.NalvorDesignEqualiser(ctypes.byref(summary), array, k, ctypes.c_void_p(taps.ctypes.data), ctypes.byref(error)) != 0:
        raise ValueError("equaliser: NalvorDesignEqualiser refused the sub-bands: %s" % _reason(lib))
    return taps, half, error
