#include "calibration_file.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace gr {
namespace nalvor {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;
const char* const kMarker = "nalvor_array_calibration";

double finite_at(const json& a_Obj, const char* a_Key, const std::string& a_Where) {
    if (!a_Obj.contains(a_Key) || !a_Obj[a_Key].is_number() || !std::isfinite(a_Obj[a_Key].get<double>()))
        throw std::runtime_error(a_Where + " has no finite '" + a_Key + "'");
    return a_Obj[a_Key].get<double>();
}

correction_set corrections_of_json(const json& a_Doc, const std::string& a_Name) {
    const std::string where = "array calibration '" + a_Name + "'";
    if (!a_Doc.is_object())
        throw std::runtime_error(where + " is not a JSON object");
    if (!a_Doc.contains(kMarker) || a_Doc[kMarker] != 1)
        throw std::runtime_error(where + " lacks \"" + std::string(kMarker) + "\": 1");
    if (!a_Doc.contains("channels") || !a_Doc["channels"].is_array() || a_Doc["channels"].empty())
        throw std::runtime_error(where + " has no channels");
    const json& channels = a_Doc["channels"];
    if (!a_Doc.contains("reference") || !a_Doc["reference"].is_number_integer() ||
        a_Doc["reference"].get<std::int64_t>() < 0 ||
        a_Doc["reference"].get<std::int64_t>() >= static_cast<std::int64_t>(channels.size()))
        throw std::runtime_error(where + " has no 'reference' among its " + std::to_string(channels.size()) +
                                 " channels");
    correction_set s;
    s.reference = a_Doc["reference"].get<int>();
    s.source = "file";
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const json& c = channels[i];
        const std::string at = where + ": channels[" + std::to_string(i) + "]";
        if (!c.is_object() || !c.contains("channel") || !c["channel"].is_number_integer() ||
            c["channel"].get<std::int64_t>() != static_cast<std::int64_t>(i))
            throw std::runtime_error(at + " is not channel " + std::to_string(i));
        correction k{finite_at(c, "time", at), finite_at(c, "phase", at), finite_at(c, "gain", at),
                     static_cast<int>(i) == s.reference};
        if (!(k.gain > 0))
            throw std::runtime_error(at + " has a gain that is not positive");
        s.channels.push_back(k);
    }
    return s;
}

// A PMT calibration dictionary as the JSON it mirrors.
json json_of_calibration_pmt(const pmt::pmt_t& a_Msg) {
    json doc = {{kMarker, 1}};
    if (const std::optional<double> r = number_at(a_Msg, "reference"))
        doc["reference"] = static_cast<std::int64_t>(*r);
    const pmt::pmt_t channels = pmt::dict_ref(a_Msg, pmt::mp("channels"), pmt::PMT_NIL);
    json list = json::array();
    const std::size_t n = pmt::is_vector(channels) ? pmt::length(channels) : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const pmt::pmt_t c = pmt::vector_ref(channels, i);
        json entry = json::object();
        if (pmt::is_dict(c))
            for (const char* k : {"time", "phase", "gain"})
                if (const std::optional<double> v = number_at(c, k))
                    entry[k] = *v;
        if (pmt::is_dict(c))
            if (const std::optional<double> ch = number_at(c, "channel"))
                entry["channel"] = static_cast<std::int64_t>(*ch);
        list.push_back(entry);
    }
    doc["channels"] = list;
    return doc;
}

// A PMT calibration dictionary has per-channel "time"; an estimates one
// "delay_samples".
bool is_calibration_pmt(const pmt::pmt_t& a_Msg) {
    if (pmt::dict_has_key(a_Msg, pmt::mp(kMarker)))
        return true;
    const pmt::pmt_t channels = pmt::dict_ref(a_Msg, pmt::mp("channels"), pmt::PMT_NIL);
    return pmt::is_vector(channels) && pmt::length(channels) > 0 && pmt::is_dict(pmt::vector_ref(channels, 0)) &&
           pmt::dict_has_key(pmt::vector_ref(channels, 0), pmt::mp("time"));
}

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string errno_text() { return std::strerror(errno); }

} // namespace

correction_set parse_calibration(const std::string& a_Text, const std::string& a_Name) {
    const json doc = json::parse(a_Text, nullptr, false);
    if (doc.is_discarded())
        throw std::runtime_error("array calibration '" + a_Name + "' is not JSON");
    return corrections_of_json(doc, a_Name);
}

correction_set load_calibration_file(const std::string& a_Path) {
    std::ifstream in(a_Path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open the array calibration '" + a_Path + "': " + errno_text());
    std::string text;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxFileBytes)
            throw std::runtime_error("array calibration '" + a_Path + "' is over 16 MiB");
    }
    return parse_calibration(text, a_Path);
}

correction_set corrections_of_estimates(const estimates_message& a_Msg, const std::string& a_Source) {
    correction_set s;
    s.reference = a_Msg.reference;
    s.source = a_Source;
    for (const channel_estimate& c : a_Msg.channels) {
        if (c.channel != a_Msg.reference && !c.error.empty())
            throw std::invalid_argument("channel " + std::to_string(c.channel) + " has no estimate: " + c.error);
        s.channels.push_back(correction{c.est.time, c.est.phase, c.est.gain, c.channel == a_Msg.reference});
    }
    return s;
}

correction_set corrections_of_message(const pmt::pmt_t& a_Msg) {
    if (pmt::is_symbol(a_Msg)) {
        correction_set s = load_calibration_file(pmt::symbol_to_string(a_Msg));
        s.source = "file";
        return s;
    }
    if (!pmt::is_dict(a_Msg))
        throw std::invalid_argument("a calibration message is a dictionary or a file name");
    if (is_calibration_pmt(a_Msg)) {
        correction_set s = corrections_of_json(json_of_calibration_pmt(a_Msg), "message");
        s.source = "message";
        return s;
    }
    return corrections_of_estimates(estimates_from_pmt(a_Msg), "message");
}

std::string calibration_text(const estimates_message& a_Msg) {
    json channels = json::array();
    for (const channel_estimate& c : a_Msg.channels) {
        const bool ref = c.channel == a_Msg.reference;
        const NalvorEstimate& e = c.est;
        channels.push_back({{"channel", c.channel},
                            {"time", ref ? 0.0 : e.time},
                            {"phase", ref ? 0.0 : e.phase},
                            {"gain", ref ? 1.0 : e.gain},
                            {"time_std", ref ? 0.0 : e.time_std},
                            {"phase_std", ref ? 0.0 : e.phase_std},
                            {"gain_std", ref ? 0.0 : e.gain_std},
                            {"coherence", ref ? 1.0 : e.coherence},
                            {"flags", flag_names(ref ? 0 : e.flags)}});
    }
    const json doc = {{kMarker, 1},
                      {"reference", a_Msg.reference},
                      {"channels", channels},
                      {"measured_on",
                       {{"recordings", json::array()},
                        {"offset", a_Msg.start_sample},
                        {"count", a_Msg.samples},
                        {"sample_rate", a_Msg.sample_rate ? json(*a_Msg.sample_rate) : json()},
                        {"rx_freq", a_Msg.rx_freq ? json(*a_Msg.rx_freq) : json()},
                        {"utc", utc_now()}}}};
    return doc.dump(2) + "\n";
}

void write_file_atomically(const std::string& a_Path, const std::string& a_Text) {
    // A name no other writer uses; created with the user's umask, as any file.
    static std::atomic<unsigned> s_nCount{0};
    const std::string temp = a_Path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(s_nCount.fetch_add(1));
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw std::runtime_error("cannot create a temporary file beside '" + a_Path + "': " + errno_text());
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < a_Text.size()) {
        const ssize_t n = write(fd, a_Text.data() + done, a_Text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = ok && fsync(fd) == 0;
    std::string why = ok ? std::string() : errno_text();
    ok = close(fd) == 0 && ok;
    if (ok && std::rename(temp.c_str(), a_Path.c_str()) == 0)
        return;
    if (why.empty())
        why = errno_text();
    std::remove(temp.c_str());
    throw std::runtime_error("cannot write '" + a_Path + "': " + why);
}

} // namespace nalvor
} // namespace gr
