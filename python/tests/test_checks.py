"""What the package refuses before any library call (samples that are not IQ, paths holding NUL,
pools of no thread, one-sample tones), nalvor.iq against the tool's own reader, and the analysis
flags for periodic and unrelated captures, on signals whose answer is known."""

import math
import os

import numpy as np
import pytest

import nalvor

# Every datatype the tool reads: numpy type of one component, full scale, midpoint (the SigMF
# rules as the tool documents them: v / 2^(b-1), unsigned around 2^(b-1)).
DATATYPES = {
    "ci8": ("i1", 128.0, 0), "ci16": ("<i2", 32768.0, 0), "ci32": ("<i4", 2.0 ** 31, 0),
    "cu8": ("u1", 128.0, 128), "cu16": ("<u2", 32768.0, 32768), "cu32": ("<u4", 2.0 ** 31, 2 ** 31),
    "cf32": ("<f4", 1.0, 0), "cf64": ("<f8", 1.0, 0), "cfile": ("<f4", 1.0, 0),
    "ci16_be": (">i2", 32768.0, 0), "cu16_be": (">u2", 32768.0, 32768),
}


def values_of(datatype, seed=2, n=100):
    code, _, _ = DATATYPES[datatype]
    dtype = np.dtype(code)
    rng = np.random.default_rng(seed)
    if dtype.kind == "f":
        return rng.normal(size=2 * n).astype(dtype)
    info = np.iinfo(dtype)
    parts = rng.integers(info.min, info.max, size=2 * n, endpoint=True).astype(dtype)
    parts[:2] = info.min, info.max  # both ends of the range
    return parts


@pytest.mark.parametrize("datatype", sorted(DATATYPES))
def test_iq_scales_as_the_datatype_says(datatype):
    _, scale, midpoint = DATATYPES[datatype]
    parts = values_of(datatype)
    want = ((parts[0::2].astype(float) - midpoint) + 1j * (parts[1::2].astype(float) - midpoint)) / scale
    assert np.array_equal(nalvor.iq(parts.tobytes(), datatype), want)
    assert np.array_equal(nalvor.iq(parts.reshape(-1, 2), datatype), want)
    if parts.dtype.byteorder != ">":  # values as numbers (any numpy type holding them) rather than bytes
        assert np.array_equal(nalvor.iq(parts.astype(np.int64 if parts.dtype.kind in "iu" else float), datatype),
                              want)


@pytest.mark.skipif(bool(os.environ.get("NALVOR_TEST_NO_RECORDING_LIBRARY")), reason="no recording library")
@pytest.mark.parametrize("datatype", ["ci8", "ci16", "cu8", "cu16_be", "ci32", "cu32", "cf32", "cfile"])
def test_iq_gives_what_the_tools_reader_gives(tmp_path, datatype):
    raw = values_of(datatype, seed=5).tobytes()
    path = tmp_path / ("x." + datatype)
    path.write_bytes(raw)
    samples, _ = nalvor.read(str(path), format=datatype)
    assert np.array_equal(nalvor.iq(raw, datatype), samples)


def test_iq_makes_interleaved_integers_estimable():
    # int16 interleaved I/Q of a known path: refused as samples, right once turned into IQ.
    m = np.arange(4096)
    tone = sum(np.exp(2j * np.pi * f * m + 1j * p) for f, p in ((0.031, 0.1), (0.17, 2.0), (-0.22, -1.0)))
    a = tone / 4
    b = 0.8 * np.exp(0.8j) * sum(np.exp(2j * np.pi * f * (m - 2.25) + 1j * p)
                                 for f, p in ((0.031, 0.1), (0.17, 2.0), (-0.22, -1.0))) / 4
    ints = [np.round(np.stack([x.real, x.imag], 1).reshape(-1) * 32767).astype(np.int16) for x in (a, b)]
    with pytest.raises(TypeError, match=r"holds integer values \(dtype int16\).*nalvor\.iq\(raw, \"ci16\"\)"):
        nalvor.estimate(*ints)
    est = nalvor.estimate(nalvor.iq(ints[0], "ci16"), nalvor.iq(ints[1], "ci16"), method="refined")
    # 16-bit rounding leaves errors near 1e-4: a delay or phase off by 0.01 is a wrong reading.
    assert abs(est.time - 2.25) < 0.01 and abs(est.phase - 0.8) < 0.01 and abs(est.gain - 0.8) < 0.01


X = np.exp(2j * np.pi * 0.01 * np.arange(64))


@pytest.mark.parametrize("call,error,match", [
    (lambda: nalvor.estimate(X.real, X.real), TypeError, "real-valued values .*nalvor.iq"),
    (lambda: nalvor.estimate(X, np.zeros(64, np.int16)), TypeError, "b holds integer values"),
    (lambda: nalvor.shift(X.real, 1.0, 0.0, 1.0), TypeError, "x holds real-valued"),
    (lambda: nalvor.estimate_array(np.ones((2, 64))), TypeError, "x holds real-valued"),
    (lambda: nalvor.track(X.real, X.real, block=16), TypeError, "a holds real-valued"),
    (lambda: nalvor.estimate_tone(X[:1]), ValueError, "x has 1 samples; a frequency needs at least two"),
    (lambda: nalvor.track(X, X, block=16, threads=0), ValueError, "threads must be at least 1"),
    (lambda: nalvor.track(X, X, block=8), ValueError, "block 8 is below 16 samples"),
    (lambda: nalvor.track(X, X, block=16, threads=1.5), TypeError, "threads must be an integer"),
    (lambda: nalvor.estimate_many([(X, X)], threads=-2), ValueError, "threads must be at least 1"),
    (lambda: nalvor.measure(X, X, 32, 0, 0.0, 0.0, 0.0), ValueError, "gain_corr must be a positive finite"),
    (lambda: nalvor.measure(X, X, 32, 0, 0.0, 0.0, -1.0), ValueError, "gain_corr must be a positive finite"),
    (lambda: nalvor.measure(X, X, 32, 0, 0.0, float("nan"), 1.0), ValueError, "phase_corr must be a finite number"),
    (lambda: nalvor.measure(X, X, 32, 0, float("inf"), 0.0, 1.0), ValueError, "time_corr must be a finite"),
    (lambda: nalvor.compensate(X, 0.0, 0.0, 1e-320), ValueError, "its inverse is not finite"),
    (lambda: nalvor.shift(X * 1e10, 0.0, 0.0, 1e300), ValueError, r"with gain 1e\+300 sample 0 of the result is not"),
    (lambda: nalvor.read("a.cf32\0b"), ValueError, "holds a NUL character"),
    (lambda: nalvor.read(b"a.cf32\0b"), ValueError, "holds a NUL character"),
    (lambda: nalvor.read("a.cf32", format="cf32\0"), ValueError, "holds a NUL character"),
    (lambda: nalvor.estimate_many([("a\0.sigmf-meta", X)]), ValueError, "holds a NUL character"),
    (lambda: nalvor.iq(np.arange(3), "ci16"), ValueError, "a flat array of even length"),
    (lambda: nalvor.iq(np.array([0, 40000]), "ci16"), ValueError, r"ci16 values lie in -32768 \.\. 32767"),
    (lambda: nalvor.iq(np.array([0.5, 1.0]), "ci8"), ValueError, "raw holds fractions"),
    (lambda: nalvor.iq(b"\0\0\0", "ci16"), ValueError, "not a whole number of ci16 samples"),
    (lambda: nalvor.iq(np.zeros(4), "ci12"), ValueError, "datatype 'ci12' is not one of"),
    (lambda: nalvor.iq(np.zeros(4), 16), TypeError, "datatype must be a str"),
    (lambda: nalvor.iq(np.zeros(4, complex), "cf32"), TypeError, "integer or real I/Q values"),
])
def test_refusals(call, error, match):
    with pytest.raises(error, match=match):
        call()


def test_many_blocks_are_announced_once(monkeypatch):
    # The threshold lowered from a million so that the warning is seen on a short track.
    monkeypatch.setattr(nalvor._track, "MANY_BLOCKS", 5)
    x = np.exp(2j * np.pi * np.random.default_rng(1).uniform(-0.4, 0.4, 30) * np.arange(4096)[:, None]).sum(1)
    with pytest.warns(RuntimeWarning) as record:
        nalvor.track(x, x, block=512)
    assert [str(w.message) for w in record] == ["track: block 512 with hop 512 makes 8 blocks; a larger hop or "
                                                "block makes fewer"]


def test_a_nul_never_reaches_another_file(tmp_path):
    # "x.cf32\0junk" would name x.cf32 to the C library: it must not be read.
    (tmp_path / "x.cf32").write_bytes(np.ones(16, np.complex64).tobytes())
    with pytest.raises(ValueError, match="NUL"):
        nalvor.read(str(tmp_path / "x.cf32") + "\0junk")


PERIOD = 64


def periodic(n, time, phase, gain, seed):
    """Harmonics of 1/PERIOD within |f| < 0.4, random amplitudes, delayed by time: every
    time + k PERIOD fits it as well."""
    rng = np.random.default_rng(seed)
    k = np.arange(-int(0.4 * PERIOD), int(0.4 * PERIOD) + 1)
    amp = (rng.normal(size=k.size) + 1j * rng.normal(size=k.size)) / math.sqrt(2 * k.size)
    return gain * np.exp(1j * phase) * (amp * np.exp(2j * np.pi * k * (np.arange(n)[:, None] - time) / PERIOD)).sum(1)


def noise(rng, n, std):
    return std / math.sqrt(2) * (rng.normal(size=n) + 1j * rng.normal(size=n))


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_periodic_signal_is_flagged_with_its_period(seed):
    rng = np.random.default_rng(seed + 10)
    a = periodic(4096, 0.0, 0.0, 1.0, seed) + noise(rng, 4096, 0.05)
    b = periodic(4096, -7.5, -0.6, 1.4, seed) + noise(rng, 4096, 0.05)
    est = nalvor.estimate(a, b, method="refined")
    assert abs(est.time + 7.5) < 0.01 and abs(est.phase + 0.6) < 0.01 and abs(est.gain - 1.4) < 0.01
    assert est.flags == ("ambiguous",) and abs(est.period - PERIOD) < 0.5
    core = nalvor.estimate(a, b, method="core")  # the export's own peak, any alias of the delay
    assert "ambiguous" in core.flags and abs(math.remainder(core.time + 7.5, PERIOD)) < 0.05


def test_unrelated_captures_show_no_signal_and_a_plain_one_no_flag():
    rng = np.random.default_rng(4)
    dead = nalvor.estimate(noise(rng, 4096, 1.0), noise(rng, 4096, 1.0), method="refined")
    assert {"low_snr", "no_signal"} <= set(dead.flags)
    m = np.arange(4096)
    freqs = rng.uniform(-0.4, 0.4, 200)
    sig = lambda t: np.exp(2j * np.pi * freqs[None, :] * (m[:, None] - t)).sum(1)  # noqa: E731
    plain = nalvor.estimate(sig(0.0), sig(3.3), method="refined")
    assert plain.flags == () and plain.period == 0.0 and abs(plain.time - 3.3) < 1e-6
