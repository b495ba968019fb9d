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
        ("reserved", ctypes.c_double * 6),
    ]


def _candidates():
    return _library.candidates("NALVOR_ANALYSIS_LIBRARY", _NAMES_BESIDE, _NAMES_SYSTEM, "nalvor_analysis")


def _declare(lib):
    for name in ("NalvorEstimateRefined", "NalvorEstimateCore"):
        fn = getattr(lib, name)
        fn.argtypes = (ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(NalvorEstimate))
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


def estimate(a, b, refined):
    """NalvorEstimateRefined (or NalvorEstimateCore) on two complex128 arrays of one length.

    Returns the filled NalvorEstimate; a refusal raises ValueError with the
    library's reason.
    """
    lib = load()
    call = lib.NalvorEstimateRefined if refined else lib.NalvorEstimateCore
    out = NalvorEstimate()
    if call(ctypes.c_void_p(a.ctypes.data), ctypes.c_void_p(b.ctypes.data), a.size, ctypes.byref(out)) != 0:
        reason = lib.NalvorAnalysisLastError().decode("utf-8", "replace")
        raise ValueError("estimate: %s refused the captures: %s"
                         % ("NalvorEstimateRefined" if refined else "NalvorEstimateCore", reason))
    return out
