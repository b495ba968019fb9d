"""shift, compensate and track over recordings of any length: streamed in blocks, from files or
standard input, with a progress line, in memory that does not grow with the recording."""

import json
import math
import os
import re
import subprocess
import sys

import numpy as np
import pytest

from conftest import Tones, decode, encode, write_raw, write_sigmf

N = 3000      # even; odd lengths: test_odd_length_is_bit_for_bit_too
BLOCK = "97"  # frames per streamed block, forced small so that every case spans many blocks


def run(*args, block=None, stdin=None, keep_cr=False):
    """The tool with NALVOR_STREAM_BLOCK set (streamed) or not (one library call per channel,
    since every recording here fits the default block); stdin is a file to pipe in. keep_cr
    keeps the carriage returns of stderr, which text mode would turn into newlines."""
    env = dict(os.environ)
    env.pop("NALVOR_STREAM_BLOCK", None)
    if block:
        env["NALVOR_STREAM_BLOCK"] = block
    cmd = [os.environ["NALVOR_CLI"]] + [str(a) for a in args]
    if stdin is None:
        r = subprocess.run(cmd, capture_output=True, text=not keep_cr, env=env, timeout=120)
        if keep_cr:
            r.stdout, r.stderr = r.stdout.decode(), r.stderr.decode()
        return r
    # A pipe from another process: the tool can neither seek it nor learn its length.
    feeder = subprocess.Popen(["cat", str(stdin)], stdout=subprocess.PIPE)
    try:
        return subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=120,
                              stdin=feeder.stdout)
    finally:
        feeder.stdout.close()
        feeder.wait()


def frames(tones, n, channels):
    """Channel c carries the tones delayed by 0.37 c and scaled, so the channels differ."""
    return np.stack([tones.path(n, 0.37 * c, 0.5 * c, 1.0 - 0.2 * c) for c in range(channels)], axis=1)


def make(tmp_path, tones, fmt, channels, sigmf, n=N):
    x = frames(tones, n, channels).reshape(-1)
    if sigmf:
        extra = {"core:num_channels": channels} if channels > 1 else None
        return write_sigmf(tmp_path / "in", x, fmt, 1e6, extra=extra)
    return write_raw(tmp_path / ("in." + fmt), x, fmt)


def output_bytes(path):
    for p in (str(path), str(path) + ".sigmf-data"):
        if os.path.exists(p) and not p.endswith(".sigmf-meta"):
            return open(p, "rb").read()
    raise AssertionError("no output at " + str(path))


# (command, datatype, time, channels, SigMF): every delay kind - positive, negative, fractional,
# whole, longer than a block (97) - over floats and integers, one and three channels.
STREAM_CASES = [
    ("shift", "cf64", 3.7, 1, True),
    ("shift", "cf32", -2.25, 3, False),
    ("shift", "ci16", 0.5, 1, False),
    ("shift", "cu8", 250.3, 3, True),
    ("shift", "cf64", -1234.6, 1, False),
    ("shift", "ci8", 5.0, 3, False),
    ("compensate", "cf64", 1.5, 3, True),
    ("compensate", "ci16", -7.75, 1, True),
    ("compensate", "cf32", 400.2, 1, False),
    ("compensate", "cu16", -0.3, 3, False),
    ("compensate", "cf64", -2999.5, 1, False),
]


@pytest.mark.parametrize("cmd,fmt,time,channels,sigmf", STREAM_CASES)
def test_streamed_equals_one_call(tmp_path, tones, cmd, fmt, time, channels, sigmf):
    src = make(tmp_path, tones, fmt, channels, sigmf)
    ext = "" if sigmf else "." + fmt
    # Gain 1.9 clips the integer outputs now and then: the clipped counts must agree too.
    opts = ["--time", time, "--phase", 0.7, "--gain", 1.9 if cmd == "shift" else 0.55, "--json"]
    if not sigmf:
        opts += ["--channels", channels]
    whole = run(cmd, src, tmp_path / ("whole" + ext), *opts)
    streamed = run(cmd, src, tmp_path / ("streamed" + ext), *opts, block=BLOCK)
    assert whole.returncode == 0 and streamed.returncode == 0, whole.stderr + streamed.stderr
    assert output_bytes(tmp_path / ("streamed" + ext)) == output_bytes(tmp_path / ("whole" + ext))
    assert json.loads(streamed.stdout) == json.loads(whole.stdout)
    assert json.loads(whole.stdout)["samples"] == N and json.loads(whole.stdout)["channels"] == channels
    if sigmf:
        meta = json.load(open(str(tmp_path / "streamed") + ".sigmf-meta"))
        assert meta["global"].get("core:num_channels", 1) == channels
        assert meta["annotations"][-1]["core:sample_count"] == N


@pytest.mark.parametrize("cmd,time", [("shift", 5.0), ("shift", -1234.6), ("compensate", -0.3)])
def test_odd_length_is_bit_for_bit_too(tmp_path, tones, cmd, time):
    # The shifter rounds the odd last sample of its complex product as its vector kernels round
    # the others, so an odd length, whose last sample is in one call's last vector and in a
    # block call's middle, gives the same bits as well.
    src = make(tmp_path, tones, "cf64", 1, False, n=N + 1)
    opts = ["--time", time, "--phase", 0.7, "--gain", 1.3]
    assert run(cmd, src, tmp_path / "w.cf64", *opts).returncode == 0
    assert run(cmd, src, tmp_path / "s.cf64", *opts, block=BLOCK).returncode == 0
    assert output_bytes(tmp_path / "w.cf64") == output_bytes(tmp_path / "s.cf64")


# Channel c of the array relative to channel 0: delay (samples), phase (rad), gain.
PATHS = [(0.0, 0.0, 1.0), (1.5, 0.4, 0.5), (-2.25, -2.9, 1.3)]


@pytest.mark.parametrize("block", [None, "500"])
def test_array_calibration_aligns_every_channel(tmp_path, tones, block):
    n = 8192
    x = np.stack([tones.path(n, *p) for p in PATHS], axis=1)
    src = write_sigmf(tmp_path / "array", x.reshape(-1), "cf64", 1e6, extra={"core:num_channels": 3})
    cal = tmp_path / "cal.json"
    assert run("array", src, "--save", cal).returncode == 0
    r = run("compensate", src, tmp_path / "aligned", "--calibration", cal, "--json", block=block)
    assert r.returncode == 0, r.stderr
    assert [c["reference"] for c in json.loads(r.stdout)["corrections"]] == [True, False, False]
    raw = open(str(tmp_path / "aligned") + ".sigmf-data", "rb").read()
    y = decode(raw, "cf64").reshape(n, 3)
    truth = tones.path(n)  # every channel aligned to the reference: the reference's own signal
    assert np.array_equal(y[:, 0], x[:, 0])  # the reference is copied unchanged
    # Away from the edges (the 24 taps and the delay reach 16 samples in), the error is the
    # 24-tap interpolator's on content below 0.4 cycles per sample (1e-3 of full scale, as for
    # shift) plus that of noiseless estimates (far below it).
    inner = slice(16, n - 16)
    for c in (1, 2):
        assert np.abs(y[inner, c] - truth[inner]).max() < 1e-3 * np.abs(truth).max()


def test_array_calibration_for_other_channel_count_is_refused(tmp_path, tones):
    x = np.stack([tones.path(4096, *p) for p in PATHS], axis=1)
    src3 = write_raw(tmp_path / "three.cf32", x.reshape(-1), "cf32")
    src2 = write_raw(tmp_path / "two.cf32", x[:, :2].reshape(-1), "cf32")
    cal = tmp_path / "cal.json"
    assert run("array", src3, "--channels", 3, "--save", cal).returncode == 0
    r = run("compensate", src2, tmp_path / "out.cf32", "--channels", 2, "--calibration", cal)
    assert r.returncode == 1 and r.stdout == ""
    assert r.stderr.count("\n") == 1 and "made for 3 channels" in r.stderr
    assert not os.listdir(tmp_path) or not any(f.startswith("out") for f in os.listdir(tmp_path))


@pytest.mark.parametrize("cmd,fmt,channels,time", [
    ("shift", "cf32", 1, 2.5), ("shift", "ci16", 3, -300.25), ("compensate", "cf32", 3, 150.75),
    ("compensate", "cu8", 1, -0.5)])
def test_stdin_equals_file(tmp_path, tones, cmd, fmt, channels, time):
    src = make(tmp_path, tones, fmt, channels, False)
    opts = ["--time", time, "--phase", 0.3, "--channels", channels, "--json"]
    from_file = run(cmd, src, tmp_path / ("f." + fmt), *opts)
    piped = run(cmd, "-", tmp_path / ("p." + fmt), *opts, "--format", fmt, stdin=src, block=BLOCK)
    assert from_file.returncode == 0 and piped.returncode == 0, from_file.stderr + piped.stderr
    assert output_bytes(tmp_path / ("p." + fmt)) == output_bytes(tmp_path / ("f." + fmt))
    assert json.loads(piped.stdout) == json.loads(from_file.stdout)


def test_stdin_to_sigmf_pair(tmp_path, tones):
    src = make(tmp_path, tones, "ci16", 3, False)
    out = tmp_path / "p.sigmf-meta"
    r = run("shift", "-", out, "--format", "ci16", "--channels", 3, "--rate", 2e6, "--time", 1.25,
            stdin=src)
    assert r.returncode == 0, r.stderr
    meta = json.load(open(out))
    assert meta["global"]["core:datatype"] == "ci16_le" and meta["global"]["core:num_channels"] == 3
    assert meta["global"]["core:sample_rate"] == 2e6
    file_run = run("shift", src, tmp_path / "f.ci16", "--channels", 3, "--time", 1.25)
    assert file_run.returncode == 0
    assert output_bytes(tmp_path / "p") == output_bytes(tmp_path / "f.ci16")


@pytest.mark.parametrize("cmd", ["shift", "compensate"])
def test_stdin_ending_inside_a_sample_leaves_no_output(tmp_path, cmd):
    part = tmp_path / "part.ci16"
    part.write_bytes(bytes(4 * 1000 + 3))  # 1000 ci16 samples and 3 bytes of the next
    r = run(cmd, "-", tmp_path / "out.ci16", "--format", "ci16", "--time", 1.5, stdin=part, block=BLOCK)
    assert r.returncode == 1 and r.stdout == ""
    assert r.stderr.count("\n") == 1 and "ends inside a sample" in r.stderr
    assert sorted(os.listdir(tmp_path)) == ["part.ci16"]


# A NaN inside one block of channel 2: that block alone has no estimate, from either door.
@pytest.mark.parametrize("nan_at", [None, 7000])
def test_track_from_stdin_equals_file(tmp_path, nan_at):
    tones = Tones()
    n = 20000
    x = np.stack([tones.path(n), tones.path(n, 2.5, 0.3, 0.7), tones.path(n, -1.25, -1.0, 1.2)], axis=1)
    if nan_at is not None:
        x[nan_at, 2] = complex(np.nan, 0)
    src = write_raw(tmp_path / "arr.cf32", x.reshape(-1), "cf32")
    opts = ["--channels", 3, "--block", 3000, "--hop", 2500, "--json"]
    from_file = run("track", src, *opts)
    piped = run("track", "-", "--format", "cf32", *opts, stdin=src)
    assert from_file.returncode == 0 and piped.returncode == 0, from_file.stderr + piped.stderr
    # A block's error names its source.
    assert json.loads(piped.stdout) == json.loads(from_file.stdout.replace(str(src), "standard input"))
    assert piped.stderr == from_file.stderr.replace(str(src), "standard input")  # the last, short block's note too
    if nan_at is not None:
        blocks = json.loads(piped.stdout)["channels"][1]["blocks"]
        bad = [b["start_sample"] for b in blocks if "error" in b]
        assert bad == [5000] and "NaN or infinite (sample 7000" in blocks[2]["error"]


def test_track_reads_channels_in_groups_as_in_pairs(tmp_path):
    # Six channels as two recordings of three: one thread takes every channel of a block from
    # one read of each file, 64 threads take a pair each (too few blocks for more); results and
    # the reasons for blocks left out (a NaN in the reference, an Inf in channel 4) agree.
    tones = Tones(seed=5)
    n = 12000
    x = np.stack([tones.path(n, 0.4 * c, 0.2 * c, 1.0 - 0.1 * c) for c in range(6)], axis=1)
    x[2500, 0] = complex(np.nan, 0)
    x[9100, 4] = complex(0, np.inf)
    a = write_raw(tmp_path / "a.cf32", x[:, :3].reshape(-1), "cf32")
    b = write_raw(tmp_path / "b.cf32", x[:, 3:].reshape(-1), "cf32")
    opts = ["--channels", 3, "--block", 3000, "--json"]
    runs = [run("track", a, b, *opts, "--threads", t) for t in (1, 3, 64)]
    assert all(r.returncode == 0 for r in runs), runs[0].stderr
    assert runs[1].stdout == runs[0].stdout and runs[2].stdout == runs[0].stdout
    res = json.loads(runs[0].stdout)
    errors = {(ch["channel"], blk["start_sample"]): blk["error"] for ch in res["channels"]
              for blk in ch["blocks"] if "error" in blk}
    ref = "channel 0 ('%s') has a sample that is NaN or infinite (sample 2500)" % a
    assert {k: v for k, v in errors.items() if k[1] == 0} == {(c, 0): ref for c in range(1, 6)}
    assert {k: v for k, v in errors.items() if k[1] != 0} == {
        (4, 9000): "channel 4 ('%s') has a sample that is NaN or infinite (sample 9100)" % b}


@pytest.mark.parametrize("hop", [3000, 4500])  # 4500: the stream skips samples between blocks
def test_track_from_stdin_lays_blocks_as_for_a_file(tmp_path, hop):
    tones = Tones(seed=11)
    n = 14000
    x = np.stack([tones.path(n), tones.path(n, -0.75, 2.0, 0.9)], axis=1)
    src = write_raw(tmp_path / "arr.ci16", x.reshape(-1), "ci16")
    opts = ["--channels", 2, "--block", 3000, "--hop", hop, "--csv"]
    from_file = run("track", src, *opts)
    piped = run("track", "-", "--format", "ci16", *opts, stdin=src)
    assert from_file.returncode == 0 and piped.returncode == 0, from_file.stderr + piped.stderr
    assert piped.stdout == from_file.stdout
    too_long = run("track", "-", "--format", "ci16", "--channels", 2, "--block", 20000, stdin=src)
    assert too_long.returncode == 1 and "longer than the recording (14000" in too_long.stderr


PROGRESS = re.compile(r"^nalvor shift: \d+ of 3000 samples \(\d+\.\d%\), [0-9.e+-]+ Msamples/s, "
                      r"(\d+:\d\d left|done in \d+:\d\d) *$")


def test_progress_line(tmp_path, tones):
    src = make(tmp_path, tones, "cf32", 1, False)
    r = run("shift", src, tmp_path / "o.cf32", "--time", 2, "--progress", "--json", block=BLOCK,
            keep_cr=True)
    assert r.returncode == 0, r.stderr
    json.loads(r.stdout)  # stdout holds the JSON only
    assert r.stderr.startswith("\r") and r.stderr.endswith("\n")
    lines = r.stderr[1:-1].split("\r")
    assert all(PROGRESS.match(line) for line in lines), r.stderr
    assert lines[-1].startswith("nalvor shift: 3000 of 3000 samples (100.0%)") and "done in" in lines[-1]
    quiet = run("shift", src, tmp_path / "q.cf32", "--time", 2, "--quiet", block=BLOCK)
    assert quiet.returncode == 0 and quiet.stderr == ""
    # Not a terminal, so no line unless asked for.
    assert run("shift", src, tmp_path / "a.cf32", "--time", 2, block=BLOCK).stderr == ""
    both = run("shift", src, tmp_path / "b.cf32", "--time", 2, "--progress", "--quiet")
    assert both.returncode == 2 and "contradict" in both.stderr


def test_array_progress_counts_every_channel(tmp_path, tones):
    # A window of five blocks per channel (NALVOR_ESTIMATE_BLOCK as below), two channels
    # against the reference: the line counts both channels' samples and ends at all of them.
    n = 20000
    x = np.stack([tones.path(n), tones.path(n, 1.5, 0.3, 0.8), tones.path(n, -2.0, -0.4, 1.2)], axis=1)
    src = write_raw(tmp_path / "arr.cf32", x.reshape(-1), "cf32")
    env = dict(os.environ, NALVOR_ESTIMATE_BLOCK="4096")
    cmd = [os.environ["NALVOR_CLI"], "array", str(src), "--channels", "3", "--json"]
    r = subprocess.run(cmd + ["--progress"], capture_output=True, env=env, timeout=120)
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout)["blocks"] == 5  # stdout holds the JSON only
    err = r.stderr.decode()
    assert err.startswith("\r") and err.endswith("\n")
    last = err[1:-1].split("\r")[-1]
    assert re.match(r"^nalvor array: 40000 of 40000 samples \(100\.0%\), [0-9.e+-]+ Msamples/s, done in \d+:\d\d *$",
                    last), err
    quiet = subprocess.run(cmd + ["--quiet"], capture_output=True, text=True, env=env, timeout=120)
    assert quiet.returncode == 0 and quiet.stderr == "" and quiet.stdout == r.stdout.decode()


MEASURE_RSS = ("import resource, subprocess, sys\n"
               "code = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL).returncode\n"
               "print(code, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")


def test_memory_stays_bounded_on_a_long_recording(tmp_path):
    # 2.25 GiB of cf32 (302 million samples, beyond the 134 million one ShiftTimePhaseGain call
    # takes), sparse so that it costs no disk until the output is written. A child of a fresh
    # Python reports the tool's peak resident memory alone. Not timed: only memory is checked.
    big = tmp_path / "big.cf32"
    with open(big, "wb") as f:
        f.truncate(9 * 2 ** 28)
    out = tmp_path / "out.cf32"
    # In a sanitized build, AddressSanitizer keeps freed blocks in a quarantine of 256 MiB by
    # default, which would count as the tool's own memory: a small one keeps the bound meaningful.
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=16")
    r = subprocess.run([sys.executable, "-c", MEASURE_RSS, os.environ["NALVOR_CLI"], "shift", str(big),
                        str(out), "--time", "3.5", "--quiet"], capture_output=True, text=True, timeout=900,
                       env=env)
    code, rss_kib = map(int, r.stdout.split())
    assert code == 0, r.stderr
    assert os.path.getsize(out) == 9 * 2 ** 28
    assert rss_kib < 256 * 1024
    os.remove(out)


@pytest.mark.parametrize("block", [65536, 32769])
def test_track_memory_does_not_grow_with_the_threads(tmp_path, block):
    # 48.5 blocks of a noisy pair (2 channels of cf32, 25 MiB at 65,536 samples a block), tracked
    # on 64 threads: all 48 blocks of 65,536 in flight at once took 290 MiB. The tool keeps fewer
    # in flight, below 256 MiB, and gives the results of one thread, the shorter last block
    # included. A block just above a power of two needs the transforms of twice its length.
    # Not timed: only memory and results are checked.
    n = 48 * block + (block + 1) // 2
    rng = np.random.default_rng(8)
    a = (rng.standard_normal(n) + 1j * rng.standard_normal(n)).astype(np.complex64)
    b = 0.7 * np.exp(0.4j) * a + 0.1 * (rng.standard_normal(n) + 1j * rng.standard_normal(n))
    rec = write_raw(tmp_path / "pair.cf32", np.stack([a, b], axis=1).reshape(-1), "cf32")
    args = [os.environ["NALVOR_CLI"], "track", str(rec), "--format", "cf32", "--channels", "2",
            "--block", str(block), "--csv"]
    # In a sanitized build, the fake stacks that catch a use after return take MiBs for every
    # thread: the measured run goes without them (the two runs below keep them).
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
               ":quarantine_size_mb=16:detect_stack_use_after_return=0")
    r = subprocess.run([sys.executable, "-c", MEASURE_RSS] + args + ["--threads", "64"], capture_output=True,
                       text=True, timeout=900, env=env)
    code, rss_kib = map(int, r.stdout.split())
    assert code == 0, r.stderr
    if os.environ.get("NALVOR_LIBRARY") == "sanitized":
        # A sanitized tool's own image is no part of its working memory: over 150 MiB resident
        # before any work (AddressSanitizer's padded copies of every source file's globals), and
        # growing with the number of files. It is measured idle and taken off; the rest has the
        # budget of the check below less a release tool's own image (about 40 MiB), with
        # AddressSanitizer's shadow (a byte for every 8 of the tool's; a sanitized build has no
        # cache of freed blocks) and its quarantine of 16 MiB.
        idle = subprocess.run([sys.executable, "-c", MEASURE_RSS, os.environ["NALVOR_CLI"], "--version"],
                              capture_output=True, text=True, timeout=60, env=env)
        idle_kib = int(idle.stdout.split()[1])
        assert rss_kib - idle_kib < ((256 - 40) * 9 // 8 + 16) * 1024, (rss_kib, idle_kib)
    else:
        assert rss_kib < 256 * 1024
    many = subprocess.run(args + ["--threads", "64"], capture_output=True, text=True, timeout=900)
    one = subprocess.run(args + ["--threads", "1"], capture_output=True, text=True, timeout=900)
    assert one.returncode == 0 and many.stdout == one.stdout
    assert len(one.stdout.splitlines()) == 1 + 49


@pytest.mark.parametrize("method", ["refined", "core"])
def test_estimate_beyond_one_call_combines_blocks(tmp_path, tones, method):
    # NALVOR_ESTIMATE_BLOCK stands in for NALVOR_MAX_ESTIMATE_LENGTH, so a window of 20000
    # samples takes five blocks of 4000, as one of 42 million would take five of 8.4 million.
    n, time, phase, gain = 20000, 2.75, -0.6, 0.8
    rng = np.random.default_rng(3)
    noise = 0.01 / math.sqrt(2) * (rng.normal(size=(2, n)) + 1j * rng.normal(size=(2, n)))
    a = write_raw(tmp_path / "a.cf64", tones.path(n) + noise[0], "cf64")
    b = write_raw(tmp_path / "b.cf64", tones.path(n, time, phase, gain) + noise[1], "cf64")
    env = dict(os.environ, NALVOR_ESTIMATE_BLOCK="4096")
    cmd = [os.environ["NALVOR_CLI"], "estimate", a, b, "--method", method, "--json"]
    r = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=120)
    assert r.returncode == 0, r.stderr
    res = json.loads(r.stdout)
    assert res["blocks"] == 5 and res["samples"] == n
    # Within 4 of the combined stds (the analysis tests check the stds against the scatter),
    # which for 20000 samples at 25 dB are far below 1e-2.
    assert abs(res["delay_samples"] - time) <= 4 * res["delay_std_samples"] < 1e-2
    assert abs(res["phase_rad"] - phase) <= 4 * res["phase_std_rad"] < 1e-2
    one = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    single = json.loads(one.stdout)
    assert single["blocks"] == 1
    # Five blocks of a fifth hold the information of one call, less what each block's tapered
    # ends and its own delay overlap give up: the combined std lies between the single call's
    # and twice it, and the blocks agree (no inconsistency flag).
    assert single["delay_std_samples"] <= res["delay_std_samples"] < 2 * single["delay_std_samples"]
    assert "inconsistent" not in res["flags"]
    iterations = subprocess.run(cmd + ["--iterations", "2"], capture_output=True, text=True, env=env)
    assert iterations.returncode == 1 and "3 passes only" in iterations.stderr


@pytest.mark.parametrize("piped", [False, True])
def test_calibrated_channels_streamed_equal_one_call(tmp_path, tones, piped):
    # Channels whose whole delays differ by more than a block (97): each slides its own way
    # through the shared input window, the reference is copied, and the output is the one
    # call's bit for bit, from a file and from standard input alike.
    n = 6000
    x = np.stack([tones.path(n), tones.path(n, -150.6, 0.8, 0.6)], axis=1)
    src = write_raw(tmp_path / "arr.cf32", x.reshape(-1), "cf32")
    cal = tmp_path / "cal.json"
    assert run("array", src, "--channels", 2, "--save", cal).returncode == 0
    opts = ["--channels", 2, "--calibration", cal, "--json"]
    whole = run("compensate", src, tmp_path / "w.cf32", *opts)
    if piped:
        streamed = run("compensate", "-", tmp_path / "s.cf32", "--format", "cf32", *opts, stdin=src, block=BLOCK)
    else:
        streamed = run("compensate", src, tmp_path / "s.cf32", *opts, block=BLOCK)
    assert whole.returncode == 0 and streamed.returncode == 0, whole.stderr + streamed.stderr
    assert output_bytes(tmp_path / "s.cf32") == output_bytes(tmp_path / "w.cf32")
    assert json.loads(streamed.stdout) == json.loads(whole.stdout)
    corrections = json.loads(whole.stdout)["corrections"]
    # The calibration found channel 1's constructed delay (noiseless: far inside 0.01).
    assert corrections[0]["reference"] and abs(corrections[1]["time"] + 150.6) < 0.01
