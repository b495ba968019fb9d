#!/usr/bin/env python3
"""QA of nalvor.align_cc: bit for bit what Compensate gives, however work() is cut; tags; retunes."""
import json
import math
import os
import sys
import tempfile

import numpy as np
import pmt
from gnuradio import blocks, gr, gr_unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qa_signals  # noqa: E402
import nalvor as library  # noqa: E402  (the numpy package: Compensate)
from gnuradio import nalvor  # noqa: E402


def expected(x, corrections, reference):
    """Each channel as the library's Compensate gives it over the whole stream, as complex64; the reference copied."""
    out = []
    for c, row in enumerate(x):
        row = row.astype(np.complex64).astype(np.complex128)
        if c == reference:
            out.append(row.astype(np.complex64))
        else:
            t, p, g = corrections[c]
            out.append(library.compensate(row, t, p, g).astype(np.complex64))
    return out


def lookahead(corrections):
    """Outputs at the end of a finite stream that wait for inputs past it."""
    return max(16 + math.floor(t) for t, _, _ in corrections)


class Trigger(gr.sync_block):
    """Passes channel 0 through and posts a message once sample `at` has gone by."""

    def __init__(self, at, message):
        gr.sync_block.__init__(self, "trigger", [np.complex64], [np.complex64])
        self.at, self.message, self.sent = at, message, False
        self.message_port_register_out(pmt.intern("out"))

    def work(self, input_items, output_items):
        n = len(input_items[0])
        output_items[0][:] = input_items[0]
        if not self.sent and self.nitems_read(0) + n > self.at:
            self.message_port_pub(pmt.intern("out"), self.message)
            self.sent = True
        return n


def run_align(x, align, max_noutput=None, tags=None, trigger=None, status=None, buffers=None):
    """Runs x (rows) through align; returns the outputs (rows) and each output's tags.

    buffers: the size of every buffer around align (calls that long shift
    the channels on its threads).
    """
    tb = gr.top_block()
    if buffers:
        align.set_min_output_buffer(buffers)
    if status is not None:
        tb.msg_connect(align, "status", status, "store")
    sinks = []
    for c, row in enumerate(x):
        src = blocks.vector_source_c(row.astype(np.complex64).tolist(), False, 1, (tags or {}).get(c, []))
        if buffers:
            src.set_min_output_buffer(buffers)
        sink = blocks.vector_sink_c()
        if c == 0 and trigger is not None:
            tb.connect(src, trigger, (align, c))
            tb.msg_connect(trigger, "out", align, "calibration")
        else:
            tb.connect(src, (align, c))
        tb.connect((align, c), sink)
        sinks.append(sink)
    if max_noutput:
        align.set_max_noutput_items(max_noutput)
    tb.run()
    return [np.array(s.data(), dtype=np.complex64) for s in sinks], [s.tags() for s in sinks]


def tag(offset, key, value):
    t = gr.tag_t()
    t.offset, t.key, t.value = offset, pmt.intern(key), value
    return t


def cal_tags(tags):
    return [(t.offset, pmt.to_python(t.value)) for t in tags if pmt.symbol_to_string(t.key) == "nalvor_cal"]


class qa_align_cc(gr_unittest.TestCase):

    def test_bit_for_bit_as_compensate_however_work_is_cut(self):
        # Channel counts, references and scheduler cuts together; delays
        # across whole and fractional parts of both signs; large buffers
        # give calls long enough to shift the channels side by side.
        # The last cases take delays near the largest the block takes, whose
        # inputs lie further back than one work() call reaches.
        far = [(0.0, 0.0, 1.0), (-2047.6, 0.3, 0.9), (2043.25, -1.2, 1.4)]
        cases = [(2, 0, None, None, None), (3, 1, 7, None, None), (4, 0, 64, None, None), (8, 3, 1000, None, None),
                 (5, 2, None, 1 << 16, None), (3, 0, 1000, None, far), (3, 0, None, 1 << 16, far)]
        for nchan, reference, cut, buffers, fixed in cases:
            paths = qa_signals.paths_for(nchan, seed=nchan)
            x = qa_signals.channels(60000 if buffers else 6000, paths, snr_db=30, seed=nchan)
            corrections = fixed or qa_signals.relative(paths, reference)
            align = nalvor.align_cc(nchan, reference)
            align.set_corrections(*[list(v) for v in zip(*corrections)])
            out, _ = run_align(x, align, cut, buffers=buffers)
            want = expected(x, corrections, reference)
            n = x.shape[1] - lookahead(corrections)
            for c in range(nchan):
                with self.subTest(nchan=nchan, cut=cut, channel=c):
                    self.assertGreaterEqual(len(out[c]), n)
                    np.testing.assert_array_equal(out[c][:n], want[c][:n])

    def test_aligned_channels_match_the_reference(self):
        # Noise-free channels through known paths: once aligned, each equals
        # the reference to -60 dB over the occupied 80 % of the band.
        paths = [(0.0, 0.0, 1.0), (3.3, 1.0, 0.7), (-6.85, -2.5, 1.6), (0.5, 3.0, 1.1)]
        x = qa_signals.channels(8192, paths, seed=4)
        align = nalvor.align_cc(4, 0)
        align.set_corrections(*[list(v) for v in zip(*qa_signals.relative(paths))])
        out, _ = run_align(x, align)
        edge = 64
        ref = out[0][edge:-edge].astype(np.complex128)
        for c in range(1, 4):
            residual = out[c][edge:-edge] - ref
            db = 10 * math.log10(np.mean(np.abs(residual) ** 2) / np.mean(np.abs(ref) ** 2))
            with self.subTest(channel=c):
                self.assertLess(db, -60)

    def test_switch_from_a_message_is_tagged_and_exact_on_both_sides(self):
        x = qa_signals.channels(240000, [(0.0, 0.0, 1.0), (2.4, 0.3, 0.8), (-4.6, -1.2, 1.5)], snr_db=20, seed=9)
        old = [(0.0, 0.0, 1.0), (2.4, 0.3, 0.8), (-4.6, -1.2, 1.5)]
        new = [(0.0, 0.0, 1.0), (-1.75, 2.0, 1.25), (7.1, 0.1, 0.6)]
        message = pmt.to_pmt({"reference": 0, "channels": [
            {"channel": c, "delay_samples": t, "phase_rad": p, "gain": g} for c, (t, p, g) in enumerate(new)]})
        align = nalvor.align_cc(3, 0)
        align.set_corrections(*[list(v) for v in zip(*old)])
        marks = {c: [tag(100 + 997 * c, "marker", pmt.from_long(c)), tag(20000 + c, "marker", pmt.from_long(c))]
                 for c in range(3)}
        # The trigger passes the samples in pieces of 256 and posts the
        # message once it has passed sample 200000; align_cc is then at most
        # one buffer (about 65536 samples) behind it and not past it.
        trigger = Trigger(200000, message)
        trigger.set_max_noutput_items(256)
        out, tags = run_align(x, align, 512, marks, trigger)
        for c in range(3):
            switches = cal_tags(tags[c])
            self.assertEqual([s[0] for s in switches][0], 0)
            self.assertEqual(len(switches), 2)
            at, info = switches[1]
            # Where align_cc had got to when the message came; the same
            # sample on every channel.
            self.assertTrue(100000 < at < 210000, at)
            self.assertEqual(at, cal_tags(tags[0])[1][0])
            self.assertEqual(info["source"], "message")
            self.assertFalse(info["stale"])
            t_est = [t for t in tags[c] if pmt.symbol_to_string(t.key) == "time_est" and t.offset == at]
            self.assertAlmostEqual(pmt.to_double(t_est[0].value), new[c][0] if c else 0.0)
            n = x.shape[1] - lookahead(new + old)
            before, after = expected(x, old, 0)[c], expected(x, new, 0)[c]
            np.testing.assert_array_equal(out[c][:at], before[:at])
            np.testing.assert_array_equal(out[c][at:n], after[at:n])
            # Tags go one to one: each output carries its own input's only.
            got = [(t.offset, pmt.to_long(t.value)) for t in tags[c] if pmt.symbol_to_string(t.key) == "marker"]
            self.assertEqual(got, [(100 + 997 * c, c), (20000 + c, c)])
        self.assertEqual([round(d, 9) for d in align.delays()], [0.0, -1.75, 7.1])

    def test_retune_keeps_holds_or_drops(self):
        paths = [(0.0, 0.0, 1.0), (3.6, 0.8, 0.9)]
        x = qa_signals.channels(12000, paths, snr_db=20, seed=11)
        corr = qa_signals.relative(paths)
        retune = 5000
        freq = {c: [tag(0, "rx_freq", pmt.from_double(100e6)), tag(retune, "rx_freq", pmt.from_double(101e6))]
                for c in range(2)}
        n = x.shape[1] - lookahead(corr)
        aligned = expected(x, corr, 0)
        for policy, after in [("keep", aligned[1]), ("drop", x[1].astype(np.complex64)),
                              ("hold", np.zeros(x.shape[1], np.complex64))]:
            with self.subTest(policy=policy):
                align = nalvor.align_cc(2, 0, "", policy)
                align.set_corrections(*[list(v) for v in zip(*corr)])
                status = blocks.message_debug()
                out, tags = run_align(x, align, 777, freq, status=status)
                published = [pmt.to_python(status.get_message(i)) for i in range(status.num_messages())]
                self.assertEqual([(m["sample"], m["stale"], m["held"]) for m in published],
                                 [(0, False, False), (retune, True, policy == "hold")])
                self.assertEqual(published[1]["rx_freq"], 101e6)
                self.assertAlmostEqual(list(published[1]["delays"])[1], 0.0 if policy == "drop" else corr[1][0])
                np.testing.assert_array_equal(out[1][:retune], aligned[1][:retune])
                np.testing.assert_array_equal(out[1][retune:n], after[retune:n])
                switches = cal_tags(tags[1])
                self.assertEqual([s[0] for s in switches], [0, retune])
                self.assertTrue(switches[1][1]["stale"])
                self.assertEqual(switches[1][1]["held"], policy == "hold")
                self.assertTrue(align.stale())
                # rx_freq tags themselves pass through.
                self.assertEqual([t.offset for t in tags[1] if pmt.symbol_to_string(t.key) == "rx_freq"],
                                 [0, retune])

    def test_refuses_what_it_cannot_apply(self):
        align = nalvor.align_cc(2, 0)
        for delays, gains in [([0.0, 3000.0], [1.0, 1.0]), ([0.0, float("nan")], [1.0, 1.0]),
                              ([0.0, 1.0], [1.0, 0.0]), ([0.0], [1.0])]:
            with self.subTest(delays=delays, gains=gains):
                with self.assertRaises(ValueError):
                    align.set_corrections(delays, [0.0] * len(delays), gains)
        with self.assertRaises(ValueError):
            nalvor.align_cc(2, 2)
        with self.assertRaises(ValueError):
            nalvor.align_cc(2, 0, "", "forget")
        with self.assertRaises(RuntimeError):
            nalvor.align_cc(2, 0, "/nonexistent/cal.json")

    def test_refuses_files_the_tool_refuses(self):
        def entry(c, t, valid=True):
            return {"channel": c, "time": t, "phase": 0.0, "gain": 1.0, "valid": valid}
        good = {"nalvor_array_calibration": 1, "reference": 0, "channels": [entry(0, 0.0), entry(1, 2.5)]}
        moved_reference = dict(good, channels=[entry(0, 0.5), entry(1, 2.5)])
        invalid = dict(good, channels=[entry(0, 0.0), entry(1, 2.5, valid=False)])
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "cal.json")
            for name, text in [("reference not the identity", json.dumps(moved_reference)),
                               ("entry marked invalid", json.dumps(invalid)),
                               ("over 16 MiB", json.dumps(good) + " " * (16 << 20))]:
                with self.subTest(name):
                    with open(path, "w") as f:
                        f.write(text)
                    with self.assertRaises(RuntimeError):
                        nalvor.align_cc(2, 0, path)
            with open(path, "w") as f:
                json.dump(good, f)
            nalvor.align_cc(2, 0, path)  # the same file, valid: taken


if __name__ == "__main__":
    gr_unittest.run(qa_align_cc)
