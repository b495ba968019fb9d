"""One loader for the three libraries: NALVOR_LIBRARY alone finds the analysis and recording
libraries beside the core; their own variables, when set, still name one each."""

import os

import pytest

from nalvor import _analysis, _library, recording


@pytest.mark.parametrize("module, which, variable", [
    (_analysis, "analysis", "NALVOR_ANALYSIS_LIBRARY"),
    (recording, "recording", "NALVOR_RECORDING_LIBRARY"),
])
def test_the_others_are_found_beside_the_core(monkeypatch, module, which, variable):
    if os.environ.get(variable) == "sanitized":
        pytest.skip("a sanitized %s library cannot be loaded here" % which)
    core = os.environ.get("NALVOR_LIBRARY") or _library.path()
    beside = [name for name in _library.LIBRARIES[which].beside
              if os.path.exists(os.path.join(os.path.dirname(core), name))]
    if not beside:
        pytest.skip("no %s library beside %s" % (which, core))
    monkeypatch.setattr(module, "_lib", None)
    monkeypatch.delenv(variable, raising=False)
    monkeypatch.setenv("NALVOR_LIBRARY", core)
    where, first = next(_library.candidates(which))
    assert where == "beside the core library" and os.path.dirname(first) == os.path.dirname(os.path.abspath(core))
    assert module.load() is not None and os.path.dirname(module.path()) == os.path.dirname(first)


def test_its_own_variable_alone_is_tried_when_set(monkeypatch, tmp_path):
    missing = str(tmp_path / "libnalvor_analysis.so")
    monkeypatch.setenv("NALVOR_ANALYSIS_LIBRARY", missing)
    assert list(_library.candidates("analysis")) == [("NALVOR_ANALYSIS_LIBRARY", missing)]
    monkeypatch.setattr(_analysis, "_lib", None)
    with pytest.raises(OSError, match="NALVOR_ANALYSIS_LIBRARY.*NALVOR_LIBRARY"):
        _analysis.load()
