#include "correction.h"

#include <cmath>
#include <stdexcept>

namespace gr {
namespace nalvor {

void check_corrections(const correction_set& a_Set, int a_nChannels, int a_nReference) {
    if (static_cast<int>(a_Set.channels.size()) != a_nChannels)
        throw std::invalid_argument("the calibration has " + std::to_string(a_Set.channels.size()) +
                                    " channels, the block " + std::to_string(a_nChannels));
    if (a_Set.reference != a_nReference)
        throw std::invalid_argument("the calibration's reference is channel " + std::to_string(a_Set.reference) +
                                    ", the block's channel " + std::to_string(a_nReference));
    for (std::size_t c = 0; c < a_Set.channels.size(); ++c) {
        const correction& k = a_Set.channels[c];
        const std::string which = "channel " + std::to_string(c);
        if (!std::isfinite(k.time) || !std::isfinite(k.phase) || !std::isfinite(k.gain))
            throw std::invalid_argument(which + " has a correction that is not finite");
        if (!(k.gain > 0))
            throw std::invalid_argument(which + " has a gain that is not positive");
        if (std::fabs(k.time) > kMaxAlignDelay)
            throw std::invalid_argument(which + " has a delay of " + std::to_string(k.time) + " samples, beyond the " +
                                        std::to_string(kMaxAlignDelay) + " that align_cc takes");
    }
}

correction_set corrections_of(int a_nReference, const std::vector<double>& a_Times, const std::vector<double>& a_Phases,
                              const std::vector<double>& a_Gains, const std::string& a_Source) {
    if (a_Times.size() != a_Phases.size() || a_Times.size() != a_Gains.size())
        throw std::invalid_argument("delays, phases and gains must have one value per channel");
    correction_set s;
    s.reference = a_nReference;
    s.source = a_Source;
    for (std::size_t c = 0; c < a_Times.size(); ++c)
        s.channels.push_back(correction{a_Times[c], a_Phases[c], a_Gains[c], static_cast<int>(c) == a_nReference});
    return s;
}

} // namespace nalvor
} // namespace gr
