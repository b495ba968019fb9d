/*
 * Nalvor analysis: a delay, phase and gain estimate refined beyond what
 * EstTimePhaseGain reaches at high SNR, with its uncertainty and quality.
 * Built on the public functions of nalvor.h (libnalvor_analysis links
 * libnalvor); the conventions of nalvor.h apply: Ipp64fc samples, time in
 * samples (positive for a delay), phase in radians, gain linear. Every
 * function returns 0 on success or the kind of its failure (NALVOR_ERROR_*
 * of nalvor_status.h: a refused argument is 1, as it always was), writes
 * nothing on failure, and leaves the kind and a message for
 * NalvorAnalysisLastStatus and NalvorAnalysisLastError. The functions keep
 * no other state between calls and may be called from several threads at
 * once.
 *
 * Besides the estimates, the rules every caller shares live here, so that
 * the tool, the Python package and any other door lay out the same blocks
 * and choose the same method: NalvorLayBlocks, NalvorSplitWindow,
 * NalvorCombineWindow, NalvorChooseMethod and NalvorEstimateMemory.
 *
 * Model: b[m] ~ gain * e^(j*phase) * a(m - time), as for EstTimePhaseGain;
 * the refined estimate adds a frequency offset between the two paths,
 *     b[m] ~ gain * e^(j*(phase + 2*pi*freq_offset*(m - (n-1)/2))) * a(m - time),
 * so that its phase is the one at the centre of capture 2.
 */
#ifndef NALVOR_ANALYSIS_H
#define NALVOR_ANALYSIS_H

#include "nalvor.h"
#include "nalvor_status.h"

#include <stdint.h>

#if defined(_WIN32)
#if defined(NALVOR_ANALYSIS_BUILDING)
#define NALVOR_ANALYSIS_API __declspec(dllexport)
#elif defined(NALVOR_ANALYSIS_DLLIMPORT)
#define NALVOR_ANALYSIS_API __declspec(dllimport)
#else
#define NALVOR_ANALYSIS_API
#endif
#else
#define NALVOR_ANALYSIS_API __attribute__((visibility("default")))
#endif

/* Bits of NalvorEstimate.flags. */
/* The delay may belong to a wrong peak of the cross-correlation: the SNR
 * statistic n*r1*r2/(1 + r1 + r2) (r1, r2: SNR of each capture over the
 * whole band) is below 60 (the accuracy study sees wrong peaks from about
 * 15), or, for the refined estimate, the correlation peak's delay, from
 * which it starts, was off by more than a quarter of a sample (it reaches
 * only starts within half a sample: a narrow band near its threshold misses
 * by more; the refinement then falls back, with this flag too). */
#define NALVOR_FLAG_LOW_SNR 0x1
/* The refinement could not run (captures too short for it, an overlap too
 * short after aligning, or no convergence): time, phase and gain are those
 * of EstTimePhaseGain, with stds that leave out its high-SNR floor. */
#define NALVOR_FLAG_FALLBACK 0x2
/* |time| is above n/8: the overlap of the two captures, hence the accuracy,
 * is reduced (the stds account for it). */
#define NALVOR_FLAG_LARGE_DELAY 0x4

/* The frequency offset is more than 5 times its std from 0: the two paths
 * run at different frequencies (independent local oscillators, a reference
 * off its nominal frequency); the phase drifts by 2*pi*freq_offset a sample. */
#define NALVOR_FLAG_FREQ_OFFSET 0x10

/* The path changed within the captures: phase, delay or gain measured on
 * part of them disagrees with the rest beyond 6 of its stds (a step
 * between 16 stretches of the overlap, or 8 or 4 for overlaps under 8192 or
 * 2048 samples; phase and delay about their lines, the phase's slope being
 * the frequency offset). change_at gives where. The estimate mixes two paths; a track
 * leaves such a block out of its fits and starts a new course at it. */
#define NALVOR_FLAG_CHANGE_WITHIN 0x20

/* NalvorCombineEstimates: the blocks disagree beyond their stds (reduced
 * chi-square of delay or phase above 1 + 5*sqrt(2/(blocks - 1))): the path
 * changed within the window; the stds are widened by the scatter. */
#define NALVOR_FLAG_INCONSISTENT 0x8

/* The cross-correlation has several near-equal peaks, as a signal periodic
 * within the captures (a repeated preamble, a comb of tones) gives: beside
 * the highest peak (for NalvorEstimateCore, the one at EstTimePhaseGain's
 * delay), another at least half its height,
 * 6 times above the rms that noise alone gives the correlation, and per
 * sample of overlap within 5 % of it. The delay is known only up to the
 * period (NalvorEstimate.period, samples): NalvorEstimateRefined takes the
 * peak with the largest overlap (the smallest |time|); NalvorEstimateCore
 * keeps EstTimePhaseGain's values, bit for bit, and only flags them. */
#define NALVOR_FLAG_AMBIGUOUS 0x100
/* The cross-correlation's peak at the delay found is no higher than noise
 * alone reaches: |r|^2 there is below ln(2n) + 12 times its mean between
 * independent captures of the same power spectra (averaged over 64 bins),
 * which the highest of the 2n - 1 lags of such captures exceeds with a
 * chance of about e^-12. Nothing shows a signal common to the two: the delay
 * is that of a noise peak, and its stds mean nothing. Set with
 * NALVOR_FLAG_LOW_SNR; NalvorCombineEstimates keeps it when any block has it. */
#define NALVOR_FLAG_NO_SIGNAL 0x200

typedef struct NalvorEstimate {
    double time;      /* samples */
    double phase;     /* rad, in [-pi, pi) */
    double gain;      /* linear */
    double time_std;  /* samples, predicted from the measured coherence */
    double phase_std; /* rad */
    double gain_std;  /* linear */
    double coherence; /* magnitude-squared coherence over the occupied band, 0..1 */
    double snr;       /* effective SNR per sample r1*r2/(1 + r1 + r2), whole band, linear */
    double snr_stat;  /* n * snr: the wrong-peak statistic behind NALVOR_FLAG_LOW_SNR */
    int samples_used; /* samples of each capture that the estimate used */
    int flags;        /* NALVOR_FLAG_* bits */
    double period;    /* samples between near-equal correlation peaks with NALVOR_FLAG_AMBIGUOUS, else 0 */
    /* Cycles per sample, positive when capture 2 turns ahead of capture 1;
     * 0 with a NaN std from NalvorEstimateCore and the refinement's fallback,
     * which do not measure it. */
    double freq_offset;
    double freq_offset_std;
    /* With NALVOR_FLAG_CHANGE_WITHIN: the sample of capture 2 where the path
     * changed, to within a stretch (the overlap over 16, 8 or 4); else NaN
     * (also from NalvorEstimateCore and the fallback, which do not test). */
    double change_at;
    double reserved[2]; /* zero; later versions give them a meaning */
} NalvorEstimate;

#ifdef __cplusplus
extern "C" {
#endif

/*
 * NalvorEstimateRefined: starts from the highest peak of the captures'
 * cross-correlation over every lag (where near-equal peaks repeat with a
 * period, the one with the largest overlap: NALVOR_FLAG_AMBIGUOUS), aligns
 * the captures to their whole-sample overlap, tapers both ends, weighs every
 * frequency by the information it carries and refines delay and phase on
 * that; the gain is the energy ratio over the overlap. A first pass also
 * measures the frequency offset (the phase's slope along the overlap), which
 * the second removes before it refines, so that delay, phase and gain keep
 * their bound with it while the phase turns by up to half a turn over the
 * capture (|freq_offset| * n <= 0.5; near a whole turn the signal cancels in
 * the correlation from which the estimate starts: take shorter captures).
 * The second pass is skipped when the offset is within 3 of its stds of 0
 * and the first moved less than 10 of its stds from the peak's delay (what
 * it would remove lies far below the noise); the phase is then the one at
 * the weighted centre of the overlap, which differs from capture 2's centre
 * only for large delays (the std allows for it).
 *  a, b  in: the two captures, n samples each (1 <= n <= NALVOR_MAX_ESTIMATE_LENGTH)
 *  out   out: the estimate; written only on success
 * Fails with NALVOR_ERROR_ARGUMENT for a null pointer or n < 1,
 * NALVOR_ERROR_LIMIT for n above the limit, NALVOR_ERROR_NO_SIGNAL for a
 * non-finite sample, a capture without energy, captures under 16 samples or
 * no coherent signal between the two. Captures under 256 samples, or an
 * overlap under 256 after aligning, give EstTimePhaseGain's result (3
 * passes) with NALVOR_FLAG_FALLBACK set; a refinement that does not converge
 * gives it with NALVOR_FLAG_LOW_SNR too (the near-equal peak's own values
 * where one was taken).
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEstimateRefined(const Ipp64fc* a, const Ipp64fc* b, int n,
                                                          NalvorEstimate* out);

/*
 * NalvorEstimateCore: the result of EstTimePhaseGain(a, b, n, n, ..., 3),
 * bit for bit, with coherence and flags from the same formulas as
 * NalvorEstimateRefined and the stds of EstTimePhaseGain itself: those of
 * an estimate that weighs every bin of the cross spectrum alike, the bins
 * that hold only noise too (so above the bound for a narrow band and a noisy
 * reference at low SNR, where the refined estimate weighs them out), on all
 * n samples; they leave out its high-SNR floor. The refinement's fallback
 * gives the same stds. Fails as NalvorEstimateRefined does.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEstimateCore(const Ipp64fc* a, const Ipp64fc* b, int n, NalvorEstimate* out);

/*
 * Sequences of block estimates: one channel against its reference, block by
 * block. times[i] is the centre of block i in any unit (seconds, or blocks
 * when the sample rate is unknown), strictly increasing; the rates below are
 * per that unit. Weights are 1/std^2 (stds below 1e-12 count as 1e-12).
 */

/* One block of a tracked sequence. A course is a run of blocks without a
 * jump; a jump starts a new one at its block. */
typedef struct NalvorTrackPoint {
    double phase_unwrapped; /* rad: continuous along the sequence */
    double phase_residual;  /* rad: phase less the course's prediction, in [-pi, pi); 0 without one */
    double delay_residual;  /* samples, likewise */
    int phase_jump;         /* 1: the phase left its course */
    int delay_jump;         /* 1: the delay left its course */
    int course;             /* 0, 1, ...: the course the block belongs to */
    int predicted;          /* 1: the course had the 2 blocks a prediction needs */
    double reserved[4];     /* zero */
} NalvorTrackPoint;

/*
 * NalvorTrackBlocks: follows the phase and delay from block to block. Each
 * block is predicted by a weighted line through the up to 8 blocks of its
 * course before it (at least 2); its phase is unwrapped to the smaller turn
 * from that prediction (from the block before when there is none, the first
 * block keeping its phase). A block jumps when its residual exceeds 6 times
 * sqrt(std^2 + the prediction's variance), both widened by the line's
 * reduced chi-square when that is significantly above 1 (beyond 1 + 3 of its
 * stds, sqrt(2/dof)); a delay step of any size is a jump. Steady drift at any rate below half a turn per block is not a
 * jump; the two blocks after a jump are not tested (their course has no
 * line yet). Either jump starts a new course for both. A block flagged
 * NALVOR_FLAG_CHANGE_WITHIN starts a new course (unless the block before it
 * is flagged too), predicts nothing and is not tested.
 *  blocks, times  in: count estimates and their times (1 <= count)
 *  out            out: count points; written only on success
 * Returns 1 for null pointers, count < 1, times not finite or not strictly
 * increasing, or a block whose delay or phase is not finite.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorTrackBlocks(const NalvorEstimate* blocks, const double* times, int count,
                                                      NalvorTrackPoint* out);

/* Drift of one channel over a tracked sequence. */
typedef struct NalvorDriftSummary {
    double delay_rate, delay_rate_std; /* samples per unit of times */
    double phase_rate, phase_rate_std; /* rad per unit of times */
    double delay_chi2, phase_chi2;     /* reduced chi-square of the two fits (NaN without degrees of freedom) */
    double delay_mean, delay_mean_std; /* samples, inverse-variance weighted */
    double phase_mean;                 /* rad: weighted circular mean of the block phases */
    double phase_resultant;            /* 0..1: length of the mean unit vector (1: all alike) */
    double gain_mean, gain_mean_std;   /* linear, inverse-variance weighted */
    int blocks, courses, phase_jumps, delay_jumps;
    double reserved[4]; /* zero */
} NalvorDriftSummary;

/*
 * NalvorSummarizeDrift: rates from one weighted line per quantity over all
 * blocks, sharing its slope across courses, each course with its own offset
 * (a jump moves the offset, not the rate); the unwrapped phase is fitted.
 * Blocks flagged NALVOR_FLAG_CHANGE_WITHIN take no part in the fits and means.
 * Rate stds are the fit's, widened by sqrt(reduced chi-square) when above 1,
 * for blocks that share no samples (NalvorSummarizeDriftOverlapped for
 * blocks that do).
 * A rate that no course of two blocks fixes is NaN with a NaN std.
 *  blocks, times, track  in: count estimates, their times and
 *                        NalvorTrackBlocks's points for them
 *  out                   out: written only on success
 * Returns 1 for null pointers, count < 1 or arguments NalvorTrackBlocks refuses.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorSummarizeDrift(const NalvorEstimate* blocks, const double* times,
                                                         const NalvorTrackPoint* track, int count,
                                                         NalvorDriftSummary* out);

/*
 * NalvorSummarizeDriftOverlapped: NalvorSummarizeDrift for blocks that may
 * share samples (a hop shorter than the block). samples_per_unit is the
 * samples per unit of times (the sample rate for seconds, the hop for times
 * in hops); block i covers its samples_used samples about times[i]. Two
 * blocks sharing S samples have errors correlated by S / sqrt(L_i L_j), which
 * the rate stds and the stds of the means account for. samples_per_unit 0
 * gives NalvorSummarizeDrift's result. Returns 1 as NalvorSummarizeDrift
 * does, and for samples_per_unit negative or not finite.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorSummarizeDriftOverlapped(const NalvorEstimate* blocks, const double* times,
                                                                   const NalvorTrackPoint* track, int count,
                                                                   double samples_per_unit, NalvorDriftSummary* out);

/*
 * A capture of two parts, a reference part and then a measurement part (as
 * Calibrate and Measure take them), estimated one part at a time: the
 * reference part's estimate corrected as Measure corrects it (time +
 * time_correction, phase + phase_correction, gain * gain_correction; 0, 0, 1
 * for Calibrate), and the change from it to the measurement part's. The two
 * estimates come from different samples, so their errors are independent:
 * the change's stds add in quadrature, and the gain ratio's relative std is
 * the root sum square of the two gains' relative stds (first order). NaN
 * stds in (an estimate without them) give NaN stds out.
 */
typedef struct NalvorTwoPart {
    double ref_time, ref_phase, ref_gain; /* the reference part's, corrected */
    double ref_time_std, ref_phase_std, ref_gain_std;
    double time_diff;  /* samples: measurement part less the corrected reference */
    double phase_diff; /* rad, not wrapped */
    double gain_ratio; /* measurement part over the corrected reference */
    double time_diff_std, phase_diff_std, gain_ratio_std;
    double reserved[4]; /* zero */
} NalvorTwoPart;

/*
 * NalvorCombineTwoPart: the two-part result above from the estimates of the
 * two parts. Returns 1 for a null pointer, or a time, phase or gain of
 * either estimate, or a correction, that is not finite.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorCombineTwoPart(const NalvorEstimate* ref, const NalvorEstimate* meas,
                                                         double time_correction, double phase_correction,
                                                         double gain_correction, NalvorTwoPart* out);

/*
 * NalvorCombineEstimates: one estimate from the blocks of one window (a
 * window longer than one call takes): delay and gain inverse-variance
 * weighted, phase the weighted circular mean; stds 1/sqrt(sum of weights),
 * widened by sqrt(reduced chi-square) when above 1, with
 * NALVOR_FLAG_INCONSISTENT when far above. Coherence and snr are the means
 * weighted by samples_used, snr_stat and samples_used the sums (at most
 * INT_MAX), flags the union, period the median of the ambiguous blocks',
 * freq_offset pooled as the delays are over the blocks that measured it
 * (0 with a NaN std when none did); the phases are taken as they are (see
 * NalvorCombineEstimatesAt for blocks with an offset).
 * Returns 1 for null pointers, count < 1, or a block with a value or std
 * that is not finite.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorCombineEstimates(const NalvorEstimate* blocks, int count,
                                                           NalvorEstimate* out);

/*
 * NalvorCombineEstimatesAt: NalvorCombineEstimates for the blocks of a
 * window whose paths may differ in frequency: centres[i] is the sample
 * (of the window, any origin) where block i's phase is given, its centre.
 * The blocks' offsets are pooled into freq_offset, and each phase is moved
 * by it to the blocks' centre weighted by samples_used, where the combined
 * phase is given; with no offset measured it is NalvorCombineEstimates.
 * Returns 1 as NalvorCombineEstimates does, and for null centres or a
 * centre that is not finite.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorCombineEstimatesAt(const NalvorEstimate* blocks, const double* centres,
                                                             int count, NalvorEstimate* out);

/*
 * NalvorCircularMean: the weighted circular mean of n phases (weights NULL:
 * all 1) and the length of the mean unit vector (0..1). The mean is NaN
 * when the vectors cancel. Returns 1 for null pointers, n < 1, negative or
 * non-finite weights or phases, or weights that are all zero.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorCircularMean(const double* phases, const double* weights, int n, double* mean,
                                                       double* resultant);

/*
 * Frequency-dependent calibration: the response of one channel against the
 * reference across the band, once their common delay is removed.
 */

/* Bits of NalvorSubband.flags. */
/* The sub-band's coherence cannot be told from none (below 14/averages, the
 * level that noise alone exceeds with probability 1e-6): its values are
 * noise, the fits and the equaliser leave it out. */
#define NALVOR_SUBBAND_WEAK 0x1

#define NALVOR_MAX_SUBBANDS 4096
/* Degree of the polynomial fits of NalvorBandpass. */
#define NALVOR_BANDPASS_FIT_DEGREE 3

/* One sub-band of the response H(f) = B(f) / A(f) e^(2 pi i f time): what
 * multiplies the reference's spectrum in the channel's, less the common
 * delay. */
typedef struct NalvorSubband {
    double frequency;     /* cycles/sample: the sub-band's centre of power (its centre where the spectrum is flat) */
    double amplitude;     /* |H|, linear: sqrt of the ratio of the two captures' powers in the sub-band */
    double phase;         /* rad: arg H, continuous from sub-band to sub-band (the most coherent in [-pi, pi)) */
    double amplitude_std; /* linear */
    double phase_std;     /* rad */
    double coherence;     /* magnitude-squared coherence in the sub-band, 0..1 */
    double amplitude_fit; /* the polynomial fits of NalvorBandpass at frequency */
    double phase_fit;     /* rad */
    double averages;      /* independent averages behind the stds */
    int bins;             /* bins of each segment's transform in the sub-band */
    int flags;            /* NALVOR_SUBBAND_* bits */
    double reserved[4];   /* zero */
} NalvorSubband;

/* NalvorBandpass.model: the simplest description of the response that the
 * sub-bands do not contradict (reduced chi-square at most 1 + 5 sqrt(2/dof),
 * as NalvorCombineEstimates judges blocks), the one the equaliser follows:
 * a response the sub-bands cannot tell from flat is not equalised, so that
 * paths that differ by a delay only keep the common estimate's accuracy. */
#define NALVOR_BANDPASS_FLAT 0     /* the common estimate's gain and phase across the band */
#define NALVOR_BANDPASS_SMOOTH 1   /* the polynomial fits */
#define NALVOR_BANDPASS_SUBBANDS 2 /* every sub-band's own values */

typedef struct NalvorBandpass {
    NalvorEstimate common; /* NalvorEstimateRefined of the two captures: its time is removed first */
    int subbands;          /* K */
    int segment_length;    /* samples of each cross-spectral segment (Hann window, half overlap) */
    int segments;          /* segments averaged */
    int strong;            /* sub-bands without NALVOR_SUBBAND_WEAK */
    int model;             /* NALVOR_BANDPASS_* */
    int fit_degree;        /* of both polynomials: NALVOR_BANDPASS_FIT_DEGREE, less when few are strong */
    /* amplitude_fit = sum of amplitude_poly[i] f^i, phase_fit likewise, f in
     * cycles/sample; weighted least squares over the strong sub-bands (degree
     * below NALVOR_BANDPASS_FIT_DEGREE when fewer than 4 are strong). */
    double amplitude_poly[NALVOR_BANDPASS_FIT_DEGREE + 1];
    double phase_poly[NALVOR_BANDPASS_FIT_DEGREE + 1];
    double amplitude_chi2, phase_chi2; /* reduced chi-square of the fits (NaN without degrees of freedom) */
    double flat_chi2;                  /* of the strong sub-bands against the common gain and phase, both */
    double reserved[7];                /* zero */
} NalvorBandpass;

/*
 * NalvorEstimateBandpass: the refined estimate of b against a, then, with
 * its delay removed (whole samples by aligning, the rest on the spectra),
 * the cross spectrum averaged over Hann-windowed segments of half overlap,
 * summed in K equal sub-bands tiling [-1/2, 1/2) cycles per sample from
 * -1/2 up. Each sub-band's stds are sqrt((1 - C) / (2 averages C)), C its
 * coherence, averages counting the correlation of overlapping segments and
 * neighbouring bins; the amplitude's is that times the amplitude.
 *  a, b      in: the two captures, n samples each (as NalvorEstimateRefined)
 *  subbands  in: K, 1 <= K <= NALVOR_MAX_SUBBANDS
 *  out       out: the summary and fits; bands out: K sub-bands, lowest
 *            frequency first; both written only on success
 * Fails as NalvorEstimateRefined does, and with 1 for K out of range or
 * captures too short for K sub-bands: the overlap aligned by the delay's
 * whole part needs two segments, 2 P samples, P the power of two at or
 * above 4 K and 16. A segment holds 32 bins a sub-band, halved (down to
 * P) while the overlap is under 16 segment lengths.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEstimateBandpass(const Ipp64fc* a, const Ipp64fc* b, int n, int subbands,
                                                           NalvorBandpass* out, NalvorSubband* bands);

/* What an equaliser's taps give against the response it was designed for,
 * over the span of the strong sub-bands' frequencies. */
typedef struct NalvorEqualiserError {
    double amplitude_rms, amplitude_max; /* relative: | |taps' response| / |target| - 1 | */
    double phase_rms, phase_max;         /* rad */
    double reserved[4];                  /* zero */
} NalvorEqualiserError;

/*
 * NalvorEqualiserHalfLength: D of the equaliser for K sub-bands (its taps
 * run from -D to D): a quarter of the power of two at or above 16 K, at
 * least 16. Returns 1 for K out of range or a null pointer.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEqualiserHalfLength(int subbands, int* half_length);

/*
 * NalvorDesignEqualiser: the taps whose response is 1/H, H as the summary's
 * model gives it: the common gain and phase (NALVOR_BANDPASS_FLAT: one tap),
 * or the fits (NALVOR_BANDPASS_SMOOTH) or the values (SUBBANDS) at the strong
 * sub-bands' centres, interpolated smoothly (log-amplitude and phase by
 * cubic Hermite pieces, straight lines across gaps of weak sub-bands and
 * around Nyquist), sampled on 4 D frequencies, turned into 2 D + 1 taps
 * and tapered over their outer half.
 *  summary, bands  in: what NalvorEstimateBandpass gave for K sub-bands
 *  taps     out: 2 D + 1 values, taps[D + k] weighing the input k samples
 *           before the output; error out: the taps' response against 1/H
 *           (NULL: not wanted); both written only on success
 * Returns 1 for null pointers, K out of range or not the summary's, a model
 * not one of NALVOR_BANDPASS_*, frequencies not increasing within
 * [-1/2, 1/2), values not finite, an amplitude (or the common gain) not
 * positive where the model uses it, or no strong sub-band.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorDesignEqualiser(const NalvorBandpass* summary, const NalvorSubband* bands,
                                                          int subbands, Ipp64fc* taps, NalvorEqualiserError* error);

/*
 * NalvorEqualise: out[m] = sum over k = -D..D of taps[D + k] in[D + m - k],
 * for m = 0 .. n - 1, by FFT (overlap-save); in holds n + 2 D samples.
 * Returns 1 for null pointers, D < 0, n < 1, n + 2 D beyond
 * NALVOR_MAX_COMPENSATE_LENGTH, or a value that is not finite.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEqualise(const Ipp64fc* taps, int half_length, const Ipp64fc* in, int n,
                                                   Ipp64fc* out);

/*
 * NalvorCombineWindow: the estimate of a window from the estimates of the
 * pieces NalvorSplitWindow cut it into, in their order: a single piece's
 * estimate as it is, several combined by NalvorCombineEstimatesAt at the
 * pieces' centres (from their lengths: samples_used and, for a refined
 * estimate, the whole samples its delay cut off), so that a frequency offset
 * the pieces measured moves their phases to the window's centre. Fails as
 * NalvorCombineEstimates does.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorCombineWindow(const NalvorEstimate* pieces, int count, NalvorEstimate* out);

/*
 * Blocks of a track: a recording of total samples is estimated block by
 * block. Blocks of `block` samples start at 0, hop, 2*hop, ... while a whole
 * block fits; a last, shorter block from the next start is estimated when it
 * holds at least half a block (its estimate is then nearly as good), and
 * left out otherwise. hop may be below the block (overlapping blocks) or
 * above it (gaps).
 */
typedef struct NalvorBlock {
    int64_t start;      /* first sample */
    int64_t samples;    /* length: the block, or fewer for the short last one */
    double time;        /* the block's centre: seconds with a sample rate, else in hops */
    double reserved[2]; /* zero */
} NalvorBlock;

/* The shortest block a track estimates (the coherence behind every std is
 * measured on 16 samples at least), and the count of blocks past which a
 * door says how many before it starts. */
#define NALVOR_LEAST_BLOCK 16
#define NALVOR_MANY_BLOCKS 1000000

/*
 * NalvorLayBlocks: the blocks of a track over total samples.
 *  total, block, hop  in: 1 <= block <= total, hop >= 1; block at most
 *                     NALVOR_MAX_ESTIMATE_LENGTH (NALVOR_ERROR_LIMIT above)
 *  sample_rate        in: Hz, giving times in seconds; 0 or NaN when unknown,
 *                     giving times in hops
 *  out, capacity      out: the first min(count, capacity) blocks; out may be
 *                     NULL when capacity is 0, to learn the count
 *  count              out: the number of blocks
 * A stream, whose end is not known in advance, lays its blocks itself, one
 * whole block after another, and asks NalvorShortBlock for the last; both
 * give the same blocks.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorLayBlocks(int64_t total, int64_t block, int64_t hop, double sample_rate,
                                                    NalvorBlock* out, int64_t capacity, int64_t* count);

/*
 * NalvorShortBlock: the last, shorter block of a track from start, the first
 * start after the whole blocks, of a recording of total samples: *samples is
 * total - start when that holds at least half a block, else 0 (nothing left,
 * or a rest left out: total - start samples from start are not estimated).
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorShortBlock(int64_t start, int64_t total, int64_t block, int64_t* samples);

/*
 * NalvorBlockTime: the time of a block as the track uses it, its centre
 * start + samples/2 in seconds (sample_rate > 0) or in hops (sample_rate 0
 * or NaN), the same double for every caller.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorBlockTime(int64_t start, int64_t samples, double sample_rate, int64_t hop,
                                                    double* time);

/*
 * NalvorSplitWindow: a window of count samples longer than one estimate
 * takes, cut into the fewest equal pieces of at most limit samples each
 * (limit 0: NALVOR_MAX_ESTIMATE_LENGTH); piece i starts at
 * floor(i * count / pieces) from the window's start, and the pieces differ
 * in length by one sample at most. Each piece is estimated on its own and
 * NalvorCombineWindow makes the window's estimate of them; a window that
 * one call takes is one piece.
 *  count, limit    in: count >= 1, 0 <= limit <= NALVOR_MAX_ESTIMATE_LENGTH
 *  out, capacity   out: the first min(pieces, capacity) pieces (time: the
 *                  centre, in samples from the window's start); out may be
 *                  NULL when capacity is 0
 *  pieces          out: the number of pieces
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorSplitWindow(int64_t count, int64_t limit, NalvorBlock* out, int64_t capacity,
                                                      int64_t* pieces);

/* The largest |time| in samples a door gives ShiftTimePhaseGain and
 * Compensate: far outside any recording, and a delay whose padding
 * (NalvorCompensateHalfPad) still fits a C int. */
#define NALVOR_MAX_DELAY 1000000000

/* Methods of an estimate of two captures. */
/* None asked for: refined with 3 passes, else the export alone. */
#define NALVOR_METHOD_DEFAULT 0
/* NalvorEstimateRefined; it starts from 3 passes of EstTimePhaseGain. */
#define NALVOR_METHOD_REFINED 1
/* NalvorEstimateCore: EstTimePhaseGain's result with stds (3 passes); with
 * other pass counts the export alone. */
#define NALVOR_METHOD_CORE 2
/* EstTimePhaseGain alone, with any pass count and no stds. Its values are
 * the core estimate's, and callers name them "core". */
#define NALVOR_METHOD_EXPORT 3

/*
 * NalvorChooseMethod: the method that runs for the method asked for and
 * EstTimePhaseGain's pass count: REFINED or CORE with 3 passes, EXPORT for
 * CORE or DEFAULT with other pass counts, DEFAULT with 3 passes REFINED.
 * Returns NALVOR_ERROR_ARGUMENT for passes < 0, an unknown method, or
 * REFINED with other than 3 passes (it needs its 3).
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorChooseMethod(int requested, int passes, int* chosen);

/*
 * NalvorEstimateMemory: the memory one estimate of n samples of each capture
 * holds while it runs (*working), besides the two captures, and what the
 * libraries keep of it for the next call (*cached, once per process rather
 * than per call: freed blocks are kept for reuse). Measured on the refined
 * estimate, the larger of the two. Callers that run several estimates at
 * once bound them with NalvorEstimatesInFlight.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEstimateMemory(int64_t n, int64_t* working, int64_t* cached);

/* What estimates in flight and the caches may hold together when the caller
 * gives no budget: with a program around them, a peak well below 256 MiB. */
#define NALVOR_IN_FLIGHT_BYTES (192 * 1024 * 1024)

/*
 * NalvorEstimatesInFlight: how many estimates of n samples to run at once
 * on up to threads threads, each also holding caller_bytes of the caller's
 * (the captures it read: 16 bytes a sample each), so that together with the
 * caches they fit budget bytes (0: NALVOR_IN_FLIGHT_BYTES); at least one,
 * since an estimate needing more runs alone, at most threads.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEstimatesInFlight(int64_t n, int64_t caller_bytes, int64_t budget,
                                                            int threads, int* count);

/*
 * NalvorAnalysisLastStatus, NalvorAnalysisLastError: the kind (NALVOR_ERROR_*)
 * of the last failure of this thread's calls, and why, as a static English
 * sentence; NALVOR_OK and "" if none has failed.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorAnalysisLastStatus(void);
NALVOR_ANALYSIS_API const char* NALVOR_CALL NalvorAnalysisLastError(void);

#ifdef __cplusplus
}
#endif

#endif /* NALVOR_ANALYSIS_H */
