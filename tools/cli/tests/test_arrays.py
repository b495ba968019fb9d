"""nalvor array and nalvor track on generated multi-channel recordings with known paths."""

import csv
import io
import json
import math
import os

import numpy as np
import pytest

from conftest import read_sigmf, write_raw, write_sigmf

RATE = 1e6
# Channel c relative to channel 0: delay (samples), phase (rad; near -pi and pi on purpose), gain.
PATHS = [(0.0, 0.0, 1.0), (1.5, 0.4, 0.5), (-2.25, -2.9, 1.3), (7.8, 3.0, 0.8)]
NOISE = 0.01  # complex noise std per channel: the tones have an rms of about 0.18


def channels(tones, n, paths, seed=5):
    rng = np.random.default_rng(seed)
    x = np.stack([tones.path(n, *p) for p in paths], axis=1)
    return x + NOISE / math.sqrt(2) * (rng.normal(size=x.shape) + 1j * rng.normal(size=x.shape))


def wrap(p):
    return (p + math.pi) % (2 * math.pi) - math.pi


@pytest.fixture
def array4(tmp_path, tones):
    x = channels(tones, 16384, PATHS)
    base = write_sigmf(tmp_path / "array", x.reshape(-1), "ci16", RATE, extra={"core:num_channels": 4})
    return base, x, np.mean(np.abs(tones.path(16384)) ** 2)


def test_array_recovers_every_channel(nalvor, tmp_path, array4):
    base, x, power = array4
    cal = tmp_path / "cal.json"
    r = nalvor("array", base, "--json", "--save", cal)
    assert r.code == 0, r.err
    res = r.json()
    assert res["command"] == "array" and res["reference"] == 0 and res["blocks"] == 1
    assert [c["channel"] for c in res["channels"]] == [1, 2, 3]
    for c in res["channels"]:
        delay, phase, gain = PATHS[c["channel"]]
        # Within 4 of the stds the estimate claims (the analysis tests check those stds
        # against the scatter; 9 values exceed 4 stds together with probability 6e-4),
        # and the stds are those of 30 dB over 16384 samples: well below 1e-2.
        assert abs(c["delay_samples"] - delay) <= 4 * c["delay_std_samples"] < 1e-2
        assert abs(wrap(c["phase_rad"] - phase)) <= 4 * c["phase_std_rad"] < 1e-2
        # The gain is the energy ratio, so the noise of both channels is in it.
        energy_ratio = math.sqrt((gain ** 2 * power + NOISE ** 2) / (power + NOISE ** 2))
        assert abs(c["gain"] - energy_ratio) <= 4 * c["gain_std"] < 1e-2 * gain
        assert c["delay_seconds"] == pytest.approx(c["delay_samples"] / RATE)
        assert 0.9 < c["coherence"] <= 1
    saved = json.loads(cal.read_text())
    assert saved["nalvor_array_calibration"] == 1 and saved["reference"] == 0
    assert [c["channel"] for c in saved["channels"]] == [0, 1, 2, 3]
    assert (saved["channels"][0]["time"], saved["channels"][0]["phase"], saved["channels"][0]["gain"]) == (0, 0, 1)
    assert saved["channels"][2]["time"] == res["channels"][1]["delay_samples"]
    on = saved["measured_on"]
    assert on["recordings"] == [base] and (on["offset"], on["count"], on["sample_rate"]) == (0, 16384, RATE)
    assert on["utc"].endswith("Z") and len(on["utc"]) == 20
    text = nalvor("array", base, "--reference", 2)
    assert text.code == 0 and "against channel 2" in text.out


def test_several_recordings_and_raw_channels_read_alike(nalvor, tmp_path, array4):
    # The same samples as four single-channel recordings and as one raw file of four
    # interleaved channels: the estimates are the same to the last bit.
    base, x, _ = array4
    singles = [write_sigmf(tmp_path / f"ch{c}", x[:, c], "ci16", RATE) for c in range(4)]
    raw = write_raw(tmp_path / "array.ci16", x.reshape(-1), "ci16")
    want = nalvor("array", base, "--json", "--offset", 1000, "--count", 8192).json()["channels"]
    got = nalvor("array", *singles, "--json", "--offset", 1000, "--count", 8192).json()["channels"]
    raw_got = nalvor("array", raw, "--channels", 4, "--rate", RATE, "--json", "--offset", 1000, "--count", 8192)
    assert raw_got.code == 0, raw_got.err
    assert got == want and raw_got.json()["channels"] == want


def test_array_calibration_applies_to_one_recording_per_channel(nalvor, tmp_path, array4):
    # Calibrated from four single-channel recordings, applied back to them (all at once, or one by
    # one with --channel K): each output is, bit for bit, its channel of the four-channel recording
    # compensated by the same file, and the reference is copied.
    base, x, _ = array4
    singles = [write_sigmf(tmp_path / f"ch{c}", x[:, c], "ci16", RATE) for c in range(4)]
    cal = tmp_path / "cal.json"
    assert nalvor("array", *singles, "--save", cal).code == 0
    whole = nalvor("compensate", base, tmp_path / "whole", "--calibration", cal)
    assert whole.code == 0, whole.err
    together = nalvor("compensate", *singles, *[tmp_path / f"out{c}" for c in range(4)], "--calibration", cal)
    assert together.code == 0, together.err
    aligned, _ = read_sigmf(tmp_path / "whole")
    aligned = aligned.reshape(-1, 4)
    for c in range(4):
        one = nalvor("compensate", singles[c], tmp_path / f"one{c}", "--calibration", cal, "--channel", c)
        assert one.code == 0, one.err
        got, _ = read_sigmf(tmp_path / f"out{c}")
        alone, _ = read_sigmf(tmp_path / f"one{c}")
        assert np.array_equal(got, aligned[:, c]) and np.array_equal(alone, got), c
    assert np.array_equal(aligned[:, 0], read_sigmf(singles[0])[0])
    # The constructed paths are removed: every channel lies on the reference (ci16 steps are 3e-5).
    for c in range(1, 4):
        assert np.abs(aligned[200:-200, c] - aligned[200:-200, 0]).max() < 0.1, c


def pair_calibration(d):
    # A calibration as calibrate --save writes it, of a path with no delay.
    path = d / "pair.json"
    fields = dict(time_diff=0.0, phase_diff=0.0, gain_ratio=1.0, ref_time=0.0, ref_phase=0.0, ref_gain=1.0,
                  ref_length=1024, ref_length2=1024, gap=0, method="refined")
    path.write_text(json.dumps(dict(nalvor_calibration=1, **fields)))
    return path


@pytest.mark.parametrize("args,code,message", [
    (lambda s, cal, d: ["compensate", s[2], d / "o", "--calibration", cal], 1,
     "was made for 4 channels, but"),
    (lambda s, cal, d: ["compensate", *s[:3], d / "a", d / "b", d / "c", "--calibration", cal], 1,
     "was made for 4 channels, but the 3 inputs hold 3"),
    (lambda s, cal, d: ["compensate", s[2], d / "o", "--calibration", cal, "--channel", 4], 1,
     "has channels 0 to 3"),
    (lambda s, cal, d: ["compensate", *s[:3], d / "a", d / "b", "--calibration", cal], 2,
     "one OUT for every IN"),
    (lambda s, cal, d: ["compensate", s[0], d / "o", "--time", 1, "--channel", 1], 2,
     "--channel must go with an array calibration"),
    (lambda s, cal, d: ["compensate", s[1], d / "o", "--calibration", cal, "--channel", 1, "--time", 1], 2,
     "--time, --phase, --gain and --pad do not combine with an array calibration"),
    (lambda s, cal, d: ["compensate", *s[:2], d / "a", d / "b", "--calibration", pair_calibration(d)], 2,
     "--calibration must be an array calibration (nalvor array --save) for several inputs"),
    # Worded like a usage error, but a value that does not fit the data: 1.
    (lambda s, cal, d: ["compensate", s[1], d / "o", "--calibration", cal, "--channel", 9], 1,
     "--channel 9:"),
])
def test_array_calibration_on_recordings_that_do_not_fit(nalvor, tmp_path, array4, args, code, message):
    base, x, _ = array4
    singles = [write_sigmf(tmp_path / f"ch{c}", x[:, c], "ci16", RATE) for c in range(4)]
    cal = tmp_path / "cal.json"
    assert nalvor("array", *singles, "--save", cal).code == 0
    pair_calibration(tmp_path)
    before = sorted(os.listdir(tmp_path))
    r = nalvor(*args(singles, cal, tmp_path))
    assert r.code == code and message in r.err, (r.code, r.err)
    assert sorted(os.listdir(tmp_path)) == before


@pytest.mark.parametrize("command", [["array"], ["track", "--block", 4096]])
@pytest.mark.parametrize("given,warned", [(4, None), (2, "read as 4 interleaved channels"),
                                          (8, "read as 4 interleaved channels")])
def test_channels_that_contradict_the_layout_are_flagged(nalvor, tmp_path, array4, command, given, warned):
    _, x, _ = array4
    raw = write_raw(tmp_path / "array.ci16", x.reshape(-1), "ci16")
    r = nalvor(command[0], raw, *command[1:], "--channels", given, "--rate", RATE)
    assert r.code == 0, r.err
    warnings = [line for line in r.err.splitlines() if "warning" in line]
    if warned:
        assert len(warnings) == 1 and warned in warnings[0] and "check --channels" in warnings[0], r.err
    else:
        assert warnings == [], r.err


BLOCK, BLOCKS, JUMP_AT = 4096, 40, 25
PHASE_RATE = 0.05 / BLOCK  # rad per sample
DELAY_RATE = 0.002 / BLOCK  # samples per sample


@pytest.fixture
def drifting(tmp_path, tones):
    """Channel 1 drifts in delay and phase and turns by a quarter at the start of block JUMP_AT."""
    n = BLOCK * BLOCKS
    m = np.arange(n)
    rng = np.random.default_rng(3)
    phase = 0.3 + PHASE_RATE * m + np.where(m >= JUMP_AT * BLOCK, math.pi / 2, 0.0)
    b = 0.7 * np.exp(1j * phase) * tones.at(m - (2.0 + DELAY_RATE * m))
    x = np.stack([tones.path(n), b], axis=1)
    x += NOISE / math.sqrt(2) * (rng.normal(size=x.shape) + 1j * rng.normal(size=x.shape))
    return write_sigmf(tmp_path / "drift", x.reshape(-1), "ci16", RATE, extra={"core:num_channels": 2})


def test_track_reports_the_drift_and_the_jump(nalvor, drifting):
    r = nalvor("track", drifting, "--block", BLOCK, "--json", "--threads", 1)
    assert r.code == 0, r.err
    res = r.json()
    assert (res["command"], res["reference"], res["block"], res["hop"]) == ("track", 0, BLOCK, BLOCK)
    (ch,) = res["channels"]
    blocks, s = ch["blocks"], ch["summary"]
    assert len(blocks) == BLOCKS
    assert [i for i, b in enumerate(blocks) if b["phase_jump"]] == [JUMP_AT]
    assert not any(b["delay_jump"] for b in blocks)
    assert blocks[1]["start_sample"] == BLOCK and blocks[1]["start_seconds"] == pytest.approx(BLOCK / RATE)
    # The fitted rates lie within 4 of their stds of the generated ones (per second).
    assert s["rate_unit"] == "second"
    assert abs(s["phase_rate"] - PHASE_RATE * RATE) <= 4 * s["phase_rate_std"]
    assert abs(s["delay_rate"] - DELAY_RATE * RATE) <= 4 * s["delay_rate_std"]
    assert (s["courses"], s["phase_jumps"], s["delay_jumps"]) == (2, 1, 0)
    # Unwrapped: steps of the drift, and the quarter turn at the jump.
    steps = np.diff([b["phase_unwrapped_rad"] for b in blocks])
    expected = np.full(BLOCKS - 1, 0.05)
    expected[JUMP_AT - 1] += math.pi / 2
    assert np.abs(steps - expected).max() < 0.05
    threaded = nalvor("track", drifting, "--block", BLOCK, "--json", "--threads", 4)
    assert threaded.out == r.out
    csv = nalvor("track", drifting, "--block", BLOCK, "--csv").out.splitlines()
    assert csv[0].startswith("channel,start_sample") and len(csv) == 1 + BLOCKS
    text = nalvor("track", drifting, "--block", BLOCK)
    assert text.code == 0 and "phase drift" in text.out and "1 phase jumps" in text.out


def test_track_without_rate_gives_rates_per_block(nalvor, tmp_path, tones):
    n = BLOCK * 12
    m = np.arange(n)
    x = np.stack([tones.path(n), np.exp(1j * PHASE_RATE * m) * tones.at(m)], axis=1)
    raw = write_raw(tmp_path / "x.cf32", x.reshape(-1), "cf32")
    r = nalvor("track", raw, "--channels", 2, "--block", BLOCK, "--hop", BLOCK // 2, "--json")
    assert r.code == 0, r.err
    s = r.json()["channels"][0]["summary"]
    # Per hop of half a block; no noise, so only the estimator's own error.
    assert s["rate_unit"] == "block" and s["phase_rate"] == pytest.approx(PHASE_RATE * BLOCK / 2, rel=1e-3)
    assert r.json()["channels"][0]["blocks"][0]["start_seconds"] is None


def test_track_text_csv_and_json_agree(nalvor, tmp_path, tones):
    # Three channels at a known rate, a short last block, and the first three
    # blocks of channel 2 empty (without estimate): every CSV cell is the JSON
    # value written alike, and each channel's text summary is the JSON's at
    # the text's precision.
    n = 10 * BLOCK + BLOCK // 2
    x = channels(tones, n, PATHS[:3])
    x[: 3 * BLOCK, 2] = 0
    rec = write_sigmf(tmp_path / "rec", x.reshape(-1), "cf32", RATE, extra={"core:num_channels": 3})
    args = ["track", rec, "--block", BLOCK, "--hop", BLOCK * 3 // 4, "--quiet"]
    res = nalvor(*args, "--json").json()
    rows = list(csv.DictReader(io.StringIO(nalvor(*args, "--csv").out)))
    blocks = [(ch["channel"], b) for ch in res["channels"] for b in ch["blocks"]]
    assert len(rows) == len(blocks) and any("error" in b for _, b in blocks)
    for row, (channel, b) in zip(rows, blocks):
        assert int(row.pop("channel")) == channel
        assert row.pop("flags") == ";".join(b.get("flags", []))
        for key, cell in row.items():
            value = b.get(key)
            if value is None:
                assert cell == "", (key, cell)
            elif isinstance(value, bool):
                assert cell == str(value).lower(), key
            elif isinstance(value, str):
                assert cell == value, key
            else:
                assert float(cell) == value, (key, cell, value)  # exactly: the same digits
    text = nalvor(*args).out
    head = f"{res['block_count']} blocks of {BLOCK} samples, hop {res['hop']}, against channel 0"
    assert text.splitlines()[0] == head
    for ch in res["channels"]:
        s = ch["summary"]
        f = {k: ("nan" if v is None else v) for k, v in s.items()}
        assert (
            f"channel {ch['channel']}: {s['blocks']} blocks, {s['courses']} courses, {s['phase_jumps']} phase "
            f"jumps, {s['delay_jumps']} delay jumps, {s['failed_blocks']} failed\n"
            f"  delay drift  {f['delay_rate']:.6g} +- {f['delay_rate_std']:.2g} samples/second   "
            f"mean {f['delay_mean_samples']:.9g} +- {f['delay_mean_std_samples']:.2g} samples\n"
            f"  phase drift  {f['phase_rate']:.6g} +- {f['phase_rate_std']:.2g} rad/second   "
            f"circular mean {f['phase_circular_mean_rad']:.6f} rad (resultant {f['phase_resultant']:.4f})\n"
            f"  gain         mean {f['gain_mean']:.7g} +- {f['gain_mean_std']:.2g}\n"
        ) in text
    assert res["channels"][1]["summary"]["failed_blocks"] == 3


def two_channel(d, tones, n=8192, **extra):
    x = np.stack([tones.path(n), tones.path(n, 1.0, 0.5, 0.9)], axis=1)
    return write_sigmf(d / "two", x.reshape(-1), "cf32", extra={"core:num_channels": 2, **extra})


@pytest.mark.parametrize("case,expect_code,message", [
    ("block_too_long", 1, "is longer than the recording (8192 samples per channel)"),
    ("hop_zero", 1, "--hop must be at least 1"),
    ("reference_out_of_range", 1, "--reference 2 is not a channel: there are 2"),
    ("lengths_differ", 1, "lengths differ"),
    ("rates_differ", 1, "sample rates differ"),
    ("channel_counts_differ", 1, "channel counts differ"),
    ("one_channel", 1, "holds one channel"),
    ("channels_disagree", 1, "--channels says 3"),
    ("estimate_refuses_channels", 1, "holds 2 channels; this command takes single-channel recordings"),
    ("short_tail_skipped", 0, "under half a block; not estimated"),
])
def test_bad_input(nalvor, tmp_path, tones, case, expect_code, message):
    two = two_channel(tmp_path, tones)
    a = write_sigmf(tmp_path / "a", tones.path(8192), "cf32", 1e6)
    cases = {
        "block_too_long": ["track", two, "--block", 8193],
        "hop_zero": ["track", two, "--block", 1024, "--hop", 0],
        "reference_out_of_range": ["array", two, "--reference", 2],
        "lengths_differ": ["array", a, write_sigmf(tmp_path / "b", tones.path(8000), "cf32", 1e6)],
        "rates_differ": ["array", a, write_sigmf(tmp_path / "c", tones.path(8192), "cf32", 2e6)],
        "channel_counts_differ": ["array", a, two],
        "one_channel": ["array", a],
        "channels_disagree": ["array", two, "--channels", 3],
        "estimate_refuses_channels": ["estimate", two, two],
        "short_tail_skipped": ["track", two, "--block", 3500, "--json"],
    }
    r = nalvor(*cases[case])
    assert r.code == expect_code, (r.out, r.err)
    assert message in r.err
    assert len(r.err.strip().splitlines()) == 1


def test_track_truncated_last_block(nalvor, tmp_path, tones):
    two = two_channel(tmp_path, tones)
    # 8192 = 2 * 3000 + 2192: 2192 >= 1500, so the last block is estimated on its 2192 samples.
    r = nalvor("track", two, "--block", 3000, "--json")
    assert r.code == 0 and r.err == ""
    assert [b["samples"] for b in r.json()["channels"][0]["blocks"]] == [3000, 3000, 2192]
    # 8192 = 2 * 3500 + 1192: under half of 3500, skipped and said so.
    r = nalvor("track", two, "--block", 3500, "--json")
    assert r.code == 0 and "last 1192 samples (from sample 7000) are under half a block" in r.err
    assert [b["samples"] for b in r.json()["channels"][0]["blocks"]] == [3500, 3500]


def test_demo_array_recording_holds_the_paths_it_prints(nalvor, tmp_path):
    r = nalvor("demo", "--array", 4, "--save", tmp_path / "d", "--seed", 9)
    assert r.code == 0, r.err
    rows = [line.split() for line in r.out.splitlines() if line.strip()[:1].isdigit()]
    truth = {int(c[0]): [float(v) for v in c[1:]] for c in rows}
    assert sorted(truth) == [0, 1, 2, 3]
    rec = tmp_path / "d" / "array.sigmf-meta"
    meta = json.loads(rec.read_text())["global"]
    assert (meta["core:num_channels"], meta["core:sample_rate"], meta["core:datatype"]) == (4, 1e6, "cf32_le")
    n = 131072
    tr = nalvor("track", rec, "--block", 16384, "--json")
    assert tr.code == 0, tr.err
    res = nalvor("array", rec, "--json").json()
    for c in res["channels"]:
        delay, phase, gain, delay_rate, phase_rate = truth[c["channel"]]
        seconds = n / 2 / 1e6  # the window's middle: where a drifting path's average lies
        assert abs(c["delay_samples"] - (delay + delay_rate * seconds)) <= 5 * c["delay_std_samples"] + 1e-4
        assert abs(wrap(c["phase_rad"] - (phase + phase_rate * seconds))) <= 5 * c["phase_std_rad"] + 1e-4
        assert abs(c["gain"] - gain) < 1e-3
    summary = {s["channel"]: s["summary"] for s in tr.json()["channels"]}
    drift = summary[3]
    assert abs(drift["delay_rate"] - truth[3][3]) <= 5 * drift["delay_rate_std"]
    assert abs(drift["phase_rate"] - truth[3][4]) <= 5 * drift["phase_rate_std"]
