"""Every channel of a coherent array against a reference channel, as the
nalvor tool's ``array`` measures it: the refined estimate of each channel
against the reference over the whole window; a window longer than one call
takes is cut into equal blocks whose estimates are combined
(NalvorCombineEstimates), in the tool's order, so both give the same numbers.
"""

import numpy as np

from . import _analysis, _checks, _limits, core
from .errors import ArgumentError

# The longest block one call of NalvorEstimateRefined takes, as in the tool.
MAX_BLOCK = min(_limits.MAX_ESTIMATE_LENGTH, 1 << 24)


def _block_starts(n):
    """Starts of the equal blocks of a window of n samples, and n at the end (NalvorSplitWindow, as the tool)."""
    pieces = _analysis.split_window(n, MAX_BLOCK)
    return [p.start for p in pieces] + [n]


def _reference_estimate():
    """What the array calibration holds for the reference channel: no delay, phase or gain, exactly."""
    return core.Estimate(0.0, 0.0, 1.0, time_std=0.0, phase_std=0.0, gain_std=0.0, coherence=1.0,
                         method="refined")


def _channel_estimate(ref, other, starts, channel):
    blocks = []
    for lo, hi in zip(starts, starts[1:]):
        a = np.ascontiguousarray(ref[lo:hi], dtype=np.complex128)
        b = np.ascontiguousarray(other[lo:hi], dtype=np.complex128)
        out, reason = _analysis.try_estimate(a, b)
        if out is None:
            raise _analysis.refusal(reason, "estimate_array: channel %d, samples %d to %d: %s"
                                    % (channel, lo, hi - 1, reason), "NalvorEstimateRefined")
        blocks.append(out)
    return core.estimate_of(_analysis.combine_window(blocks), "refined")


def estimate_array(x, reference=0):
    """Delay, phase and gain of every channel of x (shape (K, n)) relative to channel ``reference``.

    Returns a list of K Estimates (method "refined", with stds, coherence and
    flags), as ``nalvor array`` measures them over all n samples. Windows
    longer than MAX_BLOCK samples are cut into equal blocks whose estimates are
    combined: delay and gain inverse-variance weighted, the phase by its
    circular mean, stds widened when the blocks disagree (flag
    "inconsistent"). The reference's own entry is what the tool's array
    calibration file holds for it: time 0, phase 0, gain 1, stds 0, coherence 1.
    A channel the library refuses (no signal, NaN samples, no coherence with
    the reference) raises ValueError naming it and the samples.
    """
    x = _checks.channels(x)
    k, n = x.shape
    if isinstance(reference, bool) or not isinstance(reference, (int, np.integer)):
        raise TypeError("reference must be a channel number, got %s" % type(reference).__name__)
    if not 0 <= reference < k:
        raise ArgumentError("estimate_array: reference %d is not one of the %d channels" % (reference, k))
    if n < 1:
        raise ArgumentError("estimate_array: the channels need at least one sample")
    starts = _block_starts(n)
    return [_reference_estimate() if c == reference else _channel_estimate(x[reference], x[c], starts, c)
            for c in range(k)]
