#include "live_output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace nalvor_cli {
namespace {

using nlohmann::json;

struct CLines {
    std::mutex m_Mutex;
    bool m_bJson = false;
    FILE* m_pFile = stdout;
    std::vector<std::pair<int, CLineSubscriber>> m_Subscribers;
    int m_nNextId = 0;
};

CLines& Lines() {
    static CLines s_Lines;
    return s_Lines;
}

double Num(const json& a_V) { return a_V.is_number() ? a_V.get<double>() : NAN; }

std::string BlockText(const json& a_L) {
    char head[160];
    std::snprintf(head, sizeof head, "%.6f MHz  block %llu  %.3f s", Num(a_L["frequency"]) / 1e6,
                  a_L["block"].get<unsigned long long>(), Num(a_L["start_seconds"]));
    std::string text = head;
    for (const json& c : a_L["channels"]) {
        char part[160];
        if (c.contains("error"))
            std::snprintf(part, sizeof part, "  | ch%d no estimate", c["channel"].get<int>());
        else
            std::snprintf(part, sizeof part, "  | ch%d %+.4f smp %+.4f rad x%.4f", c["channel"].get<int>(),
                          Num(c["delay_samples"]), Num(c["phase_rad"]), Num(c["gain"]));
        text += part;
    }
    return text;
}

// A status line: blocks in short, events as their name and fields.
std::string Text(const json& a_Line) {
    const std::string event = a_Line.value("event", "");
    if (event == "block")
        return BlockText(a_Line);
    std::string text = event + ":";
    for (const auto& [key, value] : a_Line.items()) {
        if (key == "event" || value.is_structured())
            continue;
        text += " " + key + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
    }
    return text;
}

} // namespace

void SetLineFormat(bool a_bJson) {
    const std::lock_guard<std::mutex> lock(Lines().m_Mutex);
    Lines().m_bJson = a_bJson;
}

void SetLineFile(FILE* a_pFile) {
    const std::lock_guard<std::mutex> lock(Lines().m_Mutex);
    Lines().m_pFile = a_pFile;
}

CLineSubscription::CLineSubscription(CLineSubscriber a_Subscriber) {
    const std::lock_guard<std::mutex> lock(Lines().m_Mutex);
    m_nId = Lines().m_nNextId++;
    Lines().m_Subscribers.emplace_back(m_nId, std::move(a_Subscriber));
}

CLineSubscription::~CLineSubscription() {
    const std::lock_guard<std::mutex> lock(Lines().m_Mutex);
    auto& all = Lines().m_Subscribers;
    all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& a_S) { return a_S.first == m_nId; }), all.end());
}

void EmitLine(const json& a_Line) {
    const std::lock_guard<std::mutex> lock(Lines().m_Mutex);
    const std::string text = Lines().m_bJson ? a_Line.dump() : Text(a_Line);
    // A line at a time, so a reader of a pipe sees each block as it is done.
    FILE* out = Lines().m_pFile;
    if (std::fprintf(out, "%s\n", text.c_str()) < 0 || std::fflush(out) != 0)
        throw std::runtime_error(std::string("cannot write the lines: ") + std::strerror(errno));
    for (const auto& s : Lines().m_Subscribers)
        s.second(a_Line);
}

} // namespace nalvor_cli
