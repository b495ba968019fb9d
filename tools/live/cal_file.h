// A calibration of the history as the array calibration file that
// compensate --calibration, Python and the GNU Radio blocks take: what
// `nalvor cal export` saves and the page offers for download.
#ifndef NALVOR_LIVE_CAL_FILE_H
#define NALVOR_LIVE_CAL_FILE_H

#include "cal_db.h"
#include "nalvor_recording.hpp"

namespace nalvor_live {

// Written by the recording library's one writer of the format
// (nalvor_rec::ArrayCalibrationJson, SaveArrayCalibration).
nalvor_rec::CArrayCalibration ArrayCalibrationOf(const CCalRecord& a_Record);

} // namespace nalvor_live

#endif
