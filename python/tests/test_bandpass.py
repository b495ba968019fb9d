"""nalvor.estimate_bandpass on simulated receiver paths whose responses are known exactly
(bench/accuracy/bandpass_paths.py): what the equaliser leaves, the stds against the spread over
trials, nothing equalised where the paths differ by a delay only, and the tool's numbers."""

import json
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import nalvor

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench" / "accuracy"))
import bandpass_paths as paths  # noqa: E402

FLAT = 0.38  # the calibration signal is flat within this many cycles per sample
GRID = np.fft.fftfreq(4096)
IN_BAND = np.abs(GRID) <= FLAT


def residual(result, channel, delays_only=False):
    """The whole correction (common delay, then the equaliser's taps by a plain DFT) against the true ratio."""
    f = GRID[IN_BAND]
    truth = (paths.response(f, paths.PATHS[channel], delays_only=delays_only) /
             paths.response(f, paths.PATHS[0], delays_only=delays_only))
    taps, half, _ = result.equaliser()
    k = np.arange(-half, half + 1)
    left = truth * np.exp(2j * np.pi * f * result.common.time) * (np.exp(-2j * np.pi * np.outer(f, k)) @ taps)
    return np.degrees(np.sqrt(np.mean(np.angle(left) ** 2))), 100 * np.sqrt(np.mean((np.abs(left) - 1) ** 2))


def test_the_equaliser_matches_paths_that_differ_across_the_band():
    x = paths.simulate(1 << 17, 30, np.random.default_rng(11))
    result = nalvor.estimate_bandpass(x, reference=0, subbands=32)
    assert result[0] is None
    for c in (1, 2, 3):
        r = result[c]
        assert r.model == "subbands" and r.strong >= 24
        # Outside the signal's band only noise: weak there, strong within.
        assert r.weak[np.abs(r.frequency) > 0.42].all() and not r.weak[np.abs(r.frequency) < FLAT].any()
        phase_deg, amp_pct = residual(r, c)
        # The goal's figures (0.1 deg, 0.1 %) hold at this shorter length already; the paths
        # themselves differ by 1-4 % and about 1 deg.
        assert phase_deg < 0.1 and amp_pct < 0.1, (c, phase_deg, amp_pct)
        np.testing.assert_allclose(r.amplitude_residual, r.amplitude - r.amplitude_fit)


def test_the_sub_bands_stds_match_their_spread():
    # 40 trials of 12 sub-bands within the flat band: each ratio resolved to about 11 %,
    # their rms over the sub-bands to about 3 %.
    trials, k, n = 40, 16, 1 << 15
    errors, stds = {"phase": [], "amp": []}, {"phase": [], "amp": []}
    for t in range(trials):
        x = paths.simulate(n, 30, np.random.default_rng(100 + t))[:2]
        r = nalvor.estimate_bandpass(x, subbands=k)[1]
        truth = (paths.response(r.frequency, paths.PATHS[1]) / paths.response(r.frequency, paths.PATHS[0]) *
                 np.exp(2j * np.pi * r.frequency * r.common.time))
        errors["phase"].append(np.angle(np.exp(1j * (r.phase - np.angle(truth)))))
        errors["amp"].append(r.amplitude / np.abs(truth) - 1)
        stds["phase"].append(r.phase_std)
        stds["amp"].append(r.amplitude_std / r.amplitude)
    judged = np.abs(r.frequency) <= FLAT
    for q in ("phase", "amp"):
        ratio = np.std(np.array(errors[q])[:, judged], axis=0, ddof=1) / np.mean(np.array(stds[q])[:, judged], axis=0)
        assert 0.8 <= np.sqrt(np.mean(ratio ** 2)) <= 1.25, (q, ratio)


def test_paths_that_differ_by_a_delay_only_are_left_to_delay_phase_and_gain():
    x = paths.simulate(1 << 17, 30, np.random.default_rng(12), delays_only=True)
    result = nalvor.estimate_bandpass(x, subbands=32)
    for c in (1, 2, 3):
        r = result[c]
        assert r.model == "flat", (c, r.flat_chi2)
        taps, half, error = r.equaliser()
        # One tap: the inverse of the common gain and phase, which compensate applies itself.
        expected = np.zeros_like(taps)
        expected[half] = 1 / (r.common.gain * np.exp(1j * r.common.phase))
        np.testing.assert_allclose(taps, expected, atol=1e-12)
        assert error.amplitude_max < 1e-9 and error.phase_max < 1e-9


@pytest.mark.parametrize("x, kwargs, kind, words", [
    (np.ones((2, 4096), complex), dict(subbands=0), ValueError, "subbands"),
    (np.ones((2, 4096), complex), dict(subbands=4097), ValueError, "subbands"),
    (np.ones((2, 4096), complex), dict(subbands=2.0), TypeError, "integer"),
    (np.ones((2, 4096), complex), dict(reference=2), ValueError, "reference"),
    (np.ones(4096, complex), {}, ValueError, "shape"),
    (paths.simulate(1024, 30, np.random.default_rng(1))[:2], dict(subbands=256), ValueError, "too short"),
])
def test_refusals_name_the_argument(x, kwargs, kind, words):
    with pytest.raises(kind, match=words):
        nalvor.estimate_bandpass(x, **kwargs)


def test_tool_and_package_give_the_same_response(tmp_path):
    tool = os.environ.get("NALVOR_CLI")
    if not tool:
        pytest.skip("this build has no nalvor tool")
    x = paths.simulate(1 << 15, 30, np.random.default_rng(13))[:3]
    frames = np.empty((x.shape[1], 6))
    frames[:, 0::2], frames[:, 1::2] = x.T.real, x.T.imag
    frames.astype("<f8").tofile(str(tmp_path / "r.cf64"))
    run = subprocess.run([tool, "array", str(tmp_path / "r.cf64"), "--format", "cf64", "--channels", "3",
                          "--reference", "1", "--bandpass", "16", "--json"],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    got = {c["channel"]: c["bandpass"] for c in json.loads(run.stdout)["channels"]}
    mine = nalvor.estimate_bandpass(x, reference=1, subbands=16)
    assert sorted(got) == [0, 2] and mine[1] is None
    for c in (0, 2):
        g, r = got[c], mine[c]
        # JSON carries the shortest text that reads back as the same double.
        for key, value in (("frequency", r.frequency), ("amplitude", r.amplitude), ("phase_rad", r.phase),
                           ("amplitude_std", r.amplitude_std), ("phase_std_rad", r.phase_std),
                           ("coherence", r.coherence), ("amplitude_fit", r.amplitude_fit),
                           ("phase_fit_rad", r.phase_fit), ("amplitude_poly", r.amplitude_poly),
                           ("phase_poly", r.phase_poly)):
            assert g[key] == list(value), key
        assert g["weak"] == list(r.weak) and g["model"] == r.model and g["delay_samples"] == r.common.time
        _, _, error = r.equaliser()
        assert g["equaliser_error"]["phase_rms_rad"] == error.phase_rms


def test_the_plot_draws_every_channel_without_its_weak_sub_bands():
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import nalvor.plot

    x = paths.simulate(1 << 15, 30, np.random.default_rng(14))[:3]
    result = nalvor.estimate_bandpass(x, subbands=16)
    fig = nalvor.plot.bandpass(result, sample_rate=1e6)
    fig.canvas.draw()
    amplitude, phase = fig.get_axes()
    assert phase.get_xlabel() == "frequency (Hz)"
    for c in (1, 2):
        r = result[c]
        line = [li for li in amplitude.get_lines() if li.get_gid() == "channel %d" % c][0]
        np.testing.assert_array_equal(line.get_xdata(), r.frequency[~r.weak] * 1e6)
        drawn = [li for li in phase.get_lines() if li.get_gid() == "channel %d" % c][0].get_ydata()
        np.testing.assert_allclose(drawn, np.degrees(r.phase[~r.weak]))
    assert len(amplitude.collections) == 2  # the +-std bands
    matplotlib.pyplot.close(fig)
    with pytest.raises(ValueError, match="no channel"):
        nalvor.plot.bandpass([None])
