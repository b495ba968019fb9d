#include "data_check.h"

#include "recording_error.h"

#include <algorithm>
#include <cctype>

namespace nalvor_rec {
namespace {

std::string Lower(std::string a_Text) {
    std::transform(a_Text.begin(), a_Text.end(), a_Text.begin(),
                   [](unsigned char a_c) { return static_cast<char>(std::tolower(a_c)); });
    return a_Text;
}

} // namespace

CDataCheck::CDataCheck(const std::string& a_Expected, std::uint64_t a_nBytes, const std::string& a_DataName,
                       const std::string& a_MetaName, const std::string& a_Advice)
    : m_Expected(Lower(a_Expected)), m_DataName(a_DataName), m_MetaName(a_MetaName), m_Advice(a_Advice),
      m_nBytes(a_nBytes),
      m_pHasher(std::make_unique<CBackgroundWriter>(
          [this](const unsigned char* a_pData, std::size_t a_nCount) { m_Hash.Update(a_pData, a_nCount); })) {}

CDataCheck::~CDataCheck() = default;

void CDataCheck::Feed(std::uint64_t a_nPos, std::size_t a_nBytes, const unsigned char* a_pBytes) {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_eState == EState::kHashing && a_nPos <= m_nNext && a_nPos + a_nBytes > m_nNext) {
        const std::uint64_t skip = m_nNext - a_nPos;
        m_pHasher->Write(a_pBytes + skip, a_nBytes - static_cast<std::size_t>(skip));
        m_nNext = a_nPos + a_nBytes;
    }
    if (m_nNext >= m_nBytes)
        ConcludeLocked();
}

std::uint64_t CDataCheck::Next() const {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    return m_nNext;
}

void CDataCheck::Conclude() {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    ConcludeLocked();
}

void CDataCheck::ConcludeLocked() {
    if (m_eState == EState::kHashing) {
        m_pHasher->Drain();
        m_pHasher.reset();
        m_eState = m_Hash.HexDigest() == m_Expected ? EState::kMatched : EState::kDiffers;
    }
    if (m_eState == EState::kDiffers)
        throw CRecordingError("'" + m_DataName + "' is not the data that '" + m_MetaName +
                              "' describes: its SHA-512 differs from the metadata's core:sha512 (the pair was not "
                              "written together, or the data changed since)" +
                              m_Advice);
}

} // namespace nalvor_rec
