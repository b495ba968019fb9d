"""Simulated receiver paths that differ across the band as real ones do, with
their exact responses: each channel its own analog low-pass (Butterworth or
Chebyshev type I, evaluated from its poles, its centre a little off the
band's), a cable's slope, a reflection's ripple and a delay. Receiver noise
enters ahead of the filters, as a front end's does.

Used by the accuracy study and by the Python tests; needs numpy only.
"""

import numpy as np


def butterworth(order, cutoff):
    """Poles and gain of the analog Butterworth low-pass with -3 dB at ``cutoff`` (cycles per sample)."""
    k = np.arange(order)
    poles = cutoff * np.exp(1j * np.pi * (2 * k + order + 1) / (2 * order))
    return poles, np.prod(-poles).real


def chebyshev(order, ripple_db, cutoff):
    """Poles and gain of the analog Chebyshev type I low-pass, ``ripple_db`` in the pass band up to ``cutoff``."""
    eps = np.sqrt(10 ** (ripple_db / 10) - 1)
    mu = np.arcsinh(1 / eps) / order
    theta = np.pi * (2 * np.arange(order) + 1) / (2 * order)
    poles = cutoff * (-np.sinh(mu) * np.sin(theta) + 1j * np.cosh(mu) * np.cos(theta))
    gain = np.prod(-poles).real
    return poles, gain if order % 2 else gain / np.sqrt(1 + eps ** 2)


def lowpass_response(f, poles, gain, centre=0.0):
    """H(j 2 pi (f - centre)) of an all-pole analog filter: f and the poles in cycles per sample."""
    s = 1j * (np.asarray(f) - centre)
    return gain / np.prod(s[..., None] - poles, axis=-1)


# One path per channel: the reference first. Cut-offs sit beyond the
# signal's band (|f| < 0.4), where anti-alias filters put them.
PATHS = (
    dict(filter=("butterworth", 5, 0.46), centre=0.0, slope=0.00, ripple=(0.000, 0.0, 0.0), delay=0.0),
    dict(filter=("chebyshev", 4, 0.3, 0.45), centre=0.004, slope=-0.12, ripple=(0.020, 3.1, 0.7), delay=7.81),
    dict(filter=("butterworth", 7, 0.47), centre=-0.006, slope=0.08, ripple=(0.012, 2.3, -1.9), delay=-3.37),
    dict(filter=("chebyshev", 5, 0.1, 0.46), centre=0.002, slope=0.05, ripple=(0.015, 4.2, 2.5), delay=19.5),
)


def path_response(f, path):
    """The exact response of one path at frequencies f (cycles per sample)."""
    kind = path["filter"]
    poles, gain = butterworth(kind[1], kind[2]) if kind[0] == "butterworth" else chebyshev(kind[1], kind[2], kind[3])
    rho, echo, turn = path["ripple"]
    return (lowpass_response(f, poles, gain, path["centre"]) * (1 + path["slope"] * np.asarray(f)) *
            (1 + rho * np.exp(-2j * np.pi * np.asarray(f) * echo + 1j * turn)) *
            np.exp(-2j * np.pi * np.asarray(f) * path["delay"]))


def signal_mask(f, band=0.4, edge=0.02):
    """The calibration signal's amplitude spectrum: flat to |f| = band - edge, a raised-cosine edge to band."""
    x = np.clip((np.abs(f) - (band - edge)) / edge, 0, 1)
    return 0.5 * (1 + np.cos(np.pi * x))


def simulate(n, snr_db, rng, paths=PATHS, band=0.4, delays_only=False):
    """(channels, n) complex samples: one calibration signal through every path, each with its own noise.

    snr_db: signal over noise power within the signal's band, ahead of the
    filters. delays_only: the paths reduced to their delays (and the
    reference's filter), which --bandpass must not make worse.
    """
    f = np.fft.fftfreq(n)
    signal = signal_mask(f, band) * (rng.normal(size=n) + 1j * rng.normal(size=n))
    in_band = np.mean(signal_mask(f, band) ** 2)
    scale = np.sqrt(in_band * 10 ** (-snr_db / 10))
    x = np.empty((len(paths), n), dtype=np.complex128)
    for c, p in enumerate(paths):
        noise = scale * (rng.normal(size=n) + 1j * rng.normal(size=n))
        x[c] = np.fft.ifft((signal + noise) * response(f, p, paths, delays_only))
    return x


def response(f, path, paths=PATHS, delays_only=False):
    """A path's response, or with delays_only the reference's filter and the path's delay."""
    if not delays_only:
        return path_response(f, path)
    return path_response(f, dict(paths[0], delay=path["delay"]))
