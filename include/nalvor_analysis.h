/*
 * Nalvor analysis: a delay, phase and gain estimate refined beyond what
 * EstTimePhaseGain reaches at high SNR, with its uncertainty and quality.
 * Built on the public functions of nalvor.h (libnalvor_analysis links
 * libnalvor); the conventions of nalvor.h apply: Ipp64fc samples, time in
 * samples (positive for a delay), phase in radians, gain linear, status 0 on
 * success and 1 on failure, and nothing written on failure. The functions
 * keep no state between calls and may be called from several threads at once.
 *
 * Model: b[m] ~ gain * e^(j*phase) * a(m - time), as for EstTimePhaseGain.
 */
#ifndef NALVOR_ANALYSIS_H
#define NALVOR_ANALYSIS_H

#include "nalvor.h"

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
/* The SNR statistic n*r1*r2/(1 + r1 + r2) (r1, r2: SNR of each capture over
 * the whole band) is below 60: the delay may belong to a wrong peak of the
 * cross-correlation (the accuracy study sees wrong peaks from about 15). */
#define NALVOR_FLAG_LOW_SNR 0x1
/* The refinement could not run (captures too short for it, an overlap too
 * short after aligning, or no convergence): time, phase and gain are those
 * of EstTimePhaseGain, with stds that leave out its high-SNR floor. */
#define NALVOR_FLAG_FALLBACK 0x2
/* |time| is above n/8: the overlap of the two captures, hence the accuracy,
 * is reduced (the stds account for it). */
#define NALVOR_FLAG_LARGE_DELAY 0x4

typedef struct NalvorEstimate {
    double time;        /* samples */
    double phase;       /* rad, in [-pi, pi) */
    double gain;        /* linear */
    double time_std;    /* samples, predicted from the measured coherence */
    double phase_std;   /* rad */
    double gain_std;    /* linear */
    double coherence;   /* magnitude-squared coherence over the occupied band, 0..1 */
    double snr;         /* effective SNR per sample r1*r2/(1 + r1 + r2), whole band, linear */
    double snr_stat;    /* n * snr: the wrong-peak statistic behind NALVOR_FLAG_LOW_SNR */
    int samples_used;   /* samples of each capture that the estimate used */
    int flags;          /* NALVOR_FLAG_* bits */
    double reserved[6]; /* zero; later versions give them a meaning */
} NalvorEstimate;

#ifdef __cplusplus
extern "C" {
#endif

/*
 * NalvorEstimateRefined: starts from EstTimePhaseGain (3 passes, the same
 * peak), aligns the captures to their whole-sample overlap, tapers both ends,
 * weighs every frequency by the information it carries and refines delay and
 * phase on that; the gain is the energy ratio over the overlap.
 *  a, b  in: the two captures, n samples each (1 <= n <= 2^24)
 *  out   out: the estimate; written only on success
 * Returns 1 for a null pointer, n out of range, a non-finite sample, a
 * capture without energy, or no coherent signal between the two; the reason
 * is given by NalvorAnalysisLastError. Captures under 256 samples, or an
 * overlap under 256 after aligning, give EstTimePhaseGain's result with
 * NALVOR_FLAG_FALLBACK set.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEstimateRefined(const Ipp64fc* a, const Ipp64fc* b, int n,
                                                          NalvorEstimate* out);

/*
 * NalvorEstimateCore: the result of EstTimePhaseGain(a, b, n, n, ..., 3),
 * bit for bit, with stds, coherence and flags from the same formulas as
 * NalvorEstimateRefined (on all n samples; they leave out its high-SNR
 * floor). Fails as NalvorEstimateRefined does.
 */
NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEstimateCore(const Ipp64fc* a, const Ipp64fc* b, int n, NalvorEstimate* out);

/*
 * NalvorAnalysisLastError: why the last call of this thread that returned 1
 * failed, as a static English sentence; "" if none has failed.
 */
NALVOR_ANALYSIS_API const char* NALVOR_CALL NalvorAnalysisLastError(void);

#ifdef __cplusplus
}
#endif

#endif /* NALVOR_ANALYSIS_H */
