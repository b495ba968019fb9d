// What align_cc removes from each channel, and where it came from.
#ifndef INCLUDED_NALVOR_CORRECTION_H
#define INCLUDED_NALVOR_CORRECTION_H

#include <string>
#include <vector>

namespace gr {
namespace nalvor {

// Largest |delay| in samples that align_cc takes: its window keeps this much
// input behind (and the scheduler's buffers must hold this much ahead).
constexpr double kMaxAlignDelay = 2048;

// One channel: Compensate's time, phase and gain, or a plain copy (the
// reference, as the tool copies it).
struct correction {
    double time = 0, phase = 0, gain = 1;
    bool copy = true;
};

// Every channel's correction and what the nalvor_cal tag says of it.
struct correction_set {
    int reference = 0;
    std::vector<correction> channels;
    std::string source; // "file", "message", "call", "retune"
};

// Throws std::invalid_argument unless every correction is finite, its gain
// positive, |time| within kMaxAlignDelay, and the reference is a copy.
void check_corrections(const correction_set& a_Set, int a_nChannels, int a_nReference);

// The corrections of a calibration whose channel c removes (time, phase, gain).
correction_set corrections_of(int a_nReference, const std::vector<double>& a_Times, const std::vector<double>& a_Phases,
                              const std::vector<double>& a_Gains, const std::string& a_Source);

} // namespace nalvor
} // namespace gr

#endif
