// The dictionary estimate_cc publishes on its port "estimates", and its
// reading by calibration_sink and align_cc:
//
//   {"start_sample": u64, "samples": u64, "reference": long, "course": long,
//    "rx_time": (u64 seconds, f64 fraction)   when the stream carries rx_time,
//    "rx_freq": f64                             when known,
//    "sample_rate": f64                         when known,
//    "channels": [{"channel", "delay_samples", "phase_rad", "gain",
//                  "delay_std_samples", "phase_std_rad", "gain_std",
//                  "coherence", "phase_jump", "delay_jump", "flags",
//                  "course", "samples_used"[, "error"]} ...]}
//
// The reference is among the channels as delay 0, phase 0, gain 1, stds 0.
// A channel without an estimate has NaN values and an "error" string.
#ifndef INCLUDED_NALVOR_ESTIMATES_MESSAGE_H
#define INCLUDED_NALVOR_ESTIMATES_MESSAGE_H

#include "nalvor_analysis.h"

#include <pmt/pmt.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gr {
namespace nalvor {

struct channel_estimate {
    int channel = 0;
    NalvorEstimate est{};
    std::string error; // empty when est holds an estimate
    bool phase_jump = false, delay_jump = false;
    int course = 0;
};

struct estimates_message {
    std::uint64_t start_sample = 0, samples = 0;
    int reference = 0, course = 0;
    std::optional<std::pair<std::uint64_t, double>> rx_time;
    std::optional<double> rx_freq, sample_rate;
    std::vector<channel_estimate> channels;
};

// The library's names of NalvorEstimate.flags bits, as the tool prints them.
std::vector<std::string> flag_names(int a_nFlags);
int flag_bits(const std::vector<std::string>& a_Names);

pmt::pmt_t to_pmt(const estimates_message& a_Msg);
// Throws std::invalid_argument when a_Msg is not such a dictionary.
estimates_message estimates_from_pmt(const pmt::pmt_t& a_Msg);

// Readers of PMT values that take any of PMT's number kinds.
std::optional<double> number_at(const pmt::pmt_t& a_Dict, const char* a_Key);
double required_number(const pmt::pmt_t& a_Dict, const char* a_Key, const std::string& a_Where);

} // namespace nalvor
} // namespace gr

#endif
