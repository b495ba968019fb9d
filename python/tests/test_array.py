"""nalvor.estimate_array: every channel against a reference, exactly known paths, blocks combined past
one call's length, and the same numbers as `nalvor array`."""

import json
import os
import subprocess

import numpy as np
import pytest

import nalvor
from nalvor import _arrays
from synthetic import noise, tones, write_raw_cf64

# (delay, phase, gain) of each channel's path from the same source; channel 1 is the reference below.
PATHS = [(1.25, 0.4, 0.9), (0.0, 0.0, 1.0), (-3.5, -2.0, 0.5), (7.75, 3.0, 1.2)]


def array(n, paths=PATHS, seed=10):
    m = np.arange(n)
    return np.array([g * np.exp(1j * p) * tones(m - d) + noise(n, 1e-3, seed + k)
                     for k, (d, p, g) in enumerate(paths)])


def wrapped(phase):
    return (phase + np.pi) % (2 * np.pi) - np.pi


@pytest.mark.parametrize("blocks", [1, 3])
def test_every_channel_against_the_reference(monkeypatch, blocks):
    n = 12000
    if blocks > 1:  # the rule of windows past one call's length, on a window that is quick to estimate
        monkeypatch.setattr(_arrays, "MAX_BLOCK", n // blocks)
    est = nalvor.estimate_array(array(n), reference=1)
    assert len(est) == 4
    ref = est[1]
    assert (tuple(ref), ref.time_std, ref.phase_std, ref.gain_std, ref.coherence) == ((0.0, 0.0, 1.0), 0, 0, 0, 1)
    for k in (0, 2, 3):
        d, p, g = PATHS[k]
        e = est[k]
        # Within 6 of the stated stds: with noise 60 dB down they are ~1e-4 and the path is exact.
        assert abs(e.time - d) < 6 * e.time_std and abs(wrapped(e.phase - p)) < 6 * e.phase_std
        assert abs(e.gain - g) < 6 * e.gain_std and e.method == "refined" and "inconsistent" not in e.flags
        # Combined blocks add the samples each used (each uses its block less the delay's overlap).
        assert n - 2 * blocks * abs(d) - 2 * blocks <= e.samples_used <= n


def test_blocks_that_disagree_are_flagged(monkeypatch):
    n = 12000
    x = array(n, PATHS[:2])
    x[1, n // 2:] *= np.exp(0.5j)  # the path changed halfway through the window
    monkeypatch.setattr(_arrays, "MAX_BLOCK", n // 4)
    est = nalvor.estimate_array(x)
    assert "inconsistent" in est[1].flags
    # The combined phase lies between the two halves' and its std covers the scatter.
    assert 0 < est[1].phase - PATHS[1][1] + PATHS[0][1] < 0.5 and est[1].phase_std > 0.1


def test_a_channel_the_library_refuses_is_named():
    x = array(4096)
    x[2] = 0
    with pytest.raises(ValueError, match="channel 2, samples 0 to 4095: .*"):
        nalvor.estimate_array(x)


@pytest.mark.parametrize("x, reference, error, match", [
    (np.ones(100), 0, ValueError, "shape"),
    (np.ones((2, 100), dtype=object), 0, TypeError, "numeric"),
    ("ch0", 0, TypeError, "shape"),
    (np.ones((2, 100), complex), 2, ValueError, "reference 2 is not one of the 2 channels"),
    (np.ones((2, 100), complex), 1.0, TypeError, "channel number"),
    (np.ones((2, 0), complex), 0, ValueError, "at least one sample"),
])
def test_arguments_are_checked(x, reference, error, match):
    with pytest.raises(error, match=match):
        nalvor.estimate_array(x, reference=reference)


def test_tool_and_package_give_the_same_array(tmp_path):
    tool = os.environ.get("NALVOR_CLI")
    if not tool:
        pytest.skip("this build has no nalvor tool")
    x = array(8192)
    path = write_raw_cf64(tmp_path / "array.cf64", x)
    run = subprocess.run([tool, "array", path, "--channels", "4", "--reference", "1", "--json"], capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    got = {c["channel"]: c for c in json.loads(run.stdout)["channels"]}
    est = nalvor.estimate_array(x, reference=1)
    assert sorted(got) == [0, 2, 3]
    for k, c in got.items():
        e = est[k]
        # JSON carries the shortest text that reads back as the same double: == is bit for bit.
        assert (c["delay_samples"], c["phase_rad"], c["gain"]) == tuple(e)
        assert (c["delay_std_samples"], c["phase_std_rad"], c["gain_std"], c["coherence"], c["snr"]) == \
            (e.time_std, e.phase_std, e.gain_std, e.coherence, e.snr)
        assert (c["samples_used"], c["flags"]) == (e.samples_used, list(e.flags))
        assert (c["freq_offset"], c["freq_offset_std"]) == (e.freq_offset, e.freq_offset_std)
        assert c["freq_offset_hz"] is None  # no sample rate: the offset is in cycles per sample only
