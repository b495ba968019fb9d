"""libnalvor_recording.so through ctypes, as the Python package will load it."""

import ctypes
import json
import math
import os

import numpy as np
import pytest

from conftest import write_raw, write_sigmf


class Info(ctypes.Structure):
    _fields_ = [("samples", ctypes.c_int64), ("channels", ctypes.c_int), ("datatype", ctypes.c_char_p),
                ("sample_rate", ctypes.c_double), ("metadata_json", ctypes.c_char_p)]


@pytest.fixture
def lib():
    path = os.environ.get("NALVOR_RECORDING_LIBRARY")
    if not path:
        pytest.fail("NALVOR_RECORDING_LIBRARY must name libnalvor_recording.so (ctest sets it)")
    if path == "sanitized":
        pytest.skip("a sanitizer build's library cannot be loaded into an uninstrumented Python")
    lib = ctypes.CDLL(path)
    lib.nalvor_recording_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p),
                                          ctypes.c_char_p, ctypes.c_int]
    lib.nalvor_recording_info_get.argtypes = [ctypes.c_void_p, ctypes.POINTER(Info)]
    lib.nalvor_recording_read.argtypes = [ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64,
                                          ctypes.POINTER(ctypes.c_double), ctypes.c_char_p, ctypes.c_int]
    lib.nalvor_recording_close.argtypes = [ctypes.c_void_p]
    return lib


def open_rec(lib, path, fmt=None):
    rec, err = ctypes.c_void_p(), ctypes.create_string_buffer(512)
    status = lib.nalvor_recording_open(str(path).encode(), fmt.encode() if fmt else None, ctypes.byref(rec), err, 512)
    return status, rec, err.value.decode()


def test_reads_a_sigmf_recording_window(lib, tmp_path, tones):
    x = tones.path(300)
    base = write_sigmf(tmp_path / "x", x, "ci16", sample_rate=1e6)
    status, rec, err = open_rec(lib, base)
    assert status == 0, err
    info = Info()
    assert lib.nalvor_recording_info_get(rec, ctypes.byref(info)) == 0
    assert (info.samples, info.channels, info.datatype, info.sample_rate) == (300, 1, b"ci16_le", 1e6)
    assert json.loads(info.metadata_json)["global"]["core:datatype"] == "ci16_le"
    out = np.zeros(2 * 100)
    err = ctypes.create_string_buffer(256)
    assert lib.nalvor_recording_read(rec, 50, 100, out.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), err, 256) == 0
    # ci16 holds each component to half a step of 1/32768.
    assert np.abs(out[0::2] + 1j * out[1::2] - x[50:150]).max() <= math.sqrt(2) * 0.5 / 32768 + 1e-12
    assert lib.nalvor_recording_read(rec, 250, 100, out.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), err, 256) != 0
    assert b"outside" in err.value
    lib.nalvor_recording_close(rec)


def test_raw_file_and_errors(lib, tmp_path, tones):
    raw = write_raw(tmp_path / "x.bin", tones.path(10), "cf64")
    status, rec, _ = open_rec(lib, raw, "cf64")
    info = Info()
    assert status == 0 and lib.nalvor_recording_info_get(rec, ctypes.byref(info)) == 0
    assert info.samples == 10 and math.isnan(info.sample_rate) and info.metadata_json == b"null"
    lib.nalvor_recording_close(rec)
    status, rec, err = open_rec(lib, raw)
    # In the library's own words: the tool's option names are the tool's to add.
    assert status == 4 and "give its sample format with the format option" in err and "--" not in err
    assert not rec.value
    status, _, err = open_rec(lib, tmp_path)
    assert status != 0 and "is a directory" in err


def test_each_failure_returns_its_kind_and_keeps_it_for_the_thread(lib, tmp_path, tones):
    # nalvor_status.h: 1 argument, 3 I/O, 4 format. The message kept for the
    # thread is the one written to the caller's buffer.
    lib.nalvor_recording_last_status.restype = ctypes.c_int
    lib.nalvor_recording_last_error.restype = ctypes.c_char_p
    broken = tmp_path / "broken.sigmf-meta"
    broken.write_text("{ not json")
    (tmp_path / "broken.sigmf-data").write_bytes(b"")
    raw = write_raw(tmp_path / "x.cf64", tones.path(10), "cf64")
    for path, kind in ((tmp_path / "missing.sigmf-meta", 3), (broken, 4), (tmp_path, 3)):
        status, rec, err = open_rec(lib, path)
        assert status == kind and not rec.value, (path, err)
        assert lib.nalvor_recording_last_status() == kind and lib.nalvor_recording_last_error().decode() == err
    status, rec, _ = open_rec(lib, raw)
    assert status == 0
    out = np.zeros(2 * 20)
    status = lib.nalvor_recording_read(rec, 5, 20, out.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), None, 0)
    assert status == 1 and b"outside" in lib.nalvor_recording_last_error()  # a window past the end: the argument
    lib.nalvor_recording_close(rec)
