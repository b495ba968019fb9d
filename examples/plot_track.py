"""Draws docs/track.png: nalvor.track on a synthetic recording of two receivers whose clocks drift
apart, with a quarter-turn phase jump (a synthesizer relock) halfway through.

    python3 examples/plot_track.py docs/track.png

with the package installed (README.md, Quick start), or from a build tree with
PYTHONPATH and the NALVOR_*_LIBRARY variables of docs/python.md.
"""

import sys

import numpy as np

import matplotlib

matplotlib.use("Agg")

import nalvor  # noqa: E402
import nalvor.plot  # noqa: E402

RATE = 1e6            # Hz
BLOCK = 8192          # samples a block
N = 48 * BLOCK        # 0.39 s
DELAY = 3.2           # samples at the start ...
DELAY_DRIFT = 2.0     # ... drifting by samples per second (2 ppm of clock offset)
PHASE_DRIFT = 6.0     # rad per second (a 0.95 Hz residual frequency offset)
JUMP_AT = N // 2      # the quarter turn


def source(t, seed=4):
    """Band-limited noise as a sum of tones, evaluated at any (delayed) sample times."""
    rng = np.random.default_rng(seed)
    freq = rng.uniform(-0.35, 0.35, 40)
    amp = rng.normal(size=40) + 1j * rng.normal(size=40)
    out = np.zeros(t.size, dtype=np.complex128)
    for f, c in zip(freq, amp):
        out += c * np.exp(2j * np.pi * f * t)
    return out


def main(out):
    rng = np.random.default_rng(1)
    m = np.arange(N, dtype=float)
    delay = DELAY + DELAY_DRIFT * m / RATE
    phase = 0.5 + PHASE_DRIFT * m / RATE + np.where(m >= JUMP_AT, np.pi / 2, 0.0)
    gain = 0.8 * (1 + 0.02 * np.sin(2 * np.pi * m / N))
    s = source(m)
    sigma = np.sqrt(np.mean(np.abs(s) ** 2) / 2) * 10 ** (-10 / 20)  # SNR 10 dB in each receiver
    a = s + sigma * (rng.normal(size=N) + 1j * rng.normal(size=N))
    b = gain * np.exp(1j * phase) * source(m - delay) + sigma * (rng.normal(size=N) + 1j * rng.normal(size=N))
    track = nalvor.track(a, b, BLOCK, sample_rate=RATE)
    print("delay drift %.4f +- %.2g samples/s (true %g), phase drift %.4f +- %.2g rad/s (true %g), "
          "phase jumps at %s s" % (track.delay_rate, track.delay_rate_std, DELAY_DRIFT, track.phase_rate,
                                   track.phase_rate_std, PHASE_DRIFT, track.centre[track.phase_jump]))
    fig = nalvor.plot.track(track)
    fig.suptitle("nalvor.track: receiver B against A, %d blocks of %d samples at %g MHz"
                 % (track.blocks, BLOCK, RATE / 1e6), fontsize="medium")
    fig.savefig(out, dpi=90)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "docs/track.png")
