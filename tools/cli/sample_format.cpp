#include "sample_format.h"

#include "cli_error.h"

#include <cmath>
#include <cstring>

namespace nalvor_cli {
namespace {

// Recordings are little-endian on disk; samples are copied as they lie, so a
// big-endian host is refused at build time rather than given swapped samples.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the nalvor tool reads and writes little-endian samples and needs a little-endian host"
#endif
static_assert(sizeof(double) == 8 && sizeof(float) == 4, "IEEE binary64 and binary32 expected");

constexpr double kScale16 = 32768.0;
constexpr double kScale8 = 128.0;

template <typename T> T Load(const unsigned char* a_p) {
    T v;
    std::memcpy(&v, a_p, sizeof v);
    return v;
}

template <typename T> void Store(unsigned char* a_p, T a_v) { std::memcpy(a_p, &a_v, sizeof a_v); }

// Rounds to the nearest integer of [lo, hi], counting clipped values. NaN
// has no integer value and is stored as 0, counted as clipped.
long Quantise(double a_f, double a_fScale, long a_nLo, long a_nHi, std::size_t* a_pnClipped) {
    const double f = a_f * a_fScale;
    if (std::isnan(f)) {
        ++*a_pnClipped;
        return 0;
    }
    if (f < static_cast<double>(a_nLo) - 0.5) {
        ++*a_pnClipped;
        return a_nLo;
    }
    if (f >= static_cast<double>(a_nHi) + 0.5) {
        ++*a_pnClipped;
        return a_nHi;
    }
    const long n = std::lround(f);
    return n < a_nLo ? a_nLo : (n > a_nHi ? a_nHi : n);
}

} // namespace

ESampleFormat ParseFormat(const std::string& a_Name) {
    std::string name = a_Name;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "_le") == 0)
        name.resize(name.size() - 3);
    if (name == "cf64")
        return ESampleFormat::Cf64;
    if (name == "cf32")
        return ESampleFormat::Cf32;
    if (name == "ci16")
        return ESampleFormat::Ci16;
    if (name == "ci8" || name == "ci8_le")
        return ESampleFormat::Ci8;
    throw CCliError("unknown sample format '" + a_Name + "' (use cf64, cf32, ci16 or ci8)");
}

ESampleFormat ParseSigmfDatatype(const std::string& a_Name) {
    if (a_Name == "cf64_le")
        return ESampleFormat::Cf64;
    if (a_Name == "cf32_le")
        return ESampleFormat::Cf32;
    if (a_Name == "ci16_le")
        return ESampleFormat::Ci16;
    if (a_Name == "ci8")
        return ESampleFormat::Ci8;
    throw CCliError("unsupported SigMF datatype '" + a_Name + "' (supported: cf64_le, cf32_le, ci16_le, ci8)");
}

const char* SigmfDatatype(ESampleFormat a_eFormat) {
    switch (a_eFormat) {
    case ESampleFormat::Cf64:
        return "cf64_le";
    case ESampleFormat::Cf32:
        return "cf32_le";
    case ESampleFormat::Ci16:
        return "ci16_le";
    case ESampleFormat::Ci8:
        break;
    }
    return "ci8";
}

const char* FormatName(ESampleFormat a_eFormat) {
    switch (a_eFormat) {
    case ESampleFormat::Cf64:
        return "cf64";
    case ESampleFormat::Cf32:
        return "cf32";
    case ESampleFormat::Ci16:
        return "ci16";
    case ESampleFormat::Ci8:
        break;
    }
    return "ci8";
}

std::size_t BytesPerSample(ESampleFormat a_eFormat) {
    switch (a_eFormat) {
    case ESampleFormat::Cf64:
        return 16;
    case ESampleFormat::Cf32:
        return 8;
    case ESampleFormat::Ci16:
        return 4;
    case ESampleFormat::Ci8:
        break;
    }
    return 2;
}

std::vector<Ipp64fc> DecodeSamples(const unsigned char* a_pBytes, std::size_t a_nCount, ESampleFormat a_eFormat) {
    std::vector<Ipp64fc> out(a_nCount);
    const std::size_t half = BytesPerSample(a_eFormat) / 2;
    for (std::size_t i = 0; i < a_nCount; ++i) {
        const unsigned char* re = a_pBytes + 2 * half * i;
        const unsigned char* im = re + half;
        switch (a_eFormat) {
        case ESampleFormat::Cf64:
            out[i] = Ipp64fc{Load<double>(re), Load<double>(im)};
            break;
        case ESampleFormat::Cf32:
            out[i] = Ipp64fc{Load<float>(re), Load<float>(im)};
            break;
        case ESampleFormat::Ci16:
            out[i] = Ipp64fc{Load<std::int16_t>(re) / kScale16, Load<std::int16_t>(im) / kScale16};
            break;
        case ESampleFormat::Ci8:
            out[i] = Ipp64fc{Load<std::int8_t>(re) / kScale8, Load<std::int8_t>(im) / kScale8};
            break;
        }
    }
    return out;
}

std::vector<unsigned char> EncodeSamples(const std::vector<Ipp64fc>& a_Samples, ESampleFormat a_eFormat,
                                         std::size_t* a_pnClipped) {
    *a_pnClipped = 0;
    const std::size_t half = BytesPerSample(a_eFormat) / 2;
    std::vector<unsigned char> out(a_Samples.size() * 2 * half);
    for (std::size_t i = 0; i < a_Samples.size(); ++i) {
        const double parts[2] = {a_Samples[i].re, a_Samples[i].im};
        for (int k = 0; k < 2; ++k) {
            unsigned char* p = out.data() + (2 * i + k) * half;
            switch (a_eFormat) {
            case ESampleFormat::Cf64:
                Store<double>(p, parts[k]);
                break;
            case ESampleFormat::Cf32:
                Store<float>(p, static_cast<float>(parts[k]));
                break;
            case ESampleFormat::Ci16:
                Store<std::int16_t>(
                    p, static_cast<std::int16_t>(Quantise(parts[k], kScale16, -32768, 32767, a_pnClipped)));
                break;
            case ESampleFormat::Ci8:
                Store<std::int8_t>(p, static_cast<std::int8_t>(Quantise(parts[k], kScale8, -128, 127, a_pnClipped)));
                break;
            }
        }
    }
    return out;
}

} // namespace nalvor_cli
