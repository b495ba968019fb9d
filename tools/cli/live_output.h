// Every line nalvor live writes, blocks and events alike, goes through
// EmitLine: printed on standard output (one JSON object a line, or a short
// status line) and handed to every subscriber, so that another consumer (a
// page server) sees the same stream of lines in the same order.
#ifndef NALVOR_TOOLS_LIVE_OUTPUT_H
#define NALVOR_TOOLS_LIVE_OUTPUT_H

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>

namespace nalvor_cli {

using CLineSubscriber = std::function<void(const nlohmann::json&)>;

// How lines are printed: JSON, or status text.
void SetLineFormat(bool a_bJson);
// Where lines are printed: standard output, or standard error when samples go there.
void SetLineFile(std::FILE* a_pFile);
// A consumer of every later line while it lives, called on the emitting
// thread: declared after what it points at, it is gone before that is, so
// that no line reaches a consumer already destroyed (on an early return or
// an exception too).
class CLineSubscription {
public:
    explicit CLineSubscription(CLineSubscriber a_Subscriber);
    ~CLineSubscription();
    CLineSubscription(const CLineSubscription&) = delete;
    CLineSubscription& operator=(const CLineSubscription&) = delete;

private:
    int m_nId;
};
// Prints a_Line (an object with "event") and hands it to the subscribers.
void EmitLine(const nlohmann::json& a_Line);

} // namespace nalvor_cli

#endif
