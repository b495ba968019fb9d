#!/usr/bin/python3
"""Plots and key numbers of the accuracy study, made from its CSV tables.

Usage: /usr/bin/python3 bench/accuracy/plot_accuracy.py [DIR]   (default docs/accuracy)

Writes DIR/*.png and DIR/summary.md. Needs numpy and matplotlib (Debian's
python3-numpy and python3-matplotlib).
"""
import csv
import math
import os
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

BANDS = {1.0: "white (full band)", 0.5: "50 % of the band"}
EST = {"nalvor": "Nalvor EstTimePhaseGain", "xcorr_parabolic": "cross-correlation + parabola"}
QUANT = [("delay", "delay"), ("phase", "phase"), ("lngain", "ln gain")]
WITHIN = 1.2  # "at the bound" means std within this factor of it


def read(path):
    with open(path) as f:
        rows = list(csv.DictReader(f))
    for r in rows:
        for k, v in r.items():
            try:
                r[k] = float(v)
            except ValueError:
                pass
    return rows


def lengths_of(rows):
    return sorted({int(r["n"]) for r in rows})


def length_label(n):
    k = int(round(math.log2(n)))
    return f"N = 2^{k}" if n == 1 << k else f"N = {n}"


def colour(i):
    return plt.cm.viridis(0.85 * i / max(1, 3))


def clipped(ax, x, y, top, **style):
    """Plots y against x with values above top drawn as crosses at top (outliers off the scale)."""
    ax.plot(x, [min(v, top) for v in y], **style)
    over = [(a, top) for a, v in zip(x, y) if v > top]
    if over:
        ax.plot(*zip(*over), "x", color=style.get("color"), ms=7)


def select(rows, **keys):
    out = [r for r in rows if all(r[k] == v for k, v in keys.items())]
    return sorted(out, key=lambda r: r.get("snr_db", r.get("delay", 0)))


def plot_ratio(rows, path):
    lengths = lengths_of(rows)
    fig, axes = plt.subplots(2, 3, figsize=(13, 7.5), sharex=True)
    for i, (band, band_name) in enumerate(BANDS.items()):
        for j, (q, q_name) in enumerate(QUANT):
            ax = axes[i][j]
            for k, n in enumerate(lengths):
                for ref, style in (("noisy", "-"), ("clean", "--")):
                    sel = select(rows, estimator="nalvor", band=band, n=n, reference=ref)
                    clipped(ax, [r["snr_db"] for r in sel], [r[q + "_ratio"] for r in sel], 100, ls=style,
                            marker=".", color=colour(k),
                            label=f"{length_label(n)}, {ref} reference" if ref == "noisy" or k == 0 else None)
            ax.set_yscale("log")
            ax.axhline(1.0, color="k", lw=0.8)
            ax.axhline(WITHIN, color="k", lw=0.8, ls=":")
            ax.set_title(f"{q_name}, {band_name}", fontsize=10)
            ax.grid(True, which="both", alpha=0.3)
            if j == 0:
                ax.set_ylabel("std / Cramér-Rao bound")
            if i == 1:
                ax.set_xlabel("SNR of each capture [dB]")
    axes[0][0].legend(fontsize=7, loc="upper left")
    fig.suptitle("EstTimePhaseGain: std over the bound (solid: noise on both captures, dashed: clean reference;"
                 " dotted line: 1.2; x: off the scale)", fontsize=10)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def plot_compare(rows, path):
    lengths = lengths_of(rows)
    fig, axes = plt.subplots(2, 2, figsize=(11, 8), sharex=True, sharey=True)
    for i, band in enumerate(BANDS):
        for j, est in enumerate(EST):
            ax = axes[i][j]
            for k, n in enumerate(lengths):
                sel = select(rows, estimator=est, band=band, n=n, reference="noisy")
                x = [r["snr_db"] for r in sel]
                clipped(ax, x, [r["delay_std"] for r in sel], 1.0, marker=".", color=colour(k), label=length_label(n))
                ax.plot(x, [r["delay_crb"] for r in sel], ":", color=colour(k))
            ax.set_yscale("log")
            ax.set_title(f"{EST[est]}, {BANDS[band]}", fontsize=10)
            ax.grid(True, which="both", alpha=0.3)
            if j == 0:
                ax.set_ylabel("delay std [samples]")
            if i == 1:
                ax.set_xlabel("SNR of each capture [dB]")
    axes[0][0].legend(fontsize=8)
    fig.suptitle("Delay std of the two estimators, noise on both captures (dotted: Cramér-Rao bound;"
                 " x: above 1 sample, wrong peaks)",
                 fontsize=10)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def plot_fraction(rows, path):
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.5))
    for j, est in enumerate(EST):
        ax = axes[j]
        for k, n in enumerate(lengths_of(rows)):
            for band, style in ((1.0, "-"), (0.5, "--")):
                sel = select(rows, estimator=est, band=band, n=n)
                ax.plot([r["delay"] for r in sel], [r["delay_bias"] for r in sel], style, marker=".", ms=3,
                        color=colour(k), label=f"{length_label(n)}, {BANDS[band]}")
        ax.axhline(0, color="k", lw=0.8)
        ax.set_title(f"{EST[est]}: delay bias at {sel[0]['snr_db']:g} dB", fontsize=10)
        ax.set_xlabel("true delay [samples]")
        ax.set_ylabel("bias [samples]")
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=7)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def plot_shifter(rows, path):
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.5), sharey=True)
    for j, op in enumerate(("shift", "round_trip")):
        ax = axes[j]
        for k, band in enumerate(sorted({r["band"] for r in rows})):
            sel = [r for r in rows if r["operation"] == op and r["band"] == band]
            x = [r["delay"] - math.floor(r["delay"]) for r in sel]
            ax.plot(x, [r["rms_db"] for r in sel], color=colour(k), lw=1, label=f"{band:.0%} band, rms")
            ax.plot(x, [r["worst_db"] for r in sel], ":", color=colour(k), lw=1, label=f"{band:.0%} band, worst")
        ax.set_title("ShiftTimePhaseGain vs exact shift" if op == "shift" else "shift, then Compensate, vs input",
                     fontsize=10)
        ax.set_xlabel("fractional part of the delay [samples]")
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=7)
    axes[0].set_ylabel("error relative to signal rms [dB]")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def plot_edge(rows, path):
    fig, axes = plt.subplots(1, 3, figsize=(13, 4.2))
    for j, (q, q_name) in enumerate(QUANT):
        ax = axes[j]
        for k, n in enumerate(lengths_of(rows)):
            for band, style in ((1.0, "-"), (0.5, "--")):
                sel = [r for r in select(rows, estimator="nalvor", band=band, n=n) if r["delay"] > 0]
                ax.loglog([r["delay"] for r in sel], [r[q + "_rms"] for r in sel], style, marker=".",
                          color=colour(k), label=f"{length_label(n)}, {BANDS[band]}")
        ax.set_title(f"{q_name}: rms error without noise", fontsize=10)
        ax.set_xlabel("true delay [samples]")
        ax.grid(True, which="both", alpha=0.3)
    axes[0].set_ylabel("rms error (samples, rad, ln)")
    handles, labels = axes[0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=4, fontsize=8)
    fig.tight_layout(rect=(0, 0.12, 1, 1))
    fig.savefig(path, dpi=110)
    plt.close(fig)


REF_BANDS = {0.5: "50 % band", 0.8: "80 % band", 1.0: "white"}
METHOD = {"core": "EstTimePhaseGain", "refined": "NalvorEstimateRefined"}


def plot_refined(rows, path):
    """Delay and phase std over the bound of both methods, noise on both captures, |D| <= 2 and <= 20."""
    lengths = lengths_of(rows)
    fig, axes = plt.subplots(2, 3, figsize=(13, 7.5), sharex=True, sharey=True)
    for i, (q, q_name) in enumerate((("delay", "delay"), ("phase", "phase"))):
        for j, (band, band_name) in enumerate(REF_BANDS.items()):
            ax = axes[i][j]
            for k, n in enumerate(lengths):
                for method, style in (("refined", "-"), ("core", ":")):
                    sel = select(rows, method=method, band=band, n=n, reference="noisy", max_delay=20.0)
                    clipped(ax, [r["snr_db"] for r in sel], [r[q + "_ratio"] for r in sel], 100, ls=style,
                            marker=".", color=colour(k),
                            label=f"{length_label(n)}, {METHOD[method]}" if method == "refined" or k == 0 else None)
            ax.set_yscale("log")
            ax.axhline(1.0, color="k", lw=0.8)
            ax.axhline(WITHIN, color="k", lw=0.8, ls="--")
            ax.set_title(f"{q_name}, {band_name}, |D| <= 20", fontsize=10)
            ax.grid(True, which="both", alpha=0.3)
            if j == 0:
                ax.set_ylabel("std / Cramér-Rao bound")
            if i == 1:
                ax.set_xlabel("SNR of each capture [dB]")
    axes[0][0].legend(fontsize=7, loc="upper left")
    fig.suptitle("Refined estimate (solid) against EstTimePhaseGain (dotted), noise on both captures;"
                 " dashed line: 1.2; x: off the scale", fontsize=10)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def plot_calibration(rows, path):
    """Median reported std over the empirical std of the refined estimate."""
    lengths = lengths_of(rows)
    fig, axes = plt.subplots(1, 3, figsize=(13, 4.2), sharey=True)
    for j, (q, q_name) in enumerate(QUANT):
        ax = axes[j]
        for k, n in enumerate(lengths):
            for ref, style in (("noisy", "-"), ("clean", "--")):
                sel = select(rows, method="refined", band=0.8, n=n, reference=ref, max_delay=20.0)
                ax.plot([r["snr_db"] for r in sel], [r[q + "_calib"] for r in sel], ls=style, marker=".",
                        color=colour(k), label=f"{length_label(n)}, {ref} reference")
        ax.axhspan(0.8, 1.25, color="g", alpha=0.1)
        ax.set_yscale("log")
        ax.set_title(f"{q_name}, 80 % band, |D| <= 20", fontsize=10)
        ax.set_xlabel("SNR of each capture [dB]")
        ax.grid(True, which="both", alpha=0.3)
    axes[0].set_ylabel("median reported std / empirical std")
    axes[0].legend(fontsize=7)
    fig.suptitle("Calibration of the reported std (shaded: 0.8 to 1.25); below the threshold the spread is"
                 " that of wrong peaks, which no local std describes", fontsize=10)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def refined_summary(rows, edge):
    out = ["## Refined estimate (NalvorEstimateRefined) beside EstTimePhaseGain", "",
           "Same signals and noise for both; 'at bound' as above. Calibration: median reported std over the empirical"
           " std, over the SNR points without outliers and without the low-SNR flag (the efficient region): the median"
           " of the points and, in brackets, their range.", "",
           "| band | N | reference | max abs delay | refined delay at bound [dB] | refined phase at bound [dB] "
           "| core delay at bound [dB] | delay std / bound at 60 dB, refined / core "
           "| delay calibration | phase calibration | ln gain calibration |",
           "|---|---|---|---|---|---|---|---|---|---|---|"]
    for band in REF_BANDS:
        for n in lengths_of(rows):
            for ref in ("noisy", "clean"):
                for dmax in sorted({r["max_delay"] for r in rows}):
                    sel = select(rows, method="refined", band=band, n=n, reference=ref, max_delay=dmax)
                    core = select(rows, method="core", band=band, n=n, reference=ref, max_delay=dmax)
                    if not sel:
                        continue
                    spans = [at_bound_range(x, q) for x, q in ((sel, "delay"), (sel, "phase"), (core, "delay"))]
                    cells = [f"{s[0]:g} to {s[1]:g}" if s else "never" for s in spans]
                    eff = [r for r in sel if r["outlier_frac"] == 0 and r["low_snr_frac"] == 0]
                    cal = []
                    for q in ("delay", "phase", "lngain"):
                        v = [r[q + "_calib"] for r in eff if not math.isnan(r[q + "_calib"])]
                        cal.append(f"{sorted(v)[len(v) // 2]:.2f} ({min(v):.2f} to {max(v):.2f})" if v else "-")
                    out.append(f"| {REF_BANDS[band]} | {n} | {ref} | {dmax:g} | " + " | ".join(cells) +
                               f" | {sel[-1]['delay_ratio']:.3g} / {core[-1]['delay_ratio']:.3g} | " + " | ".join(cal)
                               + " |")
    out += ["", "### Noiseless error floor, refined and core", "",
            "| method | band | N | delay | delay rms | phase rms | ln gain rms |", "|---|---|---|---|---|---|---|"]
    for r in sorted(edge, key=lambda r: (r["method"], -r["band"], r["n"], r["delay"])):
        out.append(f"| {r['method']} | {r['band']:g} | {int(r['n'])} | {r['delay']:g} | {r['delay_rms']:.3g} "
                   f"| {r['phase_rms']:.3g} | {r['lngain_rms']:.3g} |")
    return out + [""]


def at_bound_range(sel, q):
    """Longest run of SNR points (lo, hi) where std/bound stays within WITHIN with no outlier."""
    best, run = None, []
    for r in sel + [None]:
        if r is not None and r[q + "_ratio"] <= WITHIN and r["outlier_frac"] == 0:
            run.append(r["snr_db"])
            continue
        if run and (best is None or len(run) > best[2]):
            best = (run[0], run[-1], len(run))
        run = []
    return best[:2] if best else None


def threshold(sel):
    """Lowest SNR from which on no trial is an outlier."""
    clean = None
    for r in sorted(sel, key=lambda r: -r["snr_db"]):
        if r["outlier_frac"] > 0:
            return f"{clean:g}" if clean is not None else "never"
        clean = r["snr_db"]
    return f"<= {clean:g}"  # none even at the lowest SNR studied


def drift_summary(offset, overlap):
    """Sections of the refined estimate with a frequency offset and of overlapped tracks."""
    out = ["## Refined estimate with a frequency offset (offset table)", "",
           "Noise on both captures; rms error over the bound (the offset's: 12 var(phase) / (2 pi n)^2) and "
           "over the mean reported std.", "",
           "| band | N | SNR [dB] | offset [cycles/sample] | trials | delay / bound | phase / bound "
           "| ln gain / bound | offset / bound | delay / std | phase / std | ln gain / std | offset / std "
           "| flagged freq_offset | flagged change_within |",
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for r in offset:
        out.append(f"| {r['band']:g} | {int(r['n'])} | {r['snr_db']:g} | {r['offset']:g} | {int(r['trials'])} "
                   f"| {r['delay_ratio']:.3g} | {r['phase_ratio']:.3g} | {r['lngain_ratio']:.3g} "
                   f"| {r['offset_ratio']:.3g} | {r['delay_calib']:.3g} | {r['phase_calib']:.3g} "
                   f"| {r['lngain_calib']:.3g} | {r['offset_calib']:.3g} | {r['freq_offset_frac']:.2g} "
                   f"| {r['change_within_frac']:.2g} |")
    out += ["", "## Drift rates of overlapped tracks (overlap_track table)", "",
            "Static path, white signal; the rates' rms over their reported rms std, with the blocks' shared "
            "samples accounted for (NalvorSummarizeDriftOverlapped) and taken as independent (NalvorSummarizeDrift).",
            "", "| block | blocks | SNR [dB] | hop | trials | delay rate | phase rate | delay rate, independent "
            "| phase rate, independent |", "|---|---|---|---|---|---|---|---|---|"]
    for r in overlap:
        out.append(f"| {int(r['block'])} | {int(r['blocks'])} | {r['snr_db']:g} | {int(r['hop'])} | {int(r['trials'])} "
                   f"| {r['delay_rate_calib']:.3g} | {r['phase_rate_calib']:.3g} "
                   f"| {r['delay_rate_calib_independent']:.3g} | {r['phase_rate_calib_independent']:.3g} |")
    return out + [""]


def summary(snr, frac, edge, shift, path, refined=None, drift=None):
    out = ["# Accuracy study: key numbers", "",
           f"Made by bench/accuracy/plot_accuracy.py from the CSV tables beside it. 'At the bound': std within "
           f"{WITHIN}x the Cramér-Rao bound with no outlier (|delay error| > 0.5 sample).", ""]
    for est in EST:
        out += [f"## {EST[est]}", "",
                "| band | N | reference | delay at bound [dB] | phase at bound [dB] | ln gain at bound [dB] "
                "| no outliers from [dB] | delay std / bound at 60 dB | ln gain std / bound at 60 dB |",
                "|---|---|---|---|---|---|---|---|---|"]
        for band in BANDS:
            for n in lengths_of(snr):
                for ref in ("noisy", "clean"):
                    sel = select(snr, estimator=est, band=band, n=n, reference=ref)
                    if not sel:
                        continue
                    cells = []
                    for q, _ in QUANT:
                        span = at_bound_range(sel, q)
                        cells.append(f"{span[0]:g} to {span[1]:g}" if span else "never")
                    top = sel[-1]
                    out.append(f"| {BANDS[band]} | {n} | {ref} | " + " | ".join(cells) +
                               f" | {threshold(sel)} | {top['delay_ratio']:.3g} | {top['lngain_ratio']:.3g} |")
        out.append("")
    if refined:
        out += refined_summary(*refined)
    if drift:
        out += drift_summary(*drift)
    out += ["## Delay bias against the delay (fraction table)", "",
            "| estimator | band | N | max abs bias [samples] | at delay | its standard error |", "|---|---|---|---|---|---|"]
    for est in EST:
        for band in BANDS:
            for n in lengths_of(frac):
                sel = select(frac, estimator=est, band=band, n=n)
                if sel:
                    worst = max(sel, key=lambda r: abs(r["delay_bias"]))
                    out.append(f"| {est} | {band:g} | {n} | {worst['delay_bias']:.3g} | {worst['delay']:g} "
                               f"| {worst['delay_bias_se']:.2g} |")
    out += ["", "## Noiseless error floor (edge table), Nalvor", "",
            "| band | N | delay | delay rms | phase rms | ln gain rms |", "|---|---|---|---|---|---|"]
    for r in sorted(select(edge, estimator="nalvor"), key=lambda r: (-r["band"], r["n"], r["delay"])):
        out.append(f"| {r['band']:g} | {int(r['n'])} | {r['delay']:g} | {r['delay_rms']:.3g} | {r['phase_rms']:.3g} "
                   f"| {r['lngain_rms']:.3g} |")
    out += ["", "## Corrector", "", "| band | operation | worst rms [dB] | mean rms [dB] | worst sample [dB] |",
            "|---|---|---|---|---|"]
    groups = defaultdict(list)
    for r in shift:
        groups[(r["band"], r["operation"])].append(r)
    for (band, op), sel in sorted(groups.items()):
        mean = 10 * math.log10(sum(10 ** (r["rms_db"] / 10) for r in sel) / len(sel))
        out.append(f"| {band:g} | {op} | {max(r['rms_db'] for r in sel):.1f} | {mean:.1f} "
                   f"| {max(r['worst_db'] for r in sel):.1f} |")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    d = sys.argv[1] if len(sys.argv) > 1 else "docs/accuracy"
    snr = read(os.path.join(d, "estimator_snr.csv"))
    frac = read(os.path.join(d, "delay_fraction.csv"))
    edge = read(os.path.join(d, "delay_edge.csv"))
    shift = read(os.path.join(d, "shifter.csv"))
    plot_ratio(snr, os.path.join(d, "ratio_vs_snr.png"))
    plot_compare(snr, os.path.join(d, "estimators_delay.png"))
    plot_fraction(frac, os.path.join(d, "delay_fraction.png"))
    plot_edge(edge, os.path.join(d, "delay_edge.png"))
    plot_shifter(shift, os.path.join(d, "shifter.png"))
    refined = None
    if os.path.exists(os.path.join(d, "refined_snr.csv")):
        refined = (read(os.path.join(d, "refined_snr.csv")), read(os.path.join(d, "refined_edge.csv")))
        plot_refined(refined[0], os.path.join(d, "refined_vs_core.png"))
        plot_calibration(refined[0], os.path.join(d, "refined_calibration.png"))
    drift = None
    if os.path.exists(os.path.join(d, "offset.csv")) and os.path.exists(os.path.join(d, "overlap_track.csv")):
        drift = (read(os.path.join(d, "offset.csv")), read(os.path.join(d, "overlap_track.csv")))
    summary(snr, frac, edge, shift, os.path.join(d, "summary.md"), refined, drift)
    print(f"plots and summary.md written to {d}")


if __name__ == "__main__":
    main()
