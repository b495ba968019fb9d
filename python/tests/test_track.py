"""nalvor.track: blocks laid as the tool lays them, drift and jumps of an exactly known path, and the
same numbers as `nalvor track` to the last bit."""

import json
import math
import os
import subprocess

import numpy as np
import pytest

import nalvor
from synthetic import noise, tones, write_raw_cf64

RATE = 1e6
BLOCK = 4096
JUMP_BLOCK = 8
DELAY0, DELAY_RATE = 2.0, 1e-5     # samples, samples per sample
PHASE0, PHASE_RATE = 0.3, 2e-5     # rad, rad per sample


def drifting_pair(n=16 * BLOCK + 3000, gain=0.7):
    """b[m] = gain e^(j phi(m)) a(m - d(m)) with d and phi lines in m, phi a quarter turn higher from
    block JUMP_BLOCK on; noise 60 dB below the signal."""
    m = np.arange(n)
    delay = DELAY0 + DELAY_RATE * m
    phase = PHASE0 + PHASE_RATE * m + np.where(m >= JUMP_BLOCK * BLOCK, np.pi / 2, 0.0)
    a = tones(m) + noise(n, 1e-3, 1)
    b = gain * np.exp(1j * phase) * tones(m - delay) + noise(n, 1e-3, 2)
    return a, b


@pytest.fixture(scope="module")
def pair():
    return drifting_pair()


def test_track_follows_the_drift_and_finds_the_quarter_turn(pair):
    t = nalvor.track(*pair, BLOCK, sample_rate=RATE)
    at = t.centre * RATE  # sample at each block's centre
    assert t.rate_unit == "second" and t.error == [None] * 17 and t.failed_blocks == 0
    assert np.flatnonzero(t.phase_jump).tolist() == [JUMP_BLOCK] and not t.delay_jump.any()
    assert t.course.tolist() == [0] * JUMP_BLOCK + [1] * (17 - JUMP_BLOCK)
    assert (t.blocks, t.courses, t.phase_jumps, t.delay_jumps) == (17, 2, 1, 0)
    # Each block against the exact path at its centre, within 6 of its own stds (the refined
    # estimate's stds are the Cramer-Rao bound at the measured coherence).
    assert np.abs(t.time - (DELAY0 + DELAY_RATE * at)).max() < 6 * t.time_std.min()
    jump = np.where(np.arange(17) >= JUMP_BLOCK, np.pi / 2, 0.0)
    assert np.abs(t.phase_unwrapped - (PHASE0 + PHASE_RATE * at + jump)).max() < 6 * t.phase_std.min()
    assert np.abs(t.gain - 0.7).max() < 6 * t.gain_std.min()
    # The rates: one slope across both courses, so the jump does not bend it.
    assert abs(t.delay_rate - DELAY_RATE * RATE) < 4 * t.delay_rate_std
    assert abs(t.phase_rate - PHASE_RATE * RATE) < 4 * t.phase_rate_std
    assert np.isnan(t.phase_residual[:2]).all() and np.isfinite(t.phase_residual[2:JUMP_BLOCK]).all()


def test_without_a_rate_times_and_rates_are_per_hop(pair):
    hop = BLOCK // 2
    t = nalvor.track(*pair, BLOCK, hop=hop)
    assert t.rate_unit == "block" and t.seconds is None
    np.testing.assert_array_equal(t.centre, (t.start + t.samples / 2) / hop)
    assert abs(t.delay_rate - DELAY_RATE * hop) < 4 * t.delay_rate_std


@pytest.mark.parametrize("n, block, hop, starts, samples", [
    (40000, 10000, None, [0, 10000, 20000, 30000], [10000] * 4),        # blocks fill it exactly
    (45000, 10000, None, [0, 10000, 20000, 30000, 40000], [10000] * 4 + [5000]),  # half a block: kept
    (44999, 10000, None, [0, 10000, 20000, 30000], [10000] * 4),        # under half: left out
    (27000, 10000, 6000, [0, 6000, 12000, 18000], [10000] * 3 + [9000]),  # overlapping, shorter last
    (10000, 10000, 3, [0, 3], [10000, 9997]),                           # the rest from the next start
])
def test_blocks_are_laid_as_the_tool_lays_them(n, block, hop, starts, samples):
    a, b = drifting_pair(n)
    t = nalvor.track(a, b, block, hop=hop)
    assert t.start.tolist() == starts and t.samples.tolist() == samples


def test_a_block_without_signal_is_left_out_with_its_reason(pair):
    a, b = pair[0], pair[1].copy()
    b[3 * BLOCK:4 * BLOCK] = 0
    t = nalvor.track(a, b, BLOCK, sample_rate=RATE)
    assert [i for i, e in enumerate(t.error) if e] == [3] and t.failed_blocks == 1 and t.blocks == 16
    assert np.isnan([t.time[3], t.phase_unwrapped[3], t.gain_std[3]]).all() and t.course[3] == -1
    assert np.isfinite(np.delete(t.time, 3)).all()
    b[:] = 0
    with pytest.raises(ValueError, match="no block could be estimated"):
        nalvor.track(a, b, BLOCK)


@pytest.mark.parametrize("kwargs, error, match", [
    (dict(block=0), ValueError, "block must be an integer from 1"),
    (dict(block=BLOCK, hop=0), ValueError, "hop must be an integer from 1"),
    (dict(block=10 ** 6), ValueError, "longer than the captures"),
    (dict(block=2.5), ValueError, "block must be an integer"),
    (dict(block="4096"), TypeError, "block must be a real number"),
    (dict(block=BLOCK, sample_rate=-1.0), ValueError, "sample_rate must be positive"),
    (dict(block=BLOCK, sample_rate=math.inf), ValueError, "sample_rate must be positive"),
])
def test_arguments_the_tool_refuses_are_refused(pair, kwargs, error, match):
    with pytest.raises(error, match=match):
        nalvor.track(*pair, **kwargs)


def test_captures_of_different_lengths_are_refused(pair):
    with pytest.raises(ValueError, match="same length"):
        nalvor.track(pair[0], pair[1][:-1], BLOCK)


def tool_track(tmp_path, channels, *options):
    tool = os.environ.get("NALVOR_CLI")
    if not tool:
        pytest.skip("this build has no nalvor tool")
    path = write_raw_cf64(tmp_path / "array.cf64", channels)
    run = subprocess.run([tool, "track", path, "--channels", str(len(channels)), "--json", *options],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


def number(x):
    """The tool writes a value it has not (NaN) as null."""
    return None if isinstance(x, float) and math.isnan(x) else x


@pytest.mark.parametrize("hop, rate", [(None, RATE), (3000, None)])
def test_tool_and_package_give_the_same_track(tmp_path, pair, hop, rate):
    a, b = pair[0], pair[1].copy()
    b[5 * BLOCK:7 * BLOCK] = 0  # two blocks the library refuses, reported by both
    options = ["--block", str(BLOCK)] + (["--hop", str(hop)] if hop else []) + (["--rate", repr(rate)] if rate else [])
    got = tool_track(tmp_path, [a, b], *options)
    t = nalvor.track(a, b, BLOCK, hop=hop, sample_rate=rate)
    (channel,) = got["channels"]
    assert (got["block"], got["hop"], got["block_count"], got["sample_rate"]) == (t.block, t.hop, t.start.size, rate)
    # JSON carries the shortest text that reads back as the same double: == is bit for bit.
    for i, row in enumerate(channel["blocks"]):
        assert (row["start_sample"], row["samples"]) == (t.start[i], t.samples[i])
        assert row["start_seconds"] == (None if rate is None else t.start[i] / rate)
        if t.error[i]:
            assert row["error"] == t.error[i]
            continue
        assert row == {
            "start_sample": t.start[i], "start_seconds": row["start_seconds"], "samples": t.samples[i],
            "delay_samples": t.time[i], "phase_rad": t.phase[i], "phase_unwrapped_rad": t.phase_unwrapped[i],
            "gain": t.gain[i], "delay_std_samples": t.time_std[i], "phase_std_rad": t.phase_std[i],
            "gain_std": t.gain_std[i], "coherence": t.coherence[i], "phase_jump": t.phase_jump[i],
            "delay_jump": t.delay_jump[i], "phase_residual_rad": number(t.phase_residual[i]),
            "delay_residual_samples": number(t.delay_residual[i]), "course": t.course[i], "flags": list(t.flags[i]),
            "freq_offset": number(t.freq_offset[i]), "freq_offset_std": number(t.freq_offset_std[i]),
            "freq_offset_hz": None if rate is None else t.freq_offset[i] * rate,
            "freq_offset_std_hz": None if rate is None else t.freq_offset_std[i] * rate,
            "change_at_sample": number(t.change_at[i])}
    assert channel["summary"] == {
        "rate_unit": t.rate_unit, "delay_rate": number(t.delay_rate), "delay_rate_std": number(t.delay_rate_std),
        "phase_rate": number(t.phase_rate), "phase_rate_std": number(t.phase_rate_std),
        "delay_chi2": number(t.delay_chi2), "phase_chi2": number(t.phase_chi2),
        "delay_mean_samples": t.delay_mean, "delay_mean_std_samples": t.delay_mean_std,
        "phase_circular_mean_rad": t.phase_mean, "phase_resultant": t.phase_resultant, "gain_mean": t.gain_mean,
        "gain_mean_std": t.gain_mean_std, "blocks": t.blocks, "failed_blocks": t.failed_blocks,
        "courses": t.courses, "phase_jumps": t.phase_jumps, "delay_jumps": t.delay_jumps}
    assert t.failed_blocks == 2 and t.phase_jumps >= 1
