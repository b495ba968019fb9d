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


def _jump_lines(ax, x, track):
    """Vertical lines at the blocks that left their course, each kind labelled once."""
    for kind, jumped, style in (("phase jump", track.phase_jump, dict(color="C3", ls="--")),
                                ("delay jump", track.delay_jump, dict(color="C1", ls=":"))):
        for k, at in enumerate(np.asarray(x)[jumped]):
            ax.axvline(at, lw=1.2, gid=kind, label=kind if k == 0 else None, **style)


def _band(ax, x, value, std, label, unit):
    ax.fill_between(x, value - std, value + std, alpha=0.3, color="C0", lw=0, label="± 1 std")
    ax.plot(x, value, ".-", color="C0", lw=1, ms=4, label=label)
    ax.set_ylabel(unit)
    ax.grid(True, alpha=0.3)


def _rate(value, std, unit, per):
    return "%.4g ± %.2g %s/%s" % (value, std, unit, per)


def track(track, figsize=(8, 8)):
    """A figure of a nalvor.Track: delay, unwrapped phase and gain of each block against time.

    Time is the blocks' centres, in seconds when the sample rate is known,
    else in samples; each value has its ±1 std band, and the blocks where
    the phase or the delay left its course are marked by vertical lines
    (gid "phase jump" / "delay jump"). Returns the matplotlib figure.
    """
    import matplotlib.pyplot as plt

    x = track.centre if track.sample_rate is not None else track.start + 0.5 * track.samples
    per = "s" if track.sample_rate is not None else "block"
    fig, axes = plt.subplots(3, 1, figsize=figsize, sharex=True, constrained_layout=True)
    _band(axes[0], x, track.time, track.time_std, "delay", "delay (samples)")
    axes[0].set_title("delay drift %s, phase drift %s" % (_rate(track.delay_rate, track.delay_rate_std, "samples", per),
                                                          _rate(track.phase_rate, track.phase_rate_std, "rad", per)),
                      fontsize="medium")
    _band(axes[1], x, track.phase_unwrapped, track.phase_std, "phase, unwrapped", "phase (rad)")
    _band(axes[2], x, track.gain, track.gain_std, "gain", "gain (linear)")
    for ax in axes:
        _jump_lines(ax, x, track)
    axes[0].legend(loc="best", fontsize="small")
    axes[1].legend(loc="best", fontsize="small")
    axes[2].set_xlabel("time (s)" if track.sample_rate is not None else "sample")
    return fig


def bandpass(result, sample_rate=None, figsize=(8, 6)):
    """A figure of nalvor.estimate_bandpass's result: amplitude and phase against frequency, per channel.

    ``result`` is the list estimate_bandpass returns (None for the reference)
    or one Bandpass. Each channel is one colour: its strong sub-bands as
    points joined by a line with the ±1 std band, its polynomial fit dashed;
    weak sub-bands are left out. Frequency is in Hz when ``sample_rate`` is
    given, else in cycles per sample; phase in degrees. Each line's gid is
    "channel N" (N its index in result; 1 for a lone Bandpass), its fit's
    "channel N fit". Returns the matplotlib figure.
    """
    import matplotlib.pyplot as plt

    from ._bandpass import Bandpass

    channels = [(1, result)] if isinstance(result, Bandpass) else [(c, r) for c, r in enumerate(result) if r is not None]
    if not channels:
        raise ValueError("plot.bandpass: the result holds no channel besides the reference")
    scale = 1.0 if sample_rate is None else float(sample_rate)
    fig, axes = plt.subplots(2, 1, figsize=figsize, sharex=True, constrained_layout=True)
    for k, (c, r) in enumerate(channels):
        keep = ~r.weak
        f = r.frequency[keep] * scale
        color = "C%d" % (k % 10)
        for ax, value, std, fit, unit in (
                (axes[0], r.amplitude, r.amplitude_std, r.amplitude_fit, 1.0),
                (axes[1], r.phase, r.phase_std, r.phase_fit, 180 / np.pi)):
            v, s = value[keep] * unit, std[keep] * unit
            ax.fill_between(f, v - s, v + s, alpha=0.3, color=color, lw=0)
            ax.plot(f, v, ".-", color=color, lw=1, ms=4, gid="channel %d" % c,
                    label="channel %d (%s)" % (c, r.model))
            ax.plot(f, fit[keep] * unit, "--", color=color, lw=0.8, gid="channel %d fit" % c)
    axes[0].set_ylabel("amplitude (linear)")
    axes[1].set_ylabel("phase (deg)")
    axes[1].set_xlabel("frequency (Hz)" if sample_rate is not None else "frequency (cycles/sample)")
    axes[0].set_title("response across the band against the reference, after the common delay", fontsize="medium")
    for ax in axes:
        ax.grid(True, alpha=0.3)
    axes[0].legend(loc="best", fontsize="small")
    return fig
