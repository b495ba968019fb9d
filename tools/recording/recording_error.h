// The one exception type of the recording library: a one-line message that
// names the file and what is wrong with it, fit to show a user as it is, and
// the kind of the failure (NALVOR_ERROR_* of nalvor_status.h) that the C
// interface returns: a file's content breaking its format unless said.
#ifndef NALVOR_RECORDING_ERROR_H
#define NALVOR_RECORDING_ERROR_H

#include "nalvor_status.h"

#include <stdexcept>
#include <string>

namespace nalvor_rec {

class CRecordingError : public std::runtime_error {
public:
    explicit CRecordingError(const std::string& a_Message, int a_nKind = NALVOR_ERROR_FORMAT)
        : std::runtime_error(a_Message), m_nKind(a_nKind) {}
    int Kind() const { return m_nKind; }

private:
    int m_nKind;
};

} // namespace nalvor_rec

#endif
