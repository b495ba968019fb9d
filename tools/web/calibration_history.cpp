#include "calibration_history.h"

#include "cal_db.h"
#include "nalvor_recording.hpp"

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
    const CCalRecord& r = newest.front();
    nalvor_rec::CArrayCalibration cal;
    cal.m_nReference = r.m_nReference;
    for (const nalvor_live::CChannelCal& c : r.m_Channels) {
        nalvor_rec::CChannelCorrection k;
        k.m_nChannel = c.m_nChannel;
        k.m_fTime = c.m_fTime;
        k.m_fPhase = c.m_fPhase;
        k.m_fGain = c.m_fGain;
        k.m_fTimeStd = c.m_fTimeStd;
        k.m_fPhaseStd = c.m_fPhaseStd;
        k.m_fGainStd = c.m_fGainStd;
        k.m_fCoherence = c.m_fCoherence;
        cal.m_Channels.push_back(k);
    }
    cal.m_Recordings = {r.m_Key.m_Device};
    cal.m_nCount = r.m_nSamples;
    cal.m_fSampleRate = r.m_Key.m_fSampleRate;
    cal.m_fRxFreq = r.m_Key.m_fFrequency;
    cal.m_Utc = r.m_Utc;
    return nalvor_rec::ArrayCalibrationJson(cal); // the one writer of the format, as cal export's
}

} // namespace nalvor_web
