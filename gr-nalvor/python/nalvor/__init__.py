"""Nalvor's GNU Radio blocks: estimate_cc, align_cc and calibration_sink.

    from gnuradio import nalvor
    est = nalvor.estimate_cc(4, block=65536)
"""
from .nalvor_python import align_cc, calibration_sink, estimate_cc

__all__ = ["align_cc", "calibration_sink", "estimate_cc"]
