"""Delay estimation: nalvor.estimate against what a user would write instead,
scipy.signal.correlate with a parabolic fit of the peak, on the same captures.

Prints, for each length, the median time of both, their ratio, the delay
error of both for a true delay of 10.3 samples, and nalvor's time over
n*log2(n) (which should stay flat if the cost grows as n log n); nalvor is
the package's default, the refined estimate, and the core estimate
(method="core") is timed beside it.

Usage: NALVOR_LIBRARY=build/dll_project/libnalvor.so NALVOR_ANALYSIS_LIBRARY=build/analysis/libnalvor_analysis.so \
       PYTHONPATH=python/src /usr/bin/python3 bench/python/scipy_compare.py [--repeat N] [--orders 10,14,...]
(or with the package installed, no variables)
"""

import argparse
import math
import time

import numpy as np
import scipy.signal

import nalvor
from machine import describe

DELAY = 10.3


def delayed_pair(n, delay, rng):
    """White complex signal a and b = a delayed by `delay` samples: a true
    linear delay, made in the frequency domain on a longer signal and cropped."""
    m = 2 * n
    s = (rng.standard_normal(m) + 1j * rng.standard_normal(m)) / math.sqrt(2)
    f = np.fft.fftfreq(m)
    shifted = np.fft.ifft(np.fft.fft(s) * np.exp(-2j * np.pi * f * delay))
    start = n // 2
    return s[start:start + n].copy(), shifted[start:start + n].copy()


def xcorr_parabolic(a, b):
    """Delay of b relative to a from the peak of their cross-correlation,
    refined by a parabola through the peak and its two neighbours."""
    c = np.abs(scipy.signal.correlate(b, a, mode="full", method="fft"))
    k = int(np.argmax(c))
    if 0 < k < len(c) - 1:
        y0, y1, y2 = c[k - 1], c[k], c[k + 1]
        k = k + 0.5 * (y0 - y2) / (y0 - 2 * y1 + y2)
    return k - (len(a) - 1)


def median_time(fn, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t0)
    return float(np.median(times)), result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--orders", default="10,14,16,18,20", help="log2 of the lengths (default 10,14,16,18,20)")
    args = parser.parse_args()
    rng = np.random.default_rng(2026)
    print("## The delay estimate from Python beside scipy (bench/python/scipy_compare.py)\n")
    print(describe())
    print("Median of %d calls each on white captures with a true delay of %g samples; ratio = nalvor's time over "
          "scipy's (below 1: nalvor is faster); errors are the estimate's minus the truth.\n" % (args.repeat, DELAY))
    print("| n | nalvor | scipy correlate + parabola | ratio | nalvor error | scipy error "
          "| nalvor ns / (n log2 n) | core estimate | its error |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for order in (int(k) for k in args.orders.split(",")):
        n = 1 << order
        a, b = delayed_pair(n, DELAY, rng)
        t_ours, est = median_time(lambda: nalvor.estimate(a, b), args.repeat)
        t_core, core = median_time(lambda: nalvor.estimate(a, b, method="core"), args.repeat)
        t_scipy, d_scipy = median_time(lambda: xcorr_parabolic(a, b), args.repeat)
        print(f"| 2^{order} | {t_ours * 1e3:.2f} ms | {t_scipy * 1e3:.2f} ms | {t_ours / t_scipy:.2f} "
              f"| {est.time - DELAY:+.1e} | {d_scipy - DELAY:+.3f} "
              f"| {t_ours * 1e9 / (n * order):.1f} | {t_core * 1e3:.2f} ms | {core.time - DELAY:+.1e} |")


if __name__ == "__main__":
    main()
