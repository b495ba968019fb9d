"""What the package refuses before calling the library, and what it lets through."""

import numpy as np
import pytest

import nalvor

N = 256


def noise(n=N, seed=5):
    rng = np.random.default_rng(seed)
    return rng.normal(size=n) + 1j * rng.normal(size=n)


def with_value(x, at, value):
    x = np.array(x)
    x[at] = value
    return x


X = noise()
ZEROS = np.zeros(N, dtype=np.complex128)
NAN_AT_5 = with_value(X, 5, complex(np.nan, 0))
INF_AT_7 = with_value(X, 7, complex(0, np.inf))


@pytest.mark.parametrize("name,call", [
    ("a", lambda: nalvor.estimate(None, None)),
    ("b", lambda: nalvor.estimate(X, None)),
    ("a", lambda: nalvor.estimate("0.5, 1.0", X)),
    ("b", lambda: nalvor.estimate(X, b"\x00\x01")),
    ("b", lambda: nalvor.estimate(X, ["1", "2"])),
    ("a", lambda: nalvor.estimate(object(), X)),
    ("a", lambda: nalvor.estimate({1: 2}, X)),
    ("a", lambda: nalvor.estimate(np.array([True, False] * 8), X)),
    ("b", lambda: nalvor.estimate(X, [1.0, [2.0, 3.0]])),
    ("b", lambda: nalvor.estimate(X, np.array([None] * N))),
    ("iterations", lambda: nalvor.estimate(X, X, iterations="3")),
    ("method", lambda: nalvor.estimate(X, X, method=3)),
    ("path", lambda: nalvor.read(None)),
    ("format", lambda: nalvor.read("x.bin", format=32)),
    ("offset", lambda: nalvor.read("x.bin", offset=1.0)),
    ("count", lambda: nalvor.read("x.bin", count=True)),
    ("x", lambda: nalvor.estimate_tone(None)),
    ("a", lambda: nalvor.calibrate(None, X, 64, 8)),
    ("ref_length", lambda: nalvor.calibrate(X, X, "64", 8)),
    ("gap", lambda: nalvor.calibrate(X, X, 64, None)),
    ("time_corr", lambda: nalvor.measure(X, X, 64, 8, time_corr="0")),
    ("gain_corr", lambda: nalvor.measure(X, X, 64, 8, gain_corr=None)),
    ("x", lambda: nalvor.compensate("x", 1.0, 0.0, 1.0)),
    ("time", lambda: nalvor.compensate(X, "1.5", 0.0, 1.0)),
    ("phase", lambda: nalvor.compensate(X, 1.5, None, 1.0)),
    ("pad", lambda: nalvor.compensate(X, 1.5, 0.0, 1.0, pad="40")),
    ("gain", lambda: nalvor.shift(X, 1.0, 0.0, 1j)),
    ("x", lambda: nalvor.shift(None, 1.0, 0.0, 1.0)),
    ("x", lambda: nalvor.meas_part(None, 1, 1)),
])
def test_what_is_not_a_signal_or_a_number_is_a_type_error_naming_it(name, call):
    with pytest.raises(TypeError, match="^%s must " % name):
        call()


@pytest.mark.parametrize("call,match", [
    (lambda: nalvor.estimate(NAN_AT_5, X), "^a holds NaN or infinite samples, the first at index 5$"),
    (lambda: nalvor.estimate(X, INF_AT_7), "^b holds NaN or infinite samples, the first at index 7$"),
    (lambda: nalvor.estimate(ZEROS, X), "^a is all zero"),
    (lambda: nalvor.estimate(X, ZEROS[:10]), "^b is all zero"),
    (lambda: nalvor.estimate_tone(ZEROS), "^x is all zero"),
    (lambda: nalvor.estimate_tone(INF_AT_7), "^x holds NaN"),
    (lambda: nalvor.calibrate(X, with_value(X, slice(0, 64), 0), 64, 8), "^the reference part of b is all zero"),
    (lambda: nalvor.calibrate(with_value(X, 100, np.nan), X, 64, 8),
     "^the measurement part of a holds NaN or infinite samples, the first at index 28$"),
    (lambda: nalvor.measure(X, with_value(X, slice(72, None), 0), 64, 8), "^the measurement part of b is all zero"),
    (lambda: nalvor.shift(NAN_AT_5, 1.0, 0.0, 1.0), "^x holds NaN"),
    (lambda: nalvor.compensate(INF_AT_7, 1.0, 0.0, 1.0), "^x holds NaN"),
    # The tool's rules for time, phase and gain.
    (lambda: nalvor.compensate(X, 1.0, 0.0, 0.0), "gain must be positive"),
    (lambda: nalvor.compensate(X, 1.0, 0.0, -1.0), "gain must be positive"),
    (lambda: nalvor.compensate(X, 1.0, 0.0, np.nan), "gain must be finite"),
    (lambda: nalvor.compensate(X, 1.0, 0.0, np.inf), "gain must be finite"),
    (lambda: nalvor.compensate(X, 1.0, np.inf, 1.0), "phase must be a finite"),
    (lambda: nalvor.compensate(X, -np.inf, 0.0, 1.0), "time must be a finite"),
    (lambda: nalvor.compensate(X, 1.5e9, 0.0, 1.0), "at most 1e\\+09 in magnitude"),
    (lambda: nalvor.shift(X, np.nan, 0.0, 1.0), "time must be a finite"),
    (lambda: nalvor.shift(X, -1.5e9, 0.0, 1.0), "at most 1e\\+09 in magnitude"),
    (lambda: nalvor.shift(X, 1.0, np.nan, 1.0), "phase must be a finite"),
    (lambda: nalvor.shift(X, 1.0, 0.0, -np.inf), "gain must be finite"),
    (lambda: nalvor.estimate(X, X, iterations=2.5), "iterations must be an integer"),
    (lambda: nalvor.estimate(X, X, iterations=np.nan), "iterations must be an integer"),
    (lambda: nalvor.estimate(X, X, method="fast"), "method must be None, 'core' or 'refined'"),
    (lambda: nalvor.estimate(X, X, iterations=2, method="refined"), "iterations must be 3"),
    (lambda: nalvor.estimate(NAN_AT_5, X, method="refined"), "^a holds NaN or infinite samples"),
    (lambda: nalvor.estimate(X, ZEROS, method="core"), "^b is all zero"),
    (lambda: nalvor.read("x.bin", offset=-1), "offset must be 0 or more"),
    (lambda: nalvor.read("x.bin", count=-2), "count must be 0 or more"),
])
def test_samples_and_values_that_cannot_be_used_are_a_value_error(call, match):
    with pytest.raises(ValueError, match=match):
        call()


def test_what_the_tool_accepts_the_package_accepts():
    # The shifter takes a zero or negative gain; only Compensate divides by it.
    x = noise(64)
    assert not nalvor.shift(x, 2.0, 0.0, 0.0).samples.any()
    assert np.array_equal(nalvor.shift(x, 2.0, 0.3, -1.0).samples, -nalvor.shift(x, 2.0, 0.3, 1.0).samples)
    # Delays up to 1e9 samples are taken: the signal is all shifted out.
    assert not nalvor.shift(x, 1e9, 0.0, 1.0).samples.any()
    # Scalars of numpy types, and integers, are numbers.
    assert nalvor.estimate(x, x, iterations=np.int32(3)).gain == pytest.approx(1.0, rel=1e-12)
    assert np.array_equal(nalvor.compensate(x, np.float32(1.0), np.array(0.0), 2), nalvor.compensate(x, 1, 0, 2.0))
    # A capture of zeros is a signal to shift.
    assert not nalvor.compensate(np.zeros(64, complex), 1.0, 0.0, 1.0).any()


def test_samples_a_call_does_not_use_are_not_checked():
    # NaN in the gap, beyond the common measurement length and beyond the
    # common estimate length changes nothing.
    a, b = noise(200, 1), noise(200, 2)
    cal = nalvor.calibrate(a, b, 64, 8)
    dirty_a = with_value(a, slice(64, 72), np.nan)
    assert nalvor.calibrate(dirty_a, np.concatenate([b, [np.nan]]), 64, 8) == cal
    assert nalvor.estimate(np.concatenate([a, [np.inf]]), b) == nalvor.estimate(a, b)
