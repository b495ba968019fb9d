#include "output_range.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace nalvor_cli {
namespace {

bool Holds(const nalvor_rec::CDatatype& a_Type, double a_f) {
    return a_Type.m_nBits == 64 ? std::isfinite(a_f) : std::isfinite(static_cast<float>(a_f));
}

} // namespace

void RequireRepresentable(const nalvor_rec::CDatatype& a_Type, const Ipp64fc* a_pFrames, std::size_t a_nFrames,
                          int a_nChannels, std::uint64_t a_nFirst) {
    if (!a_Type.IsFloat())
        return;
    const std::size_t values = a_nFrames * static_cast<std::size_t>(a_nChannels);
    for (std::size_t i = 0; i < values; ++i) {
        const Ipp64fc& v = a_pFrames[i];
        if (Holds(a_Type, v.re) && Holds(a_Type, v.im))
            continue;
        const auto channels = static_cast<std::size_t>(a_nChannels);
        const std::string channel = a_nChannels > 1 ? " of channel " + std::to_string(i % channels) : "";
        char text[200];
        std::snprintf(text, sizeof text, "output sample %llu%s would be (%.3g, %.3g), beyond what %s holds",
                      static_cast<unsigned long long>(a_nFirst + i / channels), channel.c_str(), v.re, v.im,
                      a_Type.ShortName().c_str());
        throw COutOfRange(text);
    }
}

} // namespace nalvor_cli
