"""nalvor info against recordings whose levels, clipping and SNR are known by construction."""

import math

import numpy as np
import pytest

from conftest import write_raw, write_sigmf

N = 32768
RATE = 2.5e6


def two_channels(tones, snr_db, seed=3):
    """Channel 1 is channel 0 delayed, with independent noise on both at snr_db."""
    rng = np.random.default_rng(seed)
    s0, s1 = tones.path(N), tones.path(N, 2.3, 0.4, 0.7)
    power0 = np.mean(np.abs(s0) ** 2)
    sigma = math.sqrt(power0 / 10 ** (snr_db / 10) / 2)
    noise = sigma * (rng.normal(size=(2, N)) + 1j * rng.normal(size=(2, N)))
    return np.stack([s0, s1], axis=1) + noise.T, power0, sigma


def test_info_reports_layout_levels_clipping_and_snr(nalvor, tmp_path, tones):
    x, power0, sigma = two_channels(tones, 20.0)
    x[100, 1] = 5.0 + 5.0j  # both components beyond full scale: 2 clipped
    base = write_sigmf(tmp_path / "rec", x.reshape(-1), "ci16", RATE, extra={"core:num_channels": 2},
                       annotations=[{"core:sample_start": 10, "core:sample_count": 5}])
    r = nalvor("info", base, "--json")
    assert r.code == 0, r.err
    info = r.json()
    assert (info["datatype"], info["channels"], info["samples"]) == ("ci16_le", 2, N)
    assert info["sample_rate"] == RATE and info["seconds"] == pytest.approx(N / RATE)
    assert len(info["captures"]) == 1 and len(info["annotations"]) == 1
    levels = info["levels"]
    # RMS from the samples themselves (before quantisation; ci16 steps are 3e-5).
    for c in range(2):
        want = math.sqrt(np.mean(np.abs(np.clip(x[:, c].real, -1, 1) + 1j * np.clip(x[:, c].imag, -1, 1)) ** 2))
        assert levels[c]["rms"] == pytest.approx(want, rel=1e-4)
        assert levels[c]["rms_dbfs"] == pytest.approx(20 * math.log10(want), abs=1e-3)
    assert (levels[0]["clipped"], levels[1]["clipped"]) == (0, 2)
    # The effective SNR of the pair, r0 r1 / (1 + r0 + r1), with r the per-channel SNRs.
    r0 = power0 / (2 * sigma ** 2)
    r1 = 0.49 * r0
    want_db = 10 * math.log10(r0 * r1 / (1 + r0 + r1))
    assert levels[0]["snr_db"] is None
    assert abs(levels[1]["snr_db"] - want_db) < 1.0, (levels[1]["snr_db"], want_db)
    text = nalvor("info", base)
    assert text.code == 0 and "ci16_le" in text.out and "2500000 Hz" in text.out


def test_info_of_raw_files_and_several_recordings(nalvor, tmp_path, tones):
    x, _, _ = two_channels(tones, 30.0)
    raw = write_raw(tmp_path / "rec.cf32", x.reshape(-1), "cf32")
    single = write_sigmf(tmp_path / "one", x[:, 0], "cf32")
    r = nalvor("info", raw, "--channels", 2, "--json")
    assert r.code == 0, r.err
    assert r.json()["channels"] == 2 and r.json()["sample_rate"] is None
    assert r.json()["levels"][0]["clipped"] is None  # floats have no full scale
    several = nalvor("info", single, single + ".sigmf-meta", "--json")
    assert several.code == 0 and [i["channels"] for i in several.json()] == [1, 1]
    assert nalvor("info", tmp_path / "missing.cf32").code == 1
