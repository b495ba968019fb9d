"""The refined estimate through the tool: estimate, calibrate and measure by default, against
constructed paths; --method core against the library's exports called directly."""

import ctypes
import json
import math
import os

import numpy as np
import pytest

from conftest import decode, write_raw, write_sigmf

N = 4096


def noise(rng, n):
    return (rng.normal(size=n) + 1j * rng.normal(size=n)) / math.sqrt(2)


def library():
    """libnalvor through ctypes, or a skip where it cannot be loaded."""
    path = os.environ.get("NALVOR_LIBRARY")
    if not path:
        pytest.fail("NALVOR_LIBRARY must name libnalvor (ctest sets it)")
    if path == "sanitized":
        pytest.skip("a sanitized libnalvor cannot be loaded into this Python")
    return ctypes.CDLL(path)


def samples(x):
    x = np.ascontiguousarray(x, dtype=np.complex128)
    return x, x.ctypes.data_as(ctypes.c_void_p)


def export_estimate(lib, a, b, passes):
    (a, pa), (b, pb) = samples(a), samples(b)
    out = [ctypes.c_double() for _ in range(3)]
    assert lib.EstTimePhaseGain(pa, pb, a.size, b.size, *map(ctypes.byref, out), passes) == 0
    return [v.value for v in out]


def export_calibrate(lib, a, b, n_ref, gap):
    (a, pa), (b, pb) = samples(a), samples(b)
    out = [ctypes.c_double() for _ in range(6)]
    assert lib.Calibrate(pa, pb, a.size, b.size, n_ref, n_ref, gap, *map(ctypes.byref, out)) == 0
    return [v.value for v in out]


# Without noise the export's error is its high-SNR floor, 1e-4 to 1e-3 samples here (the ends of
# the window see different parts of the delayed signal); the refined estimate tapers the ends
# away and reaches 1e-8 on these captures (the accuracy study: 1e-7 to 1e-6 on noise-free
# band-limited captures). 1e-6 bounds it with room, and 100x below the export's error is the
# gain it must show at every delay.
REFINED_TOL = 1e-6
REFINED_GAIN_OVER_CORE = 100


@pytest.mark.parametrize("delay", [0.25, -0.5, 1.75, -3.3, 7.5, -12.25, 20.0])
def test_refined_default_beats_the_core_on_an_exact_delay(nalvor, tmp_path, tones, delay):
    pa = write_sigmf(tmp_path / "a", tones.path(N), "cf64", 1e6)
    pb = write_sigmf(tmp_path / "b", tones.path(N, delay, 0.7, 0.6), "cf64", 1e6)
    r = nalvor("estimate", pa, pb, "--json")
    assert r.code == 0 and r.err == "", r.err
    res = r.json()
    core = nalvor("estimate", pa, pb, "--method", "core", "--json").json()
    assert res["method"] == "refined" and core["method"] == "core" and res["flags"] == []
    err, core_err = abs(res["delay_samples"] - delay), abs(core["delay_samples"] - delay)
    assert err < REFINED_TOL and err * REFINED_GAIN_OVER_CORE < core_err, (err, core_err)
    assert abs(res["phase_rad"] - 0.7) < REFINED_TOL and abs(res["gain"] / 0.6 - 1) < REFINED_TOL
    for key in ("delay_std_samples", "phase_std_rad", "gain_std"):
        assert 0 < res[key] < REFINED_TOL, key
    assert res["coherence"] > 1 - 1e-6
    assert res["delay_seconds"] == res["delay_samples"] / 1e6
    text = nalvor("estimate", pa, pb).out
    assert "refined estimate" in text and "\u00b1" in text and "coherence" in text


@pytest.mark.parametrize("passes", [3, 1, 5])
def test_core_method_is_the_export_bit_for_bit(nalvor, tmp_path, tones, passes):
    lib = library()
    # cf32 on disk: the tool and this test decode the same bytes to the same doubles.
    pa = write_raw(tmp_path / "a.cf32", tones.path(N), "cf32")
    pb = write_raw(tmp_path / "b.cf32", tones.path(N, 2.6, -1.1, 1.3), "cf32")
    a, b = (decode(open(p, "rb").read(), "cf32") for p in (pa, pb))
    res = nalvor("estimate", pa, pb, "--method", "core", "--iterations", passes, "--json").json()
    want = export_estimate(lib, a, b, passes)
    got = [res["delay_samples"], res["phase_rad"], res["gain"]]
    assert [v.hex() for v in got] == [v.hex() for v in want]
    assert res["method"] == "core" and res["iterations"] == passes
    if passes == 3:
        assert all(res[k] > 0 for k in ("delay_std_samples", "phase_std_rad", "gain_std"))
    else:
        # The analysis library has stds for three passes only; --help says so.
        assert [res[k] for k in ("delay_std_samples", "phase_std_rad", "gain_std", "coherence")] == [None] * 4


def test_calibrate_core_method_is_the_export_bit_for_bit(nalvor, tmp_path, tones):
    lib = library()
    a = tones.path(2 * N + 256)
    b = np.concatenate([tones.path(N + 256, 2.0, 0.5, 0.5), tones.path(N, 2.4, 0.8, 0.55, start=N + 256)])
    pa, pb = write_sigmf(tmp_path / "a", a), write_sigmf(tmp_path / "b", b)
    res = nalvor("calibrate", pa, pb, "--ref-length", N, "--gap", 256, "--method", "core", "--json").json()
    want = export_calibrate(lib, a, b, N, 256)
    d, ref = res["difference"], res["reference"]
    got = [d["time_samples"], d["phase_rad"], d["gain_ratio"], ref["delay_samples"], ref["phase_rad"], ref["gain"]]
    assert [v.hex() for v in got] == [v.hex() for v in want] and res["method"] == "core"


def test_refined_with_other_passes_is_refused(nalvor, tmp_path, tones):
    pa = write_sigmf(tmp_path / "a", tones.path(N))
    r = nalvor("estimate", pa, pa, "--method", "refined", "--iterations", 5)
    assert r.code == 1 and r.out == "" and r.err.count("\n") == 1 and "--method core" in r.err
    # Without --method another pass count means the export's estimate, which it needs.
    assert nalvor("estimate", pa, pa, "--iterations", 5, "--json").json()["method"] == "core"


def refusals(d, tones):
    good = tones.path(N)
    nan = good.copy()
    nan[5] = np.nan
    short = write_sigmf(d / "short", good[:10])
    two_part = write_sigmf(d / "two", good[:1000 + 10])
    return {
        "too short": (["estimate", short, short], "shorter than 16 samples"),
        "no signal": (["estimate", write_sigmf(d / "g", good), write_sigmf(d / "z", 0 * good)], "holds no signal"),
        "NaN": (["estimate", write_sigmf(d / "n", nan), write_sigmf(d / "g2", good)], "NaN or infinite"),
        "short measurement part": (["calibrate", two_part, two_part, "--ref-length", 1000, "--gap", 0],
                                   "no estimate on the measurement part: the captures are shorter than 16"),
    }


@pytest.mark.parametrize("case", ["too short", "no signal", "NaN", "short measurement part"])
def test_refusals_are_one_line(nalvor, tmp_path, tones, case):
    args, needle = refusals(tmp_path, tones)[case]
    r = nalvor(*args)
    assert r.code == 1 and r.out == ""
    assert r.err.count("\n") == 1 and needle in r.err, r.err


def noisy_path(tones, rng, n, time, phase, gain, snr, start=0):
    """A capture pair with white noise of the given SNR on each (per sample, linear)."""
    a, b = tones.path(n, start=start), tones.path(n, time, phase, gain, start=start)
    rms = math.sqrt(np.mean(np.abs(a) ** 2))
    return a + noise(rng, n) * rms / math.sqrt(snr), b + noise(rng, n) * rms * gain / math.sqrt(snr)


@pytest.mark.parametrize("n,time,snr,flag,warning", [
    (N, 1.5, 0.1, "low_snr", "low SNR"),              # n * SNR / (1 + 2 / SNR) = 34 < 60
    (N, 600.25, None, "large_delay", "an eighth"),    # 600 > 4096 / 8
    (200, 1.5, None, "fallback", "core estimate is given"),  # under 256 samples
])
def test_flags_are_named_and_warned(nalvor, tmp_path, tones, n, time, snr, flag, warning):
    rng = np.random.default_rng(11)
    a, b = noisy_path(tones, rng, n, time, 0.3, 0.9, snr) if snr else (tones.path(n), tones.path(n, time, 0.3, 0.9))
    r = nalvor("estimate", write_sigmf(tmp_path / "a", a), write_sigmf(tmp_path / "b", b), "--json")
    assert r.code == 0 and r.json()["flags"] == [flag]
    assert r.err.count("\n") == 1 and "warning:" in r.err and warning in r.err, r.err


# With noise the refined estimate is efficient and its std matches the spread (accuracy study:
# reported/empirical 0.94 to 1.09), so the constructed values lie within 5 stds of the estimate
# but for one case in 10^6 per value.
SIGMAS = 5


def test_calibrate_and_measure_report_sane_stds(nalvor, tmp_path, tones):
    rng = np.random.default_rng(5)
    ref = noisy_path(tones, rng, N, 2.0, 0.5, 0.5, 30.0)
    meas = noisy_path(tones, rng, N, 2.4, 0.8, 0.55, 30.0, start=N)
    a, b = np.concatenate([ref[0], meas[0]]), np.concatenate([ref[1], meas[1]])
    pa, pb = write_sigmf(tmp_path / "a", a), write_sigmf(tmp_path / "b", b)
    cal_file = tmp_path / "cal.json"
    res = nalvor("calibrate", pa, pb, "--ref-length", N, "--gap", 0, "--save", cal_file, "--json").json()
    keys = ["ref_delay_std_samples", "ref_phase_std_rad", "ref_gain_std", "delay_diff_std_samples",
            "phase_diff_std_rad", "gain_ratio_std"]
    assert all(math.isfinite(res[k]) and res[k] > 0 for k in keys) and res["method"] == "refined"
    d, r = res["difference"], res["reference"]
    assert abs(r["delay_samples"] - 2.0) < SIGMAS * res["ref_delay_std_samples"]
    assert abs(r["gain"] - 0.5) < SIGMAS * res["ref_gain_std"]
    assert abs(d["time_samples"] - 0.4) < SIGMAS * res["delay_diff_std_samples"]
    assert abs(d["phase_rad"] - 0.3) < SIGMAS * res["phase_diff_std_rad"]
    assert abs(d["gain_ratio"] - 1.1) < SIGMAS * res["gain_ratio_std"]
    cal = json.loads(cal_file.read_text())
    assert cal["method"] == "refined" and cal["time_diff_std"] == res["delay_diff_std_samples"]
    assert cal["ref_time_std"] == res["ref_delay_std_samples"]

    m = nalvor("measure", pa, pb, "--calibration", cal_file, "--json")
    assert m.code == 0 and m.err == "", m.err
    m = m.json()
    assert m["method"] == "refined" and all(math.isfinite(m[k]) and m[k] > 0 for k in keys)
    # The same capture measured against its own calibration: no change, to rounding.
    assert abs(m["difference"]["time_samples"]) < 1e-9 and abs(m["difference"]["gain_ratio"] - 1) < 1e-9
    # A calibration made one way and a measurement made the other is warned about.
    mixed = nalvor("measure", pa, pb, "--calibration", cal_file, "--method", "core")
    assert mixed.code == 0 and mixed.err.count("\n") == 1 and "refined" in mixed.err


def test_a_frequency_offset_is_reported_in_hz_with_the_rate(nalvor, tmp_path):
    # b runs 12.5 Hz ahead of a at 1 MHz, 3 whole samples later, white signal at 40 dB: the offset
    # in cycles per sample and in Hz (the rate from the metadata), flagged; --method core measures none.
    rate, n = 1e6, 1 << 15
    rng = np.random.default_rng(4)
    s = noise(rng, n + 3)
    m = np.arange(n)
    a = s[3:] + 0.01 * noise(rng, n)
    b = 0.7 * np.exp(1j * (0.2 + 2 * np.pi * 12.5 / rate * m)) * s[:n] + 0.01 * noise(rng, n)
    pa, pb = write_sigmf(tmp_path / "a", a, "cf64", rate), write_sigmf(tmp_path / "b", b, "cf64", rate)
    res = nalvor("estimate", pa, pb, "--json").json()
    assert "freq_offset" in res["flags"]
    assert abs(res["freq_offset_hz"] - 12.5) < 5 * res["freq_offset_std_hz"]
    assert (res["freq_offset_hz"], res["freq_offset_std_hz"]) == (res["freq_offset"] * rate,
                                                                  res["freq_offset_std"] * rate)
    assert abs(res["delay_samples"] - 3) < 5 * res["delay_std_samples"]
    core = nalvor("estimate", pa, pb, "--method", "core", "--json").json()
    assert [core[k] for k in ("freq_offset", "freq_offset_std", "freq_offset_hz")] == [None, None, None]
    assert "freq offset" in nalvor("estimate", pa, pb).out
