#include "calibration_sink_impl.h"

#include "calibration_file.h"

#include <gnuradio/io_signature.h>

#include <stdexcept>

namespace gr {
namespace nalvor {

calibration_sink::sptr calibration_sink::make(const std::string& path, int average) {
    return gnuradio::make_block_sptr<calibration_sink_impl>(path, average);
}

calibration_sink_impl::calibration_sink_impl(const std::string& path, int average)
    : gr::block("calibration_sink", gr::io_signature::make(0, 0, 0), gr::io_signature::make(0, 0, 0)), d_path(path),
      d_nAverage(average >= 1 ? static_cast<std::size_t>(average) : 0) {
    if (path.empty())
        throw std::invalid_argument("calibration_sink: the path is empty");
    if (average < 1)
        throw std::invalid_argument("calibration_sink: average must be at least 1, not " + std::to_string(average));
    message_port_register_in(pmt::mp("estimates"));
    set_msg_handler(pmt::mp("estimates"), [this](const pmt::pmt_t& msg) { handle(msg); });
}

bool calibration_sink_impl::continues(const estimates_message& a_Msg) const {
    if (d_Window.empty())
        return true;
    const estimates_message& last = d_Window.back();
    if (last.channels.size() != a_Msg.channels.size() || last.reference != a_Msg.reference ||
        last.course != a_Msg.course || last.rx_freq != a_Msg.rx_freq)
        return false;
    for (const channel_estimate& c : a_Msg.channels)
        if (c.phase_jump || c.delay_jump)
            return false;
    return true;
}

estimates_message calibration_sink_impl::combined() const {
    estimates_message out = d_Window.back();
    out.start_sample = d_Window.front().start_sample;
    out.samples = d_Window.back().start_sample + d_Window.back().samples - out.start_sample;
    for (std::size_t c = 0; c < out.channels.size(); ++c) {
        if (static_cast<int>(c) == out.reference)
            continue;
        std::vector<NalvorEstimate> blocks;
        for (const estimates_message& m : d_Window)
            blocks.push_back(m.channels[c].est);
        if (NalvorCombineEstimates(blocks.data(), static_cast<int>(blocks.size()), &out.channels[c].est) != 0)
            throw std::invalid_argument("channel " + std::to_string(c) + ": " + NalvorAnalysisLastError());
    }
    return out;
}

void calibration_sink_impl::handle(const pmt::pmt_t& msg) {
    try {
        estimates_message m = estimates_from_pmt(msg);
        for (const channel_estimate& c : m.channels)
            if (c.channel != m.reference && !c.error.empty())
                throw std::invalid_argument("channel " + std::to_string(c.channel) + " has no estimate: " + c.error);
        if (!continues(m))
            d_Window.clear();
        d_Window.push_back(std::move(m));
        while (d_Window.size() > d_nAverage)
            d_Window.pop_front();
        save_calibration(d_path, combined());
        ++d_nWritten;
    } catch (const std::exception& e) {
        ++d_nRefused;
        d_logger->warn("estimates not saved to '{}': {}", d_path, e.what());
    }
}

} // namespace nalvor
} // namespace gr
