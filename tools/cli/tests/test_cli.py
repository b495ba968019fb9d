"""The nalvor tool run as users run it, on small generated recordings."""

import json
import math
import os

import numpy as np
import pytest

from conftest import read_sigmf, write_raw, write_sigmf

N = 4096
# The two ends of a finite window see different parts of a delayed signal,
# which limits the estimate to about 1e-3 samples, rad and relative gain here
# (5e-4 measured); 8-bit quantisation adds about 1e-4.
TOL = 2e-3


def close(value, want, tol=TOL):
    return abs(value - want) <= tol


def make_pair(tmp_path, tones, fmt, sigmf, time=3.3, phase=0.7, gain=0.6, rate=None):
    a, b = tones.path(N), tones.path(N, time, phase, gain)
    if sigmf:
        return write_sigmf(tmp_path / "a", a, fmt, rate), write_sigmf(tmp_path / "b", b, fmt, rate), []
    return write_raw(tmp_path / "a.iq", a, fmt), write_raw(tmp_path / "b.iq", b, fmt), ["--format", fmt]


@pytest.mark.parametrize("fmt,sigmf,rate", [
    ("cf64", True, 2e6), ("cf32", True, None), ("ci16", False, None), ("ci8", True, 1e3), ("ci8", False, None)])
def test_estimate_recovers_a_known_path(nalvor, tmp_path, tones, fmt, sigmf, rate):
    a, b, extra = make_pair(tmp_path, tones, fmt, sigmf, rate=rate)
    r = nalvor("estimate", a, b, "--json", *extra)
    assert r.code == 0, r.err
    res = r.json()
    assert close(res["delay_samples"], 3.3) and close(res["phase_rad"], 0.7) and close(res["gain"], 0.6, TOL * 0.6)
    assert res["samples"] == N
    assert res["phase_deg"] == pytest.approx(math.degrees(res["phase_rad"]))
    assert res["gain_db"] == pytest.approx(20 * math.log10(res["gain"]))
    if rate is None:
        assert res["delay_seconds"] is None
    else:
        assert res["delay_seconds"] == pytest.approx(res["delay_samples"] / rate)
    text = nalvor("estimate", a, b, *extra)
    assert text.code == 0 and "delay" in text.out and "dB" in text.out


def test_estimate_window_selects_samples(nalvor, tmp_path, tones):
    # Two paths one after the other: the window picks the second.
    a = tones.path(2 * N)
    b = np.concatenate([tones.path(N, 1.25, 0.2, 1.0), tones.path(N, -2.5, -0.4, 0.8, start=N)])
    pa, pb = write_raw(tmp_path / "a.cf64", a, "cf64"), write_raw(tmp_path / "b.cf64", b, "cf64")
    res = nalvor("estimate", pa, pb, "--offset", N, "--count", N, "--json").json()
    assert res["samples"] == N and res["offset"] == N
    assert close(res["delay_samples"], -2.5) and close(res["phase_rad"], -0.4) and close(res["gain"], 0.8)
    first = nalvor("estimate", pa, pb, "--count", N, "--iterations", 5, "--json").json()
    assert close(first["delay_samples"], 1.25) and first["iterations"] == 5


def two_part(tones, ref_path, meas_path, n_ref=N, gap=256, n_meas=N):
    n = n_ref + gap + n_meas
    a = tones.path(n)
    b = np.concatenate([tones.path(n_ref + gap, *ref_path), tones.path(n_meas, *meas_path, start=n_ref + gap)])
    return a, b


def test_calibrate_saves_and_measure_applies(nalvor, tmp_path, tones):
    a, b = two_part(tones, (2.0, 0.5, 0.5), (2.4, 0.8, 0.55))
    pa, pb = write_sigmf(tmp_path / "a", a), write_sigmf(tmp_path / "b", b)
    cal_file = tmp_path / "cal.json"
    r = nalvor("calibrate", pa, pb, "--ref-length", N, "--gap", 256, "--save", cal_file, "--json")
    assert r.code == 0, r.err
    res = r.json()
    ref, diff = res["reference"], res["difference"]
    assert close(ref["delay_samples"], 2.0) and close(ref["phase_rad"], 0.5) and close(ref["gain"], 0.5)
    assert close(diff["time_samples"], 0.4) and close(diff["phase_rad"], 0.3) and close(diff["gain_ratio"], 1.1)
    cal = json.loads(cal_file.read_text())
    assert cal["nalvor_calibration"] == 1 and (cal["ref_length"], cal["ref_length2"], cal["gap"]) == (N, N, 256)
    assert cal["time_diff"] == diff["time_samples"] and cal["ref_time"] == ref["delay_samples"]

    # Measured against its own calibration, the capture has not changed; the
    # file also supplies the layout.
    m = nalvor("measure", pa, pb, "--calibration", cal_file, "--json").json()
    assert m["difference"]["time_samples"] == pytest.approx(0, abs=1e-9)
    assert m["difference"]["phase_rad"] == pytest.approx(0, abs=1e-9)
    assert m["difference"]["gain_ratio"] == pytest.approx(1, abs=1e-9)
    assert m["reference"]["delay_samples"] == pytest.approx(cal["ref_time"] + cal["time_diff"], abs=1e-9)
    # Explicit corrections override the file; 0, 0, 1 gives Calibrate's values.
    plain = nalvor("measure", pa, pb, "--calibration", cal_file, "--time-corr", 0, "--phase-corr", 0,
                   "--gain-corr", 1, "--json").json()
    assert plain["difference"] == pytest.approx(diff)
    assert "change to the measurement part" in nalvor("measure", pa, pb, "--ref-length", N, "--gap", 256).out


def test_shift_then_compensate_restores_and_keeps_metadata(nalvor, tmp_path, tones):
    x = tones.path(N)
    src = write_sigmf(tmp_path / "x", x, "cf32", 48000.0, {"core:author": "test bench", "acme:antenna": 3})
    sh = tmp_path / "shifted.sigmf-meta"
    r = nalvor("shift", src, sh, "--time", 4.75, "--phase", -1.0, "--gain", 1.5, "--json")
    assert r.code == 0, r.err
    assert (r.json()["head_invalid"], r.json()["tail_invalid"]) == (16, 7)
    shifted, _ = read_sigmf(tmp_path / "shifted")
    want = tones.path(N, 4.75, -1.0, 1.5)
    # 24-tap interpolation of content below 0.4 cycles per sample, stored as
    # cf32: better than 1e-3 of the signal's size inside the valid region.
    assert np.abs(shifted - want)[16:N - 7].max() < 1e-3 * np.abs(want).max()

    r = nalvor("compensate", sh, tmp_path / "back", "--time", 4.75, "--phase", -1.0, "--gain", 1.5, "--json")
    assert r.code == 0, r.err
    assert r.json()["pad"] == 2 * (12 + 4)
    back, meta = read_sigmf(tmp_path / "back")
    assert np.abs(back - x)[40:N - 40].max() < 2e-3 * np.abs(x).max()
    g = meta["global"]
    assert g["core:datatype"] == "cf32_le" and g["core:sample_rate"] == 48000.0
    assert g["core:author"] == "test bench" and g["acme:antenna"] == 3
    applied = [a["nalvor:applied"]["operation"] for a in meta["annotations"]]
    assert applied == ["shift", "compensate"]
    assert meta["annotations"][-1]["core:sample_count"] == N


@pytest.mark.parametrize("time,pad", [(0.0, 24), (1.0, 26), (-1.0, 24), (5.5, 34), (-5.5, 34), (-0.25, 24)])
def test_compensate_default_pad_is_the_least_needed(nalvor, tmp_path, tones, time, pad):
    src = write_raw(tmp_path / "x.cf64", tones.path(256), "cf64")
    r = nalvor("compensate", src, tmp_path / "y.cf64", "--time", time, "--json")
    assert r.code == 0, r.err
    assert r.json()["pad"] == pad
    # One sample less on each side is refused before the library is called.
    narrow = nalvor("compensate", src, tmp_path / "z.cf64", "--time", time, "--pad", pad - 2)
    assert narrow.code != 0 and "too narrow" in narrow.err and not (tmp_path / "z.cf64").exists()


@pytest.mark.parametrize("time,head,tail", [(0.0, 11, 12), (2.25, 14, 9), (-2.25, 9, 14), (15.0, 26, 0),
                                            (-13.5, 0, 25)])
def test_shift_reports_invalid_edges(nalvor, tmp_path, tones, time, head, tail):
    src = write_raw(tmp_path / "x.ci16", tones.path(512), "ci16")
    res = nalvor("shift", src, tmp_path / "y.ci16", "--time", time, "--json").json()
    assert (res["head_invalid"], res["tail_invalid"]) == (head, tail)
    assert os.path.getsize(tmp_path / "y.ci16") == 512 * 4


def test_integer_output_is_clipped_and_counted(nalvor, tmp_path, tones):
    x = tones.path(512)
    src = write_raw(tmp_path / "x.ci8", x, "ci8")
    r = nalvor("shift", src, tmp_path / "y.ci8", "--gain", 40, "--json")
    assert r.code == 0 and r.json()["clipped"] > 0 and "clipped" in r.err
    y = np.fromfile(tmp_path / "y.ci8", dtype="i1")
    assert y.min() == -128 and y.max() == 127
    # Gain 1 stays in range: nothing is clipped, the values round to the input's.
    r = nalvor("shift", src, tmp_path / "z.ci8", "--json")
    assert r.json()["clipped"] == 0
    z = np.fromfile(tmp_path / "z.ci8", dtype="i1").astype(int)
    x8 = np.fromfile(src, dtype="i1").astype(int)
    assert np.abs(z - x8)[2 * 12:-2 * 12].max() <= 2


def bad_inputs(tmp_path, tones):
    x = tones.path(64)
    good = write_sigmf(tmp_path / "good", x)
    write_sigmf(tmp_path / "short", x)
    with open(tmp_path / "short.sigmf-data", "ab") as f:
        f.write(b"\0" * 5)
    unknown = write_sigmf(tmp_path / "unknown", x)
    meta = json.loads((tmp_path / "unknown.sigmf-meta").read_text())
    meta["global"]["core:datatype"] = "rf32_le"
    (tmp_path / "unknown.sigmf-meta").write_text(json.dumps(meta))
    (tmp_path / "broken.sigmf-meta").write_text("{not json")
    (tmp_path / "broken.sigmf-data").write_bytes(b"")
    raw = write_raw(tmp_path / "raw.bin", x, "cf64")
    (tmp_path / "bad-cal.json").write_text('{"nalvor_calibration": 1, "time_diff": 1}')
    out = tmp_path / "out"
    return {
        "missing file": (["estimate", tmp_path / "nope.sigmf-meta", good], "nope"),
        "truncated sample": (["estimate", tmp_path / "short", good], "truncated"),
        "unknown datatype": (["estimate", unknown, good], "rf32_le"),
        "broken metadata": (["estimate", tmp_path / "broken.sigmf-meta", good], "not valid SigMF"),
        "raw without format": (["estimate", raw, good], "--format"),
        "unknown format": (["estimate", raw, raw, "--format", "cq8"], "cq8"),
        "window outside": (["estimate", good, good, "--offset", 60, "--count", 10], "outside"),
        "negative offset": (["estimate", good, good, "--offset", -1], "--offset"),
        "no measurement part": (["calibrate", good, good, "--ref-length", 40, "--gap", 24], "no measurement"),
        "empty reference part": (["calibrate", good, good, "--ref-length", 0, "--gap", 4], "--ref-length"),
        "missing layout": (["measure", good, good], "--ref-length"),
        "bad calibration file": (["measure", good, good, "--calibration", tmp_path / "bad-cal.json"], "phase_diff"),
        "pad too narrow": (["compensate", good, out, "--time", 3, "--pad", 24], "too narrow"),
        "zero gain": (["compensate", good, out, "--gain", 0], "--gain"),
        "non-finite time": (["shift", good, out, "--time", "inf"], "--time"),
        "library rejects": (["compensate", good, out, "--time", "-1e-300"], "Compensate failed"),
        "output not writable": (["shift", good, tmp_path / "no-such-dir" / "out"], "cannot create"),
        "usage": (["estimate", good], "required"),
    }


CASES = [
    "missing file", "truncated sample", "unknown datatype", "broken metadata", "raw without format", "unknown format",
    "window outside", "negative offset", "no measurement part", "empty reference part", "missing layout",
    "bad calibration file", "pad too narrow", "zero gain", "non-finite time", "library rejects",
    "output not writable", "usage"]


@pytest.mark.parametrize("case", CASES)
def test_bad_input_gives_one_line_and_no_output(nalvor, tmp_path, tones, case):
    args, needle = bad_inputs(tmp_path, tones)[case]
    before = set(os.listdir(tmp_path))
    r = nalvor(*args)
    assert r.code != 0
    assert r.err.count("\n") == 1 and needle in r.err, r.err
    assert r.out == ""
    # Nothing new is left behind: no output and no temporary file.
    assert set(os.listdir(tmp_path)) == before


def test_failed_run_keeps_existing_output(nalvor, tmp_path, tones):
    src = write_sigmf(tmp_path / "x", tones.path(64))
    old = write_sigmf(tmp_path / "old", tones.path(8))
    before = (tmp_path / "old.sigmf-data").read_bytes()
    r = nalvor("compensate", src, old, "--time", 2, "--pad", 4)
    assert r.code != 0
    assert (tmp_path / "old.sigmf-data").read_bytes() == before


def test_demo_runs_and_saves_captures(nalvor, tmp_path):
    r = nalvor("demo", "--save", tmp_path / "demo")
    assert r.code == 0, r.err
    assert "Calibrate" in r.out and "residual" in r.out
    a, meta = read_sigmf(tmp_path / "demo" / "calibration-a")
    b, _ = read_sigmf(tmp_path / "demo" / "calibration-b")
    assert a.size == b.size == 8192 + 1024 + 8192
    # The saved capture is the one the demo calibrated: path 2 lags by 3.27.
    res = nalvor("estimate", tmp_path / "demo" / "calibration-a", tmp_path / "demo" / "calibration-b",
                 "--count", 8192, "--json").json()
    assert close(res["delay_samples"], 3.27)
