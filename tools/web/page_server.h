// The page server: the page's own files, the recorded tracks it was given,
// the calibration history and, for a running receiver, the stream of its
// estimates as server-sent events. It only reads: no request changes
// anything. It refuses what it does not serve (any other path or method),
// and off loopback every request must carry the token.
#ifndef NALVOR_WEB_PAGE_SERVER_H
#define NALVOR_WEB_PAGE_SERVER_H

#include "event_hub.h"
#include "listen_address.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nalvor_web {

struct CTrackDocument {
    std::string m_Name; // shown on the page
    std::string m_Json; // what nalvor track --json printed
};

struct CPageContent {
    std::vector<CTrackDocument> m_Tracks;
    CEventHub* m_pLive = nullptr; // the running receiver's lines, or null
    // The calibration history (a JSON array), or null when there is none.
    std::function<std::string()> m_History;
    // The current calibration file's text, or "" when there is none yet.
    std::function<std::string()> m_CurrentCalibration;
    std::string m_Title = "nalvor";
};

struct CServerOptions {
    CListenAddress m_Listen;
    std::optional<std::string> m_Token; // required of every request when set
};

class CPageServer {
public:
    // Throws std::invalid_argument for an address off loopback without a
    // token, std::runtime_error when the address cannot be bound.
    CPageServer(const CServerOptions& a_Options, CPageContent a_Content);
    ~CPageServer();
    CPageServer(const CPageServer&) = delete;
    CPageServer& operator=(const CPageServer&) = delete;

    int Port() const;
    std::string Url() const; // the page's address, with the token
    void Run();              // serves until Stop()
    void Stop();             // from any thread

private:
    struct CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};

// A random token of 128 bits, as hex.
std::string RandomToken();

} // namespace nalvor_web

#endif
