"""array --bandpass and compensate's equaliser on simulated receiver paths
(bench/accuracy/bandpass_paths.py), and the array calibration file's versions."""

import json
import sys
from pathlib import Path

import numpy as np
import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "bench" / "accuracy"))
import bandpass_paths as paths  # noqa: E402

CHANNELS = 4
MIDDLE = slice(4096, -4096)  # away from the ends, where the taps reach beyond the recording


def write(path, x):
    frames = np.empty((x.shape[1], 2 * x.shape[0]))
    frames[:, 0::2], frames[:, 1::2] = x.T.real, x.T.imag
    frames.astype("<f8").tofile(str(path))
    return str(path)


def read(path):
    v = np.fromfile(str(path), "<f8").reshape(-1, 2 * CHANNELS)
    return (v[:, 0::2] + 1j * v[:, 1::2]).T


RAW = ("--format", "cf64", "--channels", CHANNELS)


@pytest.fixture(scope="module")
def recordings(tmp_path_factory):
    """Per case: a noisy recording to calibrate on and a noiseless one through the same paths."""
    d = tmp_path_factory.mktemp("bandpass")
    out = {}
    for case, delays_only in (("paths", False), ("delays", True)):
        cal = write(d / (case + "-cal.cf64"), paths.simulate(1 << 17, 30, np.random.default_rng(21), delays_only=delays_only))
        clean = write(d / (case + ".cf64"), paths.simulate(1 << 16, 200, np.random.default_rng(22), delays_only=delays_only))
        out[case] = (cal, clean)
    return out


def mismatch(z):
    """Each channel's distance from the reference, relative: 0 when the paths match exactly."""
    return [np.linalg.norm(z[c, MIDDLE] - z[0, MIDDLE]) / np.linalg.norm(z[0, MIDDLE]) for c in range(1, CHANNELS)]


def calibrate_and_compensate(nalvor, tmp_path, cal, clean, bandpass, name):
    save = tmp_path / (name + ".json")
    args = ["array", cal, *RAW, "--save", save, "--quiet"] + (["--bandpass", 32] if bandpass else [])
    r = nalvor(*args)
    assert r.code == 0, r.err
    out = tmp_path / (name + "-out.cf64")
    r = nalvor("compensate", clean, out, *RAW, "--calibration", save, "--json", "--quiet")
    assert r.code == 0, r.err
    return read(out), r.json(), save


def test_the_equaliser_matches_the_channels_across_the_band(nalvor, tmp_path, recordings):
    cal, clean = recordings["paths"]
    plain, _, _ = calibrate_and_compensate(nalvor, tmp_path, cal, clean, False, "plain")
    equalised, applied, save = calibrate_and_compensate(nalvor, tmp_path, cal, clean, True, "bandpass")
    # The paths differ by 1-4 % across the band; delay, phase and gain leave that. At this
    # length each of the 32 sub-bands is measured to about 5e-4 in amplitude and in phase
    # (7.5e-4 together), a little more at the signal's edges: the equaliser leaves 3e-3 at most.
    assert min(mismatch(plain)) > 1e-2
    assert max(mismatch(equalised)) < 3e-3, mismatch(equalised)
    doc = json.loads(Path(save).read_text())
    assert doc["version"] == 2 and "bandpass" not in doc["channels"][0]
    for c in range(1, CHANNELS):
        assert doc["channels"][c]["bandpass"]["model"] == "subbands"
        e = applied["corrections"][c]["equaliser"]
        assert e["model"] == "subbands" and e["subbands"] == 32
        assert e["taps"] == 2 * 128 + 1 and e["phase_rms_rad"] < 1e-4 and e["amplitude_rms"] < 1e-4
    np.testing.assert_array_equal(equalised[0], read(clean)[0])  # the reference is copied


def test_the_equaliser_streams_alike_in_any_block(nalvor, tmp_path, recordings, monkeypatch):
    cal, clean = recordings["paths"]
    whole, _, _ = calibrate_and_compensate(nalvor, tmp_path, cal, clean, True, "default")
    monkeypatch.setenv("NALVOR_STREAM_BLOCK", "1000")
    small, _, _ = calibrate_and_compensate(nalvor, tmp_path, cal, clean, True, "small")
    # Blocks cut the overlap-save differently: the transforms' rounding only.
    np.testing.assert_allclose(small, whole, rtol=0, atol=1e-13)
    # A stream of unknown length, read from standard input, in the same blocks.
    with open(clean, "rb") as stdin:
        r = nalvor("compensate", "-", tmp_path / "piped.cf64", *RAW, "--calibration", tmp_path / "small.json",
                   "--quiet", stdin=stdin)
    assert r.code == 0, r.err
    np.testing.assert_array_equal(read(tmp_path / "piped.cf64"), small)


def test_paths_that_differ_by_a_delay_only_lose_nothing(nalvor, tmp_path, recordings):
    cal, clean = recordings["delays"]
    plain, _, _ = calibrate_and_compensate(nalvor, tmp_path, cal, clean, False, "plain")
    equalised, applied, save = calibrate_and_compensate(nalvor, tmp_path, cal, clean, True, "bandpass")
    np.testing.assert_array_equal(equalised, plain)
    assert all(applied["corrections"][c]["equaliser"] == {"model": "flat", "taps": 0} for c in range(1, CHANNELS))


def test_older_files_still_read_and_newer_are_refused(nalvor, tmp_path, recordings):
    cal, clean = recordings["delays"]
    plain, _, save = calibrate_and_compensate(nalvor, tmp_path, cal, clean, False, "now")
    doc = json.loads(Path(save).read_text())
    # As array wrote it before the format had a version.
    old = {k: v for k, v in doc.items() if k != "version"}
    (tmp_path / "old.json").write_text(json.dumps(old))
    r = nalvor("compensate", clean, tmp_path / "old-out.cf64", *RAW, "--calibration", tmp_path / "old.json", "--quiet")
    assert r.code == 0, r.err
    np.testing.assert_array_equal(read(tmp_path / "old-out.cf64"), plain)
    (tmp_path / "new.json").write_text(json.dumps(dict(doc, version=3)))
    r = nalvor("compensate", clean, tmp_path / "x.cf64", *RAW, "--calibration", tmp_path / "new.json")
    assert r.code != 0 and "version 3" in r.err and not (tmp_path / "x.cf64").exists()


def broken(bp, key, value):
    bp = dict(bp)
    bp[key] = value
    return bp


@pytest.mark.parametrize("key, value, words", [
    ("amplitude", [1.0], "'amplitude' of 32"),
    ("phase", [float("nan")] * 32, None),
    ("frequency", list(np.linspace(0.4, -0.4, 32)), "do not increase"),
    ("weak", [True] * 32, "not weak"),
    ("model", "wavy", "'model'"),
    ("subbands", 0, "'subbands'"),
])
def test_a_malformed_bandpass_is_refused_naming_it(nalvor, tmp_path, recordings, key, value, words):
    cal, clean = recordings["paths"]
    save = tmp_path / "c.json"
    assert nalvor("array", cal, *RAW, "--save", save, "--bandpass", 32, "--quiet").code == 0
    doc = json.loads(save.read_text())
    doc["channels"][1]["bandpass"] = broken(doc["channels"][1]["bandpass"], key, value)
    # json.dumps writes NaN, which is not JSON: such a file is refused as unreadable.
    save.write_text(json.dumps(doc))
    r = nalvor("compensate", clean, tmp_path / "x.cf64", *RAW, "--calibration", save)
    assert r.code != 0 and not (tmp_path / "x.cf64").exists()
    assert "channels[1]" in r.err or key == "phase"
    if words:
        assert words in r.err, r.err


def test_the_text_names_the_model_and_a_window_too_long_is_refused(nalvor, recordings, monkeypatch):
    cal, _ = recordings["paths"]
    r = nalvor("array", cal, *RAW, "--bandpass", 16, "--quiet")
    assert r.code == 0, r.err
    assert r.out.count("across the band, 16 sub-bands") == CHANNELS - 1 and "model the equaliser follows" in r.out
    for k in (0, 5000):
        r = nalvor("array", cal, *RAW, "--bandpass", k)
        assert r.code != 0 and "--bandpass must be from 1 to 4096" in r.err
    monkeypatch.setenv("NALVOR_ESTIMATE_BLOCK", "65536")
    r = nalvor("array", cal, *RAW, "--bandpass", 16)
    assert r.code != 0 and "at most 65536 samples" in r.err
