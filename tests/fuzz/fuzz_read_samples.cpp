// Sample decoding of every datatype from hostile bytes: decoded values are
// finite for integer types and inside [-1, 1), and encoding them again gives
// back the stored bytes, nothing clipped (floats: the same values).
#include "sample_codec.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char* const kTypes[] = {"cf64_le", "cf64_be", "cf32_le", "cf32_be", "ci32_le", "ci32_be", "ci16_le",
                              "ci16_be", "ci8",     "cu32_le", "cu32_be", "cu16_le", "cu16_be", "cu8"};

void Check(bool a_bOk, const char* a_What) {
    if (!a_bOk) {
        std::fprintf(stderr, "check failed: %s\n", a_What);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_pData, std::size_t a_nSize) {
    if (a_nSize < 1)
        return 0;
    const nalvor_rec::CDatatype type =
        nalvor_rec::ParseSigmfDatatype(kTypes[a_pData[0] % (sizeof kTypes / sizeof kTypes[0])]);
    const std::size_t count = (a_nSize - 1) / type.SampleBytes();
    if (count == 0)
        return 0;
    std::vector<Ipp64fc> samples(count);
    nalvor_rec::DecodeSamples(a_pData + 1, count, type, samples.data());
    std::size_t clipped = 0;
    const std::vector<unsigned char> again = nalvor_rec::EncodeSamples(samples.data(), count, type, &clipped);
    Check(again.size() == count * type.SampleBytes(), "encoded size");
    if (!type.IsFloat()) {
        for (const Ipp64fc& s : samples)
            Check(s.re >= -1 && s.re < 1 && s.im >= -1 && s.im < 1, "integer samples inside [-1, 1)");
        Check(clipped == 0, "nothing clipped");
        Check(std::memcmp(again.data(), a_pData + 1, again.size()) == 0, "integer bytes round trip");
        return 0;
    }
    std::vector<Ipp64fc> back(count);
    nalvor_rec::DecodeSamples(again.data(), count, type, back.data());
    for (std::size_t i = 0; i < count; ++i) {
        const bool same = (back[i].re == samples[i].re || (std::isnan(back[i].re) && std::isnan(samples[i].re))) &&
                          (back[i].im == samples[i].im || (std::isnan(back[i].im) && std::isnan(samples[i].im)));
        Check(same, "float values round trip");
    }
    return 0;
}
