"""nalvor.read() through the tool's recording reader (NALVOR_RECORDING_LIBRARY), on recordings the
tests write by the SigMF rules: interleaved I/Q, the datatype's byte order, integers scaled to full
scale 1 (v / 2^(b-1); unsigned ones around their midpoint, (v - 2^(b-1)) / 2^(b-1))."""

import io
import json
import os
import tarfile

import numpy as np
import pytest

import nalvor
from nalvor import recording

# (SigMF datatype, numpy type of one component, full scale, midpoint)
TYPES = {
    "cu8": (np.dtype("u1"), 128.0, 128),
    "ci16_be": (np.dtype(">i2"), 32768.0, 0),
    "cf32_le": (np.dtype("<f4"), 1.0, 0),
}


@pytest.fixture(autouse=True)
def recording_library():
    why = os.environ.get("NALVOR_TEST_NO_RECORDING_LIBRARY")
    if why:
        pytest.skip(why)


def encoded(datatype, n, seed):
    """n samples' bytes in ``datatype`` and the complex values they stand for."""
    dtype, scale, midpoint = TYPES[datatype]
    rng = np.random.default_rng(seed)
    if dtype.kind == "f":
        parts = rng.normal(size=2 * n).astype(dtype)
    else:
        info = np.iinfo(dtype)
        parts = rng.integers(info.min, info.max, size=2 * n, endpoint=True).astype(dtype)
    values = (parts.astype(float) - midpoint) / scale
    return parts.tobytes(), values[0::2] + 1j * values[1::2]


def meta(datatype, sample_rate=None):
    glob = {"core:datatype": datatype, "core:version": "1.0.0"}
    if sample_rate is not None:
        glob["core:sample_rate"] = sample_rate
    return json.dumps({"global": glob, "captures": [{"core:sample_start": 0}], "annotations": []})


def sigmf_pair(tmp_path, datatype, data, sample_rate):
    base = tmp_path / datatype
    (tmp_path / (datatype + ".sigmf-data")).write_bytes(data)
    (tmp_path / (datatype + ".sigmf-meta")).write_text(meta(datatype, sample_rate))
    return str(base) + ".sigmf-meta"


def archive(tmp_path, datatype, data, sample_rate):
    path = tmp_path / "capture.sigmf"
    with tarfile.open(path, "w", format=tarfile.USTAR_FORMAT) as tar:
        for name, content in (("capture/capture.sigmf-meta", meta(datatype, sample_rate).encode()),
                              ("capture/capture.sigmf-data", data)):
            info = tarfile.TarInfo(name)
            info.size = len(content)
            tar.addfile(info, io.BytesIO(content))
    return str(path)


@pytest.mark.parametrize("write,datatype,sample_rate", [
    (sigmf_pair, "cu8", 2.4e6),
    (sigmf_pair, "ci16_be", None),
    (archive, "ci16_be", 1e6),
], ids=["sigmf-cu8", "sigmf-ci16_be", "archive-ci16_be"])
def test_sigmf_recordings_read_back_the_samples_encoded(tmp_path, write, datatype, sample_rate):
    data, want = encoded(datatype, 300, seed=len(datatype))
    path = write(tmp_path, datatype, data, sample_rate)
    samples, info = nalvor.read(path)
    # Integer codes over a power of two are exact in a double.
    assert samples.dtype == np.complex128 and np.array_equal(samples, want)
    assert (info["datatype"], info["sample_rate"], info["samples"]) == (datatype, sample_rate, 300)
    assert info["sigmf"]["global"]["core:datatype"] == datatype
    window, _ = nalvor.read(path, offset=250, count=30)
    assert np.array_equal(window, want[250:280])
    with pytest.raises(ValueError, match="outside its 300 samples"):
        nalvor.read(path, offset=300)


def test_a_raw_file_is_read_in_the_format_given(tmp_path):
    data, want = encoded("cf32_le", 100, seed=1)
    raw = tmp_path / "capture.bin"
    raw.write_bytes(data)
    samples, info = nalvor.read(raw, format="cf32", offset=10)
    assert np.array_equal(samples, want[10:])
    assert info == {"datatype": "cf32_le", "sample_rate": None, "samples": 100, "channels": 1, "sigmf": None}
    # Without a format the reader cannot tell what the bytes hold; it says so in its own words, not the tool's.
    with pytest.raises(ValueError, match="give its sample format with the format option"):
        nalvor.read(raw)


def test_a_multi_channel_recording_is_read_as_one_row_per_channel(tmp_path):
    # SigMF interleaves channels sample by sample (channel-minor).
    x = (np.arange(3 * 50) + 1j * np.arange(3 * 50)[::-1]).reshape(50, 3) / 256.0
    parts = np.empty(2 * x.size, dtype="<f4")
    parts[0::2], parts[1::2] = x.reshape(-1).real, x.reshape(-1).imag
    (tmp_path / "arr.sigmf-data").write_bytes(parts.tobytes())
    doc = json.loads(meta("cf32_le", 1e6))
    doc["global"]["core:num_channels"] = 3
    (tmp_path / "arr.sigmf-meta").write_text(json.dumps(doc))
    samples, info = nalvor.read(tmp_path / "arr.sigmf-meta", offset=10, count=20)
    assert samples.shape == (3, 20) and info["channels"] == 3 and info["samples"] == 50
    assert np.array_equal(samples, x[10:30].T)  # exact: quarters of integers below 2^24


def test_failures_carry_the_readers_message(tmp_path):
    data, _ = encoded("cu8", 10, seed=2)
    path = sigmf_pair(tmp_path, "cu8", data, None)
    with pytest.raises(OSError, match="^cannot open '.*missing.sigmf-meta'"):
        nalvor.read(tmp_path / "missing.sigmf-meta")
    with pytest.raises(OSError, match="is a directory"):
        nalvor.read(tmp_path)
    with pytest.raises(ValueError, match="outside"):
        nalvor.read(path, offset=5, count=6)
    raw = tmp_path / "capture.bin"
    raw.write_bytes(data)
    with pytest.raises(ValueError, match="^unknown sample format .cq7."):
        nalvor.read(raw, format="cq7")


def test_without_the_recording_library_read_names_where_it_looked(monkeypatch, tmp_path):
    monkeypatch.setattr(recording, "_lib", None)
    missing = str(tmp_path / "libnalvor_recording.so")
    monkeypatch.setenv("NALVOR_RECORDING_LIBRARY", missing)
    with pytest.raises(OSError, match="NALVOR_RECORDING_LIBRARY") as info:
        nalvor.read(tmp_path / "x.sigmf-meta")
    assert missing in str(info.value)


def with_global(datatype, key, text):
    """meta() with a global field whose JSON text is given as is."""
    return meta(datatype).replace('"core:version": "1.0.0"}', '"core:version": "1.0.0", "%s": %s}' % (key, text))


@pytest.mark.parametrize("field,refused", [
    ("[" * 62 + "1" + "]" * 62, False),  # 64 deep with the top-level and global objects
    ("[" * 63 + "1" + "]" * 63, True),
    ("[" * 10000 + "1" + "]" * 10000, True),  # Python's own json.loads raises RecursionError on this
    ('"' + "[" * 100 + '"', False),  # brackets inside a string nest nothing
], ids=["64-deep", "65-deep", "10000-deep", "brackets-in-a-string"])
def test_metadata_nesting_is_bounded(tmp_path, field, refused):
    data, want = encoded("cu8", 10, seed=3)
    (tmp_path / "x.sigmf-data").write_bytes(data)
    (tmp_path / "x.sigmf-meta").write_text(with_global("cu8", "x:value", field))
    if refused:
        with pytest.raises(ValueError, match="nests objects and arrays more than 64 deep"):
            nalvor.read(tmp_path / "x")
    else:
        samples, info = nalvor.read(tmp_path / "x")
        assert np.array_equal(samples, want) and info["sigmf"]["global"]["x:value"] == json.loads(field)


@pytest.mark.parametrize("hash_of,case,refused", [
    ("data", str.lower, False), ("data", str.upper, False), ("other", str.lower, True),
], ids=["matching", "matching-upper-case", "other-data"])
def test_core_sha512_is_checked_whatever_the_window(tmp_path, hash_of, case, refused):
    import hashlib

    data, want = encoded("cu8", 1000, seed=4)
    other = data[:-1] + bytes([data[-1] ^ 1])
    digest = case(hashlib.sha512(data if hash_of == "data" else other).hexdigest())
    (tmp_path / "x.sigmf-data").write_bytes(data)
    (tmp_path / "x.sigmf-meta").write_text(with_global("cu8", "core:sha512", json.dumps(digest)))
    if refused:
        # A window of the first samples: the rest is read for the hash alone.
        with pytest.raises(ValueError, match="'.*x.sigmf-data' is not the data that '.*x.sigmf-meta' describes"):
            nalvor.read(tmp_path / "x", count=10)
    else:
        assert np.array_equal(nalvor.read(tmp_path / "x", count=10)[0], want[:10])
