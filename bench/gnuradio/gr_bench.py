#!/usr/bin/env python3
"""Speed of gnuradio.nalvor inside a flowgraph, as ratios to GNU Radio's own blocks in the same run.

align_cc at 4 channels against blocks.multiply_const_cc (the flowgraph's
ceiling for a trivial block) and filter.mmse_resampler_cc (GNU Radio's
fractional delay), 4 chains of each: samples per second per channel, the
median of interleaved repetitions. Then whether estimate_cc keeps up with 4
channels at 20 Msamples/s each with hop = 8 * block on 2 cores (the process
narrows itself to two of its cores for that part; --estimate-cores changes it).

Usage: /usr/bin/python3 bench/gnuradio/gr_bench.py [--samples N] [--repeats R] [--estimate-blocks B]
(with PYTHONPATH holding the build's gr-nalvor/python). On a shared machine,
pin it to free cores, e.g. `taskset -c 9` for one core, `taskset -c 9,10`
for two: every block of the flowgraph then shares the same cores.
"""
import argparse
import os
import statistics
import sys
import time

import numpy as np
from gnuradio import blocks, filter, gr, nalvor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
from machine import describe  # noqa: E402

CHANNELS = 4


def source(tb, data, n):
    """Repeats data for n samples; the same cost in front of every candidate."""
    src = blocks.vector_source_c(data, True)
    head = blocks.head(gr.sizeof_gr_complex, n)
    tb.connect(src, head)
    return head


def chains(make, data, n):
    """CHANNELS independent chains source -> make() -> null sink; seconds to run."""
    tb = gr.top_block()
    for _ in range(CHANNELS):
        tb.connect(source(tb, data, n), make(), blocks.null_sink(gr.sizeof_gr_complex))
    start = time.perf_counter()
    tb.run()
    return time.perf_counter() - start


def aligned(data, n):
    tb = gr.top_block()
    align = nalvor.align_cc(CHANNELS, 0)
    align.set_corrections([0.0, 3.37, -5.81, 12.5], [0.0, 0.4, -2.0, 1.1], [1.0, 0.8, 1.3, 1.1])
    for c in range(CHANNELS):
        tb.connect(source(tb, data, n), (align, c))
        tb.connect((align, c), blocks.null_sink(gr.sizeof_gr_complex))
    start = time.perf_counter()
    tb.run()
    return time.perf_counter() - start


def estimated(data, n, block):
    tb = gr.top_block()
    est = nalvor.estimate_cc(CHANNELS, block, 8 * block, 0)
    for c in range(CHANNELS):
        tb.connect(source(tb, np.roll(data, 3 * c).tolist(), n), (est, c))
    start = time.perf_counter()
    tb.run()
    return time.perf_counter() - start, est.blocks_estimated()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--samples", type=int, default=1 << 24, help="samples per channel for align_cc (default 2^24)")
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--block", type=int, default=16384, help="estimate_cc block (hop = 8 * block)")
    ap.add_argument("--estimate-cores", type=int, default=2, help="cores for the estimate_cc part (default 2)")
    ap.add_argument("--estimate-blocks", type=int, default=64, help="blocks estimated per channel (default 64)")
    args = ap.parse_args()
    rng = np.random.default_rng(1)
    data = ((rng.normal(size=65536) + 1j * rng.normal(size=65536)) / np.sqrt(2)).astype(np.complex64).tolist()
    n = args.samples
    candidates = {
        "align_cc": lambda: aligned(data, n),
        "multiply_const_cc": lambda: chains(lambda: blocks.multiply_const_cc(0.5 + 0.25j), data, n),
        "mmse_resampler_cc": lambda: chains(lambda: filter.mmse_resampler_cc(0.37, 1.0), data, n),
    }
    times = {k: [] for k in candidates}
    for r in range(args.repeats):
        order = list(candidates)
        if r % 2:
            order.reverse()
        for k in order:
            times[k].append(candidates[k]())
    rate = {k: n / statistics.median(v) for k, v in times.items()}
    print("## The GNU Radio blocks beside GNU Radio's own (bench/gnuradio/gr_bench.py)\n")
    print(describe())
    print("%d channels of %d samples each, the median of %d runs; the ratios below compare blocks of the same "
          "flowgraph run.\n" % (CHANNELS, n, args.repeats))
    print("| block (4 channels) | Msamples/s per channel |")
    print("|---|---|")
    for k, v in rate.items():
        print("| %s | %.1f |" % (k, v / 1e6))
    print()
    print("align_cc / multiply_const_cc: %.2f (goal >= 0.7)" % (rate["align_cc"] / rate["multiply_const_cc"]))
    print("align_cc / mmse_resampler_cc: %.2f (goal >= 2.5)" % (rate["align_cc"] / rate["mmse_resampler_cc"]))

    # Threads started from here on inherit the narrower affinity.
    cores = sorted(os.sched_getaffinity(0))[:args.estimate_cores]
    os.sched_setaffinity(0, cores)
    m = args.estimate_blocks * 8 * args.block
    seconds, count = estimated(data, m, args.block)
    per_channel = m / seconds
    print("estimate_cc, 4 channels, block %d, hop %d, %d cores: %.1f Msamples/s per channel (%d blocks), %s "
          "20 Msamples/s" % (args.block, 8 * args.block, len(cores), per_channel / 1e6, count,
                             "keeps up with" if per_channel >= 20e6 else "does NOT keep up with"))


if __name__ == "__main__":
    main()
