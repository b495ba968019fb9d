#include "calibration_file.h"

#include "nalvor_recording.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace gr {
namespace nalvor {
namespace {

using nlohmann::json;

const char* const kMarker = "nalvor_array_calibration";

// What the recording library read, as align_cc applies it. An entry marked
// invalid is refused, as `nalvor compensate` refuses it.
correction_set corrections_of_array(const nalvor_rec::CArrayCalibration& a_Cal, const std::string& a_Name,
                                    const std::string& a_Source) {
    correction_set s;
    s.reference = a_Cal.m_nReference;
    s.source = a_Source;
    for (const nalvor_rec::CChannelCorrection& c : a_Cal.m_Channels) {
        if (!c.m_InvalidReason.empty())
            throw std::runtime_error("array calibration '" + a_Name + "': channel " + std::to_string(c.m_nChannel) +
                                     " is marked invalid (" + c.m_InvalidReason + ")");
        s.channels.push_back(correction{c.m_fTime, c.m_fPhase, c.m_fGain, c.m_nChannel == s.reference});
    }
    return s;
}

// A PMT calibration dictionary as the JSON it mirrors.
json json_of_calibration_pmt(const pmt::pmt_t& a_Msg) {
    json doc = {{kMarker, 1}};
    if (const std::optional<double> r = number_at(a_Msg, "reference"))
        doc["reference"] = static_cast<std::int64_t>(*r);
    const pmt::pmt_t channels = pmt::dict_ref(a_Msg, pmt::mp("channels"), pmt::PMT_NIL);
    json list = json::array();
    const std::size_t n = pmt::is_vector(channels) ? pmt::length(channels) : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const pmt::pmt_t c = pmt::vector_ref(channels, i);
        json entry = json::object();
        if (pmt::is_dict(c))
            for (const char* k : {"time", "phase", "gain"})
                if (const std::optional<double> v = number_at(c, k))
                    entry[k] = *v;
        if (pmt::is_dict(c))
            if (const std::optional<double> ch = number_at(c, "channel"))
                entry["channel"] = static_cast<std::int64_t>(*ch);
        list.push_back(entry);
    }
    doc["channels"] = list;
    return doc;
}

// A PMT calibration dictionary has per-channel "time"; an estimates one
// "delay_samples".
bool is_calibration_pmt(const pmt::pmt_t& a_Msg) {
    if (pmt::dict_has_key(a_Msg, pmt::mp(kMarker)))
        return true;
    const pmt::pmt_t channels = pmt::dict_ref(a_Msg, pmt::mp("channels"), pmt::PMT_NIL);
    return pmt::is_vector(channels) && pmt::length(channels) > 0 && pmt::is_dict(pmt::vector_ref(channels, 0)) &&
           pmt::dict_has_key(pmt::vector_ref(channels, 0), pmt::mp("time"));
}

} // namespace

correction_set load_calibration_file(const std::string& a_Path) {
    const nalvor_rec::CLoadedCalibration loaded = nalvor_rec::LoadAnyCalibration(a_Path);
    if (!loaded.m_Array)
        throw std::runtime_error("'" + a_Path +
                                 "' is the calibration of one pair (nalvor calibrate --save); align_cc applies an "
                                 "array calibration (nalvor array --save)");
    return corrections_of_array(*loaded.m_Array, a_Path, "file");
}

correction_set corrections_of_estimates(const estimates_message& a_Msg, const std::string& a_Source) {
    correction_set s;
    s.reference = a_Msg.reference;
    s.source = a_Source;
    for (const channel_estimate& c : a_Msg.channels) {
        if (c.channel != a_Msg.reference && !c.error.empty())
            throw std::invalid_argument("channel " + std::to_string(c.channel) + " has no estimate: " + c.error);
        s.channels.push_back(correction{c.est.time, c.est.phase, c.est.gain, c.channel == a_Msg.reference});
    }
    return s;
}

correction_set corrections_of_message(const pmt::pmt_t& a_Msg) {
    if (pmt::is_symbol(a_Msg))
        return load_calibration_file(pmt::symbol_to_string(a_Msg));
    if (!pmt::is_dict(a_Msg))
        throw std::invalid_argument("a calibration message is a dictionary or a file name");
    if (is_calibration_pmt(a_Msg))
        return corrections_of_array(nalvor_rec::ParseArrayCalibration(json_of_calibration_pmt(a_Msg).dump(), "message"),
                                    "message", "message");
    return corrections_of_estimates(estimates_from_pmt(a_Msg), "message");
}

void save_calibration(const std::string& a_Path, const estimates_message& a_Msg) {
    nalvor_rec::CArrayCalibration cal;
    cal.m_nReference = a_Msg.reference;
    for (const channel_estimate& c : a_Msg.channels) {
        nalvor_rec::CChannelCorrection k; // the reference's: the identity
        k.m_nChannel = c.channel;
        if (c.channel != a_Msg.reference) {
            const NalvorEstimate& e = c.est;
            k.m_fTime = e.time;
            k.m_fPhase = e.phase;
            k.m_fGain = e.gain;
            k.m_fTimeStd = e.time_std;
            k.m_fPhaseStd = e.phase_std;
            k.m_fGainStd = e.gain_std;
            k.m_fCoherence = e.coherence;
            k.m_Flags = flag_names(e.flags);
        }
        cal.m_Channels.push_back(k);
    }
    cal.m_nOffset = a_Msg.start_sample;
    cal.m_nCount = a_Msg.samples;
    cal.m_fSampleRate = a_Msg.sample_rate;
    cal.m_fRxFreq = a_Msg.rx_freq;
    cal.m_Utc = nalvor_rec::UtcNow();
    nalvor_rec::SaveArrayCalibration(a_Path, cal);
}

} // namespace nalvor
} // namespace gr
