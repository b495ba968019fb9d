"""Applying an array calibration (the file of ``nalvor array --save``) to channels in memory, as
``nalvor compensate --calibration`` applies it to a recording: every channel but the reference
compensated with its own delay, phase and gain and the least padding, the reference copied."""

import json
import math
import os

import numpy as np

from . import core
from ._checks import channels
from .errors import ArgumentError, FormatError

_MARKER = "nalvor_array_calibration"


def _load(calibration):
    """The calibration as a dict: a path to the file, or its parsed JSON."""
    if isinstance(calibration, (str, bytes, os.PathLike)):
        with open(calibration, encoding="utf-8") as f:
            try:
                return json.load(f)
            except ValueError as exc:
                raise FormatError("%s is not valid JSON: %s" % (os.fsdecode(calibration), exc)) from None
    if isinstance(calibration, dict):
        return calibration
    raise TypeError("calibration must be a path or a dict, got %s" % type(calibration).__name__)


def _corrections(cal, k):
    """[(channel, time, phase, gain, is_reference)] of a checked array calibration for k channels."""
    if cal.get(_MARKER) != 1 or not isinstance(cal.get("channels"), list):
        raise FormatError("not an array calibration of nalvor array --save (%s 1)" % _MARKER)
    entries = cal["channels"]
    if len(entries) != k:
        raise ArgumentError("the calibration was made for %d channels, but x holds %d" % (len(entries), k))
    reference = cal.get("reference", 0)
    out = []
    for index, entry in enumerate(entries):
        if entry.get("channel") != index:
            raise FormatError("calibration entry %d is for channel %r: the channels must be 0 to %d in order"
                             % (index, entry.get("channel"), k - 1))
        values = []
        for field in ("time", "phase", "gain"):
            v = entry.get(field)
            if isinstance(v, bool) or not isinstance(v, (int, float)) or not math.isfinite(v):
                raise FormatError("calibration channel %d: %s must be a finite number" % (index, field))
            values.append(float(v))
        out.append((index, *values, index == reference))
    if not any(e[4] for e in out):
        raise FormatError("the calibration's reference %r is none of its channels" % reference)
    return out


def compensate_array(x, calibration):
    """x (shape (channels, samples)) with an array calibration applied.

    ``calibration`` is the path of a file written by ``nalvor array --save`` or
    its parsed JSON. Every channel but the reference is compensated with its
    own delay, phase and gain (core.compensate with the least padding), the
    reference is copied, as ``nalvor compensate --calibration`` does, to the
    same bits. Returns a complex128 array of x's shape. A calibration made for
    another number of channels raises ValueError naming both.
    """
    x = channels(x)
    out = np.empty(x.shape, dtype=np.complex128)
    for channel, time, phase, gain, reference in _corrections(_load(calibration), x.shape[0]):
        if reference:
            out[channel] = x[channel]
        else:
            out[channel] = core.compensate(x[channel], time, phase, gain)
    return out
