"""Nalvor: delay, phase and gain between two complex-baseband (IQ) captures.

A ctypes binding of the Nalvor shared library. Signals are 1-D numeric
arrays; only the samples a call uses are converted to complex128, after
their lengths are checked against the library's longest inputs
(MAX_ESTIMATE_LENGTH, MAX_TONE_LENGTH, MAX_SHIFT_LENGTH, MAX_COMPENSATE_LENGTH). Results are
small named tuples. The library is found through the NALVOR_LIBRARY
environment variable, then beside this package, then on the system's library
search path; it is loaded on first use.

    est = nalvor.estimate(a, b)          # b[m] ~ gain e^(j phase) a(m - time)
    a_hat = nalvor.compensate(b, *est)   # undo it
    est = nalvor.estimate(a, b, method="refined")   # with est.time_std, ...
    x, meta = nalvor.read("capture.sigmf-meta")     # the tool's reader
    x = nalvor.iq(raw_int16, "ci16")                 # interleaved I/Q values as complex samples
    ests = nalvor.estimate_array(x2d)                # every channel against channel 0
    tr = nalvor.track(a, b, block=65536)             # block by block, drift and jumps
    ests = nalvor.estimate_many(pairs, client=None)  # threads, or a Dask cluster
    y = nalvor.compensate_array(x2d, "cal.json")     # an array calibration of nalvor array --save
    nalvor.write("out.sigmf-meta", y, 1e6)          # a SigMF recording

The refined estimate and the quality figures come from the analysis library,
read() from the recording library; both are found beside the core library
(or through NALVOR_ANALYSIS_LIBRARY and NALVOR_RECORDING_LIBRARY, which name
one each). Failures raise the classes of nalvor.errors, by kind, each also a
ValueError, OSError or MemoryError as before.

nalvor.plot (matplotlib) draws the results.
"""

from ._library import path as library_path
from . import _version
from ._limits import MAX_COMPENSATE_LENGTH, MAX_ESTIMATE_LENGTH, MAX_SHIFT_LENGTH, MAX_TONE_LENGTH
from . import errors
from .errors import NalvorError
from .core import (
    Calibration,
    Estimate,
    Shifted,
    Tone,
    calibrate,
    compensate,
    compensate_pad,
    estimate,
    estimate_tone,
    meas_part,
    measure,
    shift,
)
from ._apply import compensate_array
from ._arrays import estimate_array
from ._bandpass import Bandpass, estimate_bandpass
from ._checks import iq
from ._many import estimate_many
from .recording import read
from ._write import write
from ._track import Track, track

__version__ = _version.version()

__all__ = [
    "Bandpass", "Calibration", "Estimate", "NalvorError", "errors", "Shifted", "Tone", "calibrate", "compensate",
    "compensate_array", "compensate_pad", "estimate", "estimate_array", "estimate_bandpass", "estimate_many",
    "estimate_tone", "iq", "library_path", "meas_part", "measure", "read", "shift", "Track", "track", "write",
    "MAX_COMPENSATE_LENGTH", "MAX_ESTIMATE_LENGTH", "MAX_SHIFT_LENGTH", "MAX_TONE_LENGTH",
]
