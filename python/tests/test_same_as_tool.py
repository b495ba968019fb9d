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


def two_part_captures():
    """A reference part, a gap and a measurement part in which the path has moved on."""
    a, b = captures(n=16384, delay=4.37, seed=6)
    _, b_moved = captures(n=16384, delay=4.62, seed=6)
    b = np.concatenate([b[:8192], b_moved[8192:] * 1.1 * np.exp(0.3j)])
    return a, b


# Each row: the subcommand, its extra arguments, and the package's call with the same meaning.
TWO_PART = {
    "calibrate": ([], lambda a, b, m: nalvor.calibrate(a, b, 6144, 1024, method=m)),
    "measure": (["--time-corr", "0.25", "--phase-corr", "0.3", "--gain-corr", "1.1"],
                lambda a, b, m: nalvor.measure(a, b, 6144, 1024, 0.25, 0.3, 1.1, method=m)),
}


@pytest.mark.parametrize("method", ["refined", "core", None])
@pytest.mark.parametrize("command", sorted(TWO_PART))
def test_tool_and_package_give_the_same_two_part_result(tmp_path, command, method):
    tool = os.environ.get("NALVOR_CLI")
    if not tool:
        pytest.skip("this build has no nalvor tool")
    a, b = two_part_captures()
    pa, pb = write_cf64(tmp_path / "a.cf64", a), write_cf64(tmp_path / "b.cf64", b)
    extra, call = TWO_PART[command]
    args = [tool, command, pa, pb, "--ref-length", "6144", "--gap", "1024", "--json"] + extra
    run = subprocess.run(args + (["--method", method] if method else []), capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, run.stderr
    got = json.loads(run.stdout)
    cal = call(a, b, method) if method else call(a, b, "refined")
    if method is None:  # the package's default is the tool's
        cal = getattr(nalvor, command)(a, b, 6144, 1024, *([0.25, 0.3, 1.1] if command == "measure" else []))
    ref, diff = got["reference"], got["difference"]
    assert (ref["delay_samples"], ref["phase_rad"], ref["gain"]) == (cal.ref_time, cal.ref_phase, cal.ref_gain)
    assert (diff["time_samples"], diff["phase_rad"], diff["gain_ratio"]) == cal.corrections
    assert (got["ref_delay_std_samples"], got["ref_phase_std_rad"], got["ref_gain_std"]) == \
        (cal.ref_time_std, cal.ref_phase_std, cal.ref_gain_std)
    assert (got["delay_diff_std_samples"], got["phase_diff_std_rad"], got["gain_ratio_std"]) == \
        (cal.time_diff_std, cal.phase_diff_std, cal.gain_ratio_std)
    assert got["method"] == cal.method == (method or "refined")
    assert (tuple(got["ref_flags"]), tuple(got["meas_flags"])) == (cal.ref_flags, cal.meas_flags)


# The tool streams long recordings in blocks whose outputs are those of one call, bit for bit.
SHIFTS = {
    "shift": lambda x: nalvor.shift(x, 2.7, 0.3, 0.9).samples,
    "compensate": lambda x: nalvor.compensate(x, 2.7, 0.3, 0.9),
}


@pytest.mark.parametrize("command", sorted(SHIFTS))
def test_tool_and_package_shift_and_compensate_alike(tmp_path, command):
    tool = os.environ.get("NALVOR_CLI")
    if not tool:
        pytest.skip("this build has no nalvor tool")
    x, _ = captures(n=5000)
    src, out = write_cf64(tmp_path / "x.cf64", x), tmp_path / "out.cf64"
    run = subprocess.run([tool, command, src, str(out), "--time", "2.7", "--phase", "0.3", "--gain", "0.9"],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    parts = np.fromfile(str(out), dtype="<f8")
    assert np.array_equal(parts[0::2] + 1j * parts[1::2], SHIFTS[command](x))
