#include "calibration_history.h"

#include "cal_db.h"
#include "cal_file.h"

namespace nalvor_web {
namespace {

using nalvor_live::CCalRecord;
using nlohmann::json;

// A row of the calibration table as an object of its columns (cal_db.h).
json RowOf(const CCalRecord& a_R) {
    json channels = json::array();
    for (const nalvor_live::CChannelCal& c : a_R.m_Channels)
        channels.push_back({{"channel", c.m_nChannel},
                            {"device_channel", c.m_nDeviceChannel},
                            {"time", c.m_fTime},
                            {"phase", c.m_fPhase},
                            {"gain", c.m_fGain},
                            {"time_std", c.m_fTimeStd},
                            {"phase_std", c.m_fPhaseStd},
                            {"gain_std", c.m_fGainStd},
                            {"coherence", c.m_fCoherence},
                            {"blocks", c.m_nBlocks}});
    return {{"id", a_R.m_nId},
            {"utc", a_R.m_Utc},
            {"device", a_R.m_Key.m_Device},
            {"channel_map", a_R.m_Key.m_ChannelMap},
            {"frequency", a_R.m_Key.m_fFrequency},
            {"sample_rate", a_R.m_Key.m_fSampleRate},
            {"gain", a_R.m_Key.m_fGain ? json(*a_R.m_Key.m_fGain) : json()},
            {"reference", a_R.m_nReference},
            {"blocks", a_R.m_nBlocks},
            {"samples", a_R.m_nSamples},
            {"channels", channels}};
}

std::vector<CCalRecord> Newest(const std::string& a_Path, std::size_t a_nLimit) {
    nalvor_live::CCalDb db(a_Path, nalvor_live::CCalDb::EOpen::kReadOnly);
    return db.Newest(a_nLimit);
}

} // namespace

json ReadCalibrationHistory(const std::string& a_Path, std::size_t a_nLimit) {
    json rows = json::array();
    for (const CCalRecord& r : Newest(a_Path, a_nLimit))
        rows.push_back(RowOf(r));
    return rows;
}

json NewestCalibrationFile(const std::string& a_Path) {
    const std::vector<CCalRecord> newest = Newest(a_Path, 1);
    if (newest.empty())
        return nullptr;
    return nalvor_rec::ArrayCalibrationJson(nalvor_live::ArrayCalibrationOf(newest.front())); // as cal export saves it
}

} // namespace nalvor_web
