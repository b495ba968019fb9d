#ifndef INCLUDED_NALVOR_CALIBRATION_SINK_IMPL_H
#define INCLUDED_NALVOR_CALIBRATION_SINK_IMPL_H

#include "estimates_message.h"

#include <gnuradio/nalvor/calibration_sink.h>

#include <atomic>
#include <deque>

namespace gr {
namespace nalvor {

class calibration_sink_impl : public calibration_sink {
public:
    calibration_sink_impl(const std::string& path, int average);

    std::uint64_t files_written() const override { return d_nWritten.load(); }
    std::uint64_t messages_refused() const override { return d_nRefused.load(); }

private:
    void handle(const pmt::pmt_t& msg);
    // Whether a_Msg continues the window: same channels, reference, course
    // and tuning, and no channel jumped.
    bool continues(const estimates_message& a_Msg) const;
    estimates_message combined() const;

    const std::string d_path;
    const std::size_t d_nAverage;
    std::deque<estimates_message> d_Window;
    std::atomic<std::uint64_t> d_nWritten{0}, d_nRefused{0};
};

} // namespace nalvor
} // namespace gr

#endif
