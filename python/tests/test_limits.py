"""The package's mirror of the library's limits, checked against the library itself.

The calls at the longest inputs hold about 2 GiB of library vectors each and
take a few seconds; ctest runs them alone (RESOURCE_LOCK).
"""

import ctypes
import re
import tracemalloc
from pathlib import Path

import numpy as np
import pytest

import nalvor
from nalvor import _library, _limits, _track

HEADER = Path(__file__).resolve().parents[2] / "include" / "nalvor.h"
MACROS = {
    "NALVOR_MAX_ESTIMATE_LENGTH": _limits.MAX_ESTIMATE_LENGTH,
    "NALVOR_MAX_TONE_LENGTH": _limits.MAX_TONE_LENGTH,
    "NALVOR_MAX_SHIFT_LENGTH": _limits.MAX_SHIFT_LENGTH,
    "NALVOR_MAX_COMPENSATE_LENGTH": _limits.MAX_COMPENSATE_LENGTH,
}
PATH = 0.5 * np.exp(0.25j)  # gain 0.5, phase 0.25
SENTINEL = -1.25e300


def noise(n, seed):
    rng = np.random.default_rng(seed)
    return rng.normal(size=n) + 1j * rng.normal(size=n)


def impulse(n, at, value=1.0):
    x = np.zeros(n, dtype=np.complex128)
    x[at] = value
    return x


def ptr(x):
    return ctypes.c_void_p(x.ctypes.data)


def doubles(k):
    return [ctypes.c_double(SENTINEL) for _ in range(k)]


def refs(values):
    return [ctypes.byref(v) for v in values]


def untouched(values):
    return all(v.value == SENTINEL for v in values)


def test_the_mirrored_limits_are_those_of_the_header():
    if not HEADER.exists():
        pytest.skip("no include/nalvor.h beside this copy of the tests")
    text = HEADER.read_text()
    for macro, value in MACROS.items():
        assert int(re.search(r"#define %s (\d+)" % macro, text).group(1)) == value, macro
    # The doors' delay limit, of the analysis header that keeps their shared rules.
    analysis = (HEADER.parent / "nalvor_analysis.h").read_text()
    assert int(re.search(r"#define NALVOR_MAX_DELAY (\d+)", analysis).group(1)) == _limits.MAX_DELAY
    for macro, value in (("NALVOR_LEAST_BLOCK", _track.LEAST_BLOCK), ("NALVOR_MANY_BLOCKS", _track.MANY_BLOCKS)):
        assert int(re.search(r"#define %s (\d+)" % macro, analysis).group(1)) == value, macro


# The package at each limit (the library must then succeed), with answers
# that impulses make exact: their cross spectrum is a pure complex
# exponential, so only rounding over 2^23 bins remains (1e-6 allows for it
# many times over); the shifter's whole-sample filter passes an impulse
# within 2.4e-6 (its centre tap is 0.99999762).
def estimate_at(n):
    # The export alone (a pass count other than 3): the limit is its own.
    est = nalvor.estimate(impulse(n, 0), impulse(n, 3, PATH), iterations=4)
    assert est == pytest.approx((3.0, 0.25, 0.5), abs=1e-6)


def estimate_tone_at(n):
    t = np.arange(n)
    tone = nalvor.estimate_tone(np.exp(1j * (2 * np.pi * np.mod(0.1 * t, 1.0) + 0.3)))
    assert tone.freq == pytest.approx(0.1, abs=1e-12) and tone.phase == pytest.approx(0.3, abs=1e-6)


def shift_at(n):
    shifted = nalvor.shift(impulse(n, 100), 7.0, 0.0, 2.0)
    assert abs(shifted.samples[107] - 2.0) < 2.0 * 2.4e-6
    assert (shifted.head_invalid, shifted.tail_invalid) == (18, 5)


def compensate_at(n):
    # A delay of 3 samples needs a padding of 2 * (12 + 3).
    out = nalvor.compensate(impulse(n - 30, 1000), 3.0, 0.0, 2.0, pad=30)
    assert abs(out[997] - 0.5) < 0.5 * 2.4e-6


# The library one past each limit, called directly: status 1, nothing written.
def estimate_past_library(n):
    x, out = np.zeros(n, dtype=np.complex128), doubles(3)
    assert _library.load().EstTimePhaseGain(ptr(x), ptr(x), n, n, *refs(out), 3) == 1
    assert untouched(out)


def estimate_tone_past_library(n):
    x, out = np.zeros(n, dtype=np.complex128), doubles(2)
    assert _library.load().Estimate_ml_freq(ptr(x), n, 3, *refs(out)) == 1
    assert untouched(out)


def shift_past_library(n):
    x, dst = np.zeros(n, dtype=np.complex128), np.zeros(n, dtype=np.complex128)
    dst[:64] = SENTINEL
    head, tail = ctypes.c_int(-1), ctypes.c_int(-1)
    status = _library.load().ShiftTimePhaseGain(ptr(x), n, 7.0, 0.0, 2.0, ptr(dst), ctypes.byref(head),
                                                ctypes.byref(tail))
    assert status == 1 and (head.value, tail.value) == (-1, -1) and (dst[:64] == SENTINEL).all()


def compensate_past_library(n):
    x, dst = np.zeros(n - 30, dtype=np.complex128), np.zeros(n - 30, dtype=np.complex128)
    dst[:64] = SENTINEL
    assert _library.load().Compensate(ptr(x), n - 30, 3.0, 0.0, 2.0, ptr(dst), 30) == 1
    assert (dst[:64] == SENTINEL).all()


# The package one past each limit: refused before anything is converted.
def estimate_past_package(n):
    nalvor.estimate(np.zeros(n + 5, complex), np.zeros(n, complex))


def estimate_tone_past_package(n):
    nalvor.estimate_tone(np.zeros(n, complex))


def shift_past_package(n):
    nalvor.shift(np.zeros(n, complex), 7.0, 0.0, 2.0)


def compensate_past_package(n):
    nalvor.compensate(np.zeros(n - 30, complex), 3.0, 0.0, 2.0, pad=30)


@pytest.mark.parametrize("macro,at_limit,past_library,past_package", [
    ("NALVOR_MAX_ESTIMATE_LENGTH", estimate_at, estimate_past_library, estimate_past_package),
    ("NALVOR_MAX_TONE_LENGTH", estimate_tone_at, estimate_tone_past_library, estimate_tone_past_package),
    ("NALVOR_MAX_SHIFT_LENGTH", shift_at, shift_past_library, shift_past_package),
    ("NALVOR_MAX_COMPENSATE_LENGTH", compensate_at, compensate_past_library, compensate_past_package),
], ids=["EstTimePhaseGain", "Estimate_ml_freq", "ShiftTimePhaseGain", "Compensate"])
def test_package_and_library_take_the_same_longest_input(macro, at_limit, past_library, past_package):
    limit = MACROS[macro]
    at_limit(limit)
    past_library(limit + 1)
    with pytest.raises(ValueError, match="at most %d \\(%s\\)" % (limit, macro)):
        past_package(limit + 1)


@pytest.mark.parametrize("ref,meas,refs_written", [
    (_limits.MAX_ESTIMATE_LENGTH + 1, 64, False),
    (64, _limits.MAX_ESTIMATE_LENGTH + 1, True),
])
def test_each_part_of_a_two_part_capture_takes_the_longest_estimate(ref, meas, refs_written):
    n = ref + 8 + meas
    x = np.zeros(n, dtype=np.complex128)
    x[0] = x[ref + 8] = 1.0
    lib = _library.load()
    for name, call in (("Calibrate", lib.Calibrate), ("Measure", lib.Measure)):
        out = doubles(6)
        corrections = () if name == "Calibrate" else (0.0, 0.0, 1.0)
        assert call(ptr(x), ptr(x), n, n, ref, ref, 8, *corrections, *refs(out)) == 1, name
        assert untouched(out[:3]), name
        assert untouched(out[3:]) == (not refs_written), name
    refused = "at most %d \\(NALVOR_MAX_ESTIMATE_LENGTH\\)" % _limits.MAX_ESTIMATE_LENGTH
    for call in (nalvor.calibrate, nalvor.measure):
        with pytest.raises(ValueError, match=refused):
            call(x, x, ref, 8)


@pytest.mark.parametrize("len_a,len_b,ref1,ref2,gap", [
    (300, 300, 64, 64, 8),
    (400, 333, 64, 50, 20),
    (333, 400, 40, 70, 0),
])
def test_two_part_calls_give_what_the_library_gives_on_the_whole_captures(len_a, len_b, ref1, ref2, gap):
    # The package hands the library only the samples the estimates use; the
    # results must be those of the captures as they are.
    a, b = noise(len_a, 1), noise(len_b, 2)
    lib = _library.load()
    out = doubles(6)
    assert lib.Calibrate(ptr(a), ptr(b), len_a, len_b, ref1, ref2, gap, *refs(out)) == 0
    assert nalvor.calibrate(a, b, ref1, gap, ref_length2=ref2, method="core") == tuple(v.value for v in out)
    assert lib.Measure(ptr(a), ptr(b), len_a, len_b, ref1, ref2, gap, 0.5, -0.2, 1.5, *refs(out)) == 0
    assert nalvor.measure(a, b, ref1, gap, 0.5, -0.2, 1.5, ref_length2=ref2, method="core") == \
        tuple(v.value for v in out)


def test_a_huge_memory_map_is_refused_by_its_length_and_only_used_parts_are_converted(tmp_path):
    # A sparse file of 4.3e9 complex64 samples: as complex128 it would take 69 GB.
    size = 4_300_000_000
    y = np.memmap(tmp_path / "huge.cf32", dtype=np.complex64, mode="w+", shape=(size,))
    y[:2_000_000] = nalvor.iq(np.random.default_rng(4).integers(-100, 100, 4_000_000), "ci8")
    refusals = [
        (lambda: nalvor.estimate(y, y), "NALVOR_MAX_ESTIMATE_LENGTH"),
        (lambda: nalvor.estimate_tone(y), "NALVOR_MAX_TONE_LENGTH"),
        (lambda: nalvor.calibrate(y, y, 1000, 10), "NALVOR_MAX_ESTIMATE_LENGTH"),
        (lambda: nalvor.shift(y, 1.0, 0.0, 1.0), "NALVOR_MAX_SHIFT_LENGTH"),
        (lambda: nalvor.compensate(y, 1.0, 0.0, 1.0), "NALVOR_MAX_COMPENSATE_LENGTH"),
        (lambda: nalvor.meas_part(y, 0, 0), "the largest C int"),
        (lambda: nalvor.meas_part(y, 2**31 - 1, 0), "the largest C int"),
    ]
    tracemalloc.start()
    try:
        for call, macro in refusals:
            with pytest.raises(ValueError, match=macro):
                call()
        refused_peak = tracemalloc.get_traced_memory()[1]
        est = nalvor.estimate(y, y[:10**6])
        cal = nalvor.calibrate(y, y[:2_000_000], 100_000, 100_000)
        used_peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    # The same samples on both sides: no delay, phase or gain, up to the
    # rounding of the refinement passes.
    assert est == pytest.approx((0.0, 0.0, 1.0), abs=1e-9)
    assert cal.ref_gain == 1 and cal.gain_ratio == 1 and abs(cal.ref_time) < 1e-9
    # Refusals convert nothing (a few kB of Python objects); the calls convert
    # the parts they use: 2 x 1.9e6 samples of 16 bytes for calibrate.
    assert refused_peak < 1e6
    assert used_peak < 100e6
