#include "latest_calibration.h"

#include "nalvor_recording.hpp"

#include <algorithm>

namespace nalvor_web {
namespace {

using nlohmann::json;

// A channel of a track holds its blocks; the newest one is its estimate.
json Newest(const json& a_Channel) {
    if (!a_Channel.is_object() || !a_Channel.contains("blocks") || !a_Channel["blocks"].is_array() ||
        a_Channel["blocks"].empty())
        return a_Channel;
    json block = a_Channel["blocks"].back();
    block["channel"] = a_Channel["channel"];
    return block;
}

} // namespace

void CLatestCalibration::Note(const json& a_Line) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (a_Line.contains("reference") && a_Line["reference"].is_number_integer())
        m_nReference = a_Line["reference"].get<int>();
    if (a_Line.contains("channels") && a_Line["channels"].is_array())
        for (const json& c : a_Line["channels"])
            NoteChannel(Newest(c));
}

void CLatestCalibration::NoteChannel(const json& a_Block) {
    if (!a_Block.is_object() || !a_Block.contains("channel") || !a_Block["channel"].is_number_integer())
        return;
    for (const char* key : {"delay_samples", "phase_rad", "gain"})
        if (!a_Block.contains(key) || !a_Block[key].is_number())
            return;
    m_Latest[a_Block["channel"].get<int>()] = a_Block;
}

std::string CLatestCalibration::CalibrationFile() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Latest.empty())
        return "";
    const int channels = std::max(m_Latest.rbegin()->first, m_nReference) + 1;
    nalvor_rec::CArrayCalibration cal;
    cal.m_nReference = m_nReference;
    for (int k = 0; k < channels; ++k) {
        nalvor_rec::CChannelCorrection c;
        c.m_nChannel = k;
        const auto it = m_Latest.find(k);
        if (k != m_nReference && it != m_Latest.end()) {
            const json& b = it->second;
            c.m_fTime = b["delay_samples"].get<double>();
            c.m_fPhase = b["phase_rad"].get<double>();
            c.m_fGain = b["gain"].get<double>();
            c.m_fTimeStd = b.value("delay_std_samples", 0.0);
            c.m_fPhaseStd = b.value("phase_std_rad", 0.0);
            c.m_fGainStd = b.value("gain_std", 0.0);
            c.m_fCoherence = b.value("coherence", 0.0);
            for (const json& f : b.value("flags", json::array()))
                if (f.is_string())
                    c.m_Flags.push_back(f.get<std::string>());
        }
        cal.m_Channels.push_back(c);
    }
    cal.m_Recordings = {"the estimates the page was shown"};
    cal.m_Utc = nalvor_rec::UtcNow();
    // The one writer of the format, as array --save and cal export.
    return nalvor_rec::ArrayCalibrationJson(cal).dump(2) + "\n";
}

} // namespace nalvor_web
