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


def candidates(variable, beside, system, short):
    """Yield (description, path or name) in the order a library is looked for.

    The path in the environment variable ``variable`` alone when it is set
    (a wrong path must fail, not fall back to another copy); otherwise the
    names ``beside`` that exist beside this package, then the names
    ``system`` and what ctypes finds for ``short`` on the system's search path.
    """
    env = os.environ.get(variable)
    if env:
        yield variable, env
        return
    here = os.path.dirname(os.path.abspath(__file__))
    for name in beside:
        path = os.path.join(here, name)
        if os.path.exists(path):
            yield "beside the package", path
    for name in system:
        yield "system search path", name
    found = ctypes.util.find_library(short)
    if found:
        yield "system search path", found


def open_first(what, variable, example, tried_candidates):
    """The first of ``tried_candidates`` that loads, as (CDLL, path).

    Raises OSError naming every place that was tried when none works.
    """
    tried = []
    for where, target in tried_candidates:
        try:
            return ctypes.CDLL(target), target
        except OSError as exc:
            tried.append("%s (%s): %s" % (target, where, exc))
    raise OSError("cannot load the %s; tried: %s. Set %s to the path of %s."
                  % (what, "; ".join(tried), variable, example))


def _candidates():
    """Where the core library is looked for, in order."""
    return candidates("NALVOR_LIBRARY", _NAMES_BESIDE, _NAMES_SYSTEM, "nalvor")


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
    if _lib is None:
        lib, target = open_first("Nalvor shared library", "NALVOR_LIBRARY", "libnalvor.so", _candidates())
        _declare(lib)
        _lib, _path = lib, target
    return _lib


def path():
    """The path or name the library was loaded from (loading it if needed)."""
    load()
    return _path
