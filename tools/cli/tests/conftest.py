"""Helpers for driving the nalvor tool on small generated recordings."""

import json
import os
import subprocess

import numpy as np
import pytest

DTYPES = {
    "cf64": ("cf64_le", np.dtype("<f8"), 1.0),
    "cf32": ("cf32_le", np.dtype("<f4"), 1.0),
    "ci16": ("ci16_le", np.dtype("<i2"), 32768.0),
    "ci8": ("ci8", np.dtype("i1"), 128.0),
}


class Tones:
    """A sum of tones below 0.4 cycles per sample: its delayed copy is known exactly."""

    def __init__(self, seed=7, count=40, amplitude=0.25):
        rng = np.random.default_rng(seed)
        self.freq = rng.uniform(-0.4, 0.4, count)
        self.amp = (rng.normal(size=count) + 1j * rng.normal(size=count)) * amplitude / np.sqrt(2 * count)

    def at(self, t):
        t = np.asarray(t, dtype=float)
        return (self.amp[None, :] * np.exp(2j * np.pi * self.freq[None, :] * t[:, None])).sum(axis=1)

    def path(self, n, time=0.0, phase=0.0, gain=1.0, start=0):
        m = np.arange(start, start + n)
        return gain * np.exp(1j * phase) * self.at(m - time)


def encode(x, fmt):
    _, dtype, scale = DTYPES[fmt]
    parts = np.empty(2 * x.size)
    parts[0::2], parts[1::2] = x.real * scale, x.imag * scale
    if dtype.kind == "i":
        info = np.iinfo(dtype)
        parts = np.clip(np.round(parts), info.min, info.max)
    return parts.astype(dtype).tobytes()


def decode(raw, fmt):
    _, dtype, scale = DTYPES[fmt]
    parts = np.frombuffer(raw, dtype=dtype).astype(float) / scale
    return parts[0::2] + 1j * parts[1::2]


def write_sigmf(base, x, fmt="cf64", sample_rate=None, extra=None):
    """Writes base.sigmf-data and base.sigmf-meta; returns base."""
    meta = {"global": {"core:datatype": DTYPES[fmt][0], "core:version": "1.0.0"}, "captures": [
        {"core:sample_start": 0}], "annotations": []}
    if sample_rate is not None:
        meta["global"]["core:sample_rate"] = sample_rate
    if extra:
        meta["global"].update(extra)
    with open(str(base) + ".sigmf-data", "wb") as f:
        f.write(encode(x, fmt))
    with open(str(base) + ".sigmf-meta", "w") as f:
        json.dump(meta, f)
    return str(base)


def read_sigmf(base):
    with open(str(base) + ".sigmf-meta") as f:
        meta = json.load(f)
    fmt = next(k for k, v in DTYPES.items() if v[0] == meta["global"]["core:datatype"])
    with open(str(base) + ".sigmf-data", "rb") as f:
        return decode(f.read(), fmt), meta


def write_raw(path, x, fmt):
    with open(str(path), "wb") as f:
        f.write(encode(x, fmt))
    return str(path)


class Result:
    def __init__(self, proc):
        self.code, self.out, self.err = proc.returncode, proc.stdout, proc.stderr

    def json(self):
        return json.loads(self.out)


@pytest.fixture
def nalvor():
    exe = os.environ.get("NALVOR_CLI")
    if not exe:
        pytest.fail("NALVOR_CLI must name the nalvor executable (ctest sets it)")

    def run(*args):
        return Result(subprocess.run([exe] + [str(a) for a in args], capture_output=True, text=True, timeout=60))

    return run


@pytest.fixture
def tones():
    return Tones()
