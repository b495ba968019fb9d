"""Recordings of several interleaved channels, read one channel at a time through the C interface."""

import ctypes
import math

import numpy as np
import pytest

from conftest import DTYPES, write_raw, write_sigmf
from test_recording_c_api import Info, lib, open_rec  # noqa: F401 (lib is a fixture)

K = 3


def frames(tones, n):
    """n frames of K channels: channel c is the tones delayed by c samples and scaled by 1/(c + 1)."""
    return np.stack([tones.path(n, time=c, gain=1 / (c + 1)) for c in range(K)], axis=1)


def quantum(fmt):
    """The largest error of one decoded sample: half a step per component for integers, float32's rounding."""
    _, dtype, scale, _ = DTYPES[fmt]
    if dtype.kind == "f":
        return 1e-7 if dtype.itemsize == 4 else 1e-15
    return math.sqrt(2) * 0.5 / scale + 1e-12


def read_channel(lib, rec, channel, offset, count):  # noqa: F811
    out, err = np.zeros(2 * count), ctypes.create_string_buffer(256)
    status = lib.nalvor_recording_read_channel(rec, channel, offset, count,
                                               out.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), err, 256)
    return status, out[0::2] + 1j * out[1::2], err.value.decode()


@pytest.fixture
def api(lib):  # noqa: F811
    lib.nalvor_recording_read_channel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int64, ctypes.c_int64,
                                                  ctypes.POINTER(ctypes.c_double), ctypes.c_char_p, ctypes.c_int]
    return lib


@pytest.mark.parametrize("fmt", sorted(DTYPES))
def test_every_datatype_is_deinterleaved(api, tmp_path, tones, fmt):
    x = frames(tones, 200)
    base = write_sigmf(tmp_path / "x", x.reshape(-1), fmt, extra={"core:num_channels": K})
    status, rec, err = open_rec(api, base)
    assert status == 0, err
    info = Info()
    assert api.nalvor_recording_info_get(rec, ctypes.byref(info)) == 0
    assert (info.samples, info.channels) == (200, K)
    for c in range(K):
        status, got, err = read_channel(api, rec, c, 30, 150)
        assert status == 0, err
        assert np.abs(got - x[30:180, c]).max() <= quantum(fmt)
    api.nalvor_recording_close(rec)


def test_captures_with_headers_hold_whole_frames(api, tmp_path, tones):
    # Two captures, each after 6 header bytes: the frames on both sides of the second header join up.
    x = frames(tones, 100)
    raw = x.reshape(-1)
    from conftest import encode
    data = b"H" * 6 + encode(raw[:40 * K], "cf32") + b"h" * 6 + encode(raw[40 * K:], "cf32")
    base = write_sigmf(tmp_path / "x", raw, "cf32", extra={"core:num_channels": K}, data=data,
                       captures=[{"core:sample_start": 0, "core:header_bytes": 6},
                                 {"core:sample_start": 40, "core:header_bytes": 6}])
    status, rec, err = open_rec(api, base)
    assert status == 0, err
    status, got, err = read_channel(api, rec, 2, 30, 20)
    assert status == 0, err
    assert np.abs(got - x[30:50, 2]).max() <= 1e-7
    api.nalvor_recording_close(rec)


def test_refusals(api, tmp_path, tones):
    x = frames(tones, 50)
    base = write_sigmf(tmp_path / "x", x.reshape(-1), "ci16", extra={"core:num_channels": K})
    status, rec, err = open_rec(api, base)
    assert status == 0, err
    status, _, err = read_channel(api, rec, K, 0, 10)
    assert status != 0 and "no channel 3" in err
    out, buf = np.zeros(20), ctypes.create_string_buffer(256)
    assert api.nalvor_recording_read(rec, 0, 10, out.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), buf, 256) != 0
    assert b"holds 3 channels" in buf.value
    api.nalvor_recording_close(rec)
    # 50 frames of 3 less one sample: not whole frames.
    short = write_sigmf(tmp_path / "s", x.reshape(-1)[:-1], "ci16", extra={"core:num_channels": K})
    status, _, err = open_rec(api, short)
    assert status != 0 and "frames of 3" in err
    zero = write_sigmf(tmp_path / "z", x.reshape(-1), "ci16", extra={"core:num_channels": 0})
    status, _, err = open_rec(api, zero)
    assert status != 0 and "must be 1 to" in err
    raw = write_raw(tmp_path / "x.ci16", x.reshape(-1), "ci16")
    status, _, err = open_rec(api, raw)
    assert status == 0  # one channel of 150 samples without --channels
