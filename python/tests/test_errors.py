"""The exception class follows the error kind the libraries return (nalvor_status.h), not the message;
every class is also the built-in exception the package raised before the kinds."""

import os
import pickle

import numpy as np
import pytest

import nalvor
from nalvor import errors
from synthetic import tones

# status of nalvor_status.h, class, the built-in it must remain
KINDS = [
    (1, errors.ArgumentError, ValueError),
    (2, errors.NoSignalError, ValueError),
    (3, errors.NalvorIOError, OSError),
    (4, errors.FormatError, ValueError),
    (5, errors.LimitError, ValueError),
    (6, errors.NalvorMemoryError, MemoryError),
    (7, errors.InternalError, RuntimeError),
]


@pytest.mark.parametrize("kind, cls, builtin", KINDS, ids=[c.__name__ for _, c, _ in KINDS])
def test_the_class_is_the_kinds_whatever_the_message_says(kind, cls, builtin):
    # The messages name another kind on purpose: only the status decides.
    for message in ("cannot open 'x': No such file or directory", "out of memory", "unknown sample format"):
        exc = errors.error_for(kind, message, "nalvor_recording_open")
        assert type(exc) is cls and isinstance(exc, nalvor.NalvorError) and isinstance(exc, builtin)
        assert str(exc) == message and exc.call == "nalvor_recording_open" and cls.kind == kind
        again = pickle.loads(pickle.dumps(exc))  # as Dask carries it back from a worker
        assert type(again) is cls and str(again) == message and again.call == exc.call


def test_an_unknown_kind_is_a_nalvor_error_and_the_base_keeps_its_constructor():
    exc = errors.error_for(42, "something new", "NalvorLayBlocks")
    assert type(exc) is nalvor.NalvorError and "42" in str(exc) and exc.call == "NalvorLayBlocks"
    base = nalvor.NalvorError("Compensate", "why")
    assert str(base) == "Compensate failed (status 1): why" and base.call == "Compensate"
    again = pickle.loads(pickle.dumps(base))
    assert str(again) == str(base) and again.call == "Compensate"
    assert nalvor.NalvorError is errors.NalvorError and issubclass(nalvor.NalvorError, RuntimeError)


def test_the_analysis_library_kinds_reach_the_caller():
    a = tones(12)
    with pytest.raises(errors.NoSignalError, match="shorter than 16 samples") as info:
        nalvor.estimate(a, a, method="refined")
    assert info.value.call == "NalvorEstimateRefined"
    with pytest.raises(errors.ArgumentError):  # the refined estimate needs its 3 passes
        nalvor.estimate(tones(64), tones(64), method="refined", iterations=2)
    n = nalvor.MAX_ESTIMATE_LENGTH + 1
    long = np.broadcast_to(np.complex64(1), (n,))  # no memory behind it: refused before any is read
    with pytest.raises(errors.LimitError):
        nalvor.track(long, long, block=n)
    with pytest.raises(errors.NoSignalError, match="all zero"):  # the package's own check, of the same kind
        nalvor.estimate(np.zeros(64, complex), tones(64))


@pytest.mark.skipif(bool(os.environ.get("NALVOR_TEST_NO_RECORDING_LIBRARY")), reason="no recording library")
def test_the_recording_library_kinds_reach_the_caller(tmp_path):
    with pytest.raises(errors.NalvorIOError, match="cannot open"):
        nalvor.read(tmp_path / "missing.sigmf-meta")
    raw = tmp_path / "capture.cf32"
    np.zeros(8, np.complex64).tofile(raw)
    with pytest.raises(errors.ArgumentError, match="outside"):
        nalvor.read(raw, offset=5, count=6)
    meta = tmp_path / "broken.sigmf-meta"
    meta.write_text("{ not json")
    (tmp_path / "broken.sigmf-data").write_bytes(b"")
    with pytest.raises(errors.FormatError, match="not valid SigMF metadata"):
        nalvor.read(meta)
