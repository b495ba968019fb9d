#include "array_calibration.h"

#include "output_commit.h"

#include <ctime>

namespace nalvor_rec {

nlohmann::json ArrayCalibrationJson(const CArrayCalibration& a_Cal) {
    nlohmann::json channels = nlohmann::json::array();
    for (const CChannelCorrection& c : a_Cal.m_Channels)
        channels.push_back({{"channel", c.m_nChannel},
                            {"time", c.m_fTime},
                            {"phase", c.m_fPhase},
                            {"gain", c.m_fGain},
                            {"time_std", c.m_fTimeStd},
                            {"phase_std", c.m_fPhaseStd},
                            {"gain_std", c.m_fGainStd},
                            {"coherence", c.m_fCoherence},
                            {"flags", c.m_Flags}});
    return {{"nalvor_array_calibration", 1},
            {"reference", a_Cal.m_nReference},
            {"channels", channels},
            {"measured_on",
             {{"recordings", a_Cal.m_Recordings},
              {"offset", a_Cal.m_nOffset},
              {"count", a_Cal.m_nCount},
              {"sample_rate", a_Cal.m_fSampleRate ? nlohmann::json(*a_Cal.m_fSampleRate) : nlohmann::json()},
              {"utc", a_Cal.m_Utc}}}};
}

void SaveArrayCalibration(const std::string& a_Path, const CArrayCalibration& a_Cal) {
    COutputFile out(a_Path);
    out.Write(ArrayCalibrationJson(a_Cal).dump(2) + "\n");
    CommitOutputs({&out});
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace nalvor_rec
