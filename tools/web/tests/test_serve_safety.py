"""What the page server refuses, and that clients who read slowly or never
cost the stream nothing. Every request goes to 127.0.0.1."""

import http.client
import json
import socket
import subprocess
import threading
import time

import pytest

from conftest import NALVOR, track_json, wait_for

TOKEN = "0123456789abcdef0123"


def request(port, path, method="GET", headers=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        conn.request(method, path, headers=headers or {})
        res = conn.getresponse()
        return res.status, dict(res.getheaders()), res.read()
    finally:
        conn.close()


@pytest.mark.parametrize("listen, extra, message", [
    ("0.0.0.0:0", [], "needs --token"),
    ("[::]:0", [], "needs --token"),
    ("127.0.0.1:0", ["--token", "short"], "at least 16 characters"),
    ("127.0.0.1", [], "not HOST:PORT"),
    ("127.0.0.1:70000", [], "no port number"),
])
def test_refused_before_listening(tmp_path, listen, extra, message):
    path = track_json(tmp_path)
    r = subprocess.run([NALVOR, "serve", str(path), "--listen", listen, *extra], capture_output=True, text=True,
                       timeout=20)
    assert r.returncode != 0
    assert message in r.stderr
    assert "serving" not in r.stdout


def test_token_required_of_every_request_and_kept_as_a_cookie(serve, tmp_path):
    s = serve(track_json(tmp_path), "--listen", "127.0.0.1:0", "--token", TOKEN)
    assert s.url.endswith("/?token=" + TOKEN)
    for path in ("/", "/app.js", "/api/info", "/api/tracks/0", "/events", "/?token=wrong" + TOKEN):
        status, _, _ = request(s.port, path)
        assert status == 403, path
    status, headers, _ = request(s.port, "/?token=" + TOKEN)
    assert status == 200
    cookie = headers["Set-Cookie"].split(";")[0]
    assert "HttpOnly" in headers["Set-Cookie"] and "SameSite=Strict" in headers["Set-Cookie"]
    status, _, body = request(s.port, "/api/info", headers={"Cookie": cookie})
    assert status == 200 and json.loads(body)["tracks"][0]["name"] == "track.json"
    status, _, _ = request(s.port, "/api/info", headers={"Authorization": "Bearer " + TOKEN})
    assert status == 200


def test_a_random_token_is_made_when_none_is_given(serve, tmp_path):
    s = serve(track_json(tmp_path), "--listen", "127.0.0.1:0", "--token")
    token = s.url.split("token=")[1]
    assert len(token) == 32 and int(token, 16) >= 0
    assert request(s.port, "/api/info")[0] == 403
    assert request(s.port, "/api/info?token=" + token)[0] == 200


def test_only_its_own_files_and_data_read_only(serve, tmp_path):
    s = serve(track_json(tmp_path), "--listen", "127.0.0.1:0")
    status, headers, body = request(s.port, "/")
    assert status == 200 and b"<canvas" in body
    policy = headers["Content-Security-Policy"]
    assert "script-src 'self'" in policy and "default-src 'none'" in policy
    assert headers["X-Content-Type-Options"] == "nosniff"
    for path in ("/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/api/tracks/../../../etc/passwd",
                 "/app.js/../../etc/passwd", "/..%2f..%2fetc%2fpasswd", "/api/tracks/1", "/track.json",
                 "/index.html", "/chart.min.js/x"):
        status, _, body = request(s.port, path)
        assert status in (400, 404), path
        assert b"root:" not in body
    for method in ("POST", "PUT", "DELETE", "PATCH"):
        status, headers, _ = request(s.port, "/api/info", method=method)
        assert status == 405 and headers["Allow"] == "GET, HEAD"
    # A name rebound to 127.0.0.1 by another site is not this machine's.
    assert request(s.port, "/api/info", headers={"Host": "attacker.example:%d" % s.port})[0] == 403
    assert request(s.port, "/api/info", headers={"Host": "localhost:%d" % s.port})[0] == 200
    # Oversized requests are cut off.
    status, _, _ = request(s.port, "/api/info", headers={"X-Filler": "x" * 20000})
    assert status >= 400


def sse_client(port, stop, seen, slow=False):
    """Reads the stream and records the ids it saw; a slow one naps between reads."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n")
    buf = b""
    try:
        while not stop.is_set():
            try:
                chunk = sock.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            buf += chunk
            *lines, buf = buf.split(b"\n")
            for line in lines:
                if line.startswith(b"id: "):
                    seen.append(int(line[4:]))
            if slow:
                time.sleep(0.05)
    finally:
        sock.close()


def test_fifty_clients_some_never_reading_cost_the_stream_nothing(serve):
    s = serve("-", "--listen", "127.0.0.1:0", stdin=subprocess.PIPE)
    stop = threading.Event()
    stalled = []
    for _ in range(20):  # connect, ask for the stream, never read
        sock = socket.create_connection(("127.0.0.1", s.port), timeout=30)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        stalled.append(sock)
    readers = []
    for i in range(30):
        seen = []
        t = threading.Thread(target=sse_client, args=(s.port, stop, seen, i % 3 == 0), daemon=True)
        t.start()
        readers.append((t, seen))
    time.sleep(1.0)  # every client subscribed

    lines = 20000
    line = json.dumps({"start_sample": 0, "samples": 1000, "channels": [
        {"channel": k, "delay_samples": 1.0, "phase_rad": 0.5, "gain": 1.0} for k in range(1, 4)]}) + "\n"
    writer_done = threading.Event()

    def write():
        for _ in range(lines):
            s.proc.stdin.write(line)
        s.proc.stdin.flush()
        writer_done.set()

    threading.Thread(target=write, daemon=True).start()
    # The server takes its input whatever the clients do (the bound is far
    # above what the work needs; it only keeps a fault from hanging the suite).
    assert writer_done.wait(60), "the clients held up the server's input"
    fast = [seen for i, (_, seen) in enumerate(readers) if i % 3 != 0]
    wait_for(lambda: all(seen and seen[-1] == lines for seen in fast), timeout=60, what="the readers to see the end")
    for seen in fast:
        assert seen == sorted(seen) and len(set(seen)) == len(seen)
    status, _, body = request(s.port, "/api/info")
    assert status == 200 and json.loads(body)["live"] is True
    stop.set()
    for sock in stalled:
        sock.close()


def test_streams_beyond_the_limit_are_refused(serve):
    s = serve("-", "--listen", "127.0.0.1:0", stdin=subprocess.PIPE)
    socks = []
    try:
        for _ in range(64):
            sock = socket.create_connection(("127.0.0.1", s.port), timeout=10)
            sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            assert sock.recv(64).startswith(b"HTTP/1.1 200")
            socks.append(sock)
        assert request(s.port, "/events")[0] == 503
        assert request(s.port, "/api/info")[0] == 200  # the page's data still served
    finally:
        for sock in socks:
            sock.close()


def calibration_db(path):
    """A history as nalvor live keeps it: two calibrations of one setting."""
    import sqlite3

    db = sqlite3.connect(path)
    db.executescript("""
        PRAGMA user_version = 1;
        CREATE TABLE calibration (id INTEGER PRIMARY KEY AUTOINCREMENT, utc TEXT NOT NULL, device TEXT NOT NULL,
            channel_map TEXT NOT NULL, frequency REAL NOT NULL, sample_rate REAL NOT NULL, gain REAL,
            reference INTEGER NOT NULL, blocks INTEGER NOT NULL, samples INTEGER NOT NULL);
        CREATE TABLE channel (calibration_id INTEGER NOT NULL REFERENCES calibration(id) ON DELETE CASCADE,
            channel INTEGER NOT NULL, device_channel INTEGER NOT NULL, time REAL NOT NULL, phase REAL NOT NULL,
            gain REAL NOT NULL, time_std REAL NOT NULL, phase_std REAL NOT NULL, gain_std REAL NOT NULL,
            coherence REAL NOT NULL, blocks INTEGER NOT NULL, PRIMARY KEY (calibration_id, channel));
    """)
    truth = [(0, 0.0, 0.0, 1.0), (1, 2.0, 0.5, 0.9), (2, 5.0, 1.0, 1.1), (3, 7.0, -0.7, 0.8)]
    for n, utc in enumerate(("2026-12-30T10:00:00Z", "2026-12-31T10:00:00Z")):
        cur = db.execute("INSERT INTO calibration (utc, device, channel_map, frequency, sample_rate, gain, reference,"
                         " blocks, samples) VALUES (?, 'sim/sim0', '0,1,2,3', 100e6, 1e6, NULL, 0, 8, 65536)", (utc,))
        for ch, d, p, g in truth:
            db.execute("INSERT INTO channel VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 8)",
                       (cur.lastrowid, ch, ch, d + (0.01 * (1 - n) if ch else 0.0), p, g, 0.0 if ch == 0 else 1e-3, 0.0 if ch == 0 else 1e-3,
                        0.0 if ch == 0 else 1e-4, 1.0 if ch == 0 else 0.99))
    db.commit()
    db.close()
    return truth


def test_history_and_its_newest_calibration_as_a_file_the_tool_applies(serve, tmp_path):
    db = tmp_path / "cal.sqlite"
    calibration_db(db)
    before = db.read_bytes()
    s = serve("--cal-db", db, "--listen", "127.0.0.1:0")
    status, _, body = request(s.port, "/api/history")
    rows = json.loads(body)
    assert status == 200 and [r["id"] for r in rows] == [2, 1]
    assert [c["time"] for c in rows[0]["channels"]] == pytest.approx([0.0, 2.0, 5.0, 7.0])
    assert [c["time"] for c in rows[1]["channels"]] == pytest.approx([0.0, 2.01, 5.01, 7.01])
    status, headers, body = request(s.port, "/api/calibration.json")
    assert status == 200 and "attachment" in headers["Content-Disposition"]
    cal_file = tmp_path / "downloaded.json"
    cal_file.write_bytes(body)

    # The downloaded file is what compensate takes: a 4-channel recording
    # made with those paths comes out aligned to channel 0.
    from conftest import four_channel_recording
    rec = tmp_path / "rec.cf32"
    four_channel_recording(rec, n=1 << 15, step=0.0)
    out = tmp_path / "aligned.cf32"
    r = subprocess.run([NALVOR, "compensate", str(rec), str(out), "--format", "cf32", "--channels", "4",
                        "--calibration", str(cal_file)], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    import numpy as np
    x = np.fromfile(out, np.complex64).reshape(-1, 4)[100:-100]
    for k in (1, 2, 3):
        residual = np.mean(np.abs(x[:, k] - x[:, 0]) ** 2) / np.mean(np.abs(x[:, 0]) ** 2)
        assert 10 * np.log10(residual) < -15, k  # noise alone: about -23 dB; a wrong path: about 0 dB
    assert db.read_bytes() == before  # read only


def test_a_missing_history_is_refused_not_created(tmp_path):
    missing = tmp_path / "none.sqlite"
    r = subprocess.run([NALVOR, "serve", "--cal-db", str(missing), "--listen", "127.0.0.1:0"], capture_output=True,
                       text=True, timeout=20)
    assert r.returncode == 1 and "none.sqlite" in r.stderr
    assert not missing.exists()
