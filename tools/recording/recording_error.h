// The one exception type of the recording library: a one-line message that
// names the file and what is wrong with it, fit to show a user as it is.
#ifndef NALVOR_RECORDING_ERROR_H
#define NALVOR_RECORDING_ERROR_H

#include <stdexcept>
#include <string>

namespace nalvor_rec {

class CRecordingError : public std::runtime_error {
public:
    explicit CRecordingError(const std::string& a_Message) : std::runtime_error(a_Message) {}
};

} // namespace nalvor_rec

#endif
