"""nalvor live and nalvor cal against the simulated receiver (nalvorsim).

Truth is what the device was set to (its arguments) and what it says it
planted (its log of phase states and overflows), never the tool's output.
The device is not paced and the reader waits for the estimator (--wait), so
that every block is estimated however fast the machine is: nothing here
depends on timing."""

import json
import math
import os
import sqlite3
import subprocess
import time
from fractions import Fraction

import numpy as np
import pytest

CLI = os.environ.get("NALVOR_CLI", "nalvor")
RATE = 1e6


def env():
    e = dict(os.environ)
    e["SOAPY_SDR_PLUGIN_PATH"] = os.environ["NALVOR_SIM_MODULES"]
    return e


def device(**args):
    fields = {"driver": "nalvorsim", "period": 1 << 16}  # a short signal period starts faster
    fields.update(args)
    return ",".join(f"{k}={':'.join(map(str, v)) if isinstance(v, (list, tuple)) else v}" for k, v in fields.items())


def live(dev, *extra, channels="0,1,2,3", freq="100e6", block=8192, check=True):
    cmd = [CLI, "live", "--device", dev, "--channels", channels, "--rate", str(RATE), "--freq", freq,
           "--block", str(block), "--json", "--wait", *extra]
    run = subprocess.run(cmd, env=env(), capture_output=True, text=True, timeout=120)
    if check:
        assert run.returncode == 0, run.stderr
    return [json.loads(line) for line in run.stdout.splitlines()]


def of(lines, event):
    return [line for line in lines if line["event"] == event]


def wrap(x):
    return (x + math.pi) % (2 * math.pi) - math.pi


def planted(log):
    with open(log) as f:
        return [json.loads(line) for line in f]


@pytest.mark.parametrize("hop", [8192, 5000, 12000])
def test_block_estimates_within_their_stds(tmp_path, hop):
    # Reference at position 1: truths are against device channel 1.
    delays, phases, gains, drift = [0.3, -1.75, 2.125, 0.0], [0.1, -2.0, 2.9, 1.0], [1.0, 0.7, 1.3, 2.0], [0, 0, 0, 3.0]
    delay_drift = [0, 0, -1.5, 0]  # samples/s
    lines = live(device(channels=4, delays=delays, phases=phases, gains=gains, drift=drift, delay_drift=delay_drift,
                        states=0, snr=20, seed=3),
                 "--duration", "0.25", "--reference", "1", "--hop", str(hop), "--no-cal-db")
    blocks = of(lines, "block")
    assert [b["start_sample"] for b in blocks] == [k * hop for k in range(len(blocks))]
    assert len(blocks) == (250000 - 8192) // hop + 1 and of(lines, "end")[0]["skipped"] == 0
    z = []
    for b in blocks:
        centre = (b["start_sample"] + b["samples"] / 2) / RATE
        for ch in b["channels"]:
            c = ch["channel"]
            truth = (delays[c] + delay_drift[c] * centre - delays[1], wrap(phases[c] + drift[c] * centre - phases[1]), gains[c] / gains[1])
            got = (ch["delay_samples"], ch["phase_rad"], ch["gain"])
            stds = (ch["delay_std_samples"], ch["phase_std_rad"], ch["gain_std"])
            errors = (got[0] - truth[0], wrap(got[1] - truth[1]), got[2] - truth[2])
            z.extend(e / s for e, s in zip(errors, stds))
    z = np.array(z)
    # Every error within 5 stds, and the stds neither far too small nor far too large.
    assert np.max(np.abs(z)) < 5
    assert 0.4 < np.mean(z ** 2) < 2.0


@pytest.mark.parametrize("states", [4, 6])
def test_every_planted_phase_state_reported_and_no_other(tmp_path, states):
    log = tmp_path / "planted.jsonl"
    lines = live(device(channels=3, states=states, seed=11 + states, log=log, settle=300),
                 "--dwell", "0.012", "--duration", "0.45", "--cal-db", str(tmp_path / "cal.sqlite"),
                 freq="100e6,250e6", channels="0,1,2", block=4096)
    tunes = [e for e in planted(log) if e["event"] == "set_frequency"]
    groups = [tunes[i:i + 3] for i in range(0, len(tunes), 3)]
    assert len(groups) >= 20
    # Each dwell against the last dwell on its frequency that settled a calibration.
    expected, reported, last = {}, {}, {}
    dwell = freq = None
    blocks = set()
    for line in lines:
        if line["event"] == "retune":
            dwell, freq = line["dwell"], line["frequency"]
        elif line["event"] == "block":
            blocks.add(dwell)
            # Nothing the device reported as settling is estimated.
            assert line["start_sample"] >= groups[dwell][0]["sample"] + 300
        elif line["event"] in ("phase_state", "phase_change"):
            reported[(dwell, line["channel"])] = line
        elif line["event"] == "calibration":
            before = last.get(freq)
            if before is not None:
                now, then = groups[dwell], groups[before]
                for c in (1, 2):
                    k = ((now[c]["state"] - now[0]["state"]) - (then[c]["state"] - then[0]["state"])) % states
                    if k:
                        expected[(dwell, c)] = Fraction(k, states) if k * 2 <= states else Fraction(k - states, states)
            last[freq] = dwell
    assert len(blocks) >= 20
    assert expected, "no state was planted"
    assert set(reported) == set(expected)
    for key, frac in expected.items():
        got = reported[key]
        assert got["event"] == "phase_state"
        assert Fraction(got["turns"]) == (frac if frac != Fraction(-1, 2) else Fraction(1, 2))
        assert abs(wrap(got["change_rad"] - 2 * math.pi * frac)) < 5 * got["std_rad"] + 1e-3


@pytest.mark.parametrize("silent", [0, 1])
def test_no_estimate_across_an_overflow(tmp_path, silent):
    log = tmp_path / "planted.jsonl"
    delays = [0.0, 0.625, -3.5]
    lines = live(device(channels=3, delays=delays, states=0, overflow_every=41000, overflow_lost=777,
                        overflow_silent=silent, log=log),
                 "--duration", "0.3", "--no-cal-db", channels="0,1,2", block=8192)
    gaps = [e for e in planted(log) if e["event"] == "overflow"]
    overflows = of(lines, "overflow")
    assert len(gaps) >= 6 and len(overflows) == len(gaps)
    for gap, seen in zip(gaps, overflows):
        assert seen["lost_samples"] == gap["lost"] == 777
        assert seen["at_sample"] == gap["sample"]
        assert seen["source"] == ("timestamps" if silent else "stream")
    assert of(lines, "end")[0]["lost_samples"] == 777 * len(gaps)
    blocks = of(lines, "block")
    assert len(blocks) >= 20
    for b in blocks:
        for g in gaps:
            lost = (g["sample"], g["sample"] + g["lost"])
            assert b["start_sample"] + b["samples"] <= lost[0] or b["start_sample"] >= lost[1]
        for ch in b["channels"]:
            assert abs(ch["delay_samples"] - delays[ch["channel"]]) < 5 * ch["delay_std_samples"]


def check_history(path, channels):
    db = sqlite3.connect(path)
    assert db.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
    ids = [r[0] for r in db.execute("SELECT id FROM calibration ORDER BY id")]
    for i in ids:
        assert db.execute("SELECT COUNT(*) FROM channel WHERE calibration_id = ?", (i,)).fetchone()[0] == channels
    db.close()
    return ids


def test_history_survives_a_killed_run(tmp_path):
    path = tmp_path / "cal.sqlite"
    cmd = [CLI, "live", "--device", device(channels=3, states=4), "--channels", "0,1,2", "--rate",
           str(RATE), "--freq", "100e6,200e6", "--dwell", "0.01", "--block", "4096", "--duration", "30", "--json",
           "--wait", "--cal-db", str(path)]
    for delay in (0.0, 0.004, 0.013):
        before = len(check_history(path, 3)) if path.exists() else 0
        proc = subprocess.Popen(cmd, env=env(), stdout=subprocess.PIPE, text=True)
        seen = 0
        for line in proc.stdout:
            seen += json.loads(line)["event"] == "calibration"
            if seen == 3:
                break
        time.sleep(delay)
        proc.kill()
        proc.wait()
        proc.stdout.close()
        assert len(check_history(path, 3)) >= before + 3
    listed = json.loads(subprocess.run([CLI, "cal", "list", "--json", "--cal-db", str(path)], capture_output=True,
                                       text=True, check=True).stdout)["calibrations"]
    assert [c["id"] for c in listed] == check_history(path, 3)
    # The next run starts from the last calibration of its setting.
    lines = live(device(channels=3, states=4), "--duration", "0.03", "--cal-db", str(path), channels="0,1,2",
                 block=4096)
    assert of(lines, "recall")[0]["calibration_id"] in [c["id"] for c in listed]


def test_two_concurrent_runs_share_a_history(tmp_path):
    path = tmp_path / "cal.sqlite"
    procs = []
    for serial in ("a", "a"):  # one setting: each run recalls what the other kept
        cmd = [CLI, "live", "--device", device(channels=2, serial=serial), "--channels", "0,1", "--rate",
               str(RATE), "--freq", "100e6,101e6,102e6", "--dwell", "0.01", "--block", "2048", "--duration", "0.4",
               "--json", "--wait", "--cal-db", str(path)]
        procs.append(subprocess.Popen(cmd, env=env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
    ids = []
    for p in procs:
        out, err = p.communicate(timeout=60)
        assert p.returncode == 0 and "not kept" not in err, err
        cals = [json.loads(line) for line in out.splitlines() if json.loads(line)["event"] == "calibration"]
        assert len(cals) >= 5
        ids += [c["id"] for c in cals]
    assert sorted(ids) == check_history(path, 2)


def test_exported_calibration_aligns_a_recording_in_compensate(tmp_path):
    delays, phases, gains = [0.0, 1.375, -0.25], [0.0, 0.8, -2.2], [1.0, 0.5, 1.5]
    path = tmp_path / "cal.sqlite"
    lines = live(device(channels=3, delays=delays, phases=phases, gains=gains, states=0),
                 "--duration", "0.06", "--cal-db", str(path), channels="0,1,2", block=8192)
    cal_id = of(lines, "calibration")[-1]["id"]
    saved = tmp_path / "cal.json"
    subprocess.run([CLI, "cal", "export", str(cal_id), "--save", str(saved), "--cal-db", str(path)], check=True,
                   capture_output=True)
    # A recording of the same three paths, from a band-limited signal of our own.
    n = 1 << 15
    rng = np.random.default_rng(5)
    f = np.fft.fftfreq(n)
    spectrum = (rng.normal(size=n) + 1j * rng.normal(size=n)) * (np.abs(f) < 0.35)
    chans = [gains[c] * np.exp(1j * phases[c]) * np.fft.ifft(spectrum * np.exp(-2j * np.pi * f * delays[c]))
             for c in range(3)]
    raw = tmp_path / "rec.cf32"
    np.stack(chans, axis=1).astype(np.complex64).tofile(raw)
    out = tmp_path / "aligned.cf32"
    subprocess.run([CLI, "compensate", str(raw), str(out), "--channels", "3", "--calibration", str(saved)], check=True,
                   capture_output=True)
    aligned = np.fromfile(out, dtype=np.complex64).reshape(-1, 3)
    middle = slice(1000, n - 1000)
    for c in (1, 2):
        residual = aligned[middle, c] - aligned[middle, 0]
        assert np.sqrt(np.mean(np.abs(residual) ** 2) / np.mean(np.abs(aligned[middle, 0]) ** 2)) < 2e-3
    shown = json.loads(subprocess.run([CLI, "cal", "show", str(cal_id), "--json", "--cal-db", str(path)],
                                      capture_output=True, text=True, check=True).stdout)
    exported = json.loads(saved.read_text())
    assert [c["delay_samples"] for c in shown["channels"]] == [c["time"] for c in exported["channels"]]
    assert exported["measured_on"]["rx_freq"] == 100e6


def test_bad_arguments_are_refused_before_the_device_opens():
    for extra, message in [(["--block", "8"], "--block"), (["--freq", "1e6,2e6"], "--dwell"),
                           (["--reference", "5"], "--reference"), (["--channels", "0,1,1"], "twice"),
                           (["--freq", "1e6,x"], "--freq")]:
        args = {"--freq": "1e6", "--block": "4096", "--reference": "0", "--channels": "0,1"}
        args[extra[0]] = extra[1]
        cmd = [CLI, "live", "--device", "driver=nalvorsim", "--rate", "1e6", "--blocks", "2", "--no-cal-db"]
        run = subprocess.run(cmd + [x for kv in args.items() for x in kv], env=env(), capture_output=True, text=True, timeout=30)
        assert run.returncode != 0 and message in run.stderr


@pytest.mark.parametrize("overflows", [False, True])
def test_aligned_stream_equals_compensate_of_the_raw_stream(tmp_path, overflows):
    args = dict(channels=3, delays=[0.0, 1.375, -2.25], phases=[0.0, 0.8, -2.2], gains=[1.0, 0.5, 1.5], states=0)
    path = tmp_path / "cal.sqlite"
    first = live(device(**args), "--duration", "0.05", "--cal-db", str(path), channels="0,1,2")
    cal_id = of(first, "calibration")[-1]["id"]
    if overflows:
        args.update(overflow_every=37000, overflow_lost=500)
    aligned, raw = tmp_path / "aligned.cf32", tmp_path / "raw.cf32"
    lines = live(device(**args), "--duration", "0.1", "--cal-db", str(path), "--aligned", str(aligned), "--raw",
                 str(raw), channels="0,1,2")
    tags = of(lines, "aligned")
    assert [(t["calibration_id"], t["source"], t["at_frame"]) for t in tags] == [(cal_id, "history", 0)]
    saved = tmp_path / "cal.json"
    subprocess.run([CLI, "cal", "export", str(cal_id), "--save", str(saved), "--cal-db", str(path)], check=True,
                   capture_output=True)
    # Each stretch between gaps is compensated as a recording of its own.
    frames = np.fromfile(raw, dtype=np.complex64).reshape(-1, 3)
    lost, cuts = 0, [0]
    for gap in of(lines, "overflow"):
        cuts.append(gap["at_sample"] - lost)
        lost += gap["lost_samples"]
    assert len(cuts) == (3 if overflows else 1)
    cuts.append(len(frames))
    expected = []
    for k, (a, b) in enumerate(zip(cuts, cuts[1:])):
        piece, out = tmp_path / f"piece{k}.cf32", tmp_path / f"compensated{k}.cf32"
        frames[a:b].tofile(piece)
        subprocess.run([CLI, "compensate", str(piece), str(out), "--channels", "3", "--calibration", str(saved)],
                       check=True, capture_output=True)
        expected.append(np.fromfile(out, dtype=np.complex64))
    a = np.fromfile(aligned, dtype=np.complex64)
    assert a.size == 3 * (100000 - lost)
    assert np.array_equal(a, np.concatenate(expected))


def test_aligned_sigmf_has_a_capture_per_dwell(tmp_path):
    import sys
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "cli", "tests"))
    import sigmf_rules

    out = tmp_path / "aligned.sigmf-meta"
    lines = live(device(channels=2, states=4), "--dwell", "0.02", "--duration", "0.1", "--no-cal-db",
                 "--aligned", str(out), freq="100e6,200e6", channels="0,1", block=4096)
    sigmf_rules.check(str(tmp_path / "aligned"))
    meta = json.loads(out.read_text())
    retunes = of(lines, "retune")
    assert [c["core:frequency"] for c in meta["captures"]] == [r["frequency"] for r in retunes]
    tagged = [a for a in meta["annotations"] if "nalvor:calibration" in a]
    assert len(tagged) == len(of(lines, "aligned")) >= len(retunes)


def test_a_full_disk_costs_calibrations_not_the_history(tmp_path):
    import resource
    import signal

    path = tmp_path / "cal.sqlite"
    dev = device(channels=3, states=0)
    first = live(dev, "--duration", "0.03", "--cal-db", str(path), channels="0,1,2", block=4096)
    kept = [c["id"] for c in of(first, "calibration")]

    def small_disk():  # writes beyond 48 KiB fail, as on a full disk
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (48 << 10, 48 << 10))

    cmd = [CLI, "live", "--device", dev, "--channels", "0,1,2", "--rate", str(RATE), "--freq", "100e6,200e6,300e6",
           "--dwell", "0.005", "--block", "2048", "--duration", "0.5", "--json", "--wait",
           "--cal-db", str(path)]
    run = subprocess.run(cmd, env=env(), capture_output=True, text=True, timeout=60, preexec_fn=small_disk)
    assert run.returncode == 0, run.stderr
    assert "calibration not kept" in run.stderr
    lines = [json.loads(line) for line in run.stdout.splitlines()]
    ids = [c["id"] for c in of(lines, "calibration")]
    assert None in ids and ids[0] is not None
    assert check_history(path, 3) == kept + [i for i in ids if i is not None]


def test_skipped_blocks_are_counted_where_they_fall():
    # Unpaced and without --wait the reader outruns the estimator: whatever
    # is skipped, every laid block is either estimated or counted.
    cmd = [CLI, "live", "--device", device(channels=4, states=0), "--channels", "0,1,2,3", "--rate", str(RATE),
           "--freq", "1e8", "--block", "8192", "--duration", "1", "--queue", "1", "--threads", "1", "--json",
           "--no-cal-db"]
    run = subprocess.run(cmd, env=env(), capture_output=True, text=True, timeout=60, check=True)
    lines = [json.loads(line) for line in run.stdout.splitlines()]
    end = of(lines, "end")[0]
    expected_next, skipped = 0, 0
    for line in lines:
        if line["event"] == "skipped":
            expected_next += line["blocks"]
            skipped += line["blocks"]
        elif line["event"] == "block":
            assert line["block"] == expected_next
            expected_next += 1
    assert skipped == end["skipped"] and end["estimated"] + end["skipped"] == end["blocks"] == expected_next
    assert end["overflows"] == 0 and end["blocks"] == 1000000 // 8192


@pytest.mark.parametrize("moved, event, turns", [(0.4, "phase_change", None), (math.pi / 3, "phase_state", "1/6"),
                                                 (-math.pi / 2, "phase_state", "-1/4"), (0.0, None, None)])
def test_a_restart_is_checked_against_the_last_calibration(tmp_path, moved, event, turns):
    path = tmp_path / "cal.sqlite"
    delays = [0.0, 0.75, -1.25]
    before = live(device(channels=3, delays=delays, phases=[0.0, 0.5, -1.0], states=0), "--duration", "0.04",
                  "--cal-db", str(path), channels="0,1,2")
    cal_id = of(before, "calibration")[-1]["id"]
    after = live(device(channels=3, delays=delays, phases=[0.0, 0.5 + moved, -1.0], states=0), "--duration", "0.04",
                 "--cal-db", str(path), channels="0,1,2")
    assert of(after, "recall")[0]["calibration_id"] == cal_id
    change = of(after, "change")[0]
    assert [c["channel"] for c in change["channels"]] == [1, 2]
    for c in change["channels"]:
        truth = moved if c["channel"] == 1 else 0.0
        assert abs(wrap(c["change_rad"] - truth)) < 5 * c["std_rad"]
        assert abs(c["delay_change_samples"]) < 0.01 and abs(c["gain_ratio"] - 1) < 0.01
    reported = [line for line in after if line["event"] in ("phase_state", "phase_change")]
    assert [(r["event"], r["channel"], r.get("turns")) for r in reported] == ([(event, 1, turns)] if event else [])


def test_a_calibration_settles_on_the_state_after_a_jump(tmp_path):
    log = tmp_path / "planted.jsonl"
    lines = live(device(channels=3, states=4, seed=21, jump_at=60000, log=log), "--duration", "0.15",
                 "--no-cal-db", channels="0,1,2")
    states = {}
    for e in planted(log):  # the last state of each channel: after the jump
        states[e["channel"]] = e["state"]
    assert any(e["event"] == "jump" for e in planted(log))
    cal = of(lines, "calibration")[0]
    for c in cal["channels"][1:]:
        truth = wrap(2 * math.pi * (states[c["channel"]] - states[0]) / 4)
        assert abs(wrap(c["phase_rad"] - truth)) < 5 * c["phase_std_rad"]
    # A new course where the jump is (the block holding it mixes both states,
    # and may start the course, or the one after it), nowhere else.
    blocks = of(lines, "block")
    moved = [b for a, b in zip(blocks, blocks[1:])
             if any(x["course"] != y["course"] for x, y in zip(a["channels"], b["channels"]))]
    assert moved and all(-b["samples"] < b["start_sample"] - 60000 < 2 * b["samples"] for b in moved)


def test_sigint_ends_a_run_as_its_end_would(tmp_path):
    import signal

    raw = tmp_path / "raw.cf32"
    cmd = [CLI, "live", "--device", device(channels=2, states=0), "--channels", "0,1", "--rate", str(RATE), "--freq",
           "1e8", "--block", "4096", "--duration", "60", "--json", "--wait", "--cal-db", str(tmp_path / "cal.sqlite"),
           "--raw", str(raw)]
    proc = subprocess.Popen(cmd, env=env(), stdout=subprocess.PIPE, text=True)
    lines = []
    for line in proc.stdout:
        lines.append(json.loads(line))
        if len(of(lines, "block")) == 3:
            proc.send_signal(signal.SIGINT)
            break
    lines += [json.loads(line) for line in proc.stdout]
    assert proc.wait(timeout=30) == 0
    end = of(lines, "end")[0]
    assert of(lines, "calibration") and raw.stat().st_size == 2 * 8 * end["samples"]
