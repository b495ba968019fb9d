"""nalvor.write against the reading rule and the tool's reader, and nalvor.compensate_array
against the tool's compensate --calibration (the same bits) and against the constructed paths."""

import json
import os
import subprocess

import numpy as np
import pytest

import nalvor
from synthetic import noise, tones

N = 8192
# (delay, phase, gain) of channels 1 and 2 against channel 0.
PATHS = [(2.37, 0.4, 0.8), (-1.61, -1.2, 1.3)]


def array_channels():
    m = np.arange(N)
    x = [tones(m)] + [g * np.exp(1j * p) * tones(m - d) for d, p, g in PATHS]
    return np.stack([c + noise(N, 1e-4, seed) for seed, c in enumerate(x)])


def decode(raw, dtype, scale, offset, channels):
    parts = (np.frombuffer(raw, dtype=dtype).astype(float) - offset) / scale
    frames = parts[0::2] + 1j * parts[1::2]
    return frames.reshape(-1, channels).T


# datatype: (numpy component type, full scale, unsigned offset), as SigMF defines them.
TYPES = {
    "cf32_le": ("<f4", 1.0, 0), "cf64_be": (">f8", 1.0, 0), "ci16_le": ("<i2", 32768.0, 0),
    "ci16_be": (">i2", 32768.0, 0), "cu8": ("u1", 128.0, 128), "ci8": ("i1", 128.0, 0),
}


@pytest.mark.parametrize("datatype", sorted(TYPES))
def test_write_follows_the_datatype_and_reads_back(tmp_path, datatype):
    x = 0.4 * array_channels() / np.abs(array_channels()).max()
    x[1, 5] = 3 + 0j  # beyond full scale: clipped on integer types, real part only
    clipped = nalvor.write(tmp_path / "rec.sigmf-meta", x, 2e6, datatype=datatype, description="three channels")
    meta = json.load(open(tmp_path / "rec.sigmf-meta"))
    g = meta["global"]
    assert (g["core:datatype"], g["core:num_channels"], g["core:sample_rate"]) == (datatype, 3, 2e6)
    assert g["core:version"] == "1.0.0" and meta["captures"] == [{"core:sample_start": 0}]
    dtype, scale, offset = TYPES[datatype]
    raw = open(tmp_path / "rec.sigmf-data", "rb").read()
    assert len(raw) == N * 3 * 2 * np.dtype(dtype).itemsize
    mine = decode(raw, dtype, scale, offset, 3)
    quantum = 0 if dtype[-2] == "f" else 1 / scale
    tolerance = 1e-7 if dtype.endswith("f4") else 0.51 * quantum
    expected = x.copy()
    if quantum:
        expected[1, 5] = (scale - 1) / scale
        assert clipped == 1
    else:
        assert clipped == 0
    assert np.abs(mine.real - expected.real).max() <= tolerance + 1e-15
    assert np.abs(mine.imag - expected.imag).max() <= tolerance + 1e-15
    if os.environ.get("NALVOR_TEST_NO_RECORDING_LIBRARY"):
        return
    back, info = nalvor.read(tmp_path / "rec.sigmf-meta")
    assert np.array_equal(back, mine) and info["sample_rate"] == 2e6


def test_write_refuses_what_it_cannot_encode(tmp_path):
    with pytest.raises(ValueError, match="datatype"):
        nalvor.write(tmp_path / "r", np.ones(4), datatype="rf32_le")
    with pytest.raises(ValueError, match="NaN"):
        nalvor.write(tmp_path / "r", np.array([1, np.nan]))
    assert os.listdir(tmp_path) == []


def tool_or_skip():
    tool = os.environ.get("NALVOR_CLI")
    if not tool or os.environ.get("NALVOR_TEST_NO_RECORDING_LIBRARY"):
        pytest.skip("this build has no nalvor tool or recording library")
    return tool


def test_compensate_array_is_the_tools_compensate(tmp_path):
    tool = tool_or_skip()
    x = array_channels()
    rec, cal, out = tmp_path / "rec.sigmf-meta", tmp_path / "cal.json", tmp_path / "out.sigmf-meta"
    nalvor.write(rec, x, 1e6, datatype="cf64_le")
    for args in (["array", rec, "--save", cal], ["compensate", rec, out, "--calibration", cal]):
        run = subprocess.run([tool] + [str(a) for a in args], capture_output=True, text=True, timeout=60)
        assert run.returncode == 0, run.stderr
    by_tool, _ = nalvor.read(out)
    mine = nalvor.compensate_array(x, str(cal))
    assert np.array_equal(mine, by_tool)
    # Independent truth: every channel now lies on the reference, away from the filter's edges.
    edge = 40
    for k in (1, 2):
        err = np.abs(mine[k, edge:-edge] - x[0, edge:-edge]).max()
        assert err < 5e-3, (k, err)


def test_compensate_array_refuses_a_calibration_of_other_channels(tmp_path):
    cal = {"nalvor_array_calibration": 1, "reference": 0,
           "channels": [{"channel": c, "time": 0.0, "phase": 0.0, "gain": 1.0} for c in range(4)]}
    with pytest.raises(ValueError, match="made for 4 channels, but x holds 3"):
        nalvor.compensate_array(array_channels(), cal)
