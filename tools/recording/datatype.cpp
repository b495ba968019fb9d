#include "datatype.h"

#include "recording_error.h"

namespace nalvor_rec {
namespace {

const char* const kFormatList = "cf64, cf32, ci32, ci16, ci8, cu32, cu16, cu8 (16 bits and more also with _le or _be)";

char KindLetter(ESampleKind a_eKind) {
    switch (a_eKind) {
    case ESampleKind::Float:
        return 'f';
    case ESampleKind::Signed:
        return 'i';
    case ESampleKind::Unsigned:
        break;
    }
    return 'u';
}

// Parses "<kind><bits>" after the leading 'c' or 'r'; nothing for other text.
std::optional<CDatatype> ParseBody(const std::string& a_Body) {
    if (a_Body.size() < 2)
        return std::nullopt;
    CDatatype type;
    switch (a_Body[0]) {
    case 'f':
        type.m_eKind = ESampleKind::Float;
        break;
    case 'i':
        type.m_eKind = ESampleKind::Signed;
        break;
    case 'u':
        type.m_eKind = ESampleKind::Unsigned;
        break;
    default:
        return std::nullopt;
    }
    const std::string bits = a_Body.substr(1);
    if (bits == "8")
        type.m_nBits = 8;
    else if (bits == "16")
        type.m_nBits = 16;
    else if (bits == "32")
        type.m_nBits = 32;
    else if (bits == "64")
        type.m_nBits = 64;
    else
        return std::nullopt;
    const bool floatBits = type.m_nBits == 32 || type.m_nBits == 64;
    const bool intBits = type.m_nBits != 64;
    if (type.IsFloat() ? !floatBits : !intBits)
        return std::nullopt;
    return type;
}

// Splits "cf32_le" into its body and byte order; a_bStrict demands the
// suffix exactly where SigMF does (16 bits and more) and nowhere else.
std::optional<CDatatype> ParseName(const std::string& a_Name, bool a_bStrict, bool* a_pbReal) {
    *a_pbReal = false;
    if (a_Name.size() < 3 || (a_Name[0] != 'c' && a_Name[0] != 'r'))
        return std::nullopt;
    *a_pbReal = a_Name[0] == 'r';
    std::string body = a_Name.substr(1);
    std::optional<bool> bigEndian;
    if (body.size() > 3 &&
        (body.compare(body.size() - 3, 3, "_le") == 0 || body.compare(body.size() - 3, 3, "_be") == 0)) {
        bigEndian = body.compare(body.size() - 3, 3, "_be") == 0;
        body.resize(body.size() - 3);
    }
    std::optional<CDatatype> type = ParseBody(body);
    if (!type)
        return std::nullopt;
    if (type->m_nBits == 8 && bigEndian && (a_bStrict || *bigEndian))
        return std::nullopt;
    if (type->m_nBits > 8 && !bigEndian && a_bStrict)
        return std::nullopt;
    type->m_bBigEndian = type->m_nBits > 8 && bigEndian.value_or(false);
    return type;
}

} // namespace

std::string CDatatype::SigmfName() const {
    std::string name = std::string("c") + KindLetter(m_eKind) + std::to_string(m_nBits);
    if (m_nBits > 8)
        name += m_bBigEndian ? "_be" : "_le";
    return name;
}

std::string CDatatype::ShortName() const {
    std::string name = std::string("c") + KindLetter(m_eKind) + std::to_string(m_nBits);
    if (m_bBigEndian)
        name += "_be";
    return name;
}

bool CDatatype::operator==(const CDatatype& a_Other) const {
    return m_eKind == a_Other.m_eKind && m_nBits == a_Other.m_nBits && m_bBigEndian == a_Other.m_bBigEndian;
}

CDatatype ParseSigmfDatatype(const std::string& a_Name) {
    bool real = false;
    const std::optional<CDatatype> type = ParseName(a_Name, true, &real);
    if (type && real)
        throw CRecordingError("datatype '" + a_Name +
                              "' holds real samples; the tool needs complex (IQ) samples, e.g. cf32_le or ci16_le");
    if (!type)
        throw CRecordingError("unsupported SigMF datatype '" + a_Name + "' (complex types: " + kFormatList + ")");
    return *type;
}

CDatatype ParseFormatName(const std::string& a_Name) {
    if (a_Name == "cfile")
        return CDatatype{ESampleKind::Float, 32, false};
    bool real = false;
    const std::optional<CDatatype> type = ParseName(a_Name, false, &real);
    if (type && real)
        throw CRecordingError("sample format '" + a_Name + "' is real-valued; the tool needs complex (IQ) samples");
    if (!type)
        throw CRecordingError("unknown sample format '" + a_Name + "' (use " + kFormatList + ", or cfile)");
    return *type;
}

std::optional<CDatatype> DatatypeOfExtension(const std::string& a_Extension) {
    if (a_Extension.size() < 2 || a_Extension[0] != '.' || a_Extension[1] != 'c')
        return std::nullopt;
    try {
        return ParseFormatName(a_Extension.substr(1));
    } catch (const CRecordingError&) {
        return std::nullopt;
    }
}

} // namespace nalvor_rec
