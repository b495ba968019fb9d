"""Captures whose delay, phase and gain are known exactly at every sample, and raw files of them."""

import numpy as np


def tones(m, seed=3, count=30):
    """A sum of tones below 0.4 cycles per sample, evaluated at the (real) sample times m: a
    delay of d(m) samples is exactly tones(m - d(m))."""
    rng = np.random.default_rng(seed)
    freq = rng.uniform(-0.4, 0.4, count)
    amp = rng.normal(size=count) + 1j * rng.normal(size=count)
    out = np.zeros(np.size(m), dtype=np.complex128)
    for f, c in zip(freq, amp):  # tone by tone: memory of one signal, not of count of them
        out += c * np.exp(2j * np.pi * f * np.asarray(m, dtype=float))
    return out


def noise(n, scale, seed):
    rng = np.random.default_rng(seed)
    return scale * (rng.normal(size=n) + 1j * rng.normal(size=n))


def write_raw_cf64(path, channels):
    """Channels (K, n) as one raw file of K interleaved cf64 channels (sample by sample, then channel)."""
    channels = np.atleast_2d(np.asarray(channels, dtype=np.complex128))
    parts = np.empty((channels.shape[1], channels.shape[0], 2))
    parts[:, :, 0], parts[:, :, 1] = channels.T.real, channels.T.imag
    parts.astype("<f8").tofile(str(path))
    return str(path)
