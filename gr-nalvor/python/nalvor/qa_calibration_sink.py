#!/usr/bin/env python3
"""QA of nalvor.calibration_sink: the file it saves, its averaging, and the tool reading it back."""
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
import pmt
from gnuradio import blocks, gr, gr_unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qa_signals  # noqa: E402
from gnuradio import nalvor  # noqa: E402


def tag(offset, key, value):
    t = gr.tag_t()
    t.offset, t.key, t.value = offset, pmt.intern(key), value
    return t


def calibrate(x, path, block, average=1, tags=None):
    """estimate_cc -> calibration_sink over the rows of x; returns the messages and the sink."""
    tb = gr.top_block()
    est = nalvor.estimate_cc(len(x), block)
    for c, row in enumerate(x):
        tb.connect(blocks.vector_source_c(row.astype(np.complex64).tolist(), False, 1, (tags or {}).get(c, [])),
                   (est, c))
    sink = nalvor.calibration_sink(path, average)
    store = blocks.message_debug()
    tb.msg_connect(est, "estimates", sink, "estimates")
    tb.msg_connect(est, "estimates", store, "store")
    tb.run()
    return [pmt.to_python(store.get_message(i)) for i in range(store.num_messages())], sink


def weighted(messages, channel):
    """Inverse-variance weighted delay and gain, weighted circular mean of the phase: the truth of averaging."""
    chans = [m["channels"][channel] for m in messages]
    w = np.array([1 / c["delay_std_samples"] ** 2 for c in chans])
    delay = np.sum(w * [c["delay_samples"] for c in chans]) / np.sum(w)
    wg = np.array([1 / c["gain_std"] ** 2 for c in chans])
    gain = np.sum(wg * [c["gain"] for c in chans]) / np.sum(wg)
    wp = np.array([1 / c["phase_std_rad"] ** 2 for c in chans])
    phase = float(np.angle(np.sum(wp * np.exp(1j * np.array([c["phase_rad"] for c in chans])))))
    return delay, phase, gain


class Poster(gr.sync_block):
    """Passes bytes through and posts one message at its first work()."""

    def __init__(self, message):
        gr.sync_block.__init__(self, "poster", [np.uint8], [np.uint8])
        self.message, self.sent = message, False
        self.message_port_register_out(pmt.intern("out"))

    def work(self, input_items, output_items):
        output_items[0][:] = input_items[0]
        if not self.sent:
            self.message_port_pub(pmt.intern("out"), self.message)
            self.sent = True
        return len(input_items[0])


class qa_calibration_sink(gr_unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_saves_the_latest_or_the_weighted_average_of_a_course(self):
        paths = [(0.0, 0.0, 1.0), (2.7, 1.1, 0.8), (-3.2, -2.0, 1.3)]
        x = qa_signals.channels(10 * 4096, paths, snr_db=10, seed=6)
        # A retune after block 5: the average starts again there.
        retune = {c: [tag(0, "rx_freq", pmt.from_double(1e9)), tag(5 * 4096, "rx_freq", pmt.from_double(1.1e9))]
                  for c in range(3)}
        for average, window in [(1, slice(-1, None)), (3, slice(-3, None)), (8, slice(5, None))]:
            with self.subTest(average=average):
                out = self.path("cal-%d.json" % average)
                messages, sink = calibrate(x, out, 4096, average, retune)
                self.assertEqual(sink.files_written(), len(messages))
                self.assertEqual(sink.messages_refused(), 0)
                with open(out) as f:
                    cal = json.load(f)
                self.assertEqual(cal["nalvor_array_calibration"], 1)
                self.assertEqual(cal["reference"], 0)
                self.assertEqual([c["channel"] for c in cal["channels"]], [0, 1, 2])
                ref = cal["channels"][0]
                self.assertEqual((ref["time"], ref["phase"], ref["gain"]), (0, 0, 1))
                used = messages[window]
                self.assertEqual(cal["measured_on"]["offset"], used[0]["start_sample"])
                self.assertEqual(cal["measured_on"]["count"], 4096 * len(used))
                self.assertEqual(cal["measured_on"]["rx_freq"], 1.1e9)
                for c in (1, 2):
                    delay, phase, gain = weighted(used, c)
                    self.assertAlmostEqual(cal["channels"][c]["time"], delay, places=9)
                    self.assertAlmostEqual(cal["channels"][c]["phase"], phase, places=9)
                    self.assertAlmostEqual(cal["channels"][c]["gain"], gain, places=9)
                # Nothing half written is left beside it.
                self.assertEqual(sorted(os.listdir(self.dir.name))[-1], "cal-%d.json" % average)

    def test_refuses_a_message_with_a_channel_without_estimate(self):
        out = self.path("cal.json")
        with open(out, "w") as f:
            f.write("kept\n")
        sink = nalvor.calibration_sink(out)
        bad = pmt.to_pmt({"reference": 0, "channels": [
            {"channel": 0, "delay_samples": 0.0, "phase_rad": 0.0, "gain": 1.0},
            {"channel": 1, "delay_samples": float("nan"), "phase_rad": 0.0, "gain": 1.0, "error": "no signal"}]})
        tb = gr.top_block()
        poster = Poster(bad)
        tb.connect(blocks.vector_source_b([0] * 10, False), poster, blocks.null_sink(gr.sizeof_char))
        tb.msg_connect(poster, "out", sink, "estimates")
        tb.run()
        self.assertEqual(sink.messages_refused(), 1)
        with open(out) as f:
            self.assertEqual(f.read(), "kept\n")

    def test_the_tool_applies_the_saved_file_as_align_cc_does(self):
        cli = os.environ.get("NALVOR_CLI")
        if not cli:
            self.fail("NALVOR_CLI must name the nalvor tool (ctest sets it)")
        paths = [(0.0, 0.0, 1.0), (4.4, 0.7, 0.6), (-1.9, -2.6, 1.4), (0.6, 3.0, 1.0)]
        x = qa_signals.channels(6 * 8192, paths, snr_db=25, seed=12).astype(np.complex64)
        rec = self.path("array.cf32")
        x.T.reshape(-1).tofile(rec)  # interleaved channels
        cal = self.path("array-cal.json")
        calibrate(x, cal, 8192, average=6)
        done = subprocess.run([cli, "compensate", rec, self.path("aligned.cf32"), "--channels", "4",
                               "--calibration", cal], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        tool = np.fromfile(self.path("aligned.cf32"), dtype=np.complex64).reshape(-1, 4).T
        # The same file through align_cc over the same samples.
        tb = gr.top_block()
        align = nalvor.align_cc(4, 0, cal)
        sinks = [blocks.vector_sink_c() for _ in range(4)]
        for c in range(4):
            tb.connect(blocks.vector_source_c(x[c].tolist()), (align, c), sinks[c])
        tb.run()
        with open(cal) as f:
            delays = [c["time"] for c in json.load(f)["channels"]]
        n = x.shape[1] - (16 + math.floor(max(delays)))
        for c in range(4):
            got = np.array(sinks[c].data(), dtype=np.complex64)
            np.testing.assert_array_equal(got[:n], tool[c][:n])
        # And the saved corrections are the paths made here.
        for c, (d, p, g) in enumerate(qa_signals.relative(paths)):
            self.assertAlmostEqual(delays[c], d, delta=0.01)


if __name__ == "__main__":
    gr_unittest.run(qa_calibration_sink)
