"""The package and the nalvor tool call the same libraries: the same captures give the same numbers,
to the last bit, through both doors."""

import json
import os
import subprocess

import numpy as np
import pytest

import nalvor


def captures(n=8192, delay=4.37, seed=5):
    """Two noisy captures of one band-limited signal, the second delayed, rotated and scaled."""
    rng = np.random.default_rng(seed)
    spectrum = rng.normal(size=n) + 1j * rng.normal(size=n)
    f = np.fft.fftfreq(n)
    spectrum[np.abs(f) > 0.3] = 0
    a = np.fft.ifft(spectrum)
    b = 0.8 * np.exp(0.6j) * np.fft.ifft(spectrum * np.exp(-2j * np.pi * f * delay))
    scale = 1e-3 * np.sqrt(np.mean(np.abs(a) ** 2))
    a = a + scale * (rng.normal(size=n) + 1j * rng.normal(size=n))
    b = b + scale * (rng.normal(size=n) + 1j * rng.normal(size=n))
    return a, b


def write_cf64(path, x):
    parts = np.empty(2 * x.size)
    parts[0::2], parts[1::2] = x.real, x.imag
    parts.astype("<f8").tofile(str(path))
    return str(path)


@pytest.mark.parametrize("method", ["refined", "core"])
def test_tool_and_package_give_the_same_estimate(tmp_path, method):
    tool = os.environ.get("NALVOR_CLI")
    if not tool:
        pytest.skip("this build has no nalvor tool")
    a, b = captures()
    pa, pb = write_cf64(tmp_path / "a.cf64", a), write_cf64(tmp_path / "b.cf64", b)
    run = subprocess.run([tool, "estimate", pa, pb, "--json", "--method", method], capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    # JSON carries the shortest text that reads back as the same double.
    got = json.loads(run.stdout)
    est = nalvor.estimate(a, b, method=method)
    assert (got["delay_samples"], got["phase_rad"], got["gain"]) == tuple(est)
    assert (got["delay_std_samples"], got["phase_std_rad"], got["gain_std"], got["coherence"]) == \
        (est.time_std, est.phase_std, est.gain_std, est.coherence)
    assert got["method"] == est.method == method
