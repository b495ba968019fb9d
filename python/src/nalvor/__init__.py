"""Nalvor: delay, phase and gain between two complex-baseband (IQ) captures.

A ctypes binding of the Nalvor shared library. Signals are 1-D numpy arrays
(converted to complex128); results are small named tuples. The library is
found through the NALVOR_LIBRARY environment variable, then beside this
package, then on the system's library search path; it is loaded on first use.

    est = nalvor.estimate(a, b)          # b[m] ~ gain e^(j phase) a(m - time)
    a_hat = nalvor.compensate(b, *est)   # undo it

nalvor.plot (matplotlib) draws the results.
"""

from ._library import path as library_path
from .core import (
    Calibration,
    Estimate,
    NalvorError,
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

__version__ = "1.0.0"

__all__ = [
    "Calibration", "Estimate", "NalvorError", "Shifted", "Tone", "calibrate", "compensate", "compensate_pad",
    "estimate", "estimate_tone", "library_path", "meas_part", "measure", "shift",
]
