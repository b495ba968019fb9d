// calibration_sink: writes the estimates it receives as an array calibration file.
#ifndef INCLUDED_NALVOR_CALIBRATION_SINK_H
#define INCLUDED_NALVOR_CALIBRATION_SINK_H

#include <gnuradio/block.h>
#include <gnuradio/nalvor/api.h>

#include <cstdint>
#include <string>

namespace gr {
namespace nalvor {

/*!
 * \brief Saves estimates from the message port "estimates" as an array calibration file.
 * \ingroup nalvor
 *
 * After every message the file holds the latest estimate (average = 1) or
 * the std-weighted combination of the last average messages of the same
 * course and rx_freq; it is replaced atomically, so a reader (the nalvor
 * tool, align_cc) never sees it half written.
 */
class NALVOR_GR_API calibration_sink : virtual public gr::block {
public:
    typedef std::shared_ptr<calibration_sink> sptr;

    static sptr make(const std::string& path, int average = 1);

    //! Files written so far.
    virtual std::uint64_t files_written() const = 0;
    //! Messages refused so far (malformed, or a channel without an estimate).
    virtual std::uint64_t messages_refused() const = 0;
};

} // namespace nalvor
} // namespace gr

#endif
