"""Measure a simulated second receiver path with nalvor and remove it again.

    python3 examples/estimate.py

with the package installed by `cmake --install BUILD --prefix ~/.local` (README.md), or from a
build tree with PYTHONPATH=python/src and the three NALVOR_*_LIBRARY variables of docs/python.md
(the default estimate needs the analysis library too).
"""

import numpy as np

import nalvor

rng = np.random.default_rng(1)
freq = rng.uniform(-0.4, 0.4, 20)
amp = rng.normal(size=20) + 1j * rng.normal(size=20)
m = np.arange(4096)[:, None]
a = (amp * np.exp(2j * np.pi * freq * m)).sum(axis=1)                        # first path
b = 0.8 * np.exp(0.6j) * (amp * np.exp(2j * np.pi * freq * (m - 2.75))).sum(axis=1)  # second

est = nalvor.estimate(a, b)
print("delay %.4f samples, phase %.4f rad, gain %.4f" % est)
restored = nalvor.compensate(b, *est)
print("largest difference after compensation: %.1e" % np.abs(restored - a)[100:-100].max())
