#include "listen_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <iterator>

#include <cstdint>
#include <stdexcept>

namespace nalvor_web {
namespace {

int ParsePort(const std::string& a_Text, const std::string& a_Whole) {
    if (a_Text.empty() || a_Text.size() > 5 || a_Text.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("'" + a_Whole + "' has no port number 0-65535");
    const int port = std::stoi(a_Text);
    if (port > 65535)
        throw std::invalid_argument("'" + a_Whole + "' has no port number 0-65535");
    return port;
}

} // namespace

CListenAddress ParseListenAddress(const std::string& a_Text) {
    if (a_Text.find_first_not_of("0123456789") == std::string::npos)
        return {"127.0.0.1", ParsePort(a_Text, a_Text)};
    CListenAddress a;
    std::string port;
    if (a_Text.front() == '[') {
        const std::size_t close = a_Text.find(']');
        if (close == std::string::npos || close + 1 >= a_Text.size() || a_Text[close + 1] != ':')
            throw std::invalid_argument("'" + a_Text + "' is not [IPv6]:PORT");
        a.m_Host = a_Text.substr(1, close - 1);
        port = a_Text.substr(close + 2);
    } else {
        const std::size_t colon = a_Text.rfind(':');
        if (colon == std::string::npos || a_Text.find(':') != colon)
            throw std::invalid_argument("'" + a_Text + "' is not HOST:PORT (IPv6 as [ADDRESS]:PORT)");
        a.m_Host = a_Text.substr(0, colon);
        port = a_Text.substr(colon + 1);
    }
    if (a.m_Host.empty())
        throw std::invalid_argument("'" + a_Text + "' has no host (127.0.0.1 listens on this machine only)");
    a.m_nPort = ParsePort(port, a_Text);
    return a;
}

bool IsLoopback(const std::string& a_Host) {
    if (a_Host == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, a_Host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, a_Host.c_str(), &v6) == 1) {
        static const in6_addr loopback = IN6ADDR_LOOPBACK_INIT;
        return std::equal(std::begin(v6.s6_addr), std::end(v6.s6_addr), std::begin(loopback.s6_addr));
    }
    return false;
}

std::string UrlHost(const std::string& a_Host) {
    return a_Host.find(':') != std::string::npos ? "[" + a_Host + "]" : a_Host;
}

} // namespace nalvor_web
