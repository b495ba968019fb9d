#!/usr/bin/env python3
"""The GRC block files and the two example flowgraphs: compiled by grcc, run headless on a recording made here."""
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from gnuradio import gr_unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qa_signals  # noqa: E402

PATHS = [(0.0, 0.0, 1.0), (3.7, 0.9, 0.7), (-2.45, -2.2, 1.3), (1.1, 2.8, 1.0)]
BLOCK = 16384


def wrap(p):
    return (p + math.pi) % (2 * math.pi) - math.pi


class qa_examples(gr_unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.work = cls.dir.name
        env = dict(os.environ, GRC_BLOCKS_PATH=os.environ["NALVOR_GR_GRC"])
        examples = os.environ["NALVOR_GR_EXAMPLES"]
        cls.compiled = subprocess.run(
            ["grcc", "-o", cls.work] + [os.path.join(examples, f) for f in ("calibrate_and_save.grc",
                                                                            "align_live.grc")],
            capture_output=True, text=True, timeout=120, env=env)
        cls.x = qa_signals.channels(8 * BLOCK, PATHS, snr_db=25, seed=31).astype(np.complex64)
        cls.recording = os.path.join(cls.work, "array.cf32")
        cls.x.T.reshape(-1).tofile(cls.recording)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def run_example(self, name, *args):
        done = subprocess.run([sys.executable, os.path.join(self.work, name + ".py")] + list(args),
                              capture_output=True, text=True, timeout=120, cwd=self.work)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_examples_compile_and_calibrate_then_align(self):
        self.assertEqual(self.compiled.returncode, 0, self.compiled.stdout + self.compiled.stderr)
        cal = os.path.join(self.work, "cal.json")
        self.run_example("calibrate_and_save", "-r", self.recording, "-c", cal, "-b", str(BLOCK))
        with open(cal) as f:
            saved = json.load(f)
        # The tool's own track of the same recording, combined as the sink
        # combines the last 8 blocks, gives the same numbers.
        cli = os.environ["NALVOR_CLI"]
        track = subprocess.run([cli, "track", self.recording, "--format", "cf32", "--channels", "4", "--block",
                                str(BLOCK), "--json"], capture_output=True, text=True, timeout=120)
        self.assertEqual(track.returncode, 0, track.stderr)
        by_channel = {c["channel"]: c["blocks"] for c in json.loads(track.stdout)["channels"]}
        for c, (d, p, g) in enumerate(qa_signals.relative(PATHS)):
            got = saved["channels"][c]
            if c == 0:
                self.assertEqual((got["time"], got["phase"], got["gain"]), (0, 0, 1))
                continue
            blocks = by_channel[c]
            self.assertEqual(len(blocks), 8)
            w = np.array([1 / b["delay_std_samples"] ** 2 for b in blocks])
            self.assertAlmostEqual(got["time"], np.sum(w * [b["delay_samples"] for b in blocks]) / np.sum(w), 9)
            wp = np.array([1 / b["phase_std_rad"] ** 2 for b in blocks])
            phase = np.angle(np.sum(wp * np.exp(1j * np.array([b["phase_rad"] for b in blocks]))))
            self.assertAlmostEqual(got["phase"], phase, 9)
            # And the paths made here, within 4 stds.
            self.assertLess(abs(got["time"] - d), 4 * got["time_std"])
            self.assertLess(abs(wrap(got["phase"] - p)), 4 * got["phase_std"])
            self.assertLess(abs(got["gain"] - g), 4 * got["gain_std"])

        aligned = os.path.join(self.work, "aligned.cf32")
        self.run_example("align_live", "-r", self.recording, "-c", cal, "-o", aligned, "-b", str(BLOCK))
        y = np.fromfile(aligned, dtype=np.complex64).reshape(-1, 4).T
        self.assertGreaterEqual(y.shape[1], self.x.shape[1] - (16 + math.ceil(max(d for d, _, _ in PATHS))))
        ref = y[0, 64:-64]
        for c in range(1, 4):
            # Aligned to the reference up to the noise of the two channels
            # (25 dB SNR each: their difference lies near -22 dB).
            residual = y[c, 64:-64] - ref
            db = 10 * math.log10(np.mean(np.abs(residual) ** 2) / np.mean(np.abs(ref) ** 2))
            self.assertLess(db, -20, c)


if __name__ == "__main__":
    gr_unittest.run(qa_examples)
