// Where the page server listens: "HOST:PORT", "[V6]:PORT" or "PORT" (on
// 127.0.0.1); port 0 asks the system for a free one.
#ifndef NALVOR_WEB_LISTEN_ADDRESS_H
#define NALVOR_WEB_LISTEN_ADDRESS_H

#include <string>

namespace nalvor_web {

struct CListenAddress {
    std::string m_Host; // without brackets
    int m_nPort = 8080;
};

// Throws std::invalid_argument naming what is wrong with a_Text.
CListenAddress ParseListenAddress(const std::string& a_Text);

// Whether a_Host names only this machine: localhost, 127.0.0.0/8 or ::1.
bool IsLoopback(const std::string& a_Host);

// The host as it goes into a URL ("[::1]" for IPv6).
std::string UrlHost(const std::string& a_Host);

} // namespace nalvor_web

#endif
