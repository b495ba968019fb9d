// A synthetic recording of a coherent array, for trying array, compensate
// and track without a receiver: every channel sees the same band-limited
// signal through a path of known delay, phase and gain, and one channel's
// delay and phase drift at a steady rate.
#ifndef NALVOR_TOOLS_ARRAY_DEMO_H
#define NALVOR_TOOLS_ARRAY_DEMO_H

#include "nalvor.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace nalvor_demo {

constexpr double kArrayDemoRate = 1e6;    // samples per second
constexpr long kArrayDemoLength = 131072; // samples per channel

struct ArrayPath {
    double m_fTime, m_fPhase, m_fGain; // at the start of the recording
    double m_fTimeRate, m_fPhaseRate;  // drift, per second
};

// The path of channel a_nChannel; channel 0 is the reference (no delay,
// phase 0, gain 1, no drift).
ArrayPath ArrayDemoPath(int a_nChannel);

// a_nChannels channels interleaved frame by frame (channel-minor), with
// independent noise at a_fSnrDb on every channel.
std::vector<Ipp64fc> MakeArrayRecording(int a_nChannels, std::uint32_t a_nSeed, double a_fSnrDb);

// Prints every channel's path, the truth that array and track estimate.
void PrintArrayTruth(int a_nChannels, double a_fSnrDb, std::FILE* a_pOut);

} // namespace nalvor_demo

#endif
