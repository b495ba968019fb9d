"""Finding and loading the three Nalvor libraries, and the core's C prototypes.

One loader for all three: the core (libnalvor), the analysis library and the
recording library. The core is found through the NALVOR_LIBRARY environment
variable, then beside this package, then on the system's library search path
(where ``cmake --install`` to a system prefix puts it). The other two are
found beside the core - the directory of NALVOR_LIBRARY, or of the core once
loaded - then as the core is, so that one variable (or none, after an
installation) finds all three. NALVOR_ANALYSIS_LIBRARY and
NALVOR_RECORDING_LIBRARY, when set, still name one library each, and then
only that path is tried.
"""

import ctypes
import ctypes.util
import os
from collections import namedtuple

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


_Library = namedtuple("_Library", "what variable example short beside system")

# What each library is called, where it is looked for, and by which variable.
LIBRARIES = {
    "core": _Library("Nalvor shared library", "NALVOR_LIBRARY", "libnalvor.so", "nalvor", _NAMES_BESIDE,
                     _NAMES_SYSTEM),
    "analysis": _Library("Nalvor analysis library", "NALVOR_ANALYSIS_LIBRARY", "libnalvor_analysis.so",
                         "nalvor_analysis",
                         ("libnalvor_analysis.so", "libnalvor_analysis.so.1", "libnalvor_analysis.dylib",
                          "Nalvor_analysis.dll"),
                         ("libnalvor_analysis.so.1", "libnalvor_analysis.so", "libnalvor_analysis.dylib",
                          "Nalvor_analysis.dll")),
    "recording": _Library("Nalvor recording library", "NALVOR_RECORDING_LIBRARY", "libnalvor_recording.so",
                          "nalvor_recording", ("libnalvor_recording.so", "libnalvor_recording.dylib"),
                          ("libnalvor_recording.so", "libnalvor_recording.dylib")),
}


def _core_directory():
    """The directory the core library comes from, when known without loading it: NALVOR_LIBRARY's, or the loaded one's."""
    where = os.environ.get("NALVOR_LIBRARY") or _path
    return os.path.dirname(os.path.abspath(where)) if where and os.path.dirname(where) else None


def candidates(which):
    """Yield (description, path or name) in the order library ``which`` ("core", "analysis", "recording") is looked for.

    The path in the library's own variable alone when it is set (a wrong path
    must fail, not fall back to another copy); otherwise, for the analysis and
    recording libraries, the names that exist beside the core; then the names
    that exist beside this package, then the system's search path.
    """
    lib = LIBRARIES[which]
    env = os.environ.get(lib.variable)
    if env:
        yield lib.variable, env
        return
    places = [("beside the package", os.path.dirname(os.path.abspath(__file__)))]
    core_dir = _core_directory() if which != "core" else None
    if core_dir:
        places.insert(0, ("beside the core library", core_dir))
    for where, directory in places:
        for name in lib.beside:
            path = os.path.join(directory, name)
            if os.path.exists(path):
                yield where, path
    for name in lib.system:
        yield "system search path", name
    found = ctypes.util.find_library(lib.short)
    if found:
        yield "system search path", found


def open_library(which):
    """Library ``which`` loaded from the first of its candidates that loads, as (CDLL, path).

    Raises OSError naming every place that was tried when none works.
    """
    lib = LIBRARIES[which]
    tried = []
    for where, target in candidates(which):
        try:
            return ctypes.CDLL(target), target
        except OSError as exc:
            tried.append("%s (%s): %s" % (target, where, exc))
    hint = "Set %s to the path of %s" % (lib.variable, lib.example)
    if which != "core":
        hint += ", or NALVOR_LIBRARY to the path of libnalvor.so with it beside"
    raise OSError("cannot load the %s; tried: %s. %s." % (lib.what, "; ".join(tried), hint))


def _candidates():
    """Where the core library is looked for, in order."""
    return candidates("core")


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
        lib, target = open_library("core")
        _declare(lib)
        _lib, _path = lib, target
    return _lib


def path():
    """The path or name the library was loaded from (loading it if needed)."""
    load()
    return _path
