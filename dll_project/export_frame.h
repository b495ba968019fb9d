// The frame shared by the exports: the body runs inside one try block and any
// exception that leaves it becomes status 1. Working objects are locals of the
// body, so they are destroyed (and their storage returned) before the status
// is formed.
#ifndef NALVOR_DLL_EXPORT_FRAME_H
#define NALVOR_DLL_EXPORT_FRAME_H

namespace Vex_NALVOR {

// Thrown by value inside an export to abandon its work; never crosses the
// library boundary.
enum ERROR_STATUS : int {
    ERROR_STATUS_FAILED = 1,
};

// Raises a non-zero status of a failed check or of a nested export.
inline void ThrowIfFailed(int a_nStatus) {
    if (a_nStatus != 0)
        throw static_cast<ERROR_STATUS>(a_nStatus);
}

// Fails the export when a_bOk does not hold.
inline void Require(bool a_bOk) {
    if (!a_bOk)
        throw ERROR_STATUS_FAILED;
}

// Runs a_Body and returns 0, or 1 when any exception leaves it.
template <class Body> int RunFramed(Body&& a_Body) noexcept {
    try {
        a_Body();
        return 0;
    } catch (...) {
        return 1;
    }
}

} // namespace Vex_NALVOR

#endif
