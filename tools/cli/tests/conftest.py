"""Helpers for driving the nalvor tool on small generated recordings."""

import json
import os
import subprocess

import numpy as np
import pytest

import sigmf_rules

# Name: (SigMF datatype, numpy type, full scale, offset). Unsigned types are read around their
# midpoint: (v - 2^(b-1)) / 2^(b-1), as the tool documents.
DTYPES = {
    "cf64": ("cf64_le", np.dtype("<f8"), 1.0, 0),
    "cf32": ("cf32_le", np.dtype("<f4"), 1.0, 0),
    "ci16": ("ci16_le", np.dtype("<i2"), 32768.0, 0),
    "ci8": ("ci8", np.dtype("i1"), 128.0, 0),
    "cf64_be": ("cf64_be", np.dtype(">f8"), 1.0, 0),
    "cf32_be": ("cf32_be", np.dtype(">f4"), 1.0, 0),
    "ci32": ("ci32_le", np.dtype("<i4"), 2.0 ** 31, 0),
    "ci32_be": ("ci32_be", np.dtype(">i4"), 2.0 ** 31, 0),
    "ci16_be": ("ci16_be", np.dtype(">i2"), 32768.0, 0),
    "cu32": ("cu32_le", np.dtype("<u4"), 2.0 ** 31, 2 ** 31),
    "cu32_be": ("cu32_be", np.dtype(">u4"), 2.0 ** 31, 2 ** 31),
    "cu16": ("cu16_le", np.dtype("<u2"), 32768.0, 32768),
    "cu16_be": ("cu16_be", np.dtype(">u2"), 32768.0, 32768),
    "cu8": ("cu8", np.dtype("u1"), 128.0, 128),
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
    _, dtype, scale, offset = DTYPES[fmt]
    parts = np.empty(2 * x.size)
    parts[0::2], parts[1::2] = x.real * scale, x.imag * scale
    if dtype.kind in "iu":
        info = np.iinfo(dtype)
        parts = np.clip(np.round(parts) + offset, info.min, info.max)
    return parts.astype(dtype).tobytes()


def decode(raw, fmt):
    _, dtype, scale, offset = DTYPES[fmt]
    parts = (np.frombuffer(raw, dtype=dtype).astype(float) - offset) / scale
    return parts[0::2] + 1j * parts[1::2]


def write_sigmf(base, x, fmt="cf64", sample_rate=None, extra=None, captures=None, annotations=None, data=None):
    """Writes base.sigmf-data (data, else x encoded) and base.sigmf-meta; returns base."""
    meta = {"global": {"core:datatype": DTYPES[fmt][0], "core:version": "1.0.0"},
            "captures": captures if captures is not None else [{"core:sample_start": 0}],
            "annotations": annotations or []}
    if sample_rate is not None:
        meta["global"]["core:sample_rate"] = sample_rate
    if extra:
        meta["global"].update(extra)
    with open(str(base) + ".sigmf-data", "wb") as f:
        f.write(encode(x, fmt) if data is None else data)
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

    def run(*args, stdin=subprocess.DEVNULL):
        args = [str(a) for a in args]
        r = Result(subprocess.run([exe] + args, capture_output=True, text=True, timeout=60, stdin=stdin))
        if r.code == 0:
            check_outputs(args)
        return r

    return run


def check_outputs(args):
    """Every SigMF recording a run wrote passes our conformance check."""
    bases = []
    if args[0] in ("shift", "compensate"):
        out = args[2]  # the tests give IN and OUT first
        for suffix in (".sigmf-meta", ".sigmf-data"):
            out = out[:-len(suffix)] if out.endswith(suffix) else out
        bases.append(out)
    if args[0] == "demo" and "--save" in args:
        folder = args[args.index("--save") + 1]
        bases += [os.path.join(folder, f[:-11]) for f in os.listdir(folder) if f.endswith(".sigmf-meta")]
    for base in bases:
        if os.path.exists(base + ".sigmf-meta"):
            sigmf_rules.check(base)


@pytest.fixture
def tones():
    return Tones()
