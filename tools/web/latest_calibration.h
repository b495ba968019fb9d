// The newest estimate of every channel from a stream of lines (blocks of
// nalvor live, calibrations it settled on, or whole tracks), as the array
// calibration file that compensate --calibration takes. Thread-safe: lines
// are noted by the stream's thread, the file asked for by the page's.
#ifndef NALVOR_WEB_LATEST_CALIBRATION_H
#define NALVOR_WEB_LATEST_CALIBRATION_H

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>

namespace nalvor_web {

class CLatestCalibration {
public:
    void Note(const nlohmann::json& a_Line);
    // "" before any channel has an estimate.
    std::string CalibrationFile() const;

private:
    void NoteChannel(const nlohmann::json& a_Block);

    mutable std::mutex m_Mutex;
    std::map<int, nlohmann::json> m_Latest;
    int m_nReference = 0;
};

} // namespace nalvor_web

#endif
