"""nalvor.plot.track draws a Track: three panels against time, std bands, the jumps marked."""

import numpy as np
import pytest

import nalvor
from test_track import BLOCK, JUMP_BLOCK, RATE, drifting_pair

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import nalvor.plot  # noqa: E402


@pytest.mark.parametrize("rate, unit", [(RATE, "time (s)"), (None, "sample")])
def test_the_figure_renders_and_marks_the_jump(rate, unit):
    t = nalvor.track(*drifting_pair(), BLOCK, sample_rate=rate)
    fig = nalvor.plot.track(t)
    fig.canvas.draw()  # renders every artist; a bad one raises here
    axes = fig.get_axes()
    assert len(axes) == 3 and axes[2].get_xlabel() == unit
    x = t.centre[JUMP_BLOCK] if rate else t.start[JUMP_BLOCK] + BLOCK / 2
    for ax in axes:
        jumps = [line for line in ax.get_lines() if line.get_gid() == "phase jump"]
        assert [line.get_xdata()[0] for line in jumps] == [x]
        assert not [line for line in ax.get_lines() if line.get_gid() == "delay jump"]
        assert ax.collections  # the +-std band
    # The unwrapped phase is drawn: the quarter turn stays a step, not a wrap.
    drawn = [line for line in axes[1].get_lines() if line.get_gid() is None][0].get_ydata()
    np.testing.assert_array_equal(drawn, t.phase_unwrapped)
    matplotlib.pyplot.close(fig)
