"""Pictures of the library's results, drawn with matplotlib.

matplotlib is imported only when one of these functions is called, so that
``import nalvor.plot`` costs nothing where it is not installed.
"""

import numpy as np

from . import core


def _axes(ax):
    """ax, or the axes of a new figure."""
    if ax is not None:
        return ax
    import matplotlib.pyplot as plt

    return plt.figure().add_subplot()


def cross_spectrum(a, b, estimate=None, ax=None, floor_db=-30.0):
    """Phase of the cross spectrum B(f)·conj(A(f)) against frequency, with the fitted delay line.

    For b[m] = g e^(jφ) a(m - t) that phase is φ - 2π f t: a straight line
    whose slope gives the delay. Each bin is drawn at its own phase plus the
    multiple of 2π that brings it nearest the line, so that wrapping does not
    hide the fit. Bins more than ``-floor_db`` dB below the strongest are left
    out, their phase being noise. ``estimate`` defaults to nalvor.estimate(a, b).
    Returns the axes.
    """
    a = np.ascontiguousarray(a, dtype=np.complex128)
    b = np.ascontiguousarray(b, dtype=np.complex128)
    n = min(a.size, b.size)
    if estimate is None:
        estimate = core.estimate(a[:n], b[:n])
    cross = np.fft.fftshift(np.fft.fft(b[:n]) * np.conj(np.fft.fft(a[:n])))
    freq = np.fft.fftshift(np.fft.fftfreq(n))
    power = np.abs(cross)
    keep = power >= power.max() * 10 ** (floor_db / 20)
    line = estimate.phase - 2 * np.pi * freq * estimate.time
    measured = line + np.angle(cross * np.exp(-1j * line))
    ax = _axes(ax)
    ax.plot(freq[keep], measured[keep], "o", ms=3, alpha=0.5, label="cross-spectrum phase", zorder=2)
    ax.plot(freq, line, "-", lw=1, color="C3", zorder=3,
            label="fit: delay %.4f samples, phase %.4f rad" % (estimate.time, estimate.phase))
    ax.set_xlabel("frequency (cycles per sample)")
    ax.set_ylabel("phase (rad)")
    ax.set_title("Phase of B relative to A")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="best", fontsize="small")
    return ax


def compensation(before, after, reference=None, start=0, count=80, ax=None):
    """Real part of a capture before and after compensation, with the reference it should match.

    Draws ``count`` samples from index ``start``. Returns the axes.
    """
    ax = _axes(ax)
    idx = np.arange(start, start + count)
    before = np.asarray(before)[idx]
    after = np.asarray(after)[idx]
    ax.plot(idx, before.real, "-", lw=1, color="0.6", label="before compensation")
    if reference is not None:
        ax.plot(idx, np.asarray(reference)[idx].real, "-", lw=3, alpha=0.35, label="reference path")
    ax.plot(idx, after.real, "--", lw=1.2, label="after compensation")
    ax.set_xlabel("sample")
    ax.set_ylabel("real part")
    ax.set_title("Capture before and after compensation")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="best", fontsize="small")
    return ax


def summary(a, b, estimate=None, start=None, count=80):
    """A figure of both pictures for the pair (a, b): the cross-spectrum fit and b compensated against a.

    Returns the matplotlib figure.
    """
    import matplotlib.pyplot as plt

    a = np.ascontiguousarray(a, dtype=np.complex128)
    b = np.ascontiguousarray(b, dtype=np.complex128)
    if estimate is None:
        estimate = core.estimate(a, b)
    corrected = core.compensate(b, *estimate)
    if start is None:
        start = min(a.size, b.size) // 2
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(8, 7), constrained_layout=True)
    cross_spectrum(a, b, estimate, ax=top)
    compensation(b, corrected, reference=a, start=start, count=count, ax=bottom)
    return fig
