#include "sha512.h"

#include "recording_error.h"

#include <openssl/evp.h>

namespace nalvor_rec {

struct CSha512::SState {
    EVP_MD_CTX* m_pCtx = nullptr;
    ~SState() { EVP_MD_CTX_free(m_pCtx); }
};

CSha512::CSha512() : m_pState(std::make_unique<SState>()) {
    m_pState->m_pCtx = EVP_MD_CTX_new();
    if (m_pState->m_pCtx == nullptr || EVP_DigestInit_ex(m_pState->m_pCtx, EVP_sha512(), nullptr) != 1)
        throw CRecordingError("cannot start a SHA-512 digest", NALVOR_ERROR_INTERNAL);
}

CSha512::~CSha512() = default;

void CSha512::Update(const void* a_pData, std::size_t a_nBytes) {
    if (a_nBytes > 0 && EVP_DigestUpdate(m_pState->m_pCtx, a_pData, a_nBytes) != 1)
        throw CRecordingError("SHA-512 digest failed");
}

std::string CSha512::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(m_pState->m_pCtx, digest, &n) != 1)
        throw CRecordingError("SHA-512 digest failed");
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < n; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

bool IsSha512Hex(const std::string& a_Text) {
    return a_Text.size() == 128 && a_Text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

} // namespace nalvor_rec
