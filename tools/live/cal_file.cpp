#include "cal_file.h"

#include <string>

namespace nalvor_live {

nalvor_rec::CArrayCalibration ArrayCalibrationOf(const CCalRecord& a_Record) {
    nalvor_rec::CArrayCalibration cal;
    cal.m_nReference = a_Record.m_nReference;
    for (const CChannelCal& c : a_Record.m_Channels) {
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
    const CSettingKey& key = a_Record.m_Key;
    cal.m_Recordings = {"nalvor live: " + key.m_Device + " channels " + key.m_ChannelMap + " at " +
                        std::to_string(key.m_fFrequency) + " Hz (calibration " + std::to_string(a_Record.m_nId) + ")"};
    cal.m_nCount = a_Record.m_nSamples;
    cal.m_fSampleRate = key.m_fSampleRate;
    cal.m_fRxFreq = key.m_fFrequency;
    cal.m_Utc = a_Record.m_Utc;
    return cal;
}

} // namespace nalvor_live
