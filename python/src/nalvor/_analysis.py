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
        "NalvorSummarizeDriftOverlapped": (estimates, doubles, points, ctypes.c_int, ctypes.c_double,
                                           ctypes.POINTER(NalvorDriftSummary)),
        "NalvorCombineEstimates": (estimates, ctypes.c_int, estimates),
        "NalvorCombineEstimatesAt": (estimates, doubles, ctypes.c_int, estimates),
    }
    for name, argtypes in signatures.items():
        fn = getattr(lib, name)
        fn.argtypes = argtypes
        fn.restype = ctypes.c_int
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


def combine(blocks, centres=None):
    """NalvorCombineEstimates on a sequence of NalvorEstimate, or NalvorCombineEstimatesAt with the blocks'
    centres (samples); ValueError with the library's reason."""
    lib = load()
    array = (NalvorEstimate * len(blocks))(*blocks)
    out = NalvorEstimate()
    if centres is None:
        status, name = lib.NalvorCombineEstimates(array, len(blocks), ctypes.byref(out)), "NalvorCombineEstimates"
    else:
        at = (ctypes.c_double * len(blocks))(*[float(c) for c in centres])
        status, name = lib.NalvorCombineEstimatesAt(array, at, len(blocks), ctypes.byref(out)), \
            "NalvorCombineEstimatesAt"
    if status != 0:
        raise ValueError("%s refused the blocks: %s" % (name, _reason(lib)))
    return out


def track(blocks, times, samples_per_unit):
    """NalvorTrackBlocks then NalvorSummarizeDriftOverlapped on the blocks and their times, as the tool
    calls them (samples_per_unit: of the times, for the samples overlapping blocks share).

    Returns (points, summary); ValueError with the library's reason.
    """
    lib = load()
    n = len(blocks)
    est = (NalvorEstimate * n)(*blocks)
    at = (ctypes.c_double * n)(*times)
    points = (NalvorTrackPoint * n)()
    summary = NalvorDriftSummary()
    if lib.NalvorTrackBlocks(est, at, n, points) != 0 or lib.NalvorSummarizeDriftOverlapped(
            est, at, points, n, float(samples_per_unit), ctypes.byref(summary)) != 0:
        raise ValueError("the drift analysis refused the blocks: %s" % _reason(lib))
    return list(points), summary
