// align_cc: removes every channel's delay, phase and gain relative to the
// reference channel, as the library's Compensate does over the whole stream.
#ifndef INCLUDED_NALVOR_ALIGN_CC_H
#define INCLUDED_NALVOR_ALIGN_CC_H

#include <gnuradio/block.h>
#include <gnuradio/nalvor/api.h>

#include <string>
#include <vector>

namespace gr {
namespace nalvor {

/*!
 * \brief Aligns N channels to a reference with the library's fractional shifter.
 * \ingroup nalvor
 *
 * Output k of channel c is what Compensate gives at sample k for the whole
 * stream of channel c with that channel's correction (the reference is
 * copied); corrections come from an array calibration file and/or from
 * messages on the input port "calibration" (an estimates dictionary of
 * estimate_cc, a calibration dictionary, or a file name). A new correction
 * takes effect at the first sample not yet produced, which is tagged
 * time_est, phase_est, amp_est and nalvor_cal on every output, and
 * published as a dictionary on the message port "status".
 *
 * on_retune says what a change of rx_freq does: "keep" applies the
 * correction on (tagged stale), "hold" outputs zeros until a new correction
 * arrives, "drop" passes the channels through uncorrected.
 */
class NALVOR_GR_API align_cc : virtual public gr::block {
public:
    typedef std::shared_ptr<align_cc> sptr;

    static sptr make(int nchan, int reference = 0, const std::string& calibration = "",
                     const std::string& on_retune = "keep");

    //! Loads an array calibration file ("": none, every channel copied); it
    //! applies from the next sample produced.
    virtual void load_calibration(const std::string& path) = 0;
    //! Corrections (samples, rad, linear) to apply from the next sample produced.
    virtual void set_corrections(const std::vector<double>& delays, const std::vector<double>& phases,
                                 const std::vector<double>& gains) = 0;
    //! The corrections in force: delay, phase and gain per channel.
    virtual std::vector<double> delays() const = 0;
    virtual std::vector<double> phases() const = 0;
    virtual std::vector<double> gains() const = 0;
    //! True after a retune until a new correction arrives.
    virtual bool stale() const = 0;
};

} // namespace nalvor
} // namespace gr

#endif
