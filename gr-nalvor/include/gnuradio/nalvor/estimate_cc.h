// estimate_cc: delay, phase and gain of every channel against the reference,
// block by block, tracked, as messages.
#ifndef INCLUDED_NALVOR_ESTIMATE_CC_H
#define INCLUDED_NALVOR_ESTIMATE_CC_H

#include <gnuradio/nalvor/api.h>
#include <gnuradio/block.h>

#include <cstdint>

namespace gr {
namespace nalvor {

/*!
 * \brief Estimates N channels against a reference per block (refined method) and tracks them.
 * \ingroup nalvor
 *
 * Every hop samples (0: hop = block) it estimates a block of block samples of
 * each channel against the reference channel and publishes one dictionary
 * on the message port "estimates". It reads rx_time, rx_rate and rx_freq
 * tags: a change of rx_freq or rx_rate, or a jump of rx_time (an overflow),
 * starts a new course, and no block spans it. The estimates run on other
 * threads while the block takes further samples: the stream never waits
 * for them (it holds back its last sample until they are published, so
 * that the last block's message still goes out at the end of a stream).
 */
class NALVOR_GR_API estimate_cc : virtual public gr::block {
public:
    typedef std::shared_ptr<estimate_cc> sptr;

    static sptr make(int nchan, int block, int hop = 0, int reference = 0);

    //! Blocks estimated so far.
    virtual std::uint64_t blocks_estimated() const = 0;
    //! Courses so far: 1 at the start, one more at each retune or time jump.
    virtual int courses() const = 0;
};

} // namespace nalvor
} // namespace gr

#endif
