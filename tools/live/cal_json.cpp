#include "cal_json.h"

namespace nalvor_live {

nlohmann::json DescribeChannels(const std::vector<CChannelCal>& a_Channels, ECalFields a_eFields) {
    nlohmann::json out = nlohmann::json::array();
    for (const CChannelCal& c : a_Channels) {
        nlohmann::json ch = {{"channel", c.m_nChannel},           {"delay_samples", c.m_fTime},
                             {"phase_rad", c.m_fPhase},           {"gain", c.m_fGain},
                             {"delay_std_samples", c.m_fTimeStd}, {"phase_std_rad", c.m_fPhaseStd},
                             {"gain_std", c.m_fGainStd},          {"coherence", c.m_fCoherence}};
        if (a_eFields == ECalFields::kKept) {
            ch["device_channel"] = c.m_nDeviceChannel;
            ch["blocks"] = c.m_nBlocks;
        }
        out.push_back(std::move(ch));
    }
    return out;
}

} // namespace nalvor_live
