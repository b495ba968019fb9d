"""One channel against its reference block by block, as the nalvor tool's
``track`` follows it: the same blocks and times (NalvorLayBlocks, which both
call), the refined estimate of each, then NalvorTrackBlocks and
NalvorSummarizeDriftOverlapped on the blocks that could be estimated, in block order -
so that both give the same numbers to the last bit.
"""

import os
import warnings
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

import numpy as np

from . import _analysis, _arrays, _checks
from .errors import ArgumentError

# As the tool (NALVOR_LEAST_BLOCK, NALVOR_MANY_BLOCKS of nalvor_analysis.h):
# shorter blocks have no estimate (the coherence behind the stds needs 16
# samples), and a track of more blocks than this is announced.
LEAST_BLOCK = 16
MANY_BLOCKS = 1_000_000


@dataclass(eq=False)
class Track:
    """The blocks of a track and its drift summary.

    Per block, numpy arrays in block order: ``start`` and ``samples`` (the
    block's first sample and length), ``centre`` (the time the analysis uses:
    the block's centre in seconds when the sample rate is known, else in hops),
    the refined estimate's ``time`` (delay, samples), ``phase`` (rad, in
    [-pi, pi)), ``phase_unwrapped`` (continuous along the track), ``gain``,
    ``time_std``, ``phase_std``, ``gain_std``, ``coherence``, ``freq_offset``
    and ``freq_offset_std`` (cycles per sample; ``freq_offset_hz`` gives them
    in Hz when the sample rate is known), ``change_at`` (the sample where the
    path changed within a block flagged "change_within", else NaN; such a
    block is left out of the fits), ``phase_jump``
    and ``delay_jump`` (bool: the block left its course), ``phase_residual``
    and ``delay_residual`` (against the course's prediction; NaN without one),
    ``course`` (0, 1, ...; a jump starts a new one); and lists ``flags`` (names,
    per block) and ``error`` (None, or why a block could not be estimated:
    its numbers are NaN, its course -1, and it is left out of the analysis).

    The summary: ``delay_rate``, ``phase_rate`` and their ``_std`` (per
    second, or per hop when ``rate_unit`` is "block"), ``delay_chi2`` and
    ``phase_chi2`` (the fits' reduced chi-square), ``delay_mean`` and
    ``delay_mean_std`` (samples), ``phase_mean`` (circular, rad) and
    ``phase_resultant`` (0..1), ``gain_mean`` and ``gain_mean_std``, and the
    counts ``blocks`` (estimated), ``failed_blocks``, ``courses``,
    ``phase_jumps``, ``delay_jumps``. A quantity the analysis cannot give is NaN.
    """

    block: int
    hop: int
    sample_rate: object
    rate_unit: str
    start: np.ndarray
    samples: np.ndarray
    centre: np.ndarray
    time: np.ndarray
    phase: np.ndarray
    phase_unwrapped: np.ndarray
    gain: np.ndarray
    time_std: np.ndarray
    phase_std: np.ndarray
    gain_std: np.ndarray
    coherence: np.ndarray
    freq_offset: np.ndarray
    freq_offset_std: np.ndarray
    change_at: np.ndarray
    phase_jump: np.ndarray
    delay_jump: np.ndarray
    phase_residual: np.ndarray
    delay_residual: np.ndarray
    course: np.ndarray
    flags: list
    error: list
    delay_rate: float
    delay_rate_std: float
    phase_rate: float
    phase_rate_std: float
    delay_chi2: float
    phase_chi2: float
    delay_mean: float
    delay_mean_std: float
    phase_mean: float
    phase_resultant: float
    gain_mean: float
    gain_mean_std: float
    blocks: int
    failed_blocks: int
    courses: int
    phase_jumps: int
    delay_jumps: int

    @property
    def seconds(self):
        """The blocks' centres in seconds, or None when the sample rate is unknown."""
        return None if self.sample_rate is None else self.centre

    @property
    def freq_offset_hz(self):
        """The blocks' frequency offsets and their stds in Hz, or None when the sample rate is unknown."""
        if self.sample_rate is None:
            return None
        return self.freq_offset * self.sample_rate, self.freq_offset_std * self.sample_rate


_ESTIMATED = ("time", "phase", "gain", "time_std", "phase_std", "gain_std", "coherence", "freq_offset",
              "freq_offset_std")
_SUMMARY = ("delay_rate", "delay_rate_std", "phase_rate", "phase_rate_std", "delay_chi2", "phase_chi2", "delay_mean",
            "delay_mean_std", "phase_mean", "phase_resultant", "gain_mean", "gain_mean_std")


def lay_blocks(n, block, hop):
    """(start, length) of the blocks of n samples (NalvorLayBlocks): at 0, hop, 2 hop, ... while a whole
    block fits, and a last, shorter one from the next start when it holds at least half a block."""
    return [(b.start, b.samples) for b in _analysis.lay_blocks(n, block, hop)]


def _arguments(a, b, block, hop):
    a, b = _checks.array(a, "a"), _checks.array(b, "b")
    if a.size != b.size:
        raise ArgumentError("track: a and b must have the same length, got %d and %d" % (a.size, b.size))
    block = _checks.count(block, "block", 1)
    hop = block if hop is None else _checks.count(hop, "hop", 1)
    if block < LEAST_BLOCK:
        raise ArgumentError("track: block %d is below %d samples, the shortest block the estimate measures its "
                            "coherence and stds on" % (block, LEAST_BLOCK))
    if block > a.size:
        raise ArgumentError("track: block %d is longer than the captures (%d samples)" % (block, a.size))
    if block > _arrays.MAX_BLOCK:
        raise _checks.too_long("track", "block", block, _arrays.MAX_BLOCK, "NALVOR_MAX_ESTIMATE_LENGTH")
    return a, b, block, hop


def _warn_many(count, block, hop):
    if count > MANY_BLOCKS:
        warnings.warn("track: block %d with hop %d makes %d blocks; a larger hop or block makes fewer"
                      % (block, hop, count), RuntimeWarning, stacklevel=3)


def _estimate_blocks(a, b, blocks, threads):
    def one(block):
        lo, count = block
        return _analysis.try_estimate(np.ascontiguousarray(a[lo:lo + count], dtype=np.complex128),
                                      np.ascontiguousarray(b[lo:lo + count], dtype=np.complex128))

    # As many blocks at once as the analysis library's memory bound allows (each
    # worker holds its two converted blocks), as the tool runs them.
    workers = _analysis.estimates_in_flight(blocks[0][1], 2 * 16 * blocks[0][1], threads or os.cpu_count() or 1)
    with ThreadPoolExecutor(workers) as pool:
        return list(pool.map(one, blocks))


def track(a, b, block, hop=None, sample_rate=None, threads=None):
    """Delay, phase and gain of b against a block by block, with their drift and jumps (a Track).

    Blocks of ``block`` samples start every ``hop`` (default: ``block``) while
    a whole one fits; a last, shorter block from the next start is estimated
    when it holds at least half a block, else left out. a and b have the same
    length; each block is converted to complex128 only for its own estimate,
    on a pool of ``threads`` threads (default: the processor's; fewer when
    the blocks are so long that more would pass the analysis library's
    memory bound, NalvorEstimatesInFlight), and the results do not depend on
    their number (at least 1). Blocks have 16 samples at least; more than a
    million of them give one RuntimeWarning with the count before the work.
    With ``sample_rate`` (Hz) the
    rates are per second, else per hop. A block the library refuses is kept
    with its reason in ``error``; when none can be estimated, the error of the
    first one's kind (a ValueError, nalvor.errors).
    """
    a, b, block, hop = _arguments(a, b, block, hop)
    rate = _checks.sample_rate(sample_rate)
    threads = _checks.threads(threads)
    laid = _analysis.lay_blocks(a.size, block, hop, rate)
    blocks = [(b.start, b.samples) for b in laid]
    _warn_many(len(blocks), block, hop)
    results = _estimate_blocks(a, b, blocks, threads)
    good = [i for i, (est, _) in enumerate(results) if est is not None]
    if not good:
        raise _analysis.refusal(results[0][1], "track: no block could be estimated: %s" % results[0][1])
    centres = np.array([b.time for b in laid])
    points, summary = _analysis.track([results[i][0] for i in good], [centres[i] for i in good],
                                      rate if rate is not None else float(hop))
    return _assemble(blocks, centres, results, good, points, summary, block, hop, rate)


def _assemble(blocks, centres, results, good, points, summary, block, hop, rate):
    n = len(blocks)
    nan = np.full(n, np.nan)
    per_block = {name: nan.copy() for name in _ESTIMATED + ("phase_unwrapped", "phase_residual", "delay_residual",
                                                            "change_at")}
    jumps = {"phase_jump": np.zeros(n, bool), "delay_jump": np.zeros(n, bool)}
    course = np.full(n, -1)
    flags = [()] * n
    for i, p in zip(good, points):
        est = results[i][0]
        for name in _ESTIMATED:
            per_block[name][i] = getattr(est, name)
        per_block["phase_unwrapped"][i] = p.phase_unwrapped
        per_block["change_at"][i] = float(blocks[i][0]) + est.change_at  # the tool's arithmetic
        if p.predicted:
            per_block["phase_residual"][i], per_block["delay_residual"][i] = p.phase_residual, p.delay_residual
        jumps["phase_jump"][i], jumps["delay_jump"][i] = bool(p.phase_jump), bool(p.delay_jump)
        course[i] = p.course
        flags[i] = _analysis.flag_names(est.flags)
    return Track(block=block, hop=hop, sample_rate=rate, rate_unit="block" if rate is None else "second",
                 start=np.array([s for s, _ in blocks], dtype=np.int64),
                 samples=np.array([c for _, c in blocks], dtype=np.int64), centre=centres, course=course, flags=flags,
                 error=[reason for _, reason in results], failed_blocks=n - len(good), blocks=summary.blocks,
                 courses=summary.courses, phase_jumps=summary.phase_jumps, delay_jumps=summary.delay_jumps,
                 **per_block, **jumps, **{name: getattr(summary, name) for name in _SUMMARY})
