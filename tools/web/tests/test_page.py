"""The drift page in headless Chromium: a recorded track, a stream of lines
arriving, and the page finding the server again after it restarts."""

import io
import json
import subprocess

import pytest

from conftest import track_json, wait_for
from test_serve_safety import calibration_db, request


def rows(browser):
    return browser.execute_script(
        "return [...document.querySelectorAll('#status tbody tr')].map(r => ({...r.dataset,"
        " cells: [...r.cells].map(c => c.textContent)}))")


def body(browser):
    return browser.execute_script("return {...document.body.dataset}")


def load(browser, url):
    browser.get(url)
    wait_for(lambda: body(browser).get("ready") == "1", what="the page to render")


def test_recorded_track_shows_every_channel_its_jumps_and_a_picture(serve, browser, tmp_path):
    path = track_json(tmp_path)
    doc = json.loads(path.read_text())
    db = tmp_path / "cal.sqlite"
    calibration_db(db)
    s = serve(path, "--cal-db", db, "--listen", "127.0.0.1:0")
    load(browser, s.url)
    wait_for(lambda: body(browser).get("historyRows") == "2", what="the calibration history")
    assert browser.execute_script("return !document.getElementById('download').hidden")

    shown = {int(r["channel"]): r for r in rows(browser)}
    assert sorted(shown) == [c["channel"] for c in doc["channels"]]
    for ch in doc["channels"]:
        last = ch["blocks"][-1]
        r = shown[ch["channel"]]
        # The attributes carry the values; the cells show them rounded.
        assert float(r["delaySamples"]) == pytest.approx(last["delay_samples"], rel=1e-12)
        assert float(r["phaseRad"]) == pytest.approx(last["phase_rad"], rel=1e-12)
        assert float(r["gain"]) == pytest.approx(last["gain"], rel=1e-12)
        assert r["cells"][1].startswith("%.4f" % last["delay_samples"])
        assert r["cells"][2].startswith("%.4f" % last["phase_rad"])
        assert r["cells"][3].startswith("%.5f" % last["gain"])
        assert r["state"] == "ok"

    jumps = sum(1 for ch in doc["channels"] for b in ch["blocks"] if b.get("phase_jump") or b.get("delay_jump"))
    assert jumps >= 1  # the recording's phase step
    for chart in ("chart-delay", "chart-phase", "chart-gain"):
        marked = browser.execute_script("return document.getElementById(arguments[0]).dataset.jumpMarkers", chart)
        assert int(marked) == jumps
    assert int(body(browser)["blocks"]) == sum(len(c["blocks"]) for c in doc["channels"])

    png = browser.get_screenshot_as_png()
    image = pytest.importorskip("PIL.Image").open(io.BytesIO(png)).convert("RGB")
    colours = image.getcolors(maxcolors=1 << 20)
    assert colours is not None and len(colours) > 20, "the screenshot is blank"

    # The page fits a phone: nothing but the table scrolls sideways.
    browser.set_window_size(390, 844)
    try:
        # The charts follow the new width when the browser has laid the page out again.
        wait_for(lambda: browser.execute_script("return document.documentElement.scrollWidth") <= 400,
                 timeout=10, what="the page to fit 390 px")
    finally:
        browser.set_window_size(1280, 1600)


def block_line(start, values):
    return json.dumps({"event": "block", "start_sample": start, "samples": 1000, "reference": 0,
                       "channels": [{"channel": k, "delay_samples": d, "delay_std_samples": 0.01, "phase_rad": p,
                                     "phase_std_rad": 0.01, "gain": g, "gain_std": 0.001, "coherence": 0.99,
                                     "phase_jump": False, "delay_jump": False, "flags": []}
                                    for k, (d, p, g) in values.items()]}) + "\n"


def test_live_lines_update_the_page_and_it_reconnects_after_a_restart(serve, browser):
    s = serve("-", "--listen", "127.0.0.1:0", stdin=subprocess.PIPE)
    s.proc.stdin.write(json.dumps({"event": "start", "sample_rate": 1e6, "reference": 0, "channels": [0, 1, 2]}) + "\n")
    s.proc.stdin.write(block_line(0, {1: (1.5, 0.25, 0.9), 2: (3.0, -1.0, 1.1)}))
    s.proc.stdin.flush()
    load(browser, s.url)
    wait_for(lambda: len(rows(browser)) == 2, what="two channels")

    s.proc.stdin.write(block_line(1000, {1: (1.75, 0.5, 0.95), 2: (3.0, -1.0, 1.1)}))
    s.proc.stdin.write(json.dumps({"event": "phase_state", "channel": 2, "change_rad": 1.5708, "std_rad": 0.01,
                                   "turns": "1/4", "frequency": 100e6}) + "\n")
    s.proc.stdin.write(json.dumps({"event": "retune", "frequency": 101e6, "at_sample": 2000}) + "\n")
    s.proc.stdin.flush()
    wait_for(lambda: {r["channel"]: r.get("delaySamples") for r in rows(browser)}.get("1") == "1.75",
             what="channel 1's new delay")
    wait_for(lambda: body(browser).get("phaseStates") == "1" and body(browser).get("retunes") == "1",
             what="the phase state and the retune")
    events = browser.execute_script("return [...document.querySelectorAll('#events li')].map(e => e.textContent)")
    assert any("1/4 turn" in e for e in events)
    # The calibration offered for download is the newest estimate of each channel.
    status, _, text = request(s.port, "/api/calibration.json")
    cal = json.loads(text)
    assert status == 200 and cal["nalvor_array_calibration"] == 1 and cal["reference"] == 0
    assert [(c["channel"], c["time"], c["phase"], c["gain"]) for c in cal["channels"]] == [
        (0, 0, 0, 1), (1, 1.75, 0.5, 0.95), (2, 3.0, -1.0, 1.1)]

    port = s.port
    s.stop()
    wait_for(lambda: browser.execute_script(
        "return document.getElementById('connection').dataset.connection") != "connected", what="the disconnection")

    again = serve("-", "--listen", "127.0.0.1:%d" % port, stdin=subprocess.PIPE)
    again.proc.stdin.write(block_line(0, {1: (2.5, 0.1, 0.8)}))
    again.proc.stdin.flush()
    wait_for(lambda: browser.execute_script(
        "return document.getElementById('connection').dataset.connection") == "connected", what="the reconnection")
    # The new server's stream replaces the old one's.
    wait_for(lambda: [(r["channel"], r.get("delaySamples")) for r in rows(browser)] == [("1", "2.5")],
             what="the restarted stream's values")


def test_a_channel_gone_quiet_or_invalid_is_marked(serve, browser):
    s = serve("-", "--listen", "127.0.0.1:0", stdin=subprocess.PIPE)
    line = json.loads(block_line(0, {1: (1.0, 0.0, 1.0), 2: (2.0, 0.0, 1.0)}))
    line["channels"][1]["flags"] = ["low_snr"]
    s.proc.stdin.write(json.dumps(line) + "\n")
    s.proc.stdin.flush()
    load(browser, s.url + "?stale=1.5")
    wait_for(lambda: len(rows(browser)) == 2, what="two channels")
    states = {r["channel"]: r["state"] for r in rows(browser)}
    assert states == {"1": "ok", "2": "invalid"}
    wait_for(lambda: {r["channel"]: r["state"] for r in rows(browser)} == {"1": "stale", "2": "invalid"},
             what="channel 1 to go stale")
    red = browser.execute_script("return [...document.querySelectorAll('#status tbody tr.bad')].length")
    assert red == 2
