#ifndef INCLUDED_NALVOR_ALIGN_CC_IMPL_H
#define INCLUDED_NALVOR_ALIGN_CC_IMPL_H

#include "channel_aligner.h"
#include "correction.h"
#include "worker_pool.h"

#include <gnuradio/nalvor/align_cc.h>

#include <mutex>
#include <optional>

namespace gr {
namespace nalvor {

enum class retune_policy { keep, hold, drop };

class align_cc_impl : public align_cc {
public:
    align_cc_impl(int nchan, int reference, const std::string& calibration, const std::string& on_retune);

    void load_calibration(const std::string& path) override;
    void set_corrections(const std::vector<double>& delays, const std::vector<double>& phases,
                         const std::vector<double>& gains) override;
    std::vector<double> delays() const override;
    std::vector<double> phases() const override;
    std::vector<double> gains() const override;
    bool stale() const override;

    void forecast(int noutput_items, gr_vector_int& ninput_items_required) override;
    int general_work(int noutput_items, gr_vector_int& ninput_items, gr_vector_const_void_star& input_items,
                     gr_vector_void_star& output_items) override;

private:
    // Why the outputs from a sample on are what they are.
    enum class state { aligned, held };

    void handle_calibration(const pmt::pmt_t& msg);
    void queue(correction_set corrections);
    std::int64_t ahead() const;
    void switch_to(const correction_set& corrections, std::uint64_t at, bool stale);
    void on_retune(std::uint64_t at, double freq);
    void tag_switch(std::uint64_t at);
    // The corrections in force from sample at, on the port "status".
    void publish_status(std::uint64_t at);
    std::optional<std::pair<std::uint64_t, double>> next_retune(std::uint64_t from, std::uint64_t to);

    const int d_nchan, d_reference;
    const retune_policy d_policy;
    // Outputs [first, end) under one correction (or zeros, held).
    struct run {
        std::uint64_t first, end;
        correction_set corrections;
        bool held;
    };

    std::vector<channel_aligner> d_channels;
    worker_pool d_pool;
    std::vector<run> d_runs;
    mutable std::mutex d_lock; // d_current and d_pending: calls from other threads
    correction_set d_current;
    std::optional<correction_set> d_pending;
    state d_state = state::aligned;
    bool d_stale = false;
    std::optional<double> d_freq;
};

} // namespace nalvor
} // namespace gr

#endif
