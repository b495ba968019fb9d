"""Where outputs go, and what a failure leaves: one row per case, each with the exit status, the one
message line, and what every path of the run's folder is afterwards (its type, and its hash, link
target or device number), compared with what it was before. Results on standard output are checked
too: lost ones fail the run. Also: signals while writing, a kill between the renames of a SigMF
pair, stale temporaries, core:sha512 and metadata bounds."""

import hashlib
import json
import os
import re
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time

import numpy as np
import pytest

import sigmf_rules
from conftest import encode, write_raw, write_sigmf

N = 4096
TEMPORARY = re.compile(r"\.nalvor-.+-\d+-[0-9a-f]{16}$")
HOST = re.sub(r"[^A-Za-z0-9.-]", "_", socket.gethostname())


def exe():
    return os.environ["NALVOR_CLI"]


def kind_of(path):
    st = os.lstat(path)
    if stat.S_ISLNK(st.st_mode):
        return ("link", os.readlink(path))
    if stat.S_ISREG(st.st_mode):
        return ("file", hashlib.sha256(open(path, "rb").read()).hexdigest())
    if stat.S_ISFIFO(st.st_mode):
        return ("fifo",)
    if stat.S_ISCHR(st.st_mode):
        return ("chr", st.st_rdev)
    if stat.S_ISBLK(st.st_mode):
        return ("blk", st.st_rdev)
    if stat.S_ISSOCK(st.st_mode):
        return ("socket",)
    return ("dir",)


def snapshot(d):
    """Every path under d by type and content; the commit's lock files are left out (they stay
    by design, see output_commit.h)."""
    found = {}
    for root, dirs, files in os.walk(d):
        for name in dirs + files:
            path = os.path.join(root, name)
            if not name.endswith(".sigmf-meta.lock"):
                found[os.path.relpath(path, d)] = kind_of(path)
    return found


def file_of(data):
    return ("file", hashlib.sha256(data).hexdigest())


class Drain:
    """Reads a FIFO or accepts one connection on a socket, on a thread, keeping what arrives."""

    def __init__(self, path, sock=False):
        self.data, self.path = b"", str(path)
        if sock:
            self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.server.bind(self.path)
            self.server.listen(1)
        else:
            os.mkfifo(self.path)
            self.server = None
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        if self.server:
            conn, _ = self.server.accept()
            reader = conn.makefile("rb")
        else:
            reader = open(self.path, "rb")
        self.data = reader.read()
        reader.close()

    def join(self):
        self.thread.join(30)
        if self.server:
            self.server.close()
        return self.data


def run(args, stdin=None, stdout=subprocess.PIPE, env=None, sigpipe_ignored=False):
    """The tool's exit status (negative: the signal that ended it), stdout bytes and stderr."""
    proc = subprocess.run([exe()] + [str(a) for a in args], stdin=stdin if stdin is not None else subprocess.DEVNULL,
                          stdout=stdout, stderr=subprocess.PIPE, timeout=60, env=env,
                          restore_signals=not sigpipe_ignored)  # Python itself ignores SIGPIPE
    return proc.returncode, proc.stdout or b"", proc.stderr.decode()


def reference(args, out_index):
    """What the same run writes to a regular file, to compare a stream's bytes with."""
    with tempfile.TemporaryDirectory() as ref:
        args = list(args)
        args[out_index] = os.path.join(ref, "out.cf32")
        assert run(args)[0] == 0
        # A SigMF input gives a pair; a stream takes its data alone.
        data = args[out_index] + ".sigmf-data"
        return open(data if os.path.exists(data) else args[out_index], "rb").read()


def shift_args(d, tones, out):
    src = write_raw(d / "in.cf32", tones.path(N), "cf32")
    return ["shift", src, out, "--time", 2.5, "--phase", 0.3]


def sigmf_source(d, tones):
    """A SigMF recording as this tool writes it (with core:sha512)."""
    src = write_sigmf(d / "src", tones.path(N, 1.0), "cf32")
    assert run(["shift", src, d / "rec", "--time", 0])[0] == 0
    for suffix in (".sigmf-meta", ".sigmf-data"):
        os.remove(src + suffix)
    return str(d / "rec")


def deep_value(depth):
    return "[" * depth + "1" + "]" * depth


def with_global_text(base, key, text):
    meta = json.load(open(base + ".sigmf-meta"))
    meta["global"][key] = "@@"
    open(base + ".sigmf-meta", "w").write(json.dumps(meta).replace('"@@"', text))


# --- Rows: each builds its files in d and returns a dict: args, code, message (part of the one
# line on stderr, None for success), changed ({path: expected kind}; every other path must stay
# as it was), and optionally stdout ("full", "closed", "broken", "file"), sigpipe_ignored,
# stream (a Drain whose bytes must equal the reference run's), out_index, stdout_is_reference.

def row_stdout_full(d, tones):
    a = write_raw(d / "a.cf32", tones.path(N), "cf32")
    return dict(args=["estimate", a, a, "--format", "cf32"], code=1, message="lost or cut short: No space left",
                stdout="full")


def row_stdout_closed(d, tones):
    a = write_raw(d / "a.cf32", tones.path(N), "cf32")
    return dict(args=["estimate", a, a, "--json"], code=1, message="lost or cut short: Bad file descriptor",
                stdout="closed")


def row_track_csv_to_full_disk(d, tones):
    # Many lines: the buffered writes fail before the last flush.
    a = write_raw(d / "a.cf32", np.tile(tones.path(N), 16), "cf32")
    return dict(args=["track", a, "--channels", 2, "--csv", "--block", 256, "--hop", 64, "--quiet"], code=1,
                message="results printed to standard output were lost", stdout="full")


def row_sigpipe_ignored_is_a_failure(d, tones):
    a = write_raw(d / "a.cf32", np.tile(tones.path(N), 16), "cf32")
    return dict(args=["track", a, "--channels", 2, "--csv", "--block", 256, "--hop", 64, "--quiet"], code=1,
                message="lost or cut short", stdout="broken", sigpipe_ignored=True)


def row_sigpipe_default_ends_by_it(d, tones):
    a = write_raw(d / "a.cf32", np.tile(tones.path(N), 16), "cf32")
    return dict(args=["track", a, "--channels", 2, "--csv", "--block", 256, "--hop", 64, "--quiet"], code=-signal.SIGPIPE,
                message=None, stdout="broken")


def row_samples_to_full_disk(d, tones):
    return dict(args=shift_args(d, tones, "-"), code=1, message="cannot write output '-': No space left on device",
                stdout="full")


def row_output_named_dash(d, tones):
    return dict(args=shift_args(d, tones, "-"), code=0, message=None, stdout="file", stdout_is_reference=True,
                out_index=2)


def row_output_dev_stdout(d, tones):
    # /dev/stdout is written through this process's descriptor (a file here), never replaced.
    return dict(args=shift_args(d, tones, "/dev/stdout"), code=0, message=None, stdout="file",
                stdout_is_reference=True, out_index=2)


def row_sigmf_input_to_dash_gives_raw_samples(d, tones):
    rec = sigmf_source(d, tones)
    return dict(args=["compensate", rec, "-", "--time", 1.0], code=0, message=None, stdout="file",
                stdout_is_reference=True, out_index=2)


def row_symlink_to_fifo(d, tones):
    drain = Drain(d / "fifo")
    os.symlink("fifo", d / "out.cf32")
    return dict(args=shift_args(d, tones, d / "out.cf32"), code=0, message=None, stream=drain, out_index=2)


def row_fifo(d, tones):
    drain = Drain(d / "fifo")
    return dict(args=shift_args(d, tones, d / "fifo"), code=0, message=None, stream=drain, out_index=2)


def row_socket(d, tones):
    drain = Drain(d / "sock", sock=True)
    return dict(args=shift_args(d, tones, d / "sock"), code=0, message=None, stream=drain, out_index=2)


def null_device(path):
    if os.geteuid() != 0:
        pytest.skip("making a device node needs root")
    os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 3))  # a second null device


def row_symlink_to_null_device(d, tones):
    null_device(d / "null")
    os.symlink(d / "null", d / "out.cf32")
    return dict(args=shift_args(d, tones, d / "out.cf32"), code=0, message=None)


def row_block_device_refused(d, tones):
    if os.geteuid() != 0:
        pytest.skip("making a device node needs root")
    os.mknod(d / "disk", 0o600 | stat.S_IFBLK, os.makedev(7, 250))  # a loop device number, never opened
    return dict(args=shift_args(d, tones, d / "disk"), code=1, message="is a block device")


def row_symlink_to_file_replaces_the_target(d, tones):
    (d / "sub").mkdir()
    (d / "sub" / "target.cf32").write_bytes(b"old output")
    os.symlink("sub/target.cf32", d / "out.cf32")
    args = shift_args(d, tones, d / "out.cf32")
    return dict(args=args, code=0, message=None, changed={"sub/target.cf32": file_of(reference(args, 2))})


def row_dangling_symlink_creates_the_target(d, tones):
    os.symlink("new.cf32", d / "out.cf32")
    args = shift_args(d, tones, d / "out.cf32")
    return dict(args=args, code=0, message=None, changed={"new.cf32": file_of(reference(args, 2))})


def row_symlink_to_directory_refused(d, tones):
    (d / "dir").mkdir()
    os.symlink("dir", d / "out.cf32")
    return dict(args=shift_args(d, tones, d / "out.cf32"), code=1, message="is a symlink to a directory")


def row_sigmf_pair_into_fifo_refused(d, tones):
    rec = sigmf_source(d, tones)
    os.mkfifo(d / "out.sigmf-data")
    return dict(args=["shift", rec, d / "out.sigmf-meta", "--time", 1], code=1,
                message="a SigMF pair is written as two regular files")


def row_calibration_into_fifo_refused(d, tones):
    a = write_raw(d / "a.cf32", tones.path(4000), "cf32")
    os.mkfifo(d / "cal.json")
    return dict(args=["calibrate", a, a, "--ref-length", 1000, "--gap", 0, "--save", d / "cal.json"], code=1,
                message="is a FIFO; this output is written as a regular file")


def row_calibration_to_dash_refused(d, tones):
    a = write_raw(d / "a.cf32", tones.path(4000), "cf32")
    return dict(args=["calibrate", a, a, "--ref-length", 1000, "--gap", 0, "--save", "-"], code=1,
                message="'-' is standard output; this output is written as a regular file")


def row_pair_whose_data_changed(d, tones):
    rec = sigmf_source(d, tones)
    data = bytearray(open(rec + ".sigmf-data", "rb").read())
    data[100] ^= 1  # one bit of one sample
    open(rec + ".sigmf-data", "wb").write(data)
    return dict(args=["compensate", rec, d / "out", "--time", 1.0], code=1,
                message="'%s.sigmf-data' is not the data that '%s.sigmf-meta' describes" % (rec, rec))


def row_pair_whose_data_changed_no_verify(d, tones):
    rec = sigmf_source(d, tones)
    data = bytearray(open(rec + ".sigmf-data", "rb").read())
    data[100] ^= 1
    open(rec + ".sigmf-data", "wb").write(data)
    args = ["compensate", rec, d / "out", "--time", 1.0, "--no-verify"]
    return dict(args=args, code=0, message=None, changed={"out.sigmf-data": "file", "out.sigmf-meta": "file"})


def row_window_of_a_changed_pair(d, tones):
    # A window that leaves the changed bytes unread still checks the whole dataset.
    rec = sigmf_source(d, tones)
    data = bytearray(open(rec + ".sigmf-data", "rb").read())
    data[-1] ^= 1
    open(rec + ".sigmf-data", "wb").write(data)
    return dict(args=["estimate", rec, rec, "--count", 1024], code=1, message="its SHA-512 differs")


def row_track_on_a_changed_pair(d, tones):
    # Blocks read on several threads, out of order: the hash is completed before any result.
    src = write_sigmf(d / "src", np.stack([tones.path(N), tones.path(N, 1.5)], 1).reshape(-1), "cf32",
                      extra={"core:num_channels": 2})
    assert run(["shift", src, d / "rec", "--time", 0])[0] == 0
    data = bytearray(open(d / "rec.sigmf-data", "rb").read())
    data[len(data) // 2] ^= 1
    open(d / "rec.sigmf-data", "wb").write(data)
    return dict(args=["track", d / "rec", "--block", 1024, "--threads", 4, "--quiet"], code=1,
                message="its SHA-512 differs")


def row_archive_member_that_differs(d, tones):
    import io
    import tarfile
    data = encode(tones.path(N), "cf32")
    meta = {"global": {"core:datatype": "cf32_le", "core:version": "1.0.0",
                       "core:sha512": hashlib.sha512(data[:-1] + b"\0").hexdigest()},
            "captures": [{"core:sample_start": 0}], "annotations": []}
    with tarfile.open(d / "x.sigmf", "w", format=tarfile.USTAR_FORMAT) as t:
        for name, content in (("x/x.sigmf-meta", json.dumps(meta).encode()), ("x/x.sigmf-data", data)):
            info = tarfile.TarInfo(name)
            info.size = len(content)
            t.addfile(info, io.BytesIO(content))
    return dict(args=["estimate", d / "x.sigmf", d / "x.sigmf", "--count", 100], code=1,
                message="'%s:x/x.sigmf-data' is not the data that '%s:x/x.sigmf-meta' describes" % (
                    d / "x.sigmf", d / "x.sigmf"))


def row_malformed_sha512(d, tones):
    rec = write_sigmf(d / "x", tones.path(N), extra={"core:sha512": "abc"})
    return dict(args=["estimate", rec, rec], code=1, message="core:sha512 that is not 128 hex digits")


def row_metadata_too_deep(d, tones):
    rec = write_sigmf(d / "x", tones.path(N))
    with_global_text(rec, "x:deep", deep_value(64))  # 66 with the top-level and global objects
    return dict(args=["shift", rec, d / "out", "--time", 1], code=1, message="more than 64 deep")


def row_metadata_far_too_deep(d, tones):
    # 200 KB of nesting crashed the copy (stack overflow) and left temporaries.
    rec = write_sigmf(d / "x", tones.path(N))
    with_global_text(rec, "x:deep", deep_value(100000))
    return dict(args=["compensate", rec, d / "out", "--time", 1], code=1, message="more than 64 deep")


def row_metadata_too_large(d, tones):
    rec = write_sigmf(d / "x", tones.path(N))
    with_global_text(rec, "x:big", json.dumps("x" * (17 << 20)))
    return dict(args=["estimate", rec, rec], code=1, message="at most 16777216 are read")


ROWS = {name[4:]: f for name, f in sorted(globals().items()) if name.startswith("row_")}


def stdout_for(mode, d):
    if mode == "full":
        return open("/dev/full", "wb")
    if mode == "file":
        return open(d.parent / (d.name + "-stdout"), "w+b")
    if mode == "broken":
        r, w = os.pipe()
        os.close(r)
        return os.fdopen(w, "wb")
    return None


@pytest.mark.parametrize("row", sorted(ROWS))
def test_output_row(tmp_path, tones, row):
    d = tmp_path / "run"
    d.mkdir()
    r = ROWS[row](d, tones)
    before = snapshot(d)
    dev_stdout = os.lstat("/dev/stdout")
    mode = r.get("stdout")
    out = stdout_for(mode, d)
    if mode == "closed":
        proc = subprocess.run([exe()] + [str(a) for a in r["args"]], stdin=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=60, preexec_fn=lambda: os.close(1))
        code, err = proc.returncode, proc.stderr.decode()
    else:
        code, _, err = run(r["args"], stdout=out if out else subprocess.PIPE,
                           sigpipe_ignored=r.get("sigpipe_ignored", False))
        if out and mode != "file":
            out.close()
    assert code == r["code"], err
    errors = [line for line in err.splitlines() if line.startswith("nalvor: error")]
    if r["message"] is None:
        assert errors == [], err
    else:
        assert len(errors) == 1 and r["message"] in errors[0], err
    if r.get("stream"):
        assert r["stream"].join() == reference(r["args"], r["out_index"])
    if r.get("stdout_is_reference"):
        out.seek(0)
        assert out.read() == reference(r["args"], r["out_index"])
        out.close()
    after = snapshot(d)
    changed = r.get("changed", {})
    for path in set(before) | set(after):
        if path in changed:
            want = changed[path]
            assert after.get(path, (None,))[0] == want if isinstance(want, str) else after.get(path) == want, path
        else:
            assert after.get(path) == before.get(path), path
    assert not any(TEMPORARY.search(p) for p in after)
    assert os.lstat("/dev/stdout") == dev_stdout  # the machine's link is left alone
    for path, kind in after.items():
        if path.endswith(".sigmf-meta") and path not in before:
            sigmf_rules.check(str(d / path[:-len(".sigmf-meta")]))
            assert "core:sha512" in json.load(open(d / path))["global"]


# --- Signals and kills while writing.

def spawn_shift(d, out, env_extra=None):
    env = dict(os.environ, NALVOR_STREAM_BLOCK="4096", **(env_extra or {}))
    return subprocess.Popen([exe(), "shift", "-", str(out), "--format", "cf32", "--time", "1.5", "--quiet"],
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)


def wait_for(condition, what):
    deadline = time.monotonic() + 30  # a bound on a hang, not a measurement
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.01)


def temporaries(d):
    return [f for f in os.listdir(d) if TEMPORARY.search(f)]


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP])
@pytest.mark.parametrize("point", ["before_any_sample", "after_some_blocks"])
@pytest.mark.parametrize("out", ["out.cf32", "out.sigmf-meta"])
def test_signal_removes_the_runs_temporaries(tmp_path, tones, sig, point, out):
    # The previous output stays as it was; the new one is never half there.
    write_raw(tmp_path / "out.cf32", tones.path(64), "cf32")
    write_raw(tmp_path / "out.sigmf-data", tones.path(64), "cf32")
    (tmp_path / "out.sigmf-meta").write_text("{}")
    before = snapshot(tmp_path)
    proc = spawn_shift(tmp_path, tmp_path / out)
    wait_for(lambda: temporaries(tmp_path), "the output's temporary is created")
    if point == "after_some_blocks":
        proc.stdin.write(encode(tones.path(3 * 4096 + 17), "cf32"))
        proc.stdin.flush()
        wait_for(lambda: any(os.path.getsize(tmp_path / t) > 0 for t in temporaries(tmp_path)), "samples written")
    proc.send_signal(sig)
    proc.wait(30)
    proc.stdin.close()
    assert proc.returncode == -sig, proc.stderr.read()
    assert snapshot(tmp_path) == before


def test_signal_during_the_renames_waits_for_them(tmp_path, tones):
    # SIGTERM raised between the two renames: the pair is completed, then the process ends by it.
    env = {"NALVOR_TEST_FAULT": "term-between-renames"}
    proc = spawn_shift(tmp_path, tmp_path / "out.sigmf-meta", env)
    proc.communicate(encode(tones.path(N), "cf32"), timeout=30)
    assert proc.returncode == -signal.SIGTERM
    sigmf_rules.check(str(tmp_path / "out"))
    meta = json.load(open(tmp_path / "out.sigmf-meta"))
    assert meta["global"]["core:sha512"] == hashlib.sha512(open(tmp_path / "out.sigmf-data", "rb").read()).hexdigest()
    assert temporaries(tmp_path) == []


def test_kill_between_the_renames_leaves_a_pair_the_reader_refuses(tmp_path, tones):
    # An old ci16 pair is being replaced by a cf32 one; the kill lands after the data's rename.
    src = write_sigmf(tmp_path / "src", tones.path(N), "ci16")
    assert run(["shift", src, tmp_path / "out", "--time", 0])[0] == 0
    old_meta = open(tmp_path / "out.sigmf-meta", "rb").read()
    new_src = write_sigmf(tmp_path / "new", tones.path(N, 2.0), "cf32")
    code, _, _ = run(["shift", new_src, tmp_path / "out", "--time", 1.0],
                     env=dict(os.environ, NALVOR_TEST_FAULT="kill-between-renames"))
    assert code == -signal.SIGKILL
    assert open(tmp_path / "out.sigmf-meta", "rb").read() == old_meta  # the metadata's rename never came
    assert os.path.getsize(tmp_path / "out.sigmf-data") == 8 * N  # the new data's did
    stale = temporaries(tmp_path)
    assert stale and all(t.startswith((".out.sigmf-meta.nalvor-", ".out.sigmf-data.nalvor-")) for t in stale)
    code, _, err = run(["estimate", tmp_path / "out", tmp_path / "out"])
    assert code == 1 and "'%s' is not the data that '%s' describes" % (
        tmp_path / "out.sigmf-data", tmp_path / "out.sigmf-meta") in err, err
    # The next run to the same output removes the dead run's temporaries.
    assert run(["shift", new_src, tmp_path / "out", "--time", 1.0])[0] == 0
    assert temporaries(tmp_path) == []
    assert run(["estimate", tmp_path / "out", tmp_path / "out"])[0] == 0


def test_stale_temporaries_of_dead_processes_only_are_removed(tmp_path, tones):
    dead = subprocess.Popen(["true"])
    dead.wait()
    names = {
        ".out.cf32.nalvor-%s-%d-0123456789abcdef" % (HOST, dead.pid): False,  # removed
        ".out.cf32.nalvor-%s-%d-0123456789abcdef" % (HOST, os.getpid()): True,  # its process lives
        ".out.cf32.nalvor-other-host-%d-0123456789abcdef" % dead.pid: True,  # another machine's
        ".other.cf32.nalvor-%s-%d-0123456789abcdef" % (HOST, dead.pid): True,  # another output's
        ".out.cf32.nalvor-%s-%d-notatemporary" % (HOST, dead.pid): True,  # not a name this tool makes
    }
    for name in names:
        (tmp_path / name).write_bytes(b"partial")
    args = shift_args(tmp_path, tones, tmp_path / "out.cf32")
    assert run(args)[0] == 0
    for name, kept in names.items():
        assert (tmp_path / name).exists() == kept, name


# --- core:sha512 and metadata bounds on what the tool writes.

def test_outputs_carry_the_sha512_of_their_data(tmp_path, tones):
    src = write_sigmf(tmp_path / "x", tones.path(N), "ci16")
    assert run(["compensate", src, tmp_path / "out", "--time", 1.0])[0] == 0
    meta = json.load(open(tmp_path / "out.sigmf-meta"))
    data = open(tmp_path / "out.sigmf-data", "rb").read()
    assert re.fullmatch(r"[0-9a-f]{128}", meta["global"]["core:sha512"])
    assert meta["global"]["core:sha512"] == hashlib.sha512(data).hexdigest()


@pytest.mark.parametrize("shape", ["arrays", "objects", "wide"])
def test_copied_metadata_stays_near_the_inputs_size(tmp_path, tones, shape):
    # Pretty-printing every level of a deep value grew the copy with the square of its depth
    # (40 KB in gave 800 MB out).
    value = {"arrays": deep_value(62), "objects": '{"k":' * 62 + "1" + "}" * 62,
             "wide": json.dumps([[i, {"v": [i] * 20}] for i in range(2000)])}[shape]
    src = write_sigmf(tmp_path / "x", tones.path(N))
    with_global_text(src, "x:value", value)
    assert run(["shift", src, tmp_path / "out", "--time", 1.0])[0] == 0
    size_in = os.path.getsize(src + ".sigmf-meta")
    size_out = os.path.getsize(tmp_path / "out.sigmf-meta")
    assert size_out < 2 * size_in + 1000  # the added annotation and extension, and a hash
    assert json.load(open(tmp_path / "out.sigmf-meta"))["global"]["x:value"] == json.loads(value)
