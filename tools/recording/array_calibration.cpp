#include "array_calibration.h"

#include "input_file.h"
#include "output_commit.h"
#include "recording_error.h"

#include "nalvor_analysis.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace nalvor_rec {
namespace {

using nlohmann::json;

constexpr double kMaxTime = NALVOR_MAX_DELAY; // samples: far beyond any recording, as the tool's --time
const char* const kMarker = "nalvor_array_calibration";

std::string Where(const std::string& a_Name) { return "array calibration '" + a_Name + "'"; }

double Finite(const json& a_Obj, const char* a_Key, const std::string& a_Name, std::size_t a_nIndex) {
    if (!a_Obj.contains(a_Key) || !a_Obj[a_Key].is_number() || !std::isfinite(a_Obj[a_Key].get<double>()))
        throw CRecordingError(Where(a_Name) + ": channels[" + std::to_string(a_nIndex) + "] has no finite '" + a_Key +
                              "'");
    return a_Obj[a_Key].get<double>();
}

double Optional(const json& a_Obj, const char* a_Key, double a_fDefault) {
    return a_Obj.contains(a_Key) && a_Obj[a_Key].is_number() ? a_Obj[a_Key].get<double>() : a_fDefault;
}

CChannelCorrection ParseChannel(const json& a_Obj, const std::string& a_Name, std::size_t a_nIndex) {
    if (!a_Obj.is_object() || !a_Obj.contains("channel") || !a_Obj["channel"].is_number_integer() ||
        a_Obj["channel"].get<std::int64_t>() != static_cast<std::int64_t>(a_nIndex))
        throw CRecordingError(Where(a_Name) + ": channels[" + std::to_string(a_nIndex) + "] is not channel " +
                              std::to_string(a_nIndex));
    CChannelCorrection c;
    c.m_nChannel = static_cast<int>(a_nIndex);
    c.m_fTime = Finite(a_Obj, "time", a_Name, a_nIndex);
    c.m_fPhase = Finite(a_Obj, "phase", a_Name, a_nIndex);
    c.m_fGain = Finite(a_Obj, "gain", a_Name, a_nIndex);
    if (!(c.m_fGain > 0))
        throw CRecordingError(Where(a_Name) + ": channels[" + std::to_string(a_nIndex) + "] has 'gain' " +
                              a_Obj["gain"].dump() + "; it must be positive");
    if (std::fabs(c.m_fTime) > kMaxTime)
        throw CRecordingError(Where(a_Name) + ": channels[" + std::to_string(a_nIndex) + "] has 'time' " +
                              a_Obj["time"].dump() + "; it must be at most 1e9 samples in magnitude");
    c.m_fTimeStd = Optional(a_Obj, "time_std", 0);
    c.m_fPhaseStd = Optional(a_Obj, "phase_std", 0);
    c.m_fGainStd = Optional(a_Obj, "gain_std", 0);
    c.m_fCoherence = Optional(a_Obj, "coherence", 1);
    if (a_Obj.contains("flags") && a_Obj["flags"].is_array())
        for (const json& f : a_Obj["flags"])
            if (f.is_string())
                c.m_Flags.push_back(f.get<std::string>());
    if (a_Obj.contains("valid") && !(a_Obj["valid"].is_boolean()))
        throw CRecordingError(Where(a_Name) + ": channels[" + std::to_string(a_nIndex) +
                              "] has a 'valid' that is neither true nor false");
    if (a_Obj.contains("valid") && !a_Obj["valid"].get<bool>()) {
        const json& why = a_Obj.contains("invalid_reason") ? a_Obj["invalid_reason"] : json();
        c.m_InvalidReason =
            why.is_string() && !why.get<std::string>().empty() ? why.get<std::string>() : std::string("marked invalid");
    }
    if (a_Obj.contains("bandpass") && !a_Obj["bandpass"].is_null())
        c.m_Bandpass = ParseBandpass(a_Obj["bandpass"], Where(a_Name) + ", channels[" + std::to_string(a_nIndex) + "]");
    return c;
}

void ParseMeasuredOn(const json& a_Obj, CArrayCalibration& a_Cal) {
    if (!a_Obj.is_object())
        return;
    if (a_Obj.contains("recordings") && a_Obj["recordings"].is_array())
        for (const json& r : a_Obj["recordings"])
            if (r.is_string())
                a_Cal.m_Recordings.push_back(r.get<std::string>());
    if (a_Obj.contains("offset") && a_Obj["offset"].is_number_unsigned())
        a_Cal.m_nOffset = a_Obj["offset"].get<std::uint64_t>();
    if (a_Obj.contains("count") && a_Obj["count"].is_number_unsigned())
        a_Cal.m_nCount = a_Obj["count"].get<std::uint64_t>();
    if (a_Obj.contains("sample_rate") && a_Obj["sample_rate"].is_number())
        a_Cal.m_fSampleRate = a_Obj["sample_rate"].get<double>();
    if (a_Obj.contains("rx_freq") && a_Obj["rx_freq"].is_number())
        a_Cal.m_fRxFreq = a_Obj["rx_freq"].get<double>();
    if (a_Obj.contains("utc") && a_Obj["utc"].is_string())
        a_Cal.m_Utc = a_Obj["utc"].get<std::string>();
}

// The others are measured against the reference: its own entry removes
// nothing, or the file was edited and no longer says what was measured.
void RequireIdentityReference(const CArrayCalibration& a_Cal, const std::string& a_Name) {
    const CChannelCorrection& r = a_Cal.m_Channels[static_cast<std::size_t>(a_Cal.m_nReference)];
    if (r.m_fTime == 0 && r.m_fPhase == 0 && r.m_fGain == 1)
        return;
    char values[160];
    std::snprintf(values, sizeof values, "time %.9g, phase %.9g, gain %.9g", r.m_fTime, r.m_fPhase, r.m_fGain);
    throw CRecordingError(Where(a_Name) + ": channel " + std::to_string(a_Cal.m_nReference) +
                          " is the 'reference' but its entry has " + values +
                          "; the reference's entry must be time 0, phase 0, gain 1");
}

} // namespace

bool IsArrayCalibration(const std::string& a_Text) {
    const json doc = json::parse(a_Text, nullptr, false);
    return doc.is_object() && doc.contains(kMarker);
}

CArrayCalibration ParseArrayCalibration(const std::string& a_Text, const std::string& a_Name) {
    const json doc = json::parse(a_Text, nullptr, false);
    if (!doc.is_object())
        throw CRecordingError(Where(a_Name) + " is not a JSON object");
    if (!doc.contains(kMarker) || doc[kMarker] != 1)
        throw CRecordingError(Where(a_Name) + " lacks \"" + std::string(kMarker) + "\": 1");
    if (!doc.contains("channels") || !doc["channels"].is_array() || doc["channels"].empty())
        throw CRecordingError(Where(a_Name) + " has no channels");
    CArrayCalibration cal;
    cal.m_nVersion = 1;
    if (doc.contains("version")) {
        const json& v = doc["version"];
        if (!v.is_number_integer() || v < 1 || v > kArrayCalibrationVersion)
            throw CRecordingError(Where(a_Name) + " has format version " + v.dump() + "; this nalvor reads 1 to " +
                                  std::to_string(kArrayCalibrationVersion));
        cal.m_nVersion = v.get<int>();
    }
    for (std::size_t i = 0; i < doc["channels"].size(); ++i)
        cal.m_Channels.push_back(ParseChannel(doc["channels"][i], a_Name, i));
    if (!doc.contains("reference") || !doc["reference"].is_number_integer() ||
        doc["reference"].get<std::int64_t>() < 0 ||
        doc["reference"].get<std::int64_t>() >= static_cast<std::int64_t>(cal.m_Channels.size()))
        throw CRecordingError(Where(a_Name) + " has no 'reference' among its " + std::to_string(cal.m_Channels.size()) +
                              " channels");
    cal.m_nReference = doc["reference"].get<int>();
    RequireIdentityReference(cal, a_Name);
    if (doc.contains("measured_on"))
        ParseMeasuredOn(doc["measured_on"], cal);
    return cal;
}

CLoadedCalibration LoadAnyCalibration(const std::string& a_Path) {
    const std::string text = ReadCalibrationText(a_Path);
    CLoadedCalibration out;
    if (IsArrayCalibration(text))
        out.m_Array = ParseArrayCalibration(text, a_Path);
    else
        out.m_Pair = ParseCalibration(text, a_Path);
    return out;
}

nlohmann::json ArrayCalibrationJson(const CArrayCalibration& a_Cal) {
    nlohmann::json channels = nlohmann::json::array();
    for (const CChannelCorrection& c : a_Cal.m_Channels) {
        channels.push_back(
            {{"channel", c.m_nChannel},
             {"time", c.m_fTime},
             {"phase", c.m_fPhase},
             {"gain", c.m_fGain},
             {"time_std", c.m_fTimeStd},
             {"phase_std", c.m_fPhaseStd},
             {"gain_std", c.m_fGainStd},
             {"coherence", c.m_fCoherence},
             {"flags", c.m_Flags},
             {"valid", c.m_InvalidReason.empty()},
             {"invalid_reason", c.m_InvalidReason.empty() ? nlohmann::json() : nlohmann::json(c.m_InvalidReason)}});
        if (c.m_Bandpass)
            channels.back()["bandpass"] = BandpassJson(*c.m_Bandpass);
    }
    nlohmann::json measured = {
        {"recordings", a_Cal.m_Recordings},
        {"offset", a_Cal.m_nOffset},
        {"count", a_Cal.m_nCount},
        {"sample_rate", a_Cal.m_fSampleRate ? nlohmann::json(*a_Cal.m_fSampleRate) : nlohmann::json()},
        {"utc", a_Cal.m_Utc}};
    if (a_Cal.m_fRxFreq)
        measured["rx_freq"] = *a_Cal.m_fRxFreq;
    return {{"nalvor_array_calibration", 1},
            {"reference", a_Cal.m_nReference},
            {"channels", channels},
            {"measured_on", measured},
            {"version", kArrayCalibrationVersion}};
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
