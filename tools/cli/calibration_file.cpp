#include "calibration_file.h"

#include "atomic_file.h"
#include "cli_error.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace nalvor_cli {
namespace {

using nlohmann::json;

double Number(const json& a_Obj, const char* a_Key, const std::string& a_Path) {
    if (!a_Obj.contains(a_Key) || !a_Obj[a_Key].is_number())
        throw CCliError("calibration file '" + a_Path + "' has no number '" + a_Key + "'");
    return a_Obj[a_Key].get<double>();
}

int Count(const json& a_Obj, const char* a_Key, const std::string& a_Path) {
    if (!a_Obj.contains(a_Key) || !a_Obj[a_Key].is_number_integer())
        throw CCliError("calibration file '" + a_Path + "' has no integer '" + a_Key + "'");
    return a_Obj[a_Key].get<int>();
}

} // namespace

CCalibration LoadCalibration(const std::string& a_Path) {
    std::ifstream in(a_Path, std::ios::binary);
    if (!in)
        throw CCliError("cannot open calibration file '" + a_Path + "'");
    json obj;
    try {
        obj = json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    } catch (const json::exception& e) {
        throw CCliError("calibration file '" + a_Path + "' is not valid JSON: " + e.what());
    }
    if (!obj.is_object() || obj.value("nalvor_calibration", 0) != 1)
        throw CCliError("'" + a_Path + "' is not a nalvor calibration file (version 1)");
    CCalibration cal;
    cal.m_fTimeDiff = Number(obj, "time_diff", a_Path);
    cal.m_fPhaseDiff = Number(obj, "phase_diff", a_Path);
    cal.m_fGainRatio = Number(obj, "gain_ratio", a_Path);
    cal.m_fRefTime = Number(obj, "ref_time", a_Path);
    cal.m_fRefPhase = Number(obj, "ref_phase", a_Path);
    cal.m_fRefGain = Number(obj, "ref_gain", a_Path);
    cal.m_nRefLength = Count(obj, "ref_length", a_Path);
    cal.m_nRefLength2 = Count(obj, "ref_length2", a_Path);
    cal.m_nGap = Count(obj, "gap", a_Path);
    if (obj.contains("sample_rate"))
        cal.m_fSampleRate = Number(obj, "sample_rate", a_Path);
    return cal;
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
    CAtomicFile out(a_Path);
    out.Write(obj.dump(2) + "\n");
    out.Commit();
}

} // namespace nalvor_cli
