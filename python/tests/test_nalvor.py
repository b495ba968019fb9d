"""The Python binding against the real shared library (NALVOR_LIBRARY)."""

import ctypes

import numpy as np
import pytest

import nalvor
from nalvor import _library

N = 4096
# A finite window sees different data at its two ends once the signal is
# delayed, which limits the estimate to about 1e-3 (5e-4 measured).
TOL = 2e-3


def tones(n, time=0.0, phase=0.0, gain=1.0, start=0, seed=3):
    """A sum of tones below 0.4 cycles per sample, delayed by an exactly known amount."""
    rng = np.random.default_rng(seed)
    freq = rng.uniform(-0.4, 0.4, 30)
    amp = rng.normal(size=30) + 1j * rng.normal(size=30)
    m = np.arange(start, start + n)[:, None] - time
    return gain * np.exp(1j * phase) * (amp * np.exp(2j * np.pi * freq * m)).sum(axis=1)


def test_estimate_recovers_a_known_path():
    est = nalvor.estimate(tones(N), tones(N, 3.3, 0.7, 0.6))
    assert isinstance(est, nalvor.Estimate)
    assert est.time == pytest.approx(3.3, abs=TOL)
    assert est.phase == pytest.approx(0.7, abs=TOL)
    assert est.gain == pytest.approx(0.6, rel=TOL)


def test_inputs_of_other_dtypes_and_layouts_are_converted():
    a = tones(2 * N)
    b = tones(2 * N, -1.5, 0.2, 2.0)
    want = nalvor.estimate(a[::2].copy(), b[::2].copy())
    # Strided views, complex64 and lists give the same answer as complex128.
    assert nalvor.estimate(a[::2], b[::2]) == want
    est64 = nalvor.estimate(a[::2].astype(np.complex64), b[::2].astype(np.complex64))
    assert est64.time == pytest.approx(want.time, abs=1e-4)
    assert nalvor.estimate(list(a[:64]), list(b[:64])) == nalvor.estimate(a[:64], b[:64])
    # A real signal is not IQ: refused, saying how to pass IQ; made complex, it is taken.
    real = np.cos(0.3 * np.arange(N))
    with pytest.raises(TypeError, match=r"a holds real-valued values .*nalvor\.iq\(raw"):
        nalvor.estimate(real, real)
    assert nalvor.estimate(real + 0j, real + 0j).gain == pytest.approx(1.0, rel=1e-12)


def test_estimate_tone():
    t = np.arange(N)
    tone = nalvor.estimate_tone(2.0 * np.exp(1j * (2 * np.pi * 0.123456 * t + 0.4)))
    # A clean tone after three passes: the documented 1e-9.
    assert tone.freq == pytest.approx(0.123456, abs=1e-9)
    assert tone.phase == pytest.approx(0.4, abs=1e-6)


def two_part(n_ref=N, gap=100, n_meas=N):
    a = tones(n_ref + gap + n_meas)
    b = np.concatenate([tones(n_ref + gap, 2.0, 0.5, 0.5), tones(n_meas, 2.4, 0.8, 0.55, start=n_ref + gap)])
    return a, b


def test_calibrate_and_measure():
    a, b = two_part()
    cal = nalvor.calibrate(a, b, ref_length=N, gap=100)
    assert cal.ref_time == pytest.approx(2.0, abs=TOL) and cal.ref_gain == pytest.approx(0.5, rel=TOL)
    assert cal.time_diff == pytest.approx(0.4, abs=TOL) and cal.phase_diff == pytest.approx(0.3, abs=TOL)
    assert cal.gain_ratio == pytest.approx(1.1, rel=TOL)
    assert cal.reference == (cal.ref_time, cal.ref_phase, cal.ref_gain)
    m = nalvor.measure(a, b, N, 100, *cal.corrections)
    assert (m.time_diff, m.phase_diff, m.gain_ratio) == pytest.approx((0, 0, 1), abs=1e-9)
    # No corrections: the same as calibrate.
    assert nalvor.measure(a, b, N, 100) == pytest.approx(cal)
    # A second reference length of its own.
    assert nalvor.calibrate(a, b, N, 100, ref_length2=N - 50).ref_time == pytest.approx(2.0, abs=TOL)


def test_shift_and_compensate_round_trip():
    x = tones(N)
    shifted = nalvor.shift(x, 4.75, -1.0, 1.5)
    assert isinstance(shifted, nalvor.Shifted)
    assert (shifted.head_invalid, shifted.tail_invalid) == (16, 7)
    want = tones(N, 4.75, -1.0, 1.5)
    # 24-tap interpolation of content below 0.4 cycles per sample.
    assert np.abs(shifted.samples - want)[16:N - 7].max() < 1e-3 * np.abs(want).max()
    back = nalvor.compensate(shifted.samples, 4.75, -1.0, 1.5)
    assert back.dtype == np.complex128 and back.shape == x.shape
    assert np.abs(back - x)[40:N - 40].max() < 2e-3 * np.abs(x).max()
    # The estimate's fields go straight into compensate.
    est = nalvor.estimate(x, shifted.samples)
    assert np.abs(nalvor.compensate(shifted.samples, *est) - x)[40:N - 40].max() < 5e-3 * np.abs(x).max()


@pytest.mark.parametrize("time", [0.0, -0.0, 0.25, 1.0, 7.5, -1e-3, -0.25, -1.0, -5.5, -20.7, 300.25, -300.25,
                                  12345.5, -2.0**20 - 0.5])
def test_compensate_pad_is_the_librarys_rule(time):
    # compensate_pad() copies NalvorCompensateHalfPad of nalvor.h, which Python cannot include; the
    # library itself, called with the package's checks bypassed, must take exactly that padding:
    # it succeeds at compensate_pad(time) and fails one below (pad // 2 one less).
    lib = _library.load()
    x = tones(64)
    dst = np.empty_like(x)
    pad = nalvor.compensate_pad(time)
    for p, status in ((pad, 0), (pad - 1, 1)):
        got = lib.Compensate(ctypes.c_void_p(x.ctypes.data), x.size, time, 0.0, 1.0, ctypes.c_void_p(dst.ctypes.data),
                             p)
        assert got == status, "pad %d" % p
    # The package refuses that narrower padding itself, and takes its own default.
    with pytest.raises(ValueError, match="too narrow"):
        nalvor.compensate(x, time, 0, 1, pad=pad - 1)
    assert np.array_equal(nalvor.compensate(x, time, 0, 1), nalvor.compensate(x, time, 0, 1, pad=pad))


def test_meas_part():
    x = np.arange(10) + 0j
    assert np.array_equal(nalvor.meas_part(x, 3, 2), x[5:])
    assert np.array_equal(nalvor.meas_part(x, 0, 0), x)


@pytest.mark.parametrize("call,match", [
    (lambda: nalvor.estimate([], [1j]), "at least one"),
    (lambda: nalvor.estimate(np.ones((2, 2), complex), np.ones(4, complex)), "one-dimensional"),
    (lambda: nalvor.estimate(np.ones(4, complex), np.ones(4, complex), iterations=-1), "iterations"),
    (lambda: nalvor.estimate_tone([]), "at least two"),
    (lambda: nalvor.estimate_tone([1j]), "at least two"),
    (lambda: nalvor.calibrate(np.ones(10, complex), np.ones(10, complex), 6, 4), "no measurement"),
    (lambda: nalvor.calibrate(np.ones(10, complex), np.ones(10, complex), 0, 4), "ref_length"),
    (lambda: nalvor.measure(np.ones(10, complex), np.ones(8, complex), 4, 4), "in b"),
    (lambda: nalvor.compensate(np.ones(10, complex), float("nan"), 0, 1), "finite"),
    (lambda: nalvor.shift([], 1, 0, 1), "at least one"),
    (lambda: nalvor.meas_part(np.ones(5, complex), 3, 2), "no samples"),
    (lambda: nalvor.meas_part(np.ones(5, complex), 2.5, 0), "integer"),
])
def test_bad_lengths_are_refused_before_the_call(call, match):
    with pytest.raises(ValueError, match=match):
        call()


def test_library_failure_raises_nalvor_error():
    # A delay a hair above zero leaves the shifter a fraction that rounds to a
    # whole sample, which it refuses; Compensate negates the delay it is given.
    with pytest.raises(nalvor.NalvorError, match="Compensate") as info:
        nalvor.compensate(tones(64), -1e-300, 0, 1)
    assert info.value.call == "Compensate"
    with pytest.raises(nalvor.NalvorError, match="ShiftTimePhaseGain"):
        nalvor.shift(tones(64), 1e-300, 0, 1)


def test_library_is_found_in_order(monkeypatch, tmp_path):
    lib_path = _library.path()
    monkeypatch.setattr(_library, "_lib", None)
    monkeypatch.setenv("NALVOR_LIBRARY", str(tmp_path / "missing.so"))
    with pytest.raises(OSError, match="NALVOR_LIBRARY"):
        _library.load()
    # Without the variable, a copy beside the package comes next.
    monkeypatch.delenv("NALVOR_LIBRARY")
    names = [where for where, _ in _library._candidates()]
    assert names[-1] == "system search path" and "NALVOR_LIBRARY" not in names
    monkeypatch.setenv("NALVOR_LIBRARY", lib_path)
    assert isinstance(_library.load(), ctypes.CDLL)


def test_plot_draws_both_pictures(tmp_path):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import nalvor.plot

    a, b = tones(N), tones(N, 3.3, 0.7, 0.6)
    fig = nalvor.plot.summary(a, b)
    top, bottom = fig.axes
    label = top.get_legend().get_texts()[1].get_text()
    assert float(label.split("delay ")[1].split()[0]) == pytest.approx(3.3, abs=TOL)
    assert len(bottom.get_lines()) == 3
    fig.savefig(tmp_path / "summary.png")
    assert (tmp_path / "summary.png").stat().st_size > 1000
