"""Values that cannot be meant, at every door of the tool: corrections from flags and from
calibration files, outputs their datatype cannot hold, array calibrations that disagree with
themselves or with the recording, delays beyond the recording and blocks too short to estimate.
One row per case (the exit status, the one-line message, the files afterwards), then the dead
and the periodic channel on constructed signals whose answer is known."""

import json
import math
import os
import re
import selectors
import subprocess

import numpy as np
import pytest

from conftest import encode, write_raw, write_sigmf
from test_doors import GAIN, N, PHASE, TIME, calibration, digest, pair


def two_part(d, tones):
    a, b = pair(tones)
    return write_sigmf(d / "a", a), write_sigmf(d / "b", b)


def measure_with(d, tones, *flags):
    pa, pb = two_part(d, tones)
    return ["measure", pa, pb, "--ref-length", 1024, "--gap", 64, *flags]


def array_file(d, channels, reference=0, **entry_changes):
    """An array calibration of len(channels) entries (time, phase, gain); entry_changes maps an
    index to fields to set."""
    entries = [{"channel": c, "time": t, "phase": p, "gain": g} for c, (t, p, g) in enumerate(channels)]
    for index, fields in entry_changes.items():
        entries[int(index[1:])].update(fields)
    doc = {"nalvor_array_calibration": 1, "reference": reference, "channels": entries}
    (d / "arr.json").write_text(json.dumps(doc))
    return d / "arr.json"


def three_channels(d, tones):
    x = np.stack([tones.path(N), tones.path(N, TIME, PHASE, GAIN), tones.path(N, -1.5, 0.2, 1.1)], axis=1)
    return write_sigmf(d / "rec", x.reshape(-1), "cf32", extra={"core:num_channels": 3})


IDENTITY = (0.0, 0.0, 1.0)
CORRECTIONS = [IDENTITY, (TIME, PHASE, GAIN), (-1.5, 0.2, 1.1)]

# --- Rows: (args, expected, files that must not change, files that must not exist).
# expected is "ok" or a part of the one line on stderr.


def row_measure_gain_corr_zero(d, tones):
    return measure_with(d, tones, "--gain-corr", 0), \
        "--gain-corr 0: the gain correction must be a positive finite factor", [], []


def row_measure_gain_corr_negative(d, tones):
    return measure_with(d, tones, "--gain-corr", -1), "--gain-corr -1:", [], []


def row_measure_gain_corr_nan(d, tones):
    return measure_with(d, tones, "--gain-corr", "nan"), "--gain-corr nan:", [], []


def row_measure_time_corr_inf(d, tones):
    return measure_with(d, tones, "--time-corr", "inf"), \
        "--time-corr inf: the time correction must be a finite number", [], []


def row_measure_phase_corr_nan(d, tones):
    return measure_with(d, tones, "--phase-corr", "nan"), "--phase-corr nan:", [], []


def row_calibration_gain_ratio_negative(d, tones):
    pa, pb = two_part(d, tones)
    cal = calibration(d, gain_ratio=-1.0)
    return ["measure", pa, pb, "--calibration", cal], \
        "calibration file '%s' has 'gain_ratio' -1.0; a gain must be positive" % cal, ["cal.json"], []


def row_calibration_ref_gain_zero(d, tones):
    pa, _ = two_part(d, tones)
    cal = calibration(d, ref_gain=0.0)
    return ["compensate", pa, d / "out.sigmf-meta", "--calibration", cal], \
        "calibration file '%s' has 'ref_gain' 0.0; a gain must be positive" % cal, ["cal.json"], \
        ["out.sigmf-meta", "out.sigmf-data"]


def row_calibration_ref_time_huge(d, tones):
    pa, _ = two_part(d, tones)
    cal = calibration(d, ref_time=1.7e308)
    return ["compensate", pa, d / "out.sigmf-meta", "--calibration", cal], \
        "calibration file '%s' has 'ref_time' 1.7e+308; a time must be at most 1e9" % cal, ["cal.json"], \
        ["out.sigmf-meta", "out.sigmf-data"]


def row_shift_gain_beyond_cf32(d, tones):
    a = write_raw(d / "a.cf32", tones.path(N), "cf32")
    return ["shift", a, d / "out.cf32", "--gain", "1e39"], "beyond what cf32 holds with --gain 1e+39; '%s' was " \
        "not written" % (d / "out.cf32"), ["a.cf32"], ["out.cf32"]


def row_shift_gain_beyond_cf32_keeps_the_old_output(d, tones):
    args, expected, keep, _ = row_shift_gain_beyond_cf32(d, tones)
    (d / "out.cf32").write_bytes(b"the previous output")
    return args, expected, keep + ["out.cf32"], []


def row_shift_gain_beyond_cf32_in_sigmf(d, tones):
    a = write_sigmf(d / "a", tones.path(N), "cf32")
    return ["shift", a, d / "out.sigmf-meta", "--gain", "1e39"], "beyond what cf32 holds", ["a.sigmf-data"], \
        ["out.sigmf-meta", "out.sigmf-data"]


def row_shift_gain_beyond_ci16_is_clipped(d, tones):
    # Integer outputs clip and count, as they always have: a warning, not a refusal.
    a = write_raw(d / "a.ci16", tones.path(N), "ci16")
    return ["shift", a, d / "out.ci16", "--gain", "1e39"], "ok", ["a.ci16"], []


def row_compensate_gain_without_inverse(d, tones):
    a = write_raw(d / "a.cf32", tones.path(N), "cf32")
    return ["compensate", a, d / "out.cf32", "--gain", "1e-320"], "Compensate divides by it, and 1/gain is beyond", \
        ["a.cf32"], ["out.cf32"]


def row_compensate_gain_overflows_cf32(d, tones):
    a = write_raw(d / "a.cf32", tones.path(N), "cf32")
    return ["compensate", a, d / "out.cf32", "--gain", "1e-39"], "beyond what cf32 holds with --gain 1e-39", \
        ["a.cf32"], ["out.cf32"]


def row_shift_beyond_the_recording(d, tones):
    a = write_raw(d / "a.cf32", tones.path(N), "cf32")
    return ["shift", a, d / "out.cf32", "--time", 5000], \
        "--time 5000 moves every sample out of the %d of '%s'" % (N, a), ["a.cf32"], ["out.cf32"]


def row_shift_leaving_only_edges(d, tones):
    a = write_raw(d / "a.cf32", tones.path(N), "cf32")
    return ["shift", a, d / "out.cf32", "--time", N - 6], "leaves no valid output sample", ["a.cf32"], ["out.cf32"]


def row_compensate_beyond_the_recording(d, tones):
    a = write_raw(d / "a.cf32", tones.path(N), "cf32")
    return ["compensate", a, d / "out.cf32", "--time", -N], "--time -%d moves every sample out" % N, ["a.cf32"], \
        ["out.cf32"]


def row_compensate_calibration_time_beyond_the_recording(d, tones):
    a = write_raw(d / "a.cf32", tones.path(N), "cf32")
    cal = calibration(d, ref_time=float(2 * N))
    return ["compensate", a, d / "out.cf32", "--calibration", cal], \
        "the time 8192 of '%s' moves every sample out" % cal, ["a.cf32", "cal.json"], ["out.cf32"]


def row_array_reference_not_identity(d, tones):
    rec = three_channels(d, tones)
    cal = array_file(d, CORRECTIONS, c0={"time": 3.7})
    return ["compensate", rec, d / "out.sigmf-meta", "--calibration", cal], \
        "array calibration '%s': channel 0 is the 'reference' but its entry has time 3.7" % cal, ["arr.json"], \
        ["out.sigmf-meta", "out.sigmf-data"]


def row_array_reference_names_a_corrected_channel(d, tones):
    rec = three_channels(d, tones)
    cal = array_file(d, CORRECTIONS, reference=2)
    return ["compensate", rec, d / "out.sigmf-meta", "--calibration", cal], \
        "channel 2 is the 'reference' but its entry has time -1.5, phase 0.2, gain 1.1", ["arr.json"], \
        ["out.sigmf-meta", "out.sigmf-data"]


def row_array_channel_count(d, tones):
    rec = three_channels(d, tones)
    cal = array_file(d, CORRECTIONS[:2])
    return ["compensate", rec, d / "out.sigmf-meta", "--calibration", cal], \
        "array calibration '%s' was made for 2 channels, but '%s' holds 3" % (cal, rec), ["arr.json"], \
        ["out.sigmf-meta", "out.sigmf-data"]


def row_array_channel_order(d, tones):
    rec = three_channels(d, tones)
    cal = array_file(d, CORRECTIONS, c1={"channel": 2}, c2={"channel": 1})
    return ["compensate", rec, d / "out.sigmf-meta", "--calibration", cal], "channels[1] is not channel 1", [], \
        ["out.sigmf-meta", "out.sigmf-data"]


def row_array_sample_rate(d, tones):
    x = np.stack([tones.path(N), tones.path(N, TIME, PHASE, GAIN)], axis=1)
    rec = write_sigmf(d / "rec", x.reshape(-1), "cf32", sample_rate=2e6, extra={"core:num_channels": 2})
    cal = array_file(d, CORRECTIONS[:2])
    doc = json.loads(cal.read_text())
    doc["measured_on"] = {"sample_rate": 1e6}
    cal.write_text(json.dumps(doc))
    return ["compensate", rec, d / "out.sigmf-meta", "--calibration", cal], \
        "array calibration '%s' was measured at 1e+06 Hz, but '%s' is sampled at 2e+06 Hz" % (cal, rec), \
        ["arr.json"], ["out.sigmf-meta", "out.sigmf-data"]


def row_array_gain_negative(d, tones):
    rec = three_channels(d, tones)
    cal = array_file(d, CORRECTIONS, c1={"gain": -1})
    return ["compensate", rec, d / "out.sigmf-meta", "--calibration", cal], \
        "channels[1] has 'gain' -1; it must be positive", [], ["out.sigmf-meta", "out.sigmf-data"]


def row_array_time_huge(d, tones):
    rec = three_channels(d, tones)
    cal = array_file(d, CORRECTIONS, c2={"time": 1.7e308})
    return ["compensate", rec, d / "out.sigmf-meta", "--calibration", cal], \
        "channels[2] has 'time' 1.7e+308; it must be at most 1e9", [], ["out.sigmf-meta", "out.sigmf-data"]


def row_array_invalid_entry(d, tones):
    rec = three_channels(d, tones)
    cal = array_file(d, CORRECTIONS, c2={"valid": False, "invalid_reason": "no signal common with channel 0"})
    return ["compensate", rec, d / "out.sigmf-meta", "--calibration", cal], \
        "channel 2 is marked invalid (no signal common with channel 0); --allow-invalid", ["arr.json"], \
        ["out.sigmf-meta", "out.sigmf-data"]


def row_array_invalid_entry_allowed(d, tones):
    args, _, keep, _ = row_array_invalid_entry(d, tones)
    return args + ["--allow-invalid"], "ok", keep, []


def row_calibrate_save_of_noise(d, tones):
    # The second capture is noise only: nothing to calibrate, and nothing saved.
    rng = np.random.default_rng(6)
    pa = write_sigmf(d / "a", tones.path(N))
    pb = write_sigmf(d / "b", noise(rng, N, 0.2))
    return ["calibrate", pa, pb, "--ref-length", 1024, "--gap", 64, "--save", d / "cal.json"], \
        "the reference parts show no signal common to the two captures (flag no_signal); '%s' was not written" \
        % (d / "cal.json"), ["a.sigmf-data", "b.sigmf-data"], ["cal.json"]


def row_track_block_too_short(d, tones):
    rec = three_channels(d, tones)
    return ["track", rec, "--block", 8], "--block 8 is below 16 samples, the shortest block the estimate", [], []


def row_array_no_thread(d, tones):
    return ["array", three_channels(d, tones), "--threads", 0], "--threads 0: at least 1 thread is needed", [], []


ROWS = {name[4:]: f for name, f in sorted(globals().items()) if name.startswith("row_")}


@pytest.mark.parametrize("row", sorted(ROWS))
def test_value_door(nalvor, tmp_path, tones, row):
    args, expected, keep, absent = ROWS[row](tmp_path, tones)
    before = {k: digest(tmp_path / k) for k in keep}
    r = nalvor(*args)
    if expected == "ok":
        assert r.code == 0, r.err
    else:
        assert r.code == 1 and r.out == "", r.err
        errors = [line for line in r.err.splitlines() if "warning:" not in line]
        assert len(errors) == 1 and expected in errors[0], r.err
    assert {k: digest(tmp_path / k) for k in keep} == before
    assert [k for k in absent if os.path.lexists(tmp_path / k)] == []
    assert [f for f in os.listdir(tmp_path) if ".nalvor-" in f and not f.endswith(".nalvor-partial")] == []


def test_integer_output_beyond_its_range_is_clipped_and_counted(nalvor, tmp_path, tones):
    a = write_raw(tmp_path / "a.ci16", tones.path(N), "ci16")
    r = nalvor("shift", a, tmp_path / "out.ci16", "--gain", "1e39", "--json")
    assert r.code == 0 and r.json()["clipped"] > 0 and "clipped to the ci16 range" in r.err
    values = np.frombuffer((tmp_path / "out.ci16").read_bytes(), "<i2")
    assert set(np.unique(values)) <= {-32768, 0, 32767}


# --- Dead and periodic channels.

def noise(rng, n, std):
    return std / math.sqrt(2) * (rng.normal(size=n) + 1j * rng.normal(size=n))


def test_dead_channel_is_invalid_in_every_output(nalvor, tmp_path, tones):
    # Channel 2 is pure noise (its antenna off): nothing relates it to the reference.
    rng = np.random.default_rng(3)
    x = np.stack([tones.path(N) + noise(rng, N, 0.01), tones.path(N, TIME, PHASE, GAIN) + noise(rng, N, 0.01),
                  noise(rng, N, 0.2)], axis=1)
    rec = write_sigmf(tmp_path / "rec", x.reshape(-1), "cf32", extra={"core:num_channels": 3})
    cal = tmp_path / "cal.json"
    r = nalvor("array", rec, "--json", "--save", cal)
    assert r.code == 0, r.err
    live, dead = r.json()["channels"]
    assert live["valid"] and live["invalid_reason"] is None and "no_signal" not in live["flags"]
    assert abs(live["delay_samples"] - TIME) < 1e-3
    assert not dead["valid"] and "no_signal" in dead["flags"]
    assert dead["invalid_reason"].startswith("no signal common with channel 0")
    assert "channel 2 ('%s') is invalid: no signal common with channel 0" % rec in r.err
    saved = json.loads(cal.read_text())["channels"]
    assert [c["valid"] for c in saved] == [True, True, False]
    assert saved[2]["invalid_reason"] == dead["invalid_reason"]
    text = nalvor("array", rec)
    assert text.code == 0 and "INVALID: no signal common with channel 0" in text.out
    out = tmp_path / "out.sigmf-meta"
    refused = nalvor("compensate", rec, out, "--calibration", cal)
    assert refused.code == 1 and "channel 2 is marked invalid" in refused.err and not out.exists()
    assert nalvor("compensate", rec, out, "--calibration", cal, "--allow-invalid").code == 0


PERIOD, DELAY = 64, 5.25


def periodic(n, time, phase, gain, seed):
    """Harmonics of 1/PERIOD within |f| < 0.4, random amplitudes: a signal that repeats every
    PERIOD samples, delayed by time (any delay time + k PERIOD fits it as well)."""
    rng = np.random.default_rng(seed)
    k = np.arange(-int(0.4 * PERIOD), int(0.4 * PERIOD) + 1)
    amp = (rng.normal(size=k.size) + 1j * rng.normal(size=k.size)) / math.sqrt(2 * k.size)
    m = np.arange(n)[:, None] - time
    return gain * np.exp(1j * phase) * (amp * np.exp(2j * np.pi * k * m / PERIOD)).sum(axis=1)


def periodic_pair(n):
    rng = np.random.default_rng(8)
    a = periodic(n, 0.0, 0.0, 1.0, 1) + noise(rng, n, 0.05)
    b = periodic(n, DELAY, PHASE, GAIN, 1) + noise(rng, n, 0.05)
    return a, b


def test_periodic_signal_takes_the_largest_overlap_over_a_long_window(nalvor, tmp_path):
    # Four blocks (NALVOR_ESTIMATE_BLOCK stands in for the library's longest input): each must
    # take the delay with the largest overlap, or their combination is an alias mixture.
    a, b = periodic_pair(4 * N)
    rec = write_sigmf(tmp_path / "rec", np.stack([a, b], axis=1).reshape(-1), "cf32", extra={"core:num_channels": 2})
    env = dict(os.environ, NALVOR_ESTIMATE_BLOCK=str(N))
    r = subprocess.run([os.environ["NALVOR_CLI"], "array", rec, "--json"], capture_output=True, text=True, env=env,
                       timeout=120)
    assert r.returncode == 0, r.stderr
    res = json.loads(r.stdout)
    ch = res["channels"][0]
    assert res["blocks"] == 4 and ch["valid"]
    # SNR 26 dB per sample over 16384 samples: the delay's std is well under 1e-3 samples.
    assert abs(ch["delay_samples"] - DELAY) < 0.01 and abs(ch["phase_rad"] - PHASE) < 0.01
    assert "ambiguous" in ch["flags"] and abs(ch["period_samples"] - PERIOD) < 0.5
    assert "inconsistent" not in ch["flags"]
    text = subprocess.run([os.environ["NALVOR_CLI"], "array", rec], capture_output=True, text=True, env=env,
                          timeout=120)
    assert re.search(r"ambiguous \(period (64|63\.9)", text.stdout), text.stdout


def test_estimate_flags_a_periodic_signal_and_not_another(nalvor, tmp_path, tones):
    a, b = periodic_pair(N)
    r = nalvor("estimate", write_sigmf(tmp_path / "a", a), write_sigmf(tmp_path / "b", b), "--json")
    res = r.json()
    assert r.code == 0 and abs(res["delay_samples"] - DELAY) < 0.01
    assert res["flags"] == ["ambiguous"] and abs(res["period_samples"] - PERIOD) < 0.5
    assert "several near-equal peaks" in r.err and re.search(r"\(period (64|63\.9)", r.err), r.err
    a, b = pair(tones)
    plain = nalvor("estimate", write_sigmf(tmp_path / "c", a), write_sigmf(tmp_path / "d", b), "--json").json()
    assert plain["flags"] == [] and plain["period_samples"] is None


def test_track_prints_flags_in_text_and_csv(nalvor, tmp_path):
    a, b = periodic_pair(4 * N)
    rec = write_sigmf(tmp_path / "rec", np.stack([a, b], axis=1).reshape(-1), "cf32", extra={"core:num_channels": 2})
    csv = nalvor("track", rec, "--block", N, "--csv")
    assert csv.code == 0, csv.err
    header, *rows = csv.out.splitlines()
    assert header.split(",")[-1] == "flags" and len(rows) == 4
    assert all(row.endswith(',"ambiguous"') for row in rows), rows
    text = nalvor("track", rec, "--block", N)
    assert text.code == 0 and "flags        ambiguous in 4 of 4 blocks" in text.out


def test_blocks_without_estimate_are_told_a_few_times(nalvor, tmp_path, tones):
    # The first 40 blocks of channel 1 hold only zeros: ten lines name blocks, one counts the rest.
    x = np.stack([tones.path(64 * 256), tones.path(64 * 256, TIME, PHASE, GAIN)], axis=1)
    x[:40 * 256, 1] = 0
    rec = write_sigmf(tmp_path / "rec", x.reshape(-1), "cf32", extra={"core:num_channels": 2})
    r = nalvor("track", rec, "--block", 256, "--json")
    assert r.code == 0, r.err
    lines = r.err.splitlines()
    assert sum("left out of the track\n" in line + "\n" for line in lines) == 10
    assert sum("30 more blocks left out of the track likewise" in line for line in lines) == 1
    assert r.json()["channels"][0]["summary"]["failed_blocks"] == 40


def test_a_million_blocks_are_announced_once_before_the_work(tmp_path, tones):
    # 1,000,100 frames with --block 16 --hop 1: 1,000,085 whole blocks and a last one of 15 samples
    # (at least half a block). The warning comes before the first estimate; the run is stopped
    # once it has been read (what follows would take minutes).
    n = 1_000_100
    x = np.tile(tones.path(4096), n // 4096 + 1)[:n]
    rec = tmp_path / "long.cf32"
    rec.write_bytes(encode(np.stack([x, x], axis=1).reshape(-1), "cf32"))
    proc = subprocess.Popen([os.environ["NALVOR_CLI"], "track", rec, "--channels", "2", "--block", "16", "--hop",
                             "1", "--quiet"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        with selectors.DefaultSelector() as sel:
            sel.register(proc.stderr, selectors.EVENT_READ)
            assert sel.select(timeout=60), "no line on stderr"
            first = proc.stderr.readline()
    finally:
        proc.kill()
        proc.wait()
    assert first == ("nalvor: warning: --block 16 with --hop 1 makes %d blocks per channel measured (1 of them); a "
                     "larger --hop or --block makes fewer\n" % (n - 16 + 2))
