// The calibration history that `nalvor live` keeps, read for the page through
// tools/live's cal_db: the database is opened read-only for each request, so
// the page never holds a lock that a running receiver waits on.
#ifndef NALVOR_WEB_CALIBRATION_HISTORY_H
#define NALVOR_WEB_CALIBRATION_HISTORY_H

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace nalvor_web {

// The newest a_nLimit calibrations, newest first: each row of the
// calibration table as an object of its columns, with "channels", its rows
// of the channel table (the schema of tools/live/cal_db.h), all from one
// snapshot of the history. Throws std::runtime_error naming the file when it
// cannot be read.
nlohmann::json ReadCalibrationHistory(const std::string& a_Path, std::size_t a_nLimit = 200);

// The newest calibration as the array calibration file that compensate
// --calibration reads, or null when there is none.
nlohmann::json NewestCalibrationFile(const std::string& a_Path);

} // namespace nalvor_web

#endif
