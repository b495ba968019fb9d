#!/usr/bin/env python3
"""QA of nalvor.estimate_cc: known paths within 4 stds, calibrated stds, block layout, courses and jumps."""
import math
import os
import sys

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


def run_estimate(x, block, hop=0, reference=0, tags=None, max_noutput=None):
    """Runs the rows of x through estimate_cc; returns its messages as Python dicts."""
    tb = gr.top_block()
    est = nalvor.estimate_cc(len(x), block, hop, reference)
    for c, row in enumerate(x):
        tb.connect(blocks.vector_source_c(row.astype(np.complex64).tolist(), False, 1, (tags or {}).get(c, [])),
                   (est, c))
    if max_noutput:
        est.set_max_noutput_items(max_noutput)
    store = blocks.message_debug()
    tb.msg_connect(est, "estimates", store, "store")
    tb.run()
    return [pmt.to_python(store.get_message(i)) for i in range(store.num_messages())], est


class qa_estimate_cc(gr_unittest.TestCase):

    def test_known_paths_within_four_stds_and_stds_calibrated(self):
        # N = 2..8 channels through fractional delays, phases and gains made
        # here; every block's estimate within 4 of its stds of the truth, and
        # the errors over all of them as large as the stds say.
        z = []
        for nchan, reference in [(2, 0), (3, 2), (5, 1), (8, 0)]:
            paths = qa_signals.paths_for(nchan, seed=20 + nchan)
            truth = qa_signals.relative(paths, reference)
            x = qa_signals.channels(8 * 4096, paths, snr_db=6, seed=nchan)
            messages, _ = run_estimate(x, 4096, reference=reference, max_noutput=1500)
            self.assertEqual([m["start_sample"] for m in messages], [4096 * k for k in range(8)])
            for m in messages:
                self.assertEqual(m["reference"], reference)
                self.assertEqual(len(m["channels"]), nchan)
                for ch in m["channels"]:
                    c = ch["channel"]
                    if c == reference:
                        self.assertEqual((ch["delay_samples"], ch["phase_rad"], ch["gain"]), (0.0, 0.0, 1.0))
                        continue
                    t, p, g = truth[c]
                    errors = [(ch["delay_samples"] - t) / ch["delay_std_samples"],
                              qa_signals.wrap(ch["phase_rad"] - p) / ch["phase_std_rad"],
                              (ch["gain"] - g) / ch["gain_std"]]
                    with self.subTest(nchan=nchan, channel=c, start=m["start_sample"]):
                        self.assertLess(max(abs(e) for e in errors), 4, errors)
                        self.assertFalse(ch["phase_jump"] or ch["delay_jump"])
                    z.extend(errors)
        rms = math.sqrt(np.mean(np.square(z)))
        # 3 * (1 + 2 + 4 + 7) * 8 = 336 errors: their rms is 1 within about 0.04.
        self.assertTrue(0.8 < rms < 1.25, rms)

    def test_blocks_are_laid_every_hop(self):
        x = qa_signals.channels(20000, [(0.0, 0.0, 1.0), (1.3, 0.2, 0.9)], snr_db=20, seed=3)
        for block, hop, starts in [(3000, 0, [0, 3000, 6000, 9000, 12000, 15000]),
                                   (2048, 5000, [0, 5000, 10000, 15000]),
                                   (4096, 2048, [2048 * k for k in range(8)])]:
            with self.subTest(block=block, hop=hop):
                messages, est = run_estimate(x, block, hop, max_noutput=999)
                self.assertEqual([m["start_sample"] for m in messages], starts)
                self.assertEqual(est.blocks_estimated(), len(starts))
                self.assertTrue(all(m["samples"] == block for m in messages))

    def test_retune_and_lost_samples_start_courses_no_block_spans(self):
        paths = [(0.0, 0.0, 1.0), (2.2, -0.4, 1.2), (-0.7, 2.9, 0.8)]
        x = qa_signals.channels(40000, paths, snr_db=15, seed=5)
        rate = 1e6
        tags = {c: [tag(0, "rx_rate", pmt.from_double(rate)),
                    tag(0, "rx_freq", pmt.from_double(433e6)),
                    tag(0, "rx_time", pmt.make_tuple(pmt.from_uint64(100), pmt.from_double(0.25))),
                    # Where the samples put the clock: no break.
                    tag(6000, "rx_time", pmt.make_tuple(pmt.from_uint64(100), pmt.from_double(0.256))),
                    tag(10000, "rx_freq", pmt.from_double(434e6)),
                    # 1 ms later than the samples say: samples were lost.
                    tag(25000, "rx_time", pmt.make_tuple(pmt.from_uint64(100), pmt.from_double(0.276)))]
                for c in range(3)}
        messages, est = run_estimate(x, 4096, tags=tags, max_noutput=1234)
        starts = [m["start_sample"] for m in messages]
        self.assertEqual(starts, [0, 4096, 10000, 14096, 18192, 25000, 29096, 33192])
        self.assertEqual([m["course"] for m in messages], [0, 0, 1, 1, 1, 2, 2, 2])
        self.assertEqual(est.courses(), 3)
        self.assertEqual([m["rx_freq"] for m in messages], [433e6] * 2 + [434e6] * 6)
        whole, frac = messages[1]["rx_time"]
        self.assertEqual(whole, 100)
        self.assertAlmostEqual(frac, 0.25 + 4096 / rate, places=12)
        whole, frac = messages[6]["rx_time"]
        self.assertAlmostEqual(whole + frac, 100.276 + 4096 / rate, places=9)
        self.assertTrue(all(m["sample_rate"] == rate for m in messages))

    def test_phase_step_is_a_jump_and_starts_a_course(self):
        paths = [(0.0, 0.0, 1.0), (1.6, 0.5, 1.0)]
        x = qa_signals.channels(12 * 2048, paths, snr_db=20, seed=8)
        x[1, 7 * 2048:] *= np.exp(1.2j)
        messages, _ = run_estimate(x, 2048)
        jumps = [m["channels"][1]["phase_jump"] for m in messages]
        self.assertEqual(jumps, [False] * 7 + [True] + [False] * 4)
        self.assertEqual([m["channels"][1]["course"] for m in messages], [0] * 7 + [1] * 5)

    def test_dead_and_unrelated_channels_are_reported_not_estimated(self):
        x = qa_signals.channels(8192, [(0.0, 0.0, 1.0), (0.3, 0.0, 1.0), (0.0, 0.0, 1.0), (0.0, 0.0, 1.0)],
                                snr_db=20, seed=2)
        x[2] = 0
        # Noise of its own only: nothing in common with the reference.
        rng = np.random.default_rng(77)
        x[3] = rng.normal(size=x.shape[1]) + 1j * rng.normal(size=x.shape[1])
        messages, _ = run_estimate(x, 4096)
        self.assertEqual(len(messages), 2)
        for m in messages:
            self.assertIn("error", m["channels"][2])
            self.assertTrue(math.isnan(m["channels"][2]["delay_samples"]))
            self.assertIn("error", m["channels"][3])
            self.assertNotIn("error", m["channels"][1])

    def test_refuses_bad_arguments(self):
        for args in [(1, 4096), (2, 0), (2, 15), (2, 4096, -1), (2, 4096, 0, 2), (2, 1 << 24)]:
            with self.subTest(args=args):
                with self.assertRaises(ValueError):
                    nalvor.estimate_cc(*args)


if __name__ == "__main__":
    gr_unittest.run(qa_estimate_cc)
