// The calibration history that `nalvor live` keeps, read for the page: the
// database is opened read-only for each request, so the page never holds a
// lock that a running receiver waits on.
#ifndef NALVOR_WEB_CALIBRATION_HISTORY_H
#define NALVOR_WEB_CALIBRATION_HISTORY_H

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace nalvor_web {

// The newest a_nLimit calibrations, newest first, one object a row with the
// database's columns (a column holding JSON as its JSON). Throws
// std::runtime_error naming the file when it cannot be read.
nlohmann::json ReadCalibrationHistory(const std::string& a_Path, std::size_t a_nLimit = 200);

// The array calibration file of the newest calibration, or null.
nlohmann::json NewestCalibrationFile(const std::string& a_Path);

} // namespace nalvor_web

#endif
