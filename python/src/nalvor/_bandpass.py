"""The response of every channel against a reference across the band, as the
nalvor tool's ``array --bandpass K`` measures it (NalvorEstimateBandpass of
the analysis library): the same samples give the same numbers to the last bit.
"""

import numpy as np

from . import _analysis, _arrays, _checks, core
from .errors import ArgumentError, LimitError


class Bandpass:
    """One channel's response H(f) against the reference, less the common delay.

    Arrays over the K sub-bands, lowest frequency first: ``frequency``
    (cycles per sample, each sub-band's centre of power), ``amplitude``
    (linear) and ``phase`` (rad, continuous across the band) with
    ``amplitude_std`` and ``phase_std``, ``coherence``, ``averages`` (the
    independent averages behind the stds), ``bins`` (of each segment's
    transform in the sub-band), ``weak`` (True where the coherence
    cannot be told from none: those values are noise), and the polynomial
    fits ``amplitude_fit``/``phase_fit`` with ``amplitude_residual``/
    ``phase_residual`` (value less fit). ``amplitude_poly``/``phase_poly`` hold
    the fits' coefficients of f^0 .. f^3 (f in cycles per sample), with their
    reduced chi-square ``amplitude_chi2``/``phase_chi2``. ``model`` is what
    the equaliser follows, the simplest description the sub-bands do not
    contradict: "flat" (the common gain and phase; ``flat_chi2`` is the
    sub-bands' reduced chi-square against them), "smooth" (the fits) or
    "subbands". ``common`` is the
    refined Estimate whose delay was removed first; ``segment_length`` and
    ``segments`` describe the cross-spectral average.
    """

    _ARRAYS = ("frequency", "amplitude", "phase", "amplitude_std", "phase_std", "coherence", "amplitude_fit",
               "phase_fit", "averages")

    def __init__(self, out, bands):
        for name in self._ARRAYS:
            setattr(self, name, np.array([getattr(b, name) for b in bands]))
        self.bins = np.array([b.bins for b in bands])
        self.weak = np.array([bool(b.flags & _analysis.SUBBAND_WEAK) for b in bands])
        self.amplitude_residual = self.amplitude - self.amplitude_fit
        self.phase_residual = self.phase - self.phase_fit
        self.common = core.estimate_of(out.common, "refined")
        self.subbands = out.subbands
        self.segment_length = out.segment_length
        self.segments = out.segments
        self.strong = out.strong
        self.amplitude_poly = np.array(out.amplitude_poly[:])
        self.phase_poly = np.array(out.phase_poly[:])
        self.fit_degree = out.fit_degree
        self.amplitude_chi2 = out.amplitude_chi2
        self.phase_chi2 = out.phase_chi2
        self.model = _analysis.BANDPASS_MODELS[out.model]
        self.flat_chi2 = out.flat_chi2
        self._summary, self._bands = out, bands

    def equaliser(self):
        """(taps, D, error): the equaliser ``compensate --calibration`` applies after removing the common delay.

        taps (complex128, 2 D + 1 of them) weigh the input k samples before
        the output at index D + k; error holds the taps' own deviation from
        1/H over the strong sub-bands (amplitude_rms, amplitude_max relative;
        phase_rms, phase_max in rad).
        """
        return _analysis.equaliser(self._summary, self._bands)

    def __repr__(self):
        return "Bandpass(subbands=%d, strong=%d, delay=%.6g)" % (self.subbands, self.strong, self.common.time)


def estimate_bandpass(x, reference=0, subbands=64):
    """The response across the band of every channel of x (shape (channels, n)) against channel ``reference``.

    Returns a list with one Bandpass per channel and None for the reference.
    Each channel's common delay (the refined estimate's) is removed first;
    the cross spectrum is averaged over Hann-windowed segments of half
    overlap and summed in ``subbands`` equal sub-bands of [-1/2, 1/2) cycles
    per sample. n is at most MAX_ESTIMATE_LENGTH. A channel the library
    refuses raises the error of its kind (a ValueError) naming it.
    """
    x = _checks.channels(x)
    k, n = x.shape
    for name, value in (("reference", reference), ("subbands", subbands)):
        if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
            raise TypeError("%s must be an integer, got %s" % (name, type(value).__name__))
    if not 0 <= reference < k:
        raise ArgumentError("estimate_bandpass: reference %d is not one of the %d channels" % (reference, k))
    if not 1 <= subbands <= 4096:
        raise ArgumentError("estimate_bandpass: subbands must be from 1 to 4096, got %d" % subbands)
    if n > _arrays.MAX_BLOCK:
        raise LimitError("estimate_bandpass: %d samples are more than one estimate takes (%d)" % (n, _arrays.MAX_BLOCK))
    ref = np.ascontiguousarray(x[reference], dtype=np.complex128)
    result = []
    for c in range(k):
        if c == reference:
            result.append(None)
            continue
        other = np.ascontiguousarray(x[c], dtype=np.complex128)
        result.append(Bandpass(*_analysis.bandpass(ref, other, int(subbands), "channel %d" % c)))
    return result
