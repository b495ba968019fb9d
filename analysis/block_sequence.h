// Sequences of block estimates of one channel: tracking from block to block
// (unwrapping, jumps, courses), the drift summary over them, and the
// combination of the blocks of one window. The steps behind the C interface;
// each throws CEstimateError for arguments it refuses and writes its output
// only on success.
#ifndef NALVOR_ANALYSIS_BLOCK_SEQUENCE_H
#define NALVOR_ANALYSIS_BLOCK_SEQUENCE_H

#include "nalvor_analysis.h"

namespace nalvor_analysis {

void TrackBlocks(const NalvorEstimate* a_pBlocks, const double* a_pTimes, int a_n, NalvorTrackPoint* a_pOut);

// a_fSamplesPerUnit: samples per unit of a_pTimes, for the samples that
// overlapping blocks share; 0 takes the blocks as sharing none.
void SummarizeDrift(const NalvorEstimate* a_pBlocks, const double* a_pTimes, const NalvorTrackPoint* a_pTrack, int a_n,
                    double a_fSamplesPerUnit, NalvorDriftSummary* a_pOut);

// a_pCentres: each block's centre in samples, or null (the phases taken as
// they are).
void CombineEstimates(const NalvorEstimate* a_pBlocks, int a_n, const double* a_pCentres, NalvorEstimate* a_pOut);

// The pieces of a window (NalvorSplitWindow's, in order) combined, their
// phases moved to the window's centre by a frequency offset they measured:
// each piece's length is its samples_used and, for a refined estimate, the
// whole samples its delay cut off the overlap.
void CombineWindow(const NalvorEstimate* a_pPieces, int a_n, NalvorEstimate* a_pOut);

// 1/std^2, with stds below 1e-12 taken as 1e-12 so that an exact block
// cannot take all the weight with an infinity.
double InverseVariance(double a_fStd);

} // namespace nalvor_analysis

#endif
