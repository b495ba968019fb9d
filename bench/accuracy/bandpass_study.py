#!/usr/bin/python3
"""Accuracy of the response across the band (nalvor.estimate_bandpass) and of
its equaliser, on simulated receiver paths (bandpass_paths.py) whose exact
responses are known.

Each trial draws one calibration signal and every channel's noise, measures
each channel against the reference, designs its equaliser, and compares the
whole correction (the common delay removed, then the equaliser's taps, their
response taken by a plain DFT here) with the true ratio of the two paths at
4096 frequencies within the signal's flat band (|f| <= 0.38 cycles/sample).
The stds are judged per strong sub-band within that band: the spread of its
phase (and amplitude) error about the truth over the trials against the mean
std it reported.

Usage: /usr/bin/python3 bench/accuracy/bandpass_study.py [--quick] [--trials N] [--jobs J] [--out DIR]
(300 trials by default, about 15 minutes on 5 cores; --quick: 2^18 samples, 20 trials)
Writes DIR/bandpass.csv and DIR/bandpass.md (default docs/accuracy). Needs
numpy and the built libraries (NALVOR_LIBRARY, NALVOR_ANALYSIS_LIBRARY and
python/src on PYTHONPATH, as scripts/accuracy.sh sets them).
"""
import argparse
import csv
import multiprocessing
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bandpass_paths as paths  # noqa: E402

FLAT_BAND = 0.38
GRID = np.fft.fftfreq(1 << 14)
IN_BAND = np.abs(GRID) <= FLAT_BAND


def taps_response(taps, half, f):
    k = np.arange(-half, half + 1)
    return np.exp(-2j * np.pi * np.outer(f, k)) @ taps


def trial(args):
    import nalvor

    n, subbands, snr, delays_only, seed = args
    rng = np.random.default_rng(seed)
    x = paths.simulate(n, snr, rng, delays_only=delays_only)
    result = nalvor.estimate_bandpass(x, 0, subbands)
    ref = paths.response(GRID[IN_BAND], paths.PATHS[0], delays_only=delays_only)
    rows = []
    for c in range(1, x.shape[0]):
        r = result[c]
        truth = paths.response(GRID[IN_BAND], paths.PATHS[c], delays_only=delays_only) / ref
        delay = np.exp(2j * np.pi * GRID[IN_BAND] * r.common.time)
        taps, half, _ = r.equaliser()
        with_bp = truth * delay * taps_response(taps, half, GRID[IN_BAND])
        plain = truth * delay / (r.common.gain * np.exp(1j * r.common.phase))
        # Per sub-band errors about the truth, at the trial's own delay.
        sub_truth = (paths.response(r.frequency, paths.PATHS[c], delays_only=delays_only) /
                     paths.response(r.frequency, paths.PATHS[0], delays_only=delays_only) *
                     np.exp(2j * np.pi * r.frequency * r.common.time))
        rows.append(dict(
            channel=c, model=r.model,
            phase_rms=np.degrees(np.sqrt(np.mean(np.angle(with_bp) ** 2))),
            amp_rms=100 * np.sqrt(np.mean((np.abs(with_bp) - 1) ** 2)),
            plain_phase_rms=np.degrees(np.sqrt(np.mean(np.angle(plain) ** 2))),
            plain_amp_rms=100 * np.sqrt(np.mean((np.abs(plain) - 1) ** 2)),
            phase_err=np.angle(np.exp(1j * (r.phase - np.angle(sub_truth)))),
            amp_err=r.amplitude / np.abs(sub_truth) - 1,
            phase_std=r.phase_std, amp_std=r.amplitude_std / r.amplitude,
            judged=~r.weak & (np.abs(r.frequency) <= FLAT_BAND)))
    return rows


def run(n, subbands, snr, delays_only, trials, jobs, seed):
    work = [(n, subbands, snr, delays_only, seed + t) for t in range(trials)]
    with multiprocessing.Pool(jobs) as pool:
        return [row for rows in pool.map(trial, work) for row in rows]


def summarise(rows, case, n, subbands, snr, trials):
    out = []
    for c in sorted({r["channel"] for r in rows}):
        mine = [r for r in rows if r["channel"] == c]
        judged = mine[0]["judged"]
        ratios = {}
        for q in ("phase", "amp"):
            err = np.array([r[q + "_err"] for r in mine])[:, judged]
            std = np.array([r[q + "_std"] for r in mine])[:, judged]
            ratios[q] = np.std(err, axis=0, ddof=1) / np.mean(std, axis=0)
            ratios[q + "_bias"] = np.max(np.abs(np.mean(err, axis=0)) / np.mean(std, axis=0))
        models = sorted({r["model"] for r in mine})
        out.append(dict(
            case=case, n=n, subbands=subbands, snr_db=snr, trials=trials, channel=c,
            path=describe(paths.PATHS[c], case), models="/".join(models),
            phase_rms_deg=np.sqrt(np.mean([r["phase_rms"] ** 2 for r in mine])),
            phase_rms_deg_worst=max(r["phase_rms"] for r in mine),
            amp_rms_pct=np.sqrt(np.mean([r["amp_rms"] ** 2 for r in mine])),
            amp_rms_pct_worst=max(r["amp_rms"] for r in mine),
            plain_phase_rms_deg=np.sqrt(np.mean([r["plain_phase_rms"] ** 2 for r in mine])),
            plain_amp_rms_pct=np.sqrt(np.mean([r["plain_amp_rms"] ** 2 for r in mine])),
            phase_spread_over_std_min=ratios["phase"].min(), phase_spread_over_std_pooled=np.sqrt(np.mean(ratios["phase"] ** 2)),
            phase_spread_over_std_max=ratios["phase"].max(),
            amp_spread_over_std_min=ratios["amp"].min(), amp_spread_over_std_pooled=np.sqrt(np.mean(ratios["amp"] ** 2)),
            amp_spread_over_std_max=ratios["amp"].max(),
            phase_bias_over_std_max=ratios["phase_bias"], amp_bias_over_std_max=ratios["amp_bias"]))
    return out


def describe(path, case):
    kind = path["filter"]
    name = ("Butterworth %d" % kind[1]) if kind[0] == "butterworth" else ("Chebyshev %d, %.1f dB" % (kind[1], kind[2]))
    if case == "delay only":
        return "delay %.2f" % path["delay"]
    return "%s, slope %+.2f, ripple %.3f, delay %.2f" % (name, path["slope"], path["ripple"][0], path["delay"])


def write(table, out_dir, trials_note):
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "bandpass.csv"), "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=list(table[0]))
        w.writeheader()
        for row in table:
            w.writerow({k: ("%.4g" % v if isinstance(v, float) else v) for k, v in row.items()})
    lines = [
        "# Accuracy study: the response across the band and its equaliser",
        "",
        "Made by bench/accuracy/bandpass_study.py (%s). Simulated receivers (bench/accuracy/bandpass_paths.py): "
        "one calibration signal flat to |f| = 0.38 cycles/sample, edge to 0.4, each channel's own noise ahead of "
        "its path; the reference's path a 5th-order Butterworth low-pass (-3 dB at 0.46). Residual: the whole "
        "correction (common delay, then the equaliser) against the true ratio of the paths at 4096 frequencies "
        "of |f| <= 0.38, rms over them, then rms over the trials (worst trial in brackets); 'without' is the "
        "delay, phase and gain correction alone. Spread / std: per strong sub-band within that band, the spread "
        "of its error about the truth over the trials over its mean reported std: the rms of that ratio over "
        "the sub-bands (its least and largest in brackets; with T trials each ratio itself scatters by about "
        "1/sqrt(2 T))." % trials_note,
        "",
        "| case | N | K | SNR [dB] | trials | channel: path | model | phase residual [deg rms] | amplitude "
        "residual [% rms] | without: phase [deg] / amplitude [%] | phase spread / std | amplitude spread / std |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for r in table:
        lines.append(
            "| %s | 2^%d | %d | %g | %d | %d: %s | %s | %.3g (%.3g) | %.3g (%.3g) | %.3g / %.3g | %.2f (%.2f-%.2f) | "
            "%.2f (%.2f-%.2f) |" % (
                r["case"], int(round(np.log2(r["n"]))), r["subbands"], r["snr_db"], r["trials"], r["channel"],
                r["path"], r["models"], r["phase_rms_deg"], r["phase_rms_deg_worst"], r["amp_rms_pct"],
                r["amp_rms_pct_worst"], r["plain_phase_rms_deg"], r["plain_amp_rms_pct"],
                r["phase_spread_over_std_pooled"], r["phase_spread_over_std_min"], r["phase_spread_over_std_max"],
                r["amp_spread_over_std_pooled"], r["amp_spread_over_std_min"], r["amp_spread_over_std_max"]))
    with open(os.path.join(out_dir, "bandpass.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--quick", action="store_true", help="2^18 samples and 20 trials: a minute's check")
    p.add_argument("--trials", type=int, default=None)
    p.add_argument("--jobs", type=int, default=max(1, min(8, os.cpu_count() or 1)))
    p.add_argument("--seed", type=int, default=20240501)
    p.add_argument("--out", default="docs/accuracy")
    a = p.parse_args()
    n = 1 << (18 if a.quick else 22)
    trials = a.trials or (20 if a.quick else 300)
    table = []
    for case, delays_only, count in (("filters, cable, ripple", False, trials), ("delay only", True, max(10, trials // 2))):
        rows = run(n, 64, 30.0, delays_only, count, a.jobs, a.seed + (0 if not delays_only else 100000))
        table += summarise(rows, case, n, 64, 30.0, count)
        print("%s: done (%d trials)" % (case, count), flush=True)
    note = "%d trials, %d for the delays only" % (trials, max(10, trials // 2))
    write(table, a.out, ("--quick, " if a.quick else "") + note)
    print("bandpass.csv and bandpass.md written to %s" % a.out)


if __name__ == "__main__":
    main()
