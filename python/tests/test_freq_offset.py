"""A frequency offset between the two captures: measured and removed by the refined estimate, which keeps
delay, phase (at the centre of b) and gain at the Cramer-Rao bound with it; a track's blocks carry it, and
their offsets agree with the drift of their phase."""

import math

import numpy as np
import pytest

import nalvor
from synthetic import noise, tones

DELAY, PHASE, GAIN = 2.37, 0.3, 0.8


def offset_pair(n, snr_db, offset, rng, band=0.5):
    """a: a Gaussian signal flat over ``band``; b: it delayed by DELAY exactly (in the frequency domain
    on 2n samples, then cropped), times GAIN e^(j (PHASE + 2 pi offset (m - (n-1)/2))); white noise on
    both at ``snr_db`` over the whole band. Returns a, b and the SNR."""
    f = np.fft.fftfreq(2 * n)
    spectrum = (rng.normal(size=2 * n) + 1j * rng.normal(size=2 * n)) * (np.abs(f) < band / 2)
    unit = math.sqrt(n / band)  # the signal's power 1: band 2n bins of power 2, over (2n)^2
    s = unit * np.fft.ifft(spectrum)[:n]
    s2 = unit * np.fft.ifft(spectrum * np.exp(-2j * np.pi * f * DELAY))[:n]
    m = np.arange(n)
    s2 = GAIN * np.exp(1j * (PHASE + 2 * np.pi * offset * (m - (n - 1) / 2))) * s2
    rho = 10 ** (snr_db / 10)
    sigma = math.sqrt(1 / rho / 2)
    a = s + sigma * (rng.normal(size=n) + 1j * rng.normal(size=n))
    b = s2 + GAIN * sigma * (rng.normal(size=n) + 1j * rng.normal(size=n))
    return a, b, rho


def bounds(n, band, rho):
    """Cramer-Rao bounds (variances) of delay, phase, ln gain and frequency offset for equal SNR rho
    on both captures (README, Accuracy -> The bound); the offset's is that of the slope of a phase
    measured sample by sample with the phase's variance: 12 var(phase) / (2 pi n)^2."""
    e = 1 / rho
    mix = band * e * e + 2 * e
    var_phase = mix / (2 * n)
    return (3 * mix / (2 * math.pi ** 2 * n * band ** 2), var_phase, 2 * e / (2 * n),
            12 * var_phase / (2 * math.pi * n) ** 2)


# 150 trials a row resolve an rms to about 6 %: the bound's 1.2 and the stds' 0.8-1.25 leave room for it.
@pytest.mark.parametrize("snr_db, offset", [(40, 0.0), (40, 1e-6), (60, 1e-6)],
                         ids=["40dB-none", "40dB-offset", "60dB-offset"])
def test_offset_is_removed_and_the_estimate_stays_at_the_bound(snr_db, offset):
    n, band, trials = 2 ** 16, 0.5, 150
    rng = np.random.default_rng(int(snr_db + 1e7 * offset))
    errors, stds, flagged, changed = [], [], 0, 0
    for _ in range(trials):
        a, b, rho = offset_pair(n, snr_db, offset, rng, band)
        e = nalvor.estimate(a, b)
        errors.append((e.time - DELAY, math.remainder(e.phase - PHASE, 2 * math.pi), math.log(e.gain / GAIN),
                       e.freq_offset - offset))
        stds.append((e.time_std, e.phase_std, e.gain_std / e.gain, e.freq_offset_std))
        flagged += "freq_offset" in e.flags; changed += "change_within" in e.flags
    rms = np.sqrt(np.mean(np.square(errors), axis=0))
    reported = np.sqrt(np.mean(np.square(stds), axis=0))
    bound = np.sqrt(bounds(n, band, rho))
    for name, r, s, c in zip(("delay", "phase", "gain", "offset"), rms, reported, bound):
        assert r < 1.2 * c, "%s rms %.3g is %.2f x the bound" % (name, r, r / c)
        assert 0.8 < r / s < 1.25, "%s rms / reported std %.2f" % (name, r / s)
    # 1e-6 cycles per sample is 300 stds at 40 dB: always flagged; without one, 5 stds are reached
    # by noise once in a million.
    assert flagged == (trials if offset else 0)
    assert changed == 0


def test_a_blocks_offset_is_the_drift_of_its_phase_across_blocks():
    # b runs 37 Hz ahead at 1 MHz: the phase turns 2 pi 37 rad/s, which each block measures as its
    # offset and the track as its phase rate.
    rate, offset_hz, block = 1e6, 37.0, 8192
    n = 24 * block
    m = np.arange(n)
    a = tones(m) + noise(n, 1e-2, 1)
    b = 0.9 * np.exp(1j * (0.4 + 2 * np.pi * offset_hz / rate * m)) * tones(m - 1.3) + noise(n, 1e-2, 2)
    t = nalvor.track(a, b, block, sample_rate=rate)
    hz, hz_std = t.freq_offset_hz
    assert all("freq_offset" in f for f in t.flags)
    assert np.all(np.abs(hz - offset_hz) < 5 * hz_std)
    weights = 1 / hz_std ** 2
    mean_hz = np.sum(weights * hz) / np.sum(weights)
    # The drift's rate and the blocks' mean offset measure one thing: within 4 of their combined std.
    combined = math.hypot(t.phase_rate_std / (2 * np.pi), 1 / math.sqrt(np.sum(weights)))
    assert abs(t.phase_rate / (2 * np.pi) - mean_hz) < 4 * combined
    assert abs(t.phase_rate / (2 * np.pi) - offset_hz) < 4 * t.phase_rate_std / (2 * np.pi)
    assert t.phase_jumps == 0 and t.delay_jumps == 0
    # Each block's phase is at its centre, so the unwrapped phases lie on the line through the centres.
    centre = t.centre * rate
    assert np.abs(t.phase_unwrapped - (0.4 + 2 * np.pi * offset_hz / rate * (centre - 0.5))).max() \
        < 6 * t.phase_std.max()


def test_the_core_method_does_not_measure_an_offset():
    a, b = tones(np.arange(4096)), tones(np.arange(4096) - 1.5)
    e = nalvor.estimate(a, b, method="core")
    assert e.freq_offset == 0 and math.isnan(e.freq_offset_std) and "freq_offset" not in e.flags
