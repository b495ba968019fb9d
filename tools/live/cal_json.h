// The channels of a calibration of the history as JSON, written here once
// for every program that prints them (the calibration line of nalvor live,
// cal show): per channel its position, delay, phase and gain against the
// reference with their stds and the coherence; as kept in the history, also
// the device channel and the blocks combined.
#ifndef NALVOR_LIVE_CAL_JSON_H
#define NALVOR_LIVE_CAL_JSON_H

#include "cal_db.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace nalvor_live {

enum class ECalFields {
    kSettled, // as a run settles it: "channel", "delay_samples", "phase_rad", "gain", their "..._std..." and
              // "coherence"
    kKept,    // also "device_channel" and "blocks"
};

nlohmann::json DescribeChannels(const std::vector<CChannelCal>& a_Channels, ECalFields a_eFields);

} // namespace nalvor_live

#endif
