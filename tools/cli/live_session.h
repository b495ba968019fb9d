// The estimator's side of nalvor live: every block of the queue estimated
// against the reference, tracked along its dwell, printed as it comes; each
// dwell settled into a calibration kept in the history; the recalled
// calibration of a setting seen before compared with the first blocks (its
// change, and a phase moved by a whole fraction of a turn as a phase state);
// and the calibration in force posted for the aligned output.
#ifndef NALVOR_TOOLS_LIVE_SESSION_H
#define NALVOR_TOOLS_LIVE_SESSION_H

#include "live_aligned.h"
#include "live_commands.h"
#include "live_queue.h"
#include "live_reader.h"

#include <functional>
#include <memory>
#include <string>

namespace nalvor_cli {

class CLiveSession {
public:
    // a_Device: the receiver's identity, part of every setting's key.
    CLiveSession(const CLiveArgs& a_Args, const CLivePlan& a_Plan, std::string a_Device);
    ~CLiveSession();
    CLiveSession(const CLiveSession&) = delete;
    CLiveSession& operator=(const CLiveSession&) = delete;

    // Where the calibration in force for each dwell is posted for --aligned.
    void PostTo(CCorrectionBoard* a_pBoard);
    // Run at the end of the stream, after the last calibration settled.
    void OnEnd(std::function<void()> a_Hook);
    // Handles the queue's items until its end; returns the exit code.
    int Consume(CLiveQueue& a_Queue);

private:
    class CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};

} // namespace nalvor_cli

#endif
