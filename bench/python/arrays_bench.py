"""Throughput and peak memory of the tool's streaming commands on a long recording.

Writes a 2-channel cf32 recording (channel 1 a scaled, rotated copy of channel 0 plus noise), then runs
`nalvor track` with one thread and with every core, `nalvor compensate`/`shift` on channel 0 alone from the
file and from standard input, and `nalvor compensate` of both channels by an array calibration (made by
`nalvor array --save` on the recording's start), each as its own process, and prints samples per second per
channel and the peak resident memory (the child's maxrss) of each run. A plain copy of the same file
(cat, then sync) beside them shows what the file I/O alone costs; the user and system CPU seconds of each
row say how much of it was the tool's own work and how much the kernel's. Figures of one run; compare the rows
with each other, not across machines. --no-track leaves the (long) track rows out.

Usage: arrays_bench.py NALVOR [--samples N] [--block N] [--dir DIR] [--no-track]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

from machine import describe


def write_recording(path, n, chunk=1 << 22, seed=3):
    rng = np.random.default_rng(seed)
    path_gain = 0.7 * np.exp(0.4j)
    with open(path, "wb") as f:
        for start in range(0, n, chunk):
            m = min(chunk, n - start)
            a = (rng.standard_normal(m) + 1j * rng.standard_normal(m)).astype(np.complex64)
            b = (path_gain * a + 0.01 * (rng.standard_normal(m) + 1j * rng.standard_normal(m))).astype(np.complex64)
            frame = np.empty((m, 2), dtype=np.complex64)  # channel-minor, as SigMF interleaves channels
            frame[:, 0], frame[:, 1] = a, b
            frame.tofile(f)


def supports(nalvor, command, option):
    text = subprocess.run([nalvor, command, "--help"], capture_output=True, text=True).stdout
    return option in text


def run(args, stdin=None):
    """Seconds, peak resident MiB and the user and system CPU seconds of one child process.

    The peak comes from /usr/bin/time, whose own process is tiny: the maxrss of a child forked from this
    script would count the pages this script has mapped until the child's exec."""
    os.sync()  # the files written before are on the disk, not flushed during this run
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M %U %S"] + args, stdin=stdin, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(args), proc.stderr))
    kib, user, system = proc.stderr.strip().splitlines()[-1].split()
    return seconds, int(kib) / 1024.0, float(user), float(system)


def row(name, threads, samples, result, memory=True):
    """One line of the table: throughput from the wall-clock time, and the CPU time the process spent in
    its own code (user) and in the kernel (system: reads, writes, page faults)."""
    seconds, mib, user, system = result
    print("| %s | %d | %.2f | %.1f | %.2f | %.2f | %s |" % (name, threads, seconds, samples / seconds / 1e6, user,
                                                          system, "%.0f MiB" % mib if memory else ""))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("nalvor")
    p.add_argument("--samples", type=int, default=1 << 27, help="samples per channel")
    p.add_argument("--block", type=int, default=1 << 16)
    p.add_argument("--dir", default=None)
    p.add_argument("--no-track", action="store_true")
    o = p.parse_args()
    cores = os.cpu_count() or 1
    with tempfile.TemporaryDirectory(dir=o.dir) as d:
        rec = os.path.join(d, "pair.cf32")
        write_recording(rec, o.samples)
        size = os.path.getsize(rec) / 2**30
        print("## The tool's streaming commands (bench/python/arrays_bench.py)\n")
        print(describe())
        print("A recording of 2 channels x %d samples, cf32, %.2f GiB, in %s; blocks of %d samples. Compare the "
              "rows with each other and with the copy (the file I/O's floor), not across machines.\n"
              % (o.samples, size, d, o.block))
        print("| command | threads | seconds | Msamples/s per channel | user s | system s | peak memory |")
        print("|---|---:|---:|---:|---:|---:|---:|")
        quiet = ["--quiet"] if supports(o.nalvor, "track", "--quiet") else []
        base = [o.nalvor, "track", rec, "--format", "cf32", "--channels", "2", "--block", str(o.block),
                "--csv"] + quiet
        for threads in [] if o.no_track else sorted({1, cores}):
            row("track --block %d" % o.block, threads, o.samples, run(base + ["--threads", str(threads)]))
        single = os.path.join(d, "one.cf32")
        # Channel 0 alone, for the single-channel commands.
        frames = np.memmap(rec, dtype=np.complex64, mode="r").reshape(-1, 2)
        with open(single, "wb") as f:
            for start in range(0, o.samples, 1 << 22):
                np.ascontiguousarray(frames[start:start + (1 << 22), 0]).tofile(f)
        del frames
        out = os.path.join(d, "out.cf32")
        # The file I/O alone, as the rows below do it: the bytes read, written and flushed to the disk.
        copy = ["sh", "-c", 'cat "$1" > "$2" && sync "$2"', "copy"]
        row("copy of the input (cat, then sync): the I/O floor", 1, o.samples, run(copy + [single, out]), False)
        os.remove(out)
        for name, extra in (("compensate", ["--time", "2.3", "--phase", "0.4", "--gain", "0.7"]),
                            ("shift", ["--time", "2.3", "--phase", "0.4", "--gain", "0.7"])):
            result = run([o.nalvor, name, single, out, "--format", "cf32"] + quiet + extra)
            row(name + ", file to file", 1, o.samples, result)
            if not supports(o.nalvor, name, "standard input"):
                continue
            with open(single, "rb") as f:
                result = run([o.nalvor, name, "-", out, "--format", "cf32"] + quiet + extra, stdin=f)
            row(name + ", piped in", 1, o.samples, result)
        if supports(o.nalvor, "compensate", "--calibration"):
            # The calibration from the first 2^16 frames: the row times the compensation alone.
            start = os.path.join(d, "start.cf32")
            with open(rec, "rb") as f, open(start, "wb") as g:
                g.write(f.read(16 * (1 << 16)))
            cal = os.path.join(d, "cal.json")
            run([o.nalvor, "array", start, "--format", "cf32", "--channels", "2", "--save", cal])
            pair = os.path.join(d, "pair_out.cf32")
            row("copy of the 2-channel input (cat, then sync)", 1, o.samples, run(copy + [rec, pair]), False)
            os.remove(pair)
            result = run([o.nalvor, "compensate", rec, pair, "--format", "cf32", "--channels", "2", "--calibration",
                          cal] + quiet)
            row("compensate 2 channels by calibration, file to file", 1, o.samples, result)


if __name__ == "__main__":
    main()
