"""estimate(method="refined" / "core") through the analysis library (NALVOR_ANALYSIS_LIBRARY)."""

import ctypes
import math

import numpy as np
import pytest

import nalvor
from nalvor import _analysis, _library

TIME, PHASE, GAIN = 2.37, 0.3, 0.8


def tones(n, time=0.0, phase=0.0, gain=1.0, seed=3):
    """A sum of tones below 0.4 cycles per sample, delayed by an exactly known amount."""
    rng = np.random.default_rng(seed)
    freq = rng.uniform(-0.4, 0.4, 30)
    amp = rng.normal(size=30) + 1j * rng.normal(size=30)
    m = np.arange(n)[:, None] - time
    return gain * np.exp(1j * phase) * (amp * np.exp(2j * np.pi * freq * m)).sum(axis=1)


def noisy_pair(n, snr_db, seed, band=0.5, time=TIME):
    """Gaussian signal flat over ``band`` of the band, its copy delayed exactly (in the frequency
    domain on 2n samples, then cropped), and white noise on both at ``snr_db`` over the whole band.
    Returns a, b and the whole-band SNR."""
    rng = np.random.default_rng(seed)
    f = np.fft.fftfreq(2 * n)
    spectrum = (rng.normal(size=2 * n) + 1j * rng.normal(size=2 * n)) * (np.abs(f) < band / 2)
    s = np.fft.ifft(spectrum)[:n]
    s2 = GAIN * np.exp(1j * PHASE) * np.fft.ifft(spectrum * np.exp(-2j * np.pi * f * time))[:n]
    rho = 10 ** (snr_db / 10)
    sigma = math.sqrt(np.mean(np.abs(s) ** 2) / rho / 2)
    a = s + sigma * (rng.normal(size=n) + 1j * rng.normal(size=n))
    b = s2 + GAIN * sigma * (rng.normal(size=n) + 1j * rng.normal(size=n))
    return a, b, rho


def export(a, b, iterations):
    """EstTimePhaseGain called directly, on the whole of two equal-length captures."""
    a, b = np.ascontiguousarray(a, np.complex128), np.ascontiguousarray(b, np.complex128)
    out = [ctypes.c_double() for _ in range(3)]
    assert _library.load().EstTimePhaseGain(ctypes.c_void_p(a.ctypes.data), ctypes.c_void_p(b.ctypes.data), a.size,
                                            a.size, *[ctypes.byref(v) for v in out], iterations) == 0
    return tuple(v.value for v in out)


def test_refined_reaches_a_noiseless_path_where_the_export_has_a_floor():
    a, b = tones(4096), tones(4096, 3.3, 0.7, 0.6)
    est = nalvor.estimate(a, b, method="refined")
    assert isinstance(est, nalvor.Estimate) and est.method == "refined"
    # Without noise the refined error is 1e-7 to 1e-6 samples (README, Accuracy); the export's
    # floor from the window's ends is about 5e-4 here.
    assert (est.time, est.phase, est.gain / 0.6) == pytest.approx((3.3, 0.7, 1.0), abs=1e-6)
    assert abs(nalvor.estimate(a, b, method="core").time - 3.3) > 1e-5
    assert tuple(nalvor.estimate(a, b)) == tuple(est)  # the default is the refined estimate, as in the tool
    assert est.flags == () and est.coherence == pytest.approx(1.0, abs=1e-6) and est.samples_used <= 4096
    # It unpacks into what compensate() takes.
    time, phase, gain = est
    assert len(est) == 3 and est[0] == time == est.time
    moved = est._replace(time=0.0)
    assert (moved.time, moved.time_std, moved.method) == (0.0, est.time_std, "refined")
    back = nalvor.compensate(b, *est)
    assert np.abs(back - a)[40:-40].max() < 2e-3 * np.abs(a).max()


@pytest.mark.parametrize("snr_db", [20, 0])
def test_reported_stds_are_the_cramer_rao_bound_of_the_constructed_pair(snr_db):
    # Flat spectrum over b = 50 % of the band, whole-band SNR rho on both captures (README,
    # Accuracy -> The bound): var(D) = 3(b + 2 rho) / (2 pi^2 n b^2 rho^2), var(phase) =
    # (b + 2 rho) / (2 n rho^2). The refined estimate reaches the bound here and predicts its std
    # from the measured coherence, whose scatter over 2^14 samples is a few per cent: 15 % allows
    # for it. Its errors fall within 4 of its stds.
    n, band = 2 ** 14, 0.5
    a, b, rho = noisy_pair(n, snr_db, seed=11, band=band)
    est = nalvor.estimate(a, b, method="refined")
    time_bound = math.sqrt(3 * (band + 2 * rho) / (2 * math.pi ** 2 * n * band ** 2 * rho ** 2))
    phase_bound = math.sqrt((band + 2 * rho) / (2 * n * rho ** 2))
    assert est.time_std == pytest.approx(time_bound, rel=0.15)
    assert est.phase_std == pytest.approx(phase_bound, rel=0.15)
    assert abs(est.time - TIME) < 4 * est.time_std and abs(est.phase - PHASE) < 4 * est.phase_std
    assert abs(est.gain - GAIN) < 4 * est.gain_std
    assert est.flags == ()


@pytest.mark.parametrize("n,snr_db,time,flags", [
    (128, 30, TIME, ("fallback",)),      # under 256 samples: the export's values
    (1024, 30, 200.0, ("large_delay",)),  # |time| above n/8
    (2 ** 14, -13, TIME, ("low_snr",)),   # n * snr below 60: a wrong peak is likely (not here)
], ids=["fallback", "large_delay", "low_snr"])
def test_flags_name_what_limits_the_estimate(n, snr_db, time, flags):
    a, b, _ = noisy_pair(n, snr_db, seed=5, time=time)
    est = nalvor.estimate(a, b, method="refined")
    assert est.flags == flags
    assert (est.snr_stat < 60) == ("low_snr" in flags)
    if "fallback" in flags:
        # The export's values, whose std leaves out the export's high-SNR floor.
        assert tuple(est) == export(a, b, 3)
    else:
        assert abs(est.time - time) < 4 * est.time_std


@pytest.mark.parametrize("iterations", [0, 1, 3, 5])
@pytest.mark.parametrize("pair", ["tones", "noise"])
def test_core_method_is_the_export_bit_for_bit(pair, iterations):
    if pair == "tones":
        a, b = tones(3000), tones(3000, -1.6, 2.0, 1.7)
    else:
        a, b, _ = noisy_pair(5000, 10, seed=2)
    want = export(a, b, iterations)
    est = nalvor.estimate(a, b, iterations=iterations, method="core")
    assert tuple(est) == want and est.method == "core"
    # The default, as in the tool: the refined estimate with 3 passes, the export alone with others.
    if iterations != 3:
        assert tuple(nalvor.estimate(a, b, iterations=iterations)) == want
    # NalvorEstimateCore carries the quality figures; it runs three passes only, so other counts
    # come from the export without them.
    assert math.isnan(est.time_std) != (iterations == 3)


@pytest.mark.parametrize("method", ["core", "refined"])
@pytest.mark.parametrize("a,b,reason", [
    (tones(10), tones(10, 1.0), "shorter than 16 samples"),
    (1e200 * tones(512), 1e200 * tones(512, 1.0), "the energy overflows"),
], ids=["short", "overflow"])
def test_refusals_of_the_library_are_value_errors_with_its_reason(method, a, b, reason):
    name = {"core": "NalvorEstimateCore", "refined": "NalvorEstimateRefined"}[method]
    with pytest.raises(ValueError, match="%s refused the captures: .*%s" % (name, reason)):
        nalvor.estimate(a, b, method=method)


def test_without_the_analysis_library_only_its_methods_fail(monkeypatch, tmp_path):
    monkeypatch.setattr(_analysis, "_lib", None)
    missing = str(tmp_path / "libnalvor_analysis.so")
    monkeypatch.setenv("NALVOR_ANALYSIS_LIBRARY", missing)
    a, b = tones(512), tones(512, 1.5)
    for method in ("core", "refined"):
        with pytest.raises(OSError, match="NALVOR_ANALYSIS_LIBRARY") as info:
            nalvor.estimate(a, b, method=method)
        assert missing in str(info.value)
    assert nalvor.estimate(a, b, iterations=2).time == pytest.approx(1.5, abs=2e-3)
    monkeypatch.delenv("NALVOR_ANALYSIS_LIBRARY")
    places = [where for where, _ in _analysis._candidates()]
    assert places[-1] == "system search path" and "NALVOR_ANALYSIS_LIBRARY" not in places


def test_the_threshold_region_of_a_narrow_band_is_flagged():
    # 34 % of the band at -10 dB over 2^14 samples: the export, from which the refined estimate
    # starts, misses the delay by half a sample or more now and then, so that the refinement
    # cannot reach it (a few per cent of the captures here). Every such delay carries low_snr,
    # as do the captures whose start was off by a quarter of a sample; at 68 % of the band, at
    # the same snr_stat, none is off and none is flagged.
    for band, least in ((0.34, 0.1), (0.68, 0.0)):
        off = flagged = 0
        for seed in range(150):
            a, b, _ = noisy_pair(2 ** 14, -10, seed=1000 + seed, band=band)
            est = nalvor.estimate(a, b)
            assert est.snr_stat > 60
            if abs(est.time - TIME) > 0.3:
                off += 1
                assert "low_snr" in est.flags, (band, seed, est)
            flagged += "low_snr" in est.flags
        assert flagged >= least * 150 and (flagged == 0) == (band == 0.68), (band, off, flagged)


@pytest.mark.parametrize("band", [0.5, 1.0])
def test_the_core_methods_stds_are_its_own(band):
    # EstTimePhaseGain weighs every bin alike, the noise-only bins of a narrow band too: at 0 dB with
    # a noisy reference its delay spreads about 1.5 times the bound over half the band, and the stds
    # beside it must say so (the bound's would be too small by that much); over the whole band it is
    # at the bound. 150 captures resolve the ratio to about 6 %.
    errors, stds = [], []
    for seed in range(150):
        a, b, _ = noisy_pair(2 ** 14, 0, seed=3000 + seed, band=band)
        est = nalvor.estimate(a, b, method="core")
        errors.append((est.time - TIME, math.remainder(est.phase - PHASE, 2 * math.pi)))
        stds.append((est.time_std, est.phase_std))
    ratio = np.sqrt(np.mean(np.square(errors), axis=0) / np.mean(np.square(stds), axis=0))
    assert ((0.8 < ratio) & (ratio < 1.25)).all(), ratio
