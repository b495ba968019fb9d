"""The tool's doors on recordings from other SigMF writers and on hostile files: one row per
case, each with its expected outcome (the constructed path's delay, phase and gain, or exit 1 with
a message) and the files that must be left as they were."""

import hashlib
import io
import json
import os
import re
import stat
import subprocess
import tarfile
import threading

import numpy as np
import pytest

import sigmf_rules
from conftest import DTYPES, encode, read_sigmf, write_raw, write_sigmf

N = 4096
TIME, PHASE, GAIN = 3.3, 0.7, 0.6
# As in test_cli.py: the window's ends limit the estimate to about 1e-3 (5e-4 measured); 8-bit
# quantisation adds about 1e-4.
TOL = 2e-3
OPEN_FDS = []


def header_limit(name):
    """A length limit as the library's header defines it: the one source the tool uses."""
    header = os.path.join(os.path.dirname(__file__), "..", "..", "..", "include", "nalvor.h")
    with open(header) as f:
        return int(re.search(r"#define %s (\d+)" % name, f.read()).group(1))


LIMIT_ESTIMATE, LIMIT_SHIFT, LIMIT_COMPENSATE = (
    header_limit("NALVOR_MAX_%s_LENGTH" % k) for k in ("ESTIMATE", "SHIFT", "COMPENSATE"))


def pair(tones):
    return tones.path(N), tones.path(N, TIME, PHASE, GAIN)


def meta_of(base):
    return json.loads(open(str(base) + ".sigmf-meta").read())


def rewrite_meta(base, change):
    meta = meta_of(base)
    change(meta)
    open(str(base) + ".sigmf-meta", "w").write(json.dumps(meta))


def tar_of(path, members):
    with tarfile.open(path, "w", format=tarfile.USTAR_FORMAT) as t:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    return str(path)


def sigmf_members(name, x, fmt="cf32"):
    meta = {"global": {"core:datatype": DTYPES[fmt][0], "core:version": "1.0.0"},
            "captures": [{"core:sample_start": 0}], "annotations": []}
    return [(f"{name}/{name}.sigmf-meta", json.dumps(meta).encode()), (f"{name}/{name}.sigmf-data", encode(x, fmt))]


# --- Rows: each builds its files in d and returns (args, expected, files that must not change).
# expected is "estimate" (the constructed path), "ok", or the part of the one-line message.

def row_header_and_trailing_bytes(d, tones):
    a, b = pair(tones)
    junk = np.random.default_rng(1).integers(0, 256, 200, dtype=np.uint8).tobytes()
    data = junk[:64] + encode(b[:1000], "cf32") + junk[64:96] + encode(b[1000:], "cf32") + junk[96:196]
    pb = write_sigmf(d / "b", b, "cf32", captures=[{"core:sample_start": 0, "core:header_bytes": 64},
                                                    {"core:sample_start": 1000, "core:header_bytes": 32}],
                     extra={"core:trailing_bytes": 100}, data=data)
    return ["estimate", write_sigmf(d / "a", a, "cf32"), pb], "estimate", ["b.sigmf-data"]


def row_compensate_drops_header_bytes(d, tones):
    args, _, keep = row_header_and_trailing_bytes(d, tones)
    return ["compensate", args[2], d / "out", "--time", TIME, "--phase", PHASE, "--gain", GAIN], "ok", keep


def row_dataset_of_another_name(d, tones):
    a, b = pair(tones)
    pb = write_sigmf(d / "b", b, extra={"core:dataset": "b.iq"})
    os.rename(d / "b.sigmf-data", d / "b.iq")
    write_raw(d / "b.sigmf-data", tones.path(N, 9.0, -1.0, 2.0), "cf64")  # stale, must be ignored
    return ["estimate", write_sigmf(d / "a", a), pb + ".sigmf-meta"], "estimate", ["b.iq", "b.sigmf-data"]


def row_dataset_output_is_conforming(d, tones):
    args, _, keep = row_dataset_of_another_name(d, tones)
    return ["shift", args[2], d / "out.sigmf-meta"], "ok", keep


def row_archive(d, tones):
    a, b = pair(tones)
    arch = tar_of(d / "rec.sigmf", sigmf_members("a", a) + sigmf_members("b", b))
    return ["estimate", arch + ":a", arch + ":b"], "estimate", ["rec.sigmf"]


def row_archive_of_several_unnamed(d, tones):
    args, _, keep = row_archive(d, tones)
    return ["estimate", d / "rec.sigmf", args[2]], "several recordings (a/a, b/b)", keep


def row_archive_with_format(d, tones):
    arch = tar_of(d / "one.sigmf", sigmf_members("one", tones.path(N)))
    return ["estimate", arch, arch, "--format", "cf32"], "drop --format", ["one.sigmf"]


def gapped(d, tones):
    a, b = pair(tones)
    caps = [{"core:sample_start": 0, "core:global_index": 5000}, {"core:sample_start": 2048, "core:global_index": 7148}]
    return write_sigmf(d / "a", a), write_sigmf(d / "b", b, captures=caps)


def row_gap_in_window(d, tones):
    return ["estimate", *gapped(d, tones)], "spans a gap before sample 2048", ["b.sigmf-meta"]


def row_gap_allowed(d, tones):
    return ["estimate", *gapped(d, tones), "--allow-gaps"], "estimate", ["b.sigmf-meta"]


def row_required_extension(d, tones):
    pa = write_sigmf(d / "a", tones.path(N), extra={"core:extensions": [
        {"name": "acme", "version": "2.0.0", "optional": False}]})
    return ["estimate", pa, pa], "requires extension 'acme'", []


def row_optional_extension(d, tones):
    a, b = pair(tones)
    ext = {"core:extensions": [{"name": "acme", "version": "2.0.0", "optional": True}]}
    return ["estimate", write_sigmf(d / "a", a, extra=ext), write_sigmf(d / "b", b, extra=ext)], "estimate", []


def row_channels_as_string(d, tones):
    pa = write_sigmf(d / "a", tones.path(N), extra={"core:num_channels": "1"})
    return ["estimate", pa, pa], "core:num_channels \"1\" of type string; it must be an integer", []


def row_two_channels(d, tones):
    pa = write_sigmf(d / "a", tones.path(N), extra={"core:num_channels": 2})
    return ["estimate", pa, pa], "holds 2 channels", []


def row_annotation_after_zero(d, tones):
    src = write_sigmf(d / "x", tones.path(N), annotations=[{"core:sample_start": 100, "core:sample_count": 5}])
    return ["compensate", src, d / "out", "--time", 1.5], "ok", ["x.sigmf-meta"]


def row_out_is_in(d, tones):
    src = write_sigmf(d / "x", tones.path(N))
    return ["compensate", src, src, "--time", 1.0], "is an input of this run", ["x.sigmf-meta", "x.sigmf-data"]


def row_out_is_in_by_other_path(d, tones):
    src = write_sigmf(d / "x", tones.path(N))
    os.link(d / "x.sigmf-data", d / "y.sigmf-data")
    (d / "sub").mkdir()
    return ["shift", src, d / "sub" / ".." / "y"], "is an input of this run", ["x.sigmf-data"]


def row_raw_out_is_in_through_symlink(d, tones):
    src = write_raw(d / "x.cf32", tones.path(N), "cf32")
    os.symlink(d / "x.cf32", d / "link.cf32")
    return ["shift", src, d / "link.cf32", "--time", 2], "is an input of this run", ["x.cf32"]


def row_planted_symlink(d, tones):
    src = write_raw(d / "x.cf64", tones.path(N), "cf64")
    (d / "precious").write_bytes(b"keep me")
    os.symlink(d / "precious", d / "out.cf64.nalvor-partial")
    return ["shift", src, d / "out.cf64", "--time", 2], "ok", ["precious"]


def row_metadata_rename_fails(d, tones):
    src = write_sigmf(d / "x", tones.path(N))
    write_raw(d / "out.sigmf-data", tones.path(8), "cf64")  # a previous output's data
    (d / "out.sigmf-meta").mkdir()
    (d / "out.sigmf-meta" / "f").write_text("a directory cannot be replaced by a file")
    return ["compensate", src, d / "out", "--time", 1.0], "previous output is kept", ["out.sigmf-data"]


def row_directory(d, tones):
    (d / "dir").mkdir()
    return ["estimate", d / "dir", d / "dir", "--format", "cf32"], "is a directory", []


def row_fifo_with_writer(d, tones):
    os.mkfifo(d / "fifo")
    # Both ends held open here: a writer exists, and nothing blocks.
    OPEN_FDS.append(os.open(d / "fifo", os.O_RDWR | os.O_NONBLOCK))
    return ["estimate", d / "fifo", d / "fifo", "--format", "cf32"], "is not a regular file", []


def row_stdin(d, tones):
    return ["estimate", "/dev/stdin", "/dev/stdin", "--format", "cf32"], "is not a regular file", []


def row_all_zero(d, tones):
    z = write_raw(d / "z.cf32", np.zeros(N, complex), "cf32")
    return ["estimate", z, z], "holds no signal", ["z.cf32"]


def row_nan(d, tones):
    x = tones.path(N)
    x[77] = np.nan
    return ["estimate", write_raw(d / "n.cf32", x, "cf32"), write_raw(d / "m.cf32", x, "cf32")], \
        "NaN or infinite (sample 77)", []


def row_extension_contradicts(d, tones):
    return ["shift", write_raw(d / "a.ci16", tones.path(N), "ci16"), d / "out.cf32"], \
        "names cf32 by its extension, but the samples are ci16", ["a.ci16"]


def calibration(d, **change):
    cal = {"nalvor_calibration": 1, "time_diff": 0.0, "phase_diff": 0.0, "gain_ratio": 1.0, "ref_time": 1.0,
           "ref_phase": 0.0, "ref_gain": 1.0, "ref_length": 1024, "ref_length2": 1024, "gap": 64}
    cal.update(change)
    (d / "cal.json").write_text(json.dumps(cal))
    return d / "cal.json"


def row_calibration_wraps(d, tones):
    pa = write_sigmf(d / "a", tones.path(N))
    return ["measure", pa, pa, "--calibration", calibration(d, ref_length=4294971392)], \
        "'ref_length' 4294971392, outside the 32-bit range", ["cal.json"]


def row_calibration_fraction(d, tones):
    pa = write_sigmf(d / "a", tones.path(N))
    return ["measure", pa, pa, "--calibration", calibration(d, gap=1.5)], "no integer 'gap'", []


def row_calibration_negative(d, tones):
    pa = write_sigmf(d / "a", tones.path(N))
    return ["compensate", pa, d / "o", "--calibration", calibration(d, ref_length2=-4)], \
        "'ref_length2' -4; it must be at least 1", []


def sparse(path, samples, bytes_per_sample=8):
    with open(path, "wb") as f:
        f.truncate(samples * bytes_per_sample)  # no data on disk: nothing to read if the check comes first
    return str(path)


def row_estimate_beyond_one_call(d, tones):
    # Longer than one call takes: estimated in two blocks, each refused for holding zeros only.
    big = sparse(d / "big.cf32", LIMIT_ESTIMATE + 1)
    return ["estimate", big, big], "samples 0 to 4194303 of the window of '%s' hold no signal" % big, []


def row_calibrate_part_limit(d, tones):
    big = sparse(d / "big.cf32", LIMIT_ESTIMATE + 2000)
    return ["calibrate", big, big, "--ref-length", 1000, "--gap", 0], "measurement part", []


ROWS = {name[4:]: f for name, f in sorted(globals().items()) if name.startswith("row_")}


def digest(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


@pytest.mark.parametrize("row", sorted(ROWS))
def test_door(nalvor, tmp_path, tones, row):
    args, expected, keep = ROWS[row](tmp_path, tones)
    before = {k: digest(tmp_path / k) for k in keep}
    r = nalvor(*args)
    if expected == "estimate":
        assert r.code == 0, r.err
        res = nalvor(*args, "--json").json()
        assert abs(res["delay_samples"] - TIME) < TOL and abs(res["phase_rad"] - PHASE) < TOL
        assert abs(res["gain"] - GAIN) < TOL * GAIN
    elif expected == "ok":
        assert r.code == 0, r.err
    else:
        assert r.code == 1 and r.out == ""
        errors = [line for line in r.err.splitlines() if "warning:" not in line]
        assert len(errors) == 1 and expected in errors[0], r.err
    while OPEN_FDS:
        os.close(OPEN_FDS.pop())
    assert {k: digest(tmp_path / k) for k in keep} == before
    leftovers = [f for f in os.listdir(tmp_path) if ".nalvor-" in f and not f.endswith(".nalvor-partial")]
    assert leftovers == []


# --- Usage errors: exit 2, one line that names the mistake, suggests the nearest valid name where
# there is one, and points at the subcommand's help; nothing is written.
def usage_files(d, tones):
    a, b = pair(tones)
    return write_sigmf(d / "a", a), write_sigmf(d / "b", b)


USAGE_ROWS = {
    "unknown subcommand": (lambda a, b, d: ["estimat", a, b],
                           ["unknown subcommand 'estimat'", "did you mean 'estimate'?", "nalvor --help"]),
    "unknown flag": (lambda a, b, d: ["track", a, "--blok", 4096],
                     ["nalvor track:", "unknown option '--blok'", "did you mean '--block'?", "nalvor track --help"]),
    "flag given by its beginning": (lambda a, b, d: ["track", a, "--bl", 4096], ["did you mean '--block'?"]),
    "flag with = and no near name": (lambda a, b, d: ["estimate", a, b, "--zzzzzzzz=3"],
                                     ["unknown option '--zzzzzzzz'", "nalvor estimate --help"]),
    "missing required option": (lambda a, b, d: ["track", a], ["--block is required", "nalvor track --help"]),
    "missing --ref-length": (lambda a, b, d: ["calibrate", a, b], ["--ref-length", "nalvor calibrate --help"]),
    "options that contradict each other": (lambda a, b, d: ["estimate", a, b, "--progress", "--quiet"],
                                           ["contradict each other", "nalvor estimate --help"]),
    "value CLI11 cannot read": (lambda a, b, d: ["track", a, "--block", "many"], ["--block", "nalvor track --help"]),
    "compensate with no correction": (lambda a, b, d: ["compensate", b, d / "out"],
                                      ["--calibration is required", "nothing to remove", "nalvor compensate --help"]),
}


@pytest.mark.parametrize("row", sorted(USAGE_ROWS))
def test_usage_error(nalvor, tmp_path, tones, row):
    build, wanted = USAGE_ROWS[row]
    a, b = usage_files(tmp_path, tones)
    before = sorted(os.listdir(tmp_path))
    r = nalvor(*build(a, b, tmp_path))
    assert r.code == 2 and r.out == "", (r.code, r.err)
    lines = r.err.splitlines()
    assert len(lines) == 1 and all(w in lines[0] for w in wanted), r.err
    assert sorted(os.listdir(tmp_path)) == before


def test_header_bytes_are_dropped_and_samples_kept(nalvor, tmp_path, tones):
    args, _, _ = row_compensate_drops_header_bytes(tmp_path, tones)
    assert nalvor(*args).code == 0
    out, meta = read_sigmf(tmp_path / "out")
    assert out.size == N and "core:trailing_bytes" not in meta["global"]
    assert [c["core:sample_start"] for c in meta["captures"]] == [0, 1000]
    # Compensating the constructed path gives back A (24-tap interpolation, cf32: 2e-3 of full size).
    assert np.abs(out - tones.path(N))[40:N - 40].max() < 2e-3 * np.abs(tones.path(N)).max()


def test_annotations_stay_sorted(nalvor, tmp_path, tones):
    args, _, _ = row_annotation_after_zero(tmp_path, tones)
    assert nalvor(*args).code == 0
    starts = [a["core:sample_start"] for a in meta_of(tmp_path / "out")["annotations"]]
    assert starts == [0, 100]


def test_gap_outside_the_window_is_only_warned(nalvor, tmp_path, tones):
    pa, pb = gapped(tmp_path, tones)
    r = nalvor("estimate", pa, pb, "--count", 2048, "--json")
    assert r.code == 0 and "gap before sample 2048" in r.err and "100 samples lost" in r.err


def test_planted_symlink_is_not_followed(nalvor, tmp_path, tones):
    args, _, _ = row_planted_symlink(tmp_path, tones)
    assert nalvor(*args).code == 0
    assert os.path.islink(tmp_path / "out.cf64.nalvor-partial") and not os.path.islink(tmp_path / "out.cf64")


@pytest.mark.parametrize("kind", ["FIFO", "device"])
def test_output_never_replaces_a_fifo_or_a_device(nalvor, tmp_path, tones, kind):
    # The commit renames the output into place, which would have turned a FIFO or a device
    # node (as root: /dev/null) into a regular file: a recording is streamed into it instead,
    # and a calibration file, which must be a file, is refused before anything is written.
    src = write_raw(tmp_path / "in.cf32", tones.path(4000), "cf32")
    dest = tmp_path / "dest"
    got = []
    if kind == "FIFO":
        os.mkfifo(dest)
        reader = threading.Thread(target=lambda: got.append(open(dest, "rb").read()), daemon=True)
        reader.start()
    elif os.geteuid() == 0:
        os.mknod(dest, 0o600 | stat.S_IFCHR, os.makedev(1, 3))  # a second null device
    else:
        pytest.skip("making a device node needs root")
    mode = os.lstat(dest).st_mode
    r = nalvor("compensate", src, dest, "--time", 1.5)
    assert r.code == 0, r.err
    if kind == "FIFO":
        reader.join(30)
        assert len(got[0]) == 4000 * 8
    r = nalvor("calibrate", src, src, "--ref-length", 1000, "--gap", 0, "--save", dest)
    what = "a FIFO" if kind == "FIFO" else "a character device"
    assert r.code == 1 and "is %s; this output is written as a regular file" % what in r.err, r.err
    assert os.lstat(dest).st_mode == mode
    assert sorted(os.listdir(tmp_path)) == ["dest", "in.cf32"]


@pytest.mark.parametrize("fmt", ["cu8", "ci8", "cf32_be", "cf64_be", "ci16_be", "ci32", "ci32_be", "cu16", "cu16_be",
                                 "cu32", "cu32_be"])
@pytest.mark.parametrize("sigmf", [True, False])
def test_every_datatype_reads_and_writes_back(nalvor, tmp_path, tones, fmt, sigmf):
    a, b = pair(tones)
    if sigmf:
        pa, pb, extra = write_sigmf(tmp_path / "a", a, fmt), write_sigmf(tmp_path / "b", b, fmt), []
    else:
        pa, pb = write_raw(tmp_path / f"a.{fmt}", a, fmt), write_raw(tmp_path / f"b.{fmt}", b, fmt)
        extra = []
    res = nalvor("estimate", pa, pb, "--json", *extra).json()
    assert abs(res["delay_samples"] - TIME) < TOL and abs(res["gain"] - GAIN) < TOL * GAIN
    # Shifting by nothing writes the same datatype; values come back within half a step of the
    # type (rounding) where the interpolation filter is exact, well inside its edges.
    out = tmp_path / (f"out.{fmt}" if not sigmf else "out")
    r = nalvor("shift", pa, out, "--json")
    assert r.code == 0, r.err
    if sigmf:
        y, meta = read_sigmf(out)
        assert meta["global"]["core:datatype"] == DTYPES[fmt][0]
    else:
        from conftest import decode
        y = decode(open(out, "rb").read(), fmt)
    step = 1.0 / DTYPES[fmt][2] if DTYPES[fmt][1].kind in "iu" else 1e-6
    x = a if DTYPES[fmt][1].kind not in "iu" else np.round(a * DTYPES[fmt][2]) / DTYPES[fmt][2]
    assert np.abs(y - x)[30:N - 30].max() <= 2 * step + 1e-6


def test_cu8_midpoint_rule(nalvor, tmp_path):
    # 128 is zero, 255 is 127/128, 0 is -1: written back with the same rule.
    raw = bytes([128, 128, 255, 0, 192, 64] * 64)
    src = tmp_path / "x.cu8"
    src.write_bytes(raw)
    assert nalvor("shift", src, tmp_path / "y.cu8", "--gain", 1.0).code == 0
    y = np.frombuffer((tmp_path / "y.cu8").read_bytes(), np.uint8).astype(int)
    x = np.frombuffer(raw, np.uint8).astype(int)
    assert np.abs(y - x)[48:-48].max() <= 1


def test_rate_for_raw_files(nalvor, tmp_path, tones):
    a, b = pair(tones)
    pa, pb = write_raw(tmp_path / "a.cfile", a, "cf32"), write_raw(tmp_path / "b.cfile", b, "cf32")
    res = nalvor("estimate", pa, pb, "--rate", 2e6, "--json").json()
    assert res["sample_rate"] == 2e6 and res["delay_seconds"] == pytest.approx(res["delay_samples"] / 2e6)
    assert "--rate" in nalvor("estimate", pa, pb, "--rate", -1).err


def test_concurrent_writers_leave_one_complete_pair(nalvor, tmp_path, tones):
    exe = os.environ["NALVOR_CLI"]
    runs = 8
    sources = [write_sigmf(tmp_path / f"in{i}", tones.path(N, i * 0.5, 0.1 * i, 1.0), "cf32") for i in range(runs)]
    # One run made to fail (padding too narrow) alongside the others.
    cmds = [[exe, "compensate", s, str(tmp_path / "out"), "--time", str(0.25 * i)] for i, s in enumerate(sources)]
    cmds.append([exe, "compensate", sources[0], str(tmp_path / "out"), "--time", "9", "--pad", "2"])
    for _ in range(3):
        procs = [subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for c in cmds]
        codes = [p.wait(60) for p in procs]
        assert codes[:-1] == [0] * runs and codes[-1] == 1
        sigmf_rules.check(tmp_path / "out")
        out, meta = read_sigmf(tmp_path / "out")
        time = meta["annotations"][-1]["nalvor:applied"]["time"]
        i = int(round(time / 0.25))
        # The data is the compensation its metadata records, of that run's input.
        r = nalvor("compensate", sources[i], tmp_path / "check", "--time", time)
        assert r.code == 0
        assert open(tmp_path / "check.sigmf-data", "rb").read() == open(tmp_path / "out.sigmf-data", "rb").read()
    # A failed run afterwards leaves the pair as it was.
    before = (digest(tmp_path / "out.sigmf-data"), digest(tmp_path / "out.sigmf-meta"))
    assert subprocess.run(cmds[-1], capture_output=True).returncode == 1
    assert (digest(tmp_path / "out.sigmf-data"), digest(tmp_path / "out.sigmf-meta")) == before
