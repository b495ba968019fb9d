// shift and compensate: the library's shifter on a recording, written back in
// the recording's own format.
#include "calibration_file.h"
#include "cli_error.h"
#include "commands.h"
#include "report.h"

#include "nalvor.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace nalvor_cli {
namespace {

using nalvor_rec::CCalibration;
using nlohmann::json;

const CLimit kShiftLimit{NALVOR_MAX_SHIFT_LENGTH, "ShiftTimePhaseGain (NALVOR_MAX_SHIFT_LENGTH)"};
const CLimit kCompensateLimit{NALVOR_MAX_COMPENSATE_LENGTH,
                              "Compensate (NALVOR_MAX_COMPENSATE_LENGTH, padding included)"};
const CLimit kNoLimit{UINT64_MAX, "the tool"};

// Opens the input and refuses an output that would replace it or contradict
// its datatype, before any sample is read or written.
CReader OpenForOutput(const CShiftArgs& a_Args) {
    CReader reader = OpenRecording(a_Args.m_In, a_Args.m_Read);
    nalvor_rec::CheckOutputPath(a_Args.m_Out, nalvor_rec::OutputPlanOf(*reader));
    return reader;
}

// Delays beyond this are certainly outside any recording the library takes
// and would overflow the padding arithmetic.
constexpr double kMaxTime = 1e9;

struct CTpg {
    double m_fTime, m_fPhase, m_fGain;
};

CTpg Values(const CShiftArgs& a_Args, const CCalibration* a_pCal) {
    CTpg v{a_Args.m_fTime.value_or(a_pCal ? a_pCal->m_fRefTime : 0.0),
           a_Args.m_fPhase.value_or(a_pCal ? a_pCal->m_fRefPhase : 0.0),
           a_Args.m_fGain.value_or(a_pCal ? a_pCal->m_fRefGain : 1.0)};
    if (!std::isfinite(v.m_fTime) || std::fabs(v.m_fTime) > kMaxTime)
        throw CCliError("--time must be a finite number of samples below 1e9 in magnitude");
    if (!std::isfinite(v.m_fPhase))
        throw CCliError("--phase must be a finite number of radians");
    if (!std::isfinite(v.m_fGain))
        throw CCliError("--gain must be a finite number");
    return v;
}

void WarnClipped(std::size_t a_nClipped, const CRecording& a_Rec) {
    if (a_nClipped > 0)
        std::fprintf(stderr, "nalvor: warning: %zu sample components clipped to the %s range\n", a_nClipped,
                     a_Rec.m_Plan.m_Type.ShortName().c_str());
}

json Applied(const char* a_Operation, const CTpg& a_V) {
    return {{"operation", a_Operation}, {"time", a_V.m_fTime}, {"phase", a_V.m_fPhase}, {"gain", a_V.m_fGain}};
}

std::string Comment(const char* a_Verb, const CTpg& a_V) {
    char text[200];
    std::snprintf(text, sizeof text, "nalvor %s: delay %.17g samples, phase %.17g rad, gain %.17g", a_Verb, a_V.m_fTime,
                  a_V.m_fPhase, a_V.m_fGain);
    return text;
}

} // namespace

long long CompensateHalfPad(double a_fTime) { return NalvorCompensateHalfPad(a_fTime); }

int RunShift(const CShiftArgs& a_Args) {
    const CTpg v = Values(a_Args, nullptr);
    const CReader reader = OpenForOutput(a_Args);
    const CRecording in = LoadWindow(*reader, a_Args.m_Read, kShiftLimit, true);
    std::vector<Ipp64fc> out(in.m_Samples.size());
    int head = 0, tail = 0;
    const int status = ShiftTimePhaseGain(in.m_Samples.data(), static_cast<int>(in.m_Samples.size()), v.m_fTime,
                                          v.m_fPhase, v.m_fGain, out.data(), &head, &tail);
    if (status != 0)
        throw CCliError("ShiftTimePhaseGain failed (status " + std::to_string(status) + ") for time " +
                        std::to_string(v.m_fTime));
    json applied = Applied("shift", v);
    applied["head_invalid"] = head;
    applied["tail_invalid"] = tail;
    const std::size_t clipped = WriteOutput(a_Args.m_Out, in, out, Comment("shift", v), applied);
    WarnClipped(clipped, in);
    if (a_Args.m_bJson) {
        applied["command"] = "shift";
        applied["samples"] = out.size();
        applied["clipped"] = clipped;
        PrintJson(applied);
    } else {
        std::printf("shifted %zu samples by %.9g samples, phase %.9g rad, gain %.9g\n", out.size(), v.m_fTime,
                    v.m_fPhase, v.m_fGain);
        std::printf("invalid edge samples: %d at the start, %d at the end\n", head, tail);
    }
    return 0;
}

int RunCompensate(const CShiftArgs& a_Args) {
    std::optional<CCalibration> cal;
    if (!a_Args.m_Calibration.empty())
        cal = nalvor_rec::LoadCalibration(a_Args.m_Calibration);
    const CTpg v = Values(a_Args, cal ? &*cal : nullptr);
    if (!(v.m_fGain > 0))
        throw CCliError("--gain must be positive: Compensate divides by it");
    const long long needed = 2 * CompensateHalfPad(v.m_fTime);
    const long long pad = a_Args.m_nPad.value_or(needed);
    if (pad / 2 < needed / 2)
        throw CCliError("--pad " + std::to_string(pad) + " is too narrow for a delay of " + std::to_string(v.m_fTime) +
                        " samples; it needs at least " + std::to_string(needed));
    const CReader reader = OpenForOutput(a_Args);
    RequireWithin(reader->Samples() + static_cast<std::uint64_t>(2 * (pad / 2)), kCompensateLimit,
                  "'" + reader->Name() + "' with its padding");
    const CRecording in = LoadWindow(*reader, a_Args.m_Read, kNoLimit, true);
    std::vector<Ipp64fc> out(in.m_Samples.size());
    const int status = Compensate(in.m_Samples.data(), static_cast<int>(in.m_Samples.size()), v.m_fTime, v.m_fPhase,
                                  v.m_fGain, out.data(), static_cast<int>(pad));
    if (status != 0)
        throw CCliError("Compensate failed (status " + std::to_string(status) + ") for time " +
                        std::to_string(v.m_fTime) + " with padding " + std::to_string(pad));
    json applied = Applied("compensate", v);
    applied["pad"] = pad;
    const std::size_t clipped = WriteOutput(a_Args.m_Out, in, out, Comment("compensate removed", v), applied);
    WarnClipped(clipped, in);
    if (a_Args.m_bJson) {
        applied["command"] = "compensate";
        applied["samples"] = out.size();
        applied["clipped"] = clipped;
        PrintJson(applied);
    } else {
        std::printf("removed delay %.9g samples, phase %.9g rad, gain %.9g from %zu samples (padding %lld)\n",
                    v.m_fTime, v.m_fPhase, v.m_fGain, out.size(), pad);
    }
    return 0;
}

} // namespace nalvor_cli
