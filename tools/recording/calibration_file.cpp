#include "calibration_file.h"

#include "input_file.h"
#include "output_commit.h"
#include "recording_error.h"

#include "nalvor_analysis.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>

namespace nalvor_rec {
namespace {

using nlohmann::json;

constexpr double kMaxTime = NALVOR_MAX_DELAY; // samples: far beyond any recording, as the tool's --time

std::string Where(const std::string& a_Name) { return "calibration file '" + a_Name + "'"; }

double Number(const json& a_Obj, const char* a_Key, const std::string& a_Name) {
    if (!a_Obj.contains(a_Key) || !a_Obj[a_Key].is_number())
        throw CRecordingError(Where(a_Name) + " has no number '" + a_Key + "'");
    const double v = a_Obj[a_Key].get<double>();
    if (!std::isfinite(v))
        throw CRecordingError(Where(a_Name) + " has a '" + a_Key + "' that is not finite");
    return v;
}

// A time of at most kMaxTime samples in magnitude.
double Time(const json& a_Obj, const char* a_Key, const std::string& a_Name) {
    const double v = Number(a_Obj, a_Key, a_Name);
    if (std::fabs(v) > kMaxTime)
        throw CRecordingError(Where(a_Name) + " has '" + a_Key + "' " + a_Obj[a_Key].dump() +
                              "; a time must be at most 1e9 samples in magnitude");
    return v;
}

// A gain: positive, and one whose inverse is finite (Compensate divides by it).
double Gain(const json& a_Obj, const char* a_Key, const std::string& a_Name) {
    const double v = Number(a_Obj, a_Key, a_Name);
    if (!(v > 0) || !std::isfinite(1.0 / v))
        throw CRecordingError(Where(a_Name) + " has '" + a_Key + "' " + a_Obj[a_Key].dump() +
                              "; a gain must be positive (and its inverse finite)");
    return v;
}

int Count(const json& a_Obj, const char* a_Key, int a_nLeast, const std::string& a_Name) {
    if (!a_Obj.contains(a_Key) || !a_Obj[a_Key].is_number_integer())
        throw CRecordingError(Where(a_Name) + " has no integer '" + a_Key + "'");
    const json& v = a_Obj[a_Key];
    const bool inRange = v.is_number_unsigned() ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT_MAX)
                                                : v.get<std::int64_t>() >= INT_MIN && v.get<std::int64_t>() <= INT_MAX;
    if (!inRange)
        throw CRecordingError(Where(a_Name) + " has '" + a_Key + "' " + v.dump() +
                              ", outside the 32-bit range the library takes");
    const int n = v.get<int>();
    if (n < a_nLeast)
        throw CRecordingError(Where(a_Name) + " has '" + a_Key + "' " + std::to_string(n) + "; it must be at least " +
                              std::to_string(a_nLeast));
    return n;
}

// The optional std fields, in the order of the file, with their members.
struct CStdField {
    const char* m_Key;
    std::optional<double> CCalibration::*m_pMember;
};

const CStdField kStdFields[] = {
    {"ref_time_std", &CCalibration::m_fRefTimeStd},     {"ref_phase_std", &CCalibration::m_fRefPhaseStd},
    {"ref_gain_std", &CCalibration::m_fRefGainStd},     {"time_diff_std", &CCalibration::m_fTimeDiffStd},
    {"phase_diff_std", &CCalibration::m_fPhaseDiffStd}, {"gain_ratio_std", &CCalibration::m_fGainRatioStd},
};

void ParseEstimateRecord(const json& a_Obj, const std::string& a_Name, CCalibration& a_Cal) {
    if (a_Obj.contains("method")) {
        const json& m = a_Obj["method"];
        if (!m.is_string() || (m != "refined" && m != "core"))
            throw CRecordingError(Where(a_Name) + " has a 'method' that is neither \"refined\" nor \"core\"");
        a_Cal.m_Method = m.get<std::string>();
    }
    for (const CStdField& f : kStdFields) {
        if (!a_Obj.contains(f.m_Key))
            continue;
        const double v = Number(a_Obj, f.m_Key, a_Name);
        if (v < 0)
            throw CRecordingError(Where(a_Name) + " has a negative '" + f.m_Key + "'");
        a_Cal.*f.m_pMember = v;
    }
}

} // namespace

CCalibration ParseCalibration(const std::string& a_Text, const std::string& a_Name) {
    json obj;
    try {
        obj = json::parse(a_Text);
    } catch (const json::exception& e) {
        throw CRecordingError(Where(a_Name) + " is not valid JSON: " + e.what());
    }
    if (!obj.is_object() || !obj.contains("nalvor_calibration") || obj["nalvor_calibration"] != 1)
        throw CRecordingError("'" + a_Name + "' is not a nalvor calibration file (version 1)");
    CCalibration cal;
    cal.m_fTimeDiff = Time(obj, "time_diff", a_Name);
    cal.m_fPhaseDiff = Number(obj, "phase_diff", a_Name);
    cal.m_fGainRatio = Gain(obj, "gain_ratio", a_Name);
    cal.m_fRefTime = Time(obj, "ref_time", a_Name);
    cal.m_fRefPhase = Number(obj, "ref_phase", a_Name);
    cal.m_fRefGain = Gain(obj, "ref_gain", a_Name);
    cal.m_nRefLength = Count(obj, "ref_length", 1, a_Name);
    cal.m_nRefLength2 = Count(obj, "ref_length2", 1, a_Name);
    cal.m_nGap = Count(obj, "gap", 0, a_Name);
    if (obj.contains("sample_rate")) {
        cal.m_fSampleRate = Number(obj, "sample_rate", a_Name);
        if (!(*cal.m_fSampleRate > 0))
            throw CRecordingError(Where(a_Name) + " has a 'sample_rate' that is not positive");
    }
    ParseEstimateRecord(obj, a_Name, cal);
    return cal;
}

namespace {

// A failure that does not say it concerns a calibration file, said so.
template <class F> auto AsCalibrationFile(F a_Body) {
    try {
        return a_Body();
    } catch (const CRecordingError& e) {
        const std::string what = e.what();
        if (what.find("calibration") != std::string::npos)
            throw;
        throw CRecordingError("cannot read calibration file: " + what, e.Kind());
    }
}

} // namespace

std::string ReadCalibrationText(const std::string& a_Path) {
    return AsCalibrationFile([&] { return CInputFile(a_Path).ReadAll(kMaxCalibrationBytes); });
}

CCalibration LoadCalibration(const std::string& a_Path) {
    return AsCalibrationFile(
        [&] { return ParseCalibration(CInputFile(a_Path).ReadAll(kMaxCalibrationBytes), a_Path); });
}

void SaveCalibration(const std::string& a_Path, const CCalibration& a_Cal) {
    json obj = {{"nalvor_calibration", 1},
                {"time_diff", a_Cal.m_fTimeDiff},
                {"phase_diff", a_Cal.m_fPhaseDiff},
                {"gain_ratio", a_Cal.m_fGainRatio},
                {"ref_time", a_Cal.m_fRefTime},
                {"ref_phase", a_Cal.m_fRefPhase},
                {"ref_gain", a_Cal.m_fRefGain},
                {"ref_length", a_Cal.m_nRefLength},
                {"ref_length2", a_Cal.m_nRefLength2},
                {"gap", a_Cal.m_nGap}};
    if (a_Cal.m_fSampleRate)
        obj["sample_rate"] = *a_Cal.m_fSampleRate;
    if (!a_Cal.m_Method.empty())
        obj["method"] = a_Cal.m_Method;
    for (const CStdField& f : kStdFields)
        if (a_Cal.*f.m_pMember)
            obj[f.m_Key] = *(a_Cal.*f.m_pMember);
    COutputFile out(a_Path);
    out.Write(obj.dump(2) + "\n");
    CommitOutputs({&out});
}

} // namespace nalvor_rec
