"""Finding and loading the Nalvor shared library, and the C prototypes."""

import ctypes
import ctypes.util
import os

_NAMES_BESIDE = ("libnalvor.so", "libnalvor.so.1", "libnalvor.dylib", "Nalvor.dll")
_NAMES_SYSTEM = ("libnalvor.so.1", "libnalvor.so", "libnalvor.dylib", "Nalvor.dll")

_lib = None
_path = None

_p = ctypes.c_void_p
_i = ctypes.c_int
_d = ctypes.c_double
_pd = ctypes.POINTER(ctypes.c_double)
_pi = ctypes.POINTER(ctypes.c_int)

# Argument types of the seven exports, in the order of the C header.
_PROTOTYPES = {
    "Calibrate": (_p, _p, _i, _i, _i, _i, _i, _pd, _pd, _pd, _pd, _pd, _pd),
    "Measure": (_p, _p, _i, _i, _i, _i, _i, _d, _d, _d, _pd, _pd, _pd, _pd, _pd, _pd),
    "Compensate": (_p, _i, _d, _d, _d, _p, _i),
    "EstTimePhaseGain": (_p, _p, _i, _i, _pd, _pd, _pd, _i),
    "Estimate_ml_freq": (_p, _i, _i, _pd, _pd),
    "GetMeasPart": (_p, _i, _i, _i, _p),
    "ShiftTimePhaseGain": (_p, _i, _d, _d, _d, _p, _pi, _pi),
}


def _candidates():
    """Yield (description, path or name) in the order the library is looked for."""
    env = os.environ.get("NALVOR_LIBRARY")
    if env:
        yield "NALVOR_LIBRARY", env
        return
    here = os.path.dirname(os.path.abspath(__file__))
    for name in _NAMES_BESIDE:
        path = os.path.join(here, name)
        if os.path.exists(path):
            yield "beside the package", path
    for name in _NAMES_SYSTEM:
        yield "system search path", name
    found = ctypes.util.find_library("nalvor")
    if found:
        yield "system search path", found


def _declare(lib):
    """Set the argument and result types of the seven exports on a loaded library."""
    for name, argtypes in _PROTOTYPES.items():
        fn = getattr(lib, name)
        fn.argtypes = argtypes
        fn.restype = ctypes.c_int


def load():
    """Return the loaded library, loading it on first use.

    Raises OSError naming every place that was tried when none works.
    """
    global _lib, _path
    if _lib is not None:
        return _lib
    tried = []
    for where, target in _candidates():
        try:
            lib = ctypes.CDLL(target)
        except OSError as exc:
            tried.append("%s (%s): %s" % (target, where, exc))
            continue
        _declare(lib)
        _lib, _path = lib, target
        return lib
    raise OSError("cannot load the Nalvor shared library; tried: " + "; ".join(tried) +
                  ". Set NALVOR_LIBRARY to the path of libnalvor.so.")


def path():
    """The path or name the library was loaded from (loading it if needed)."""
    load()
    return _path
