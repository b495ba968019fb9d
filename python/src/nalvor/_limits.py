"""The library's limits on lengths and counts, mirrored so that a call past
them is refused before any sample is converted.

The longest inputs are NALVOR_MAX_ESTIMATE_LENGTH, NALVOR_MAX_TONE_LENGTH,
NALVOR_MAX_SHIFT_LENGTH and NALVOR_MAX_COMPENSATE_LENGTH of nalvor.h: beyond
them the library refuses a call whatever memory is free (the estimators'
working vectors could not all be counted by its 32-bit byte counter; the
shifters take no longer signal).
"""

# Lengths, counts and offsets are C ints.
INT_MAX = 2**31 - 1

# EstTimePhaseGain, and each part of Calibrate and Measure.
MAX_ESTIMATE_LENGTH = 8388608
# Estimate_ml_freq.
MAX_TONE_LENGTH = 16777216
# ShiftTimePhaseGain.
MAX_SHIFT_LENGTH = 134217681
# Compensate: the signal with its padding, len(x) + 2 * (pad // 2).
MAX_COMPENSATE_LENGTH = 134217681

# Delays the tool refuses, and so the package (NALVOR_MAX_DELAY of
# nalvor_analysis.h): no signal the shifter takes is that long, and the
# padding they need would not fit a C int.
MAX_DELAY = 1e9
