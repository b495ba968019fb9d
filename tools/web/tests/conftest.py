"""Fixtures of the page tests: the tool's server started and stopped by each
test on 127.0.0.1, headless Chromium driven by Selenium, and recordings made
here with known paths."""

import os
import re
import shutil
import signal
import subprocess
import time

import numpy as np
import pytest

NALVOR = os.environ.get("NALVOR_CLI", "nalvor")


class Server:
    """`nalvor serve ...` running, with the address it printed."""

    def __init__(self, args, stdin=None):
        self.proc = subprocess.Popen([NALVOR, "serve", *args], stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        match = re.search(r"serving (http://\S+)", line)
        if not match:
            self.proc.kill()
            raise AssertionError("serve printed %r, stderr %r" % (line, self.proc.stderr.read()))
        self.url = match.group(1)
        self.base = re.sub(r"/\?.*$", "/", self.url)
        self.port = int(re.search(r":(\d+)/", self.url).group(1))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if stream:
                stream.close()


@pytest.fixture
def serve():
    servers = []

    def start(*args, stdin=None):
        s = Server([str(a) for a in args], stdin=stdin)
        servers.append(s)
        return s

    yield start
    for s in servers:
        s.stop()


def _chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = os.environ.get("NALVOR_CHROMIUM") or shutil.which(name)
        if path:
            return path
    return None


@pytest.fixture(scope="session")
def browser():
    webdriver = pytest.importorskip("selenium.webdriver")
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service

    binary, driver = _chromium(), shutil.which("chromedriver")
    if not binary or not driver:
        pytest.skip("headless Chromium and chromedriver are not installed (scripts/install-deps.sh web)")
    options = Options()
    options.binary_location = binary
    for arg in ("--headless=new", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--no-first-run", "--window-size=1280,1600"):
        options.add_argument(arg)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to start as root with its sandbox
    drv = webdriver.Chrome(service=Service(driver), options=options)
    yield drv
    drv.quit()


def wait_for(predicate, timeout=20.0, what="the condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for %s" % what)


def four_channel_recording(path, n=1 << 17, seed=5, step=1.3):
    """Channels 1-3 delayed by whole samples, turned and scaled against
    channel 0 (cf32, interleaved); channel 2's phase steps by `step` rad half way.
    Returns the set (delay, phase, gain) of each channel."""
    rng = np.random.default_rng(seed)
    common = rng.standard_normal(n + 64) + 1j * rng.standard_normal(n + 64)
    paths = [(0, 0.0, 1.0), (2, 0.5, 0.9), (5, 1.0, 1.1), (7, -0.7, 0.8)]
    chans = []
    for k, (d, ph, g) in enumerate(paths):
        jump = step * (np.arange(n) >= n // 2) if k == 2 else 0.0
        x = np.roll(common, d)[:n] * g * np.exp(1j * (ph + jump))
        chans.append(x + 0.05 * (rng.standard_normal(n) + 1j * rng.standard_normal(n)))
    np.stack(chans, 1).astype(np.complex64).tofile(path)
    return paths


def track_json(tmp_path, block=8192):
    rec = tmp_path / "rec4.cf32"
    four_channel_recording(rec)
    out = tmp_path / "track.json"
    with open(out, "w") as f:
        subprocess.run([NALVOR, "track", str(rec), "--format", "cf32", "--channels", "4", "--rate", "1e6",
                        "--block", str(block), "--json"], stdout=f, check=True)
    return out
