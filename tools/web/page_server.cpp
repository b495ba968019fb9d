#include "page_server.h"

#include "page_assets.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <random>
#include <stdexcept>

namespace nalvor_web {
namespace {

using httplib::Request;
using httplib::Response;
using Handled = httplib::Server::HandlerResponse;

// Clients get the page's files and data only from this server; nothing may
// frame the page or run scripts from elsewhere.
const char* const kPolicy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                            "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

constexpr std::size_t kThreads = 96; // above the hub's 64 streams, for the files and data besides
constexpr auto kHeartbeat = std::chrono::seconds(10);

httplib::Headers CommonHeaders() {
    return {{"Content-Security-Policy", kPolicy},
            {"X-Content-Type-Options", "nosniff"},
            {"X-Frame-Options", "DENY"},
            {"Referrer-Policy", "no-referrer"},
            {"Cache-Control", "no-store"}};
}

bool SameText(const std::string& a_A, const std::string& a_B) {
    // Takes as long for a near miss as for a far one.
    unsigned diff = a_A.size() == a_B.size() ? 0U : 1U;
    for (std::size_t i = 0; i < a_A.size(); ++i)
        diff |= static_cast<unsigned>(a_A[i] ^ (i < a_B.size() ? a_B[i] : 0));
    return diff == 0;
}

std::string HostOfHeader(const std::string& a_Host) {
    if (!a_Host.empty() && a_Host.front() == '[') {
        const std::size_t close = a_Host.find(']');
        return close == std::string::npos ? a_Host : a_Host.substr(1, close - 1);
    }
    return a_Host.substr(0, a_Host.find(':'));
}

void Refuse(Response& a_Res, int a_nStatus, const std::string& a_Why) {
    a_Res.status = a_nStatus;
    a_Res.set_content(a_Why + "\n", "text/plain; charset=utf-8");
}

// The page's own requests (its script, its data) carry the token as the
// cookie that the first, tokened request set.
const char* const kCookie = "nalvor_token";

std::string CookieToken(const std::string& a_Cookies) {
    const std::string key = std::string(kCookie) + "=";
    std::size_t at = 0;
    while ((at = a_Cookies.find(key, at)) != std::string::npos) {
        if (at == 0 || a_Cookies[at - 1] == ' ' || a_Cookies[at - 1] == ';') {
            const std::size_t begin = at + key.size();
            return a_Cookies.substr(begin, a_Cookies.find(';', begin) - begin);
        }
        at += key.size();
    }
    return "";
}

std::string FormatEvent(const CEvent& a_E) {
    return "id: " + std::to_string(a_E.m_nId) + "\ndata: " + *a_E.m_pData + "\n\n";
}

} // namespace

std::string RandomToken() {
    std::random_device device;
    std::string token;
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i)
        token += kHex[device() % 16];
    return token;
}

struct CPageServer::CImpl {
    CServerOptions m_Options;
    CPageContent m_Content;
    CEventHub m_OwnHub; // heartbeats only, when there is no running receiver
    CEventHub* m_pHub;
    std::string m_Instance = RandomToken().substr(0, 12);
    httplib::Server m_Server;
    int m_nPort = 0;

    CImpl(const CServerOptions& a_Options, CPageContent a_Content)
        : m_Options(a_Options), m_Content(std::move(a_Content)),
          m_pHub(m_Content.m_pLive ? m_Content.m_pLive : &m_OwnHub) {}

    bool Authorized(const Request& a_Req) const {
        if (!m_Options.m_Token)
            return true;
        if (a_Req.has_param("token") && SameText(a_Req.get_param_value("token"), *m_Options.m_Token))
            return true;
        const std::string auth = a_Req.get_header_value("Authorization");
        if (auth.rfind("Bearer ", 0) == 0 && SameText(auth.substr(7), *m_Options.m_Token))
            return true;
        return SameText(CookieToken(a_Req.get_header_value("Cookie")), *m_Options.m_Token);
    }

    // On loopback without a token, a page of another site that a browser was
    // tricked into sending here (a name rebound to 127.0.0.1) names its own
    // host: only this machine's names are answered.
    bool HostAllowed(const Request& a_Req) const {
        if (m_Options.m_Token)
            return true;
        const std::string host = HostOfHeader(a_Req.get_header_value("Host"));
        return host == m_Options.m_Listen.m_Host || IsLoopback(host);
    }

    Handled Screen(const Request& a_Req, Response& a_Res) const {
        if (a_Req.method != "GET" && a_Req.method != "HEAD") {
            a_Res.set_header("Allow", "GET, HEAD");
            Refuse(a_Res, 405, "this page is read-only: only GET and HEAD are served");
            return Handled::Handled;
        }
        if (!HostAllowed(a_Req)) {
            Refuse(a_Res, 403, "this server answers only to this machine's own names");
            return Handled::Handled;
        }
        if (!Authorized(a_Req)) {
            Refuse(a_Res, 403, "a token is required: open the address the server printed");
            return Handled::Handled;
        }
        if (m_Options.m_Token && a_Req.has_param("token"))
            a_Res.set_header("Set-Cookie",
                             std::string(kCookie) + "=" + *m_Options.m_Token + "; Path=/; HttpOnly; SameSite=Strict");
        return Handled::Unhandled;
    }

    std::string Info() const {
        nlohmann::json tracks = nlohmann::json::array();
        for (std::size_t i = 0; i < m_Content.m_Tracks.size(); ++i)
            tracks.push_back({{"index", i}, {"name", m_Content.m_Tracks[i].m_Name}});
        return nlohmann::json{{"title", m_Content.m_Title},
                              {"instance", m_Instance},
                              {"live", m_Content.m_pLive != nullptr},
                              {"tracks", tracks},
                              {"history", static_cast<bool>(m_Content.m_History)},
                              {"calibration", static_cast<bool>(m_Content.m_CurrentCalibration)}}
            .dump();
    }

    void Stream(Response& a_Res) {
        auto history = std::make_shared<std::vector<CEvent>>();
        std::shared_ptr<CSubscription> sub = m_pHub->Subscribe(*history);
        if (!sub) {
            Refuse(a_Res, 503, "too many pages are watching this server");
            return;
        }
        auto head = std::make_shared<std::string>("retry: 2000\n\nevent: hello\ndata: " + Info() + "\n\n");
        auto missed = std::make_shared<std::uint64_t>(0);
        CEventHub* hub = m_pHub;
        a_Res.set_chunked_content_provider(
            "text/event-stream",
            [sub, history, head, missed](std::size_t, httplib::DataSink& a_Sink) {
                std::string out = std::move(*head);
                head->clear();
                for (const CEvent& e : *history)
                    out += FormatEvent(e);
                history->clear();
                if (out.empty()) {
                    std::vector<CEvent> got;
                    const bool open = sub->Wait(got, kHeartbeat);
                    if (!open && got.empty()) {
                        a_Sink.done();
                        return true;
                    }
                    for (const CEvent& e : got)
                        out += FormatEvent(e);
                    if (got.empty())
                        out = ": keep-alive\n\n";
                }
                if (const std::uint64_t m = sub->Missed(); m != *missed) {
                    *missed = m;
                    out += "event: missed\ndata: {\"missed\": " + std::to_string(m) + "}\n\n";
                }
                return a_Sink.write(out.data(), out.size());
            },
            [hub, sub](bool) { hub->Unsubscribe(sub); });
    }

    void Route() {
        for (const CAsset* a = PageAssets(); a->m_pPath; ++a)
            m_Server.Get(a->m_pPath, [a](const Request&, Response& a_Res) {
                a_Res.set_content(reinterpret_cast<const char*>(a->m_pData), a->m_nSize,
                                  std::string(a->m_pType) + "; charset=utf-8");
            });
        m_Server.Get("/api/info",
                     [this](const Request&, Response& a_Res) { a_Res.set_content(Info(), "application/json"); });
        m_Server.Get(R"(/api/tracks/(\d{1,6}))", [this](const Request& a_Req, Response& a_Res) {
            const std::size_t i = std::stoul(a_Req.matches[1]);
            if (i >= m_Content.m_Tracks.size())
                return Refuse(a_Res, 404, "no such track");
            a_Res.set_content(m_Content.m_Tracks[i].m_Json, "application/json");
        });
        m_Server.Get("/api/history", [this](const Request&, Response& a_Res) {
            if (!m_Content.m_History)
                return Refuse(a_Res, 404, "no calibration history was given (--cal-db)");
            a_Res.set_content(m_Content.m_History(), "application/json");
        });
        m_Server.Get("/api/calibration.json", [this](const Request&, Response& a_Res) {
            const std::string text = m_Content.m_CurrentCalibration ? m_Content.m_CurrentCalibration() : "";
            if (text.empty())
                return Refuse(a_Res, 404, "no calibration yet");
            a_Res.set_header("Content-Disposition", "attachment; filename=\"calibration.json\"");
            a_Res.set_content(text, "application/json");
        });
        m_Server.Get("/events", [this](const Request&, Response& a_Res) { Stream(a_Res); });
    }

    void Configure() {
        m_Server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
        m_Server.set_default_headers(CommonHeaders());
        m_Server.set_pre_routing_handler(
            [this](const Request& a_Req, Response& a_Res) { return Screen(a_Req, a_Res); });
        m_Server.set_error_handler([](const Request&, Response& a_Res) {
            if (a_Res.body.empty())
                a_Res.set_content(a_Res.status == 404 ? "not served here\n" : "refused\n", "text/plain; charset=utf-8");
        });
        m_Server.set_payload_max_length(1024);
        m_Server.set_keep_alive_max_count(100);
        m_Server.set_read_timeout(5, 0);
        // A client that stops reading holds its thread no longer than this.
        m_Server.set_write_timeout(5, 0);
        Route();
    }
};

CPageServer::CPageServer(const CServerOptions& a_Options, CPageContent a_Content)
    : m_pImpl(std::make_unique<CImpl>(a_Options, std::move(a_Content))) {
    const CListenAddress& at = a_Options.m_Listen;
    if (!IsLoopback(at.m_Host) && !a_Options.m_Token)
        throw std::invalid_argument("listening on " + at.m_Host +
                                    " (not this machine only) needs --token; give --token alone for a random one");
    if (a_Options.m_Token && a_Options.m_Token->size() < 16)
        throw std::invalid_argument("--token must have at least 16 characters");
    m_pImpl->Configure();
    if (at.m_Host.find(':') != std::string::npos)
        m_pImpl->m_Server.set_address_family(AF_INET6);
    const int port = at.m_nPort == 0 ? m_pImpl->m_Server.bind_to_any_port(at.m_Host)
                                     : (m_pImpl->m_Server.bind_to_port(at.m_Host, at.m_nPort) ? at.m_nPort : -1);
    if (port < 0)
        throw std::runtime_error("cannot listen on " + UrlHost(at.m_Host) + ":" + std::to_string(at.m_nPort) +
                                 " (in use, or not an address of this machine)");
    m_pImpl->m_nPort = port;
}

CPageServer::~CPageServer() { Stop(); }

int CPageServer::Port() const { return m_pImpl->m_nPort; }

std::string CPageServer::Url() const {
    std::string url = "http://" + UrlHost(m_pImpl->m_Options.m_Listen.m_Host) + ":" + std::to_string(Port()) + "/";
    if (m_pImpl->m_Options.m_Token)
        url += "?token=" + *m_pImpl->m_Options.m_Token;
    return url;
}

void CPageServer::Run() { m_pImpl->m_Server.listen_after_bind(); }

void CPageServer::Stop() {
    m_pImpl->m_pHub->Close();
    m_pImpl->m_Server.stop();
}

} // namespace nalvor_web
