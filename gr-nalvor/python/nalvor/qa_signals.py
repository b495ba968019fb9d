"""Test signals with paths known exactly, made without the library.

A common band-limited noise (flat to 80 % of the band) reaches every channel
through its own path: a fractional delay by a 129-tap Kaiser-windowed sinc
(error below -80 dB over that band), a phase and a gain; independent white
noise is added per channel, at the same SNR on each. Channel c relative to the reference then has
delay d_c - d_ref, phase p_c - p_ref and gain g_c / g_ref.
"""
import math

import numpy as np

BAND = 0.8  # occupied fraction of the band
TAPS = 129


def _kaiser_at(t, beta):
    """Kaiser window of TAPS taps evaluated at (fractional) positions t."""
    r = 2 * t / (TAPS - 1) - 1
    inside = np.clip(1 - r * r, 0, None)
    return np.i0(beta * np.sqrt(inside)) / np.i0(beta)


def common_signal(n, rng):
    """Unit-power complex noise flat over |f| < BAND / 2 cycles/sample."""
    white = (rng.normal(size=n + 2 * TAPS) + 1j * rng.normal(size=n + 2 * TAPS)) / math.sqrt(2)
    lowpass = np.sinc(BAND * (np.arange(2 * TAPS + 1) - TAPS)) * np.kaiser(2 * TAPS + 1, 10.0) * BAND
    s = np.convolve(white, lowpass, mode="same")
    return s / np.sqrt(np.mean(np.abs(s) ** 2))


def delayed(s, delay):
    """s delayed by ``delay`` samples (fractional), same length: a Kaiser-windowed sinc centred on the delay."""
    k = np.arange(TAPS)
    h = np.sinc(k - TAPS // 2 - delay) * _kaiser_at(k - delay, 8.0)
    return np.convolve(s, h, mode="same")


def channels(n, paths, snr_db=None, seed=1):
    """Rows of complex128: channel c = g e^(jp) s(m - d) (+ noise at snr_db), for paths [(d, p, g), ...].

    The first and last TAPS samples of the made signal are dropped: there the
    filters reach past its ends.
    """
    rng = np.random.default_rng(seed)
    s = common_signal(n + 2 * TAPS, rng)
    x = np.stack([g * np.exp(1j * p) * delayed(s, d) for d, p, g in paths])[:, TAPS:TAPS + n]
    if snr_db is not None:
        # Each channel's noise scaled by its gain: every channel has the same
        # SNR, and the energy ratio is the gain ratio whatever the noise.
        sigma = 10 ** (-snr_db / 20) * np.array([g for _, _, g in paths])[:, None]
        x = x + sigma * (rng.normal(size=x.shape) + 1j * rng.normal(size=x.shape)) / math.sqrt(2)
    return x


def relative(paths, reference=0):
    """Each channel's (delay, phase, gain) relative to the reference, phase in [-pi, pi)."""
    d0, p0, g0 = paths[reference]
    return [(d - d0, wrap(p - p0), g / g0) for d, p, g in paths]


def wrap(p):
    return (p + math.pi) % (2 * math.pi) - math.pi


def paths_for(nchan, seed):
    """nchan paths with fractional delays within +-9 samples, phases all round, gains 0.5..2."""
    rng = np.random.default_rng(100 + seed)
    return [(float(rng.uniform(-9, 9)), float(rng.uniform(-math.pi, math.pi)), float(rng.uniform(0.5, 2.0)))
            for _ in range(nchan)]
