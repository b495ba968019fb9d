"""The library's limits on lengths and counts, mirrored so that a call past
them is refused before any sample is converted.

The three longest inputs are NALVOR_MAX_ESTIMATE_LENGTH,
NALVOR_MAX_SHIFT_LENGTH and NALVOR_MAX_COMPENSATE_LENGTH of nalvor.h: beyond
them a call's working vectors cannot all be counted by the library's 32-bit
byte counter, so the library refuses the call whatever memory is free.
"""

# Lengths, counts and offsets are C ints.
INT_MAX = 2**31 - 1

# EstTimePhaseGain, Estimate_ml_freq, and each part of Calibrate and Measure.
MAX_ESTIMATE_LENGTH = 8388608
# ShiftTimePhaseGain.
MAX_SHIFT_LENGTH = 33554210
# Compensate: the signal with its padding, len(x) + 2 * (pad // 2).
MAX_COMPENSATE_LENGTH = 22369473

# Delays the tool refuses, and so the package: no signal the shifter takes is
# that long, and the padding they need would not fit a C int.
MAX_DELAY = 1e9
