"""Draws docs/demo.png: the demo's calibration capture through nalvor.plot.

    python3 examples/plot_demo.py nalvor docs/demo.png

(the tool on PATH, or its path, and the package installed as README.md says,
or from a build tree with the variables of docs/python.md).

Runs `nalvor demo --save` into a temporary directory, reads the reference part
of both paths from the SigMF recordings it writes, and draws the cross-spectrum
fit and the second path before and after compensation.
"""

import json
import os
import subprocess
import sys
import tempfile

import numpy as np

import matplotlib

matplotlib.use("Agg")

import nalvor  # noqa: E402
import nalvor.plot  # noqa: E402


def read_cf64(base):
    with open(base + ".sigmf-meta") as f:
        assert json.load(f)["global"]["core:datatype"] == "cf64_le"
    return np.fromfile(base + ".sigmf-data", dtype="<c16")


def main(tool, out_png):
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([tool, "demo", "--save", tmp], check=True, stdout=subprocess.DEVNULL)
        a = read_cf64(os.path.join(tmp, "calibration-a"))
        b = read_cf64(os.path.join(tmp, "calibration-b"))
    ref = 8192  # the demo's reference part
    fig = nalvor.plot.summary(a[:ref], b[:ref], start=4000, count=60)
    fig.suptitle("nalvor demo: reference part of the calibration capture")
    fig.savefig(out_png, dpi=90)
    print("wrote", out_png)


if __name__ == "__main__":
    main(*sys.argv[1:3])
