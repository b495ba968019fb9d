// compensate with an array calibration (nalvor array --save): every channel
// of a recording, or of one recording per channel, aligned to the reference.
#ifndef NALVOR_TOOLS_ARRAY_COMPENSATE_H
#define NALVOR_TOOLS_ARRAY_COMPENSATE_H

#include "commands.h"

#include "nalvor_recording.hpp"

#include <string>

namespace nalvor_cli {

// a_In to a_Out. a_nFirst is the calibration's channel that a_In's channel 0
// is; a_bPart says a_In holds a part of the channels (--channel K, or one of
// several inputs), else all.
int RunArrayCompensate(const CShiftArgs& a_Args, const nalvor_rec::CArrayCalibration& a_Cal, const std::string& a_In,
                       const std::string& a_Out, int a_nFirst, bool a_bPart);

// compensate IN... OUT...: one recording per channel (or a few channels
// each), in the calibration's order, as array took them. Every input is
// opened and counted before anything is written.
int RunArrayCompensateEach(const CShiftArgs& a_Args, const nalvor_rec::CArrayCalibration& a_Cal);

} // namespace nalvor_cli

#endif
