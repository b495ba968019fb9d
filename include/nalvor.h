/*
 * Nalvor: measures and corrects the time delay, phase rotation and gain of a
 * signal path from two complex-baseband (IQ) captures.
 *
 * Conventions shared by every function:
 *  - Samples are Ipp64fc: two IEEE doubles, real part first (16 bytes).
 *  - Lengths and counts are signed 32-bit sample counts.
 *  - Time is in samples (fractional, positive for a delay), phase in radians
 *    (acting as the factor e^(j*phase)), gain a linear amplitude factor.
 *  - Every function returns 0 on success and 1 on failure, never anything
 *    else. On failure, outputs may be partly written; each function says which.
 *  - The library keeps no pointer to a caller's buffer after a call, holds no
 *    state between calls that affects a result, and may be called from
 *    several threads at once. For speed it keeps freed working blocks and
 *    FFT twiddle tables for reuse, within fixed bounds: the twiddle tables
 *    of the six most recently used FFT orders (at most 160 MiB), and up to
 *    12 freed blocks of 256 KiB or more (at most 384 MiB) and 16 smaller
 *    ones (at most 2 MiB), about 546 MiB in all. NALVOR_CACHES=0 in the
 *    environment turns both off.
 *  - The functions use the C calling convention (cdecl on 32-bit Windows).
 *  - Results are the same on every run on one machine; on another processor
 *    they may differ by rounding: the vector code chosen at run time (SSE2,
 *    AVX2 + FMA, NEON) forms complex products with fused multiply-adds where
 *    it has them (a few units in the last place each) and adds in another
 *    order.
 *
 * Longest inputs. The library counts the bytes of all its working vectors in
 * one signed 32-bit counter per process, so they may hold 2^31 - 1 bytes
 * (2 GiB) at most; a call whose vectors would pass that fails with status 1,
 * as when memory runs out. Alone in the process, a call of n samples holds at
 * its peak:
 *  - EstTimePhaseGain: 72*N bytes, N the power of two at or above n, for n
 *    up to 2^23 = 8,388,608 (NALVOR_MAX_ESTIMATE_LENGTH, the longest its
 *    transforms take); Calibrate and Measure estimate their two parts one
 *    after the other, so each part up to the same;
 *  - Estimate_ml_freq: 8*M + 16*n bytes, M the power of two at or above 4n,
 *    for n up to 2^24 = 16,777,216 (NALVOR_MAX_TONE_LENGTH, the longest its
 *    transforms take);
 *  - ShiftTimePhaseGain and Compensate: 275,888 bytes whatever the length
 *    (the filter's table and the working planes of one piece of at most
 *    8,191 samples), so every length up to 134,217,681
 *    (NALVOR_MAX_SHIFT_LENGTH, NALVOR_MAX_COMPENSATE_LENGTH for the padded
 *    length), the longest they take; in place they first copy the signal,
 *    16*a_nLength bytes more, so a_nLength up to 134,200,484
 *    (NALVOR_MAX_IN_PLACE_SHIFT_LENGTH).
 * Longer inputs can never succeed and are refused before anything is
 * allocated or read (in place, past the in-place length, they fail when the
 * copy is counted, before anything is written). Calls running at the same time share the counter: near
 * these limits, two calls together can pass it where each alone would not,
 * and then one or both fail with status 1 as on an allocation failure. The
 * process needs more memory than the counted bytes (the FFT's work buffer and
 * twiddle tables are not counted): about 1 GB for an estimate of 2^23
 * samples, besides the caller's buffers.
 *
 * Arguments refused. Whatever it is given, a function returns 0 or 1, reads
 * and writes only the samples its lengths describe inside the caller's
 * buffers, and gives back all it allocated. Lengths, offsets and their sums
 * are formed in 64 bits, so nothing wraps around. Each function returns 1 for:
 *  - every function: a null pointer for any buffer or output (nothing is
 *    written); running out of memory or of the byte counter (only outputs
 *    that the function's own description lets a failure write may be
 *    written);
 *  - Calibrate, Measure: min(a_nRefLength1, a_nRefLength2) below 1, above
 *    NALVOR_MAX_ESTIMATE_LENGTH, or above a_nLength1 or a_nLength2 (nothing
 *    written); a measurement part that starts before its buffer
 *    (a_nRefLength + a_nGap < 0), at or beyond its end, or beyond 32 bits,
 *    or a common measurement length above NALVOR_MAX_ESTIMATE_LENGTH (the
 *    reference outputs are written);
 *  - Compensate: a_nLength < 0; a_nPadLength < -1; a padded length
 *    a_nLength + 2*(a_nPadLength/2) above NALVOR_MAX_COMPENSATE_LENGTH; a
 *    shift that fails (see ShiftTimePhaseGain, with time -a_fTime); a
 *    padding too narrow for the shift; a_pDst untouched;
 *  - EstTimePhaseGain: n = min(a_nLength1, a_nLength2) below 1 or above
 *    NALVOR_MAX_ESTIMATE_LENGTH (nothing written);
 *  - Estimate_ml_freq: a_nLength below 1 or above NALVOR_MAX_TONE_LENGTH
 *    (nothing written);
 *  - GetMeasPart: a start a_nRefLength + a_nGap below 0, or no sample left
 *    after it (nothing written);
 *  - ShiftTimePhaseGain: a_nLength < 0 or above NALVOR_MAX_SHIFT_LENGTH; a
 *    time that is NaN or infinite, whose ceiling lies outside the 32-bit
 *    range, or whose invalid counts do not fit 32 bits; 0 < time <= 2^-54
 *    (its fraction rounds to a whole sample); nothing written.
 * Inside these limits the documented results hold, NaN included: n = 1 with
 * refinement passes and all-zero signals give NaN estimates with status 0.
 * The pass count of the estimators is not limited; the time taken grows with
 * it.
 */
#ifndef NALVOR_H
#define NALVOR_H

#include <stdint.h>

#define NALVOR_VERSION_MAJOR 1
#define NALVOR_VERSION_MINOR 0
#define NALVOR_VERSION_PATCH 0
#define NALVOR_VERSION_NUMBER (NALVOR_VERSION_MAJOR * 10000 + NALVOR_VERSION_MINOR * 100 + NALVOR_VERSION_PATCH)

/* Longest inputs a call takes when it runs alone (see the limits above). */
#define NALVOR_MAX_ESTIMATE_LENGTH 8388608     /* EstTimePhaseGain, each part of Calibrate/Measure */
#define NALVOR_MAX_TONE_LENGTH 16777216        /* Estimate_ml_freq */
#define NALVOR_MAX_SHIFT_LENGTH 134217681      /* ShiftTimePhaseGain */
#define NALVOR_MAX_COMPENSATE_LENGTH 134217681 /* Compensate: a_nLength + 2*(a_nPadLength/2) */
/* ShiftTimePhaseGain and Compensate in place (a_pDst == a_pSignal) first copy
 * the signal, which the byte budget allows up to this a_nLength. */
#define NALVOR_MAX_IN_PLACE_SHIFT_LENGTH 134200484

/* NALVOR_API decorates the seven functions. Building the library defines
 * NALVOR_BUILDING (they are exported); a program that calls Nalvor.dll may
 * define NALVOR_SHARED to import them directly (__declspec(dllimport), which
 * saves a jump per call). The CMake target Nalvor::nalvor and the pkg-config
 * file define NALVOR_SHARED for you; without it the calls go through the
 * import library's stubs and work just the same, and code that links the
 * library's objects statically needs nothing. */
#if defined(_WIN32)
#define NALVOR_CALL __cdecl
#if defined(NALVOR_BUILDING)
#define NALVOR_API __declspec(dllexport)
#elif defined(NALVOR_SHARED)
#define NALVOR_API __declspec(dllimport)
#else
#define NALVOR_API
#endif
#else
#define NALVOR_CALL
#if defined(NALVOR_BUILDING)
#define NALVOR_API __attribute__((visibility("default")))
#else
#define NALVOR_API
#endif
#endif

/* Define NALVOR_IPP64FC_DEFINED before including this header if your code
 * already has an Ipp64fc type of the same layout. */
#ifndef NALVOR_IPP64FC_DEFINED
#define NALVOR_IPP64FC_DEFINED
typedef struct Ipp64fc {
    double re;
    double im;
} Ipp64fc;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Calibrate: estimates delay, phase and gain of capture 2 relative to
 * capture 1 on their reference parts, then on their measurement parts, and
 * reports the reference estimate and the change between the two.
 *
 * Each capture holds a reference part (a_nRefLength1/2 samples from index 0),
 * a gap of a_nGap samples, then the measurement part up to its end.
 *  a_pSignal1, a_pSignal2  in: the captures, a_nLength1 and a_nLength2 samples
 *  a_nRefLength1/2         in: reference-part lengths, samples
 *  a_nGap                  in: samples skipped after each reference part
 *  a_pTimeDiff             out: measurement time minus reference time, samples
 *  a_pPhaseDiff            out: measurement phase minus reference phase, rad
 *                               (not reduced; lies in (-2*pi, 2*pi))
 *  a_pGainRatio            out: measurement gain / reference gain
 *  a_pRefTime/Phase/Gain   out: the reference estimate
 * Each estimate uses the first min(...) samples of the two parts it is given,
 * with 3 refinement passes.
 * Returns 1, writing nothing, when a pointer is null or the reference parts
 * reach beyond a capture (min(a_nRefLength1, a_nRefLength2) greater than
 * a_nLength1 or a_nLength2). Returns 1 when a part is empty. If the reference
 * estimate fails nothing is written (except, on an allocation failure at its
 * very end, a_pRefTime and a_pRefPhase); if the measurement estimate fails,
 * or a gap would start a measurement part before its buffer or beyond 32
 * bits, only the reference outputs are written.
 */
NALVOR_API int NALVOR_CALL Calibrate(const Ipp64fc* a_pSignal1, const Ipp64fc* a_pSignal2, int a_nLength1,
                                     int a_nLength2, int a_nRefLength1, int a_nRefLength2, int a_nGap,
                                     double* a_pTimeDiff, double* a_pPhaseDiff, double* a_pGainRatio,
                                     double* a_pRefTime, double* a_pRefPhase, double* a_pRefGain);

/*
 * Measure: as Calibrate, but the reference estimate is first corrected:
 * time + a_fTimeCorr, phase + a_fPhaseCorr, gain * a_fGainCorr. Given the
 * differences that Calibrate returned for an earlier capture, the outputs are
 * the changes relative to that calibration.
 * Fails as Calibrate does, except that a failed reference estimate never
 * writes anything; if the measurement estimate fails only the (corrected)
 * reference outputs are written.
 */
NALVOR_API int NALVOR_CALL Measure(const Ipp64fc* a_pSignal1, const Ipp64fc* a_pSignal2, int a_nLength1, int a_nLength2,
                                   int a_nRefLength1, int a_nRefLength2, int a_nGap, double a_fTimeCorr,
                                   double a_fPhaseCorr, double a_fGainCorr, double* a_pTimeDiff, double* a_pPhaseDiff,
                                   double* a_pGainRatio, double* a_pRefTime, double* a_pRefPhase, double* a_pRefGain);

/*
 * Compensate: removes a delay, phase and gain, as EstTimePhaseGain reports
 * them, from a signal: out[m] ~ (1/g) * e^(-j*phase) * x(m + time).
 *  a_pSignal    in: a_nLength samples
 *  a_fTime, a_fPhase, a_fGain  in: what to remove (samples, rad, linear)
 *  a_pDst       out: a_nLength samples; may be a_pSignal itself
 *  a_nPadLength in: zeros added, half on each side, before shifting; it must
 *               cover the filter's edge: half of it at least
 *               12 + floor(time) for time >= 0, 11 - floor(time) for time < 0
 * Returns 1 when the padding is too narrow, the shift fails (for example for
 * -2^-54 <= time < 0), a pointer is null, or a_nLength is negative or, with
 * the padding, above NALVOR_MAX_COMPENSATE_LENGTH samples; a_pDst is written
 * only on success.
 * NalvorCompensateHalfPad below gives the least half padding for a time.
 */
NALVOR_API int NALVOR_CALL Compensate(const Ipp64fc* a_pSignal, int a_nLength, double a_fTime, double a_fPhase,
                                      double a_fGain, Ipp64fc* a_pDst, int a_nPadLength);

/*
 * NalvorCompensateHalfPad: the least a_nPadLength / 2 that Compensate accepts
 * for a_fTime, 12 + floor(time) for time >= 0 and 11 - floor(time) below:
 * the shift by -time leaves max(11 - floor(time), 0) leading and
 * max(12 + floor(time), 0) trailing invalid samples, and both must fall into
 * the padding. Not an export: computed in the caller, from this header.
 * Returns -1 when a_fTime is not finite or 2^31 or more away from 0: no
 * padding Compensate can take holds such a shift.
 */
static inline long long NalvorCompensateHalfPad(double a_fTime) {
    long long nWhole; /* floor(a_fTime), without needing the maths library */
    if (!(a_fTime > -2147483648.0 && a_fTime < 2147483648.0))
        return -1;
    nWhole = (long long)a_fTime;
    if ((double)nWhole > a_fTime)
        --nWhole;
    return a_fTime >= 0 ? 12 + nWhole : 11 - nWhole;
}

/*
 * EstTimePhaseGain: delay, phase and gain of signal b relative to signal a,
 * so that b[m] ~ gain * e^(j*phase) * a(m - time).
 *  a_pSignal1, a_pSignal2  in: a and b; only the first
 *                          n = min(a_nLength1, a_nLength2) samples are used
 *  a_pTime   out: delay in samples, determined modulo the FFT length N
 *                 (the power of two at or above n), within about (-N/2, N/2]
 *  a_pPhase  out: phase in radians, in [-pi, pi)
 *  a_pGain   out: sqrt(energy of b / energy of a)
 *  a_nIterations  in: refinement passes (3 is the usual choice; 0 gives the
 *                 estimate on a grid of 1/4 sample)
 * Returns 1, writing nothing, when n < 1, n > NALVOR_MAX_ESTIMATE_LENGTH or a
 * pointer is null;
 * outputs are written in the order time, phase, gain.
 * n = 1 with passes gives NaN time and phase with status 0.
 */
NALVOR_API int NALVOR_CALL EstTimePhaseGain(const Ipp64fc* a_pSignal1, const Ipp64fc* a_pSignal2, int a_nLength1,
                                            int a_nLength2, double* a_pTime, double* a_pPhase, double* a_pGain,
                                            int a_nIterations);

/*
 * Estimate_ml_freq: frequency and phase of a single complex tone
 * x[t] ~ A * e^(j*(2*pi*f*t + phase)).
 *  a_pSignal     in: a_nLength samples
 *  a_nIterations in: refinement passes; 0 or less gives the coarse estimate
 *                on the grid of the zero-extended FFT
 *  a_pFreq       out: f in cycles per sample, about (-0.5, 0.5]
 *  a_pPhase      out: phase at t = 0, radians, in [-pi, pi]
 * Returns 1, writing nothing, when a_nLength < 1,
 * a_nLength > NALVOR_MAX_TONE_LENGTH or a pointer is null. A failure after the coarse search leaves the coarse
 * values written. One sample with passes gives a NaN frequency, status 0.
 */
NALVOR_API int NALVOR_CALL Estimate_ml_freq(const Ipp64fc* a_pSignal, int a_nLength, int a_nIterations, double* a_pFreq,
                                            double* a_pPhase);

/*
 * GetMeasPart: copies the measurement part of a capture, the
 * a_nLength - a_nRefLength - a_nGap samples from index a_nRefLength + a_nGap,
 * to a_pDst, which must have room for them.
 * Returns 1, writing nothing, when that part is empty, starts before the
 * buffer, or a pointer is null.
 */
NALVOR_API int NALVOR_CALL GetMeasPart(const Ipp64fc* a_pSignal, int a_nLength, int a_nRefLength, int a_nGap,
                                       Ipp64fc* a_pDst);

/*
 * ShiftTimePhaseGain: delays a signal by a fractional number of samples,
 * rotates and scales it: out[m] ~ gain * e^(j*phase) * x(m - time).
 *  a_pSignal   in: a_nLength samples
 *  a_fTime     in: delay in samples (positive moves content to later indices)
 *  a_fPhase, a_fGain  in: rotation (rad) and linear gain
 *  a_pDst      out: a_nLength samples; may be a_pSignal itself
 *  a_pnHeadInvalid, a_pnTailInvalid  out: leading and trailing samples that
 *              depend on zeros outside the signal: max(c + 11, 0) and
 *              max(12 - c, 0) with c = ceil(time)
 * A whole part c beyond the length gives zeros only.
 * Returns 1, writing nothing, on failure: a null pointer, a negative length
 * or one above NALVOR_MAX_SHIFT_LENGTH samples, a time that is not finite or whose c or
 * counts do not fit 32 bits, and 0 < time <= 2^-54 (its fraction rounds to a
 * whole sample).
 */
NALVOR_API int NALVOR_CALL ShiftTimePhaseGain(const Ipp64fc* a_pSignal, int a_nLength, double a_fTime, double a_fPhase,
                                              double a_fGain, Ipp64fc* a_pDst, int* a_pnHeadInvalid,
                                              int* a_pnTailInvalid);

#ifdef __cplusplus
}
#endif

#endif /* NALVOR_H */
