"""The page of `nalvor live --serve` against the simulated receiver, paced in
real time: values that follow the receiver, planted phase states appearing,
and fifty clients, some never reading, costing the run no block."""

import json
import os
import re
import socket
import subprocess
import threading
import time

import pytest

from conftest import NALVOR, wait_for
from test_page import body, load, rows

SIM = os.environ.get("NALVOR_SIM_MODULES")
pytestmark = pytest.mark.skipif(not SIM, reason="the simulated receiver was not built (no SoapySDR)")
# A sanitized tool estimates several times slower than a receiver paced in
# real time delivers at RATE, and takes its clients' connections slower (a
# second's wait each time the server's short backlog fills): the load test
# runs it at a twentieth of the rate, and longer, so that its page server's
# threads are still checked with every client connected.
SANITIZED = os.environ.get("NALVOR_SANITIZED") == "1"
RATE = 250e3
LOAD_RATE, LOAD_SECONDS = (RATE / 20, 14.0) if SANITIZED else (RATE, 10.0)

DELAYS, PHASES, GAINS = [0.0, 1.5, -2.25], [0.0, 0.8, -2.2], [1.0, 0.5, 1.5]


def start_live(tmp_path, seconds, *extra, states=0, rate=RATE):
    dev = ("driver=nalvorsim,channels=3,period=65536,pace=1,snr=30,seed=7,states=%d,delays=%s,phases=%s,gains=%s"
           % (states, ":".join(map(str, DELAYS)), ":".join(map(str, PHASES)), ":".join(map(str, GAINS))))
    env = dict(os.environ, SOAPY_SDR_PLUGIN_PATH=SIM)
    # The lines go to a file: a pipe nobody reads until the end would stall the run.
    out = open(tmp_path / "lines.jsonl", "w")
    proc = subprocess.Popen([NALVOR, "live", "--device", dev, "--channels", "0,1,2", "--rate", str(rate),
                             "--block", "4096", "--duration", str(seconds), "--json", "--serve", "127.0.0.1:0",
                             "--cal-db", str(tmp_path / "cal.sqlite"), *extra],
                            env=env, stdout=out, stderr=subprocess.PIPE, text=True)
    proc.lines = tmp_path / "lines.jsonl"
    line = proc.stderr.readline()
    match = re.search(r"page at (http://\S+)", line)
    if not match:
        proc.kill()
        raise AssertionError("live printed %r" % line)
    return proc, match.group(1), int(re.search(r":(\d+)/", match.group(1)).group(1))


def finish(proc):
    _, err = proc.communicate(timeout=60)
    assert proc.returncode == 0, err
    return [json.loads(line) for line in proc.lines.read_text().splitlines()]


def test_the_page_follows_the_receiver_and_shows_its_phase_states(browser, tmp_path):
    proc, url, _ = start_live(tmp_path, 8.0, "--freq", "100e6,120e6", "--dwell", "0.25", states=4)
    try:
        load(browser, url)
        wait_for(lambda: len(rows(browser)) == 2, what="the two channels")
        first = int(body(browser)["blocks"])
        wait_for(lambda: int(body(browser)["blocks"]) > first + 10, what="the page to update")
        for r in rows(browser):
            c = int(r["channel"])
            assert float(r["delaySamples"]) == pytest.approx(DELAYS[c], abs=0.05)
            assert float(r["gain"]) == pytest.approx(GAINS[c], rel=0.02)
        lines = finish(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
    # Every phase state the run reported is on the page, and so are its retunes.
    states = [line for line in lines if line["event"] == "phase_state"]
    retunes = [line for line in lines if line["event"] == "retune"]
    assert states, "the receiver planted no state the run saw"
    wait_for(lambda: body(browser).get("phaseStates") == str(len(states)), what="every phase state on the page")
    assert body(browser)["retunes"] == str(len(retunes))
    # The list shows the newest events: the last phase state among them.
    shown = browser.execute_script("return [...document.querySelectorAll('#events li')].map(e => e.textContent)")
    last = states[-1]
    assert any("channel %d moved" % last["channel"] in e and "(%s turn)" % last["turns"] in e for e in shown)


def connect(port):
    """A connection, retried while a busy machine's server has not taken the last ones yet."""
    deadline = time.monotonic() + 30
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=10)
        except (ConnectionRefusedError, socket.timeout):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def stalled_client(port):
    sock = connect(port)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    return sock


def reading_client(sock, stop, counts):
    n = 0
    try:
        while not stop.is_set():
            chunk = sock.recv(65536)
            if not chunk:
                break
            n += chunk.count(b"\ndata: ")
    except OSError:
        pass
    finally:
        counts.append(n)
        sock.close()


def connected(port):
    sock = connect(port)
    sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    return sock


def test_fifty_clients_cost_the_run_no_block(tmp_path):
    # Paced by the receiver and without --wait: a block the estimator cannot
    # take in time is skipped and counted, so clients that slowed the run
    # would show as skipped blocks.
    proc, _, port = start_live(tmp_path, LOAD_SECONDS, "--freq", "100e6", rate=LOAD_RATE)
    stop = threading.Event()
    stalled = [stalled_client(port) for _ in range(20)]
    counts = []
    # Every client is connected before the run goes on, whatever the threads' start.
    readers = [threading.Thread(target=reading_client, args=(connected(port), stop, counts), daemon=True)
               for _ in range(30)]
    for t in readers:
        t.start()
    try:
        lines = finish(proc)
    finally:
        stop.set()
        for s in stalled:
            s.close()
        if proc.poll() is None:
            proc.kill()
    end = [line for line in lines if line["event"] == "end"][0]
    blocks = [line for line in lines if line["event"] == "block"]
    assert end["skipped"] == 0 and end["overflows"] == 0
    assert len(blocks) == end["blocks"] == (int(LOAD_SECONDS * LOAD_RATE) - 4096) // 4096 + 1
    for t in readers:
        t.join(15)
    assert len(counts) == 30 and min(counts) > 0
