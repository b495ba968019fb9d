#include "bandpass_calibration.h"

#include "recording_error.h"

#include <cmath>

namespace nalvor_rec {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxSubbands = 4096; // NALVOR_MAX_SUBBANDS

std::vector<double> Numbers(const json& a_Obj, const char* a_Key, std::size_t a_nCount, const std::string& a_Where) {
    if (!a_Obj.contains(a_Key) || !a_Obj[a_Key].is_array() || (a_nCount > 0 && a_Obj[a_Key].size() != a_nCount))
        throw CRecordingError(a_Where + ": bandpass has no '" + a_Key + "' of " + std::to_string(a_nCount) +
                              " numbers");
    std::vector<double> v;
    for (const json& x : a_Obj[a_Key]) {
        if (!x.is_number() || !std::isfinite(x.get<double>()))
            throw CRecordingError(a_Where + ": bandpass '" + a_Key + "' holds a value that is not a finite number");
        v.push_back(x.get<double>());
    }
    return v;
}

} // namespace

nlohmann::json BandpassJson(const CBandpassCorrection& a_B) {
    return {{"time", a_B.m_fTime},
            {"subbands", a_B.m_Frequency.size()},
            {"frequency", a_B.m_Frequency},
            {"amplitude", a_B.m_Amplitude},
            {"phase", a_B.m_Phase},
            {"amplitude_std", a_B.m_AmplitudeStd},
            {"phase_std", a_B.m_PhaseStd},
            {"coherence", a_B.m_Coherence},
            {"averages", a_B.m_Averages},
            {"weak", a_B.m_Weak},
            {"amplitude_poly", a_B.m_AmplitudePoly},
            {"phase_poly", a_B.m_PhasePoly},
            {"model", a_B.m_Model}};
}

CBandpassCorrection ParseBandpass(const nlohmann::json& a_Obj, const std::string& a_Where) {
    if (!a_Obj.is_object())
        throw CRecordingError(a_Where + ": bandpass is not an object");
    if (!a_Obj.contains("subbands") || !a_Obj["subbands"].is_number_unsigned() || a_Obj["subbands"] < 1 ||
        a_Obj["subbands"] > kMaxSubbands)
        throw CRecordingError(a_Where + ": bandpass has no 'subbands' from 1 to 4096");
    const auto k = a_Obj["subbands"].get<std::size_t>();
    CBandpassCorrection b;
    if (!a_Obj.contains("time") || !a_Obj["time"].is_number() || !std::isfinite(a_Obj["time"].get<double>()))
        throw CRecordingError(a_Where + ": bandpass has no finite 'time'");
    b.m_fTime = a_Obj["time"].get<double>();
    b.m_Frequency = Numbers(a_Obj, "frequency", k, a_Where);
    b.m_Amplitude = Numbers(a_Obj, "amplitude", k, a_Where);
    b.m_Phase = Numbers(a_Obj, "phase", k, a_Where);
    b.m_AmplitudeStd = Numbers(a_Obj, "amplitude_std", k, a_Where);
    b.m_PhaseStd = Numbers(a_Obj, "phase_std", k, a_Where);
    b.m_Coherence = Numbers(a_Obj, "coherence", k, a_Where);
    b.m_Averages = Numbers(a_Obj, "averages", k, a_Where);
    if (a_Obj.contains("amplitude_poly"))
        b.m_AmplitudePoly = Numbers(a_Obj, "amplitude_poly", 0, a_Where);
    if (a_Obj.contains("phase_poly"))
        b.m_PhasePoly = Numbers(a_Obj, "phase_poly", 0, a_Where);
    if (a_Obj.contains("model")) {
        const json& m = a_Obj["model"];
        if (!m.is_string() || (m != "flat" && m != "smooth" && m != "subbands"))
            throw CRecordingError(a_Where + ": bandpass 'model' is none of \"flat\", \"smooth\", \"subbands\"");
        b.m_Model = m.get<std::string>();
    }
    if (b.m_Model == "smooth" && (b.m_AmplitudePoly.size() != 4 || b.m_PhasePoly.size() != 4))
        throw CRecordingError(a_Where + ": bandpass of model \"smooth\" lacks four coefficients of each polynomial");
    if (!a_Obj.contains("weak") || !a_Obj["weak"].is_array() || a_Obj["weak"].size() != k)
        throw CRecordingError(a_Where + ": bandpass has no 'weak' of " + std::to_string(k) + " booleans");
    bool strong = false;
    for (std::size_t j = 0; j < k; ++j) {
        const json& w = a_Obj["weak"][j];
        if (!w.is_boolean())
            throw CRecordingError(a_Where + ": bandpass 'weak' holds a value that is not a boolean");
        b.m_Weak.push_back(w.get<bool>());
        const double f = b.m_Frequency[j];
        if (f < -0.5 || f >= 0.5 || (j > 0 && !(f > b.m_Frequency[j - 1])))
            throw CRecordingError(a_Where + ": bandpass frequencies do not increase within [-0.5, 0.5)");
        if (!b.m_Weak[j] && !(b.m_Amplitude[j] > 0))
            throw CRecordingError(a_Where + ": bandpass has an amplitude that is not positive");
        strong = strong || !b.m_Weak[j];
    }
    if (!strong && b.m_Model != "flat")
        throw CRecordingError(a_Where + ": bandpass has no sub-band that is not weak");
    return b;
}

} // namespace nalvor_rec
