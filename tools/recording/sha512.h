// SHA-512 of a stream of bytes (OpenSSL's EVP digest), as SigMF's
// core:sha512 holds it: 128 lower-case hex digits of the dataset file's hash.
#ifndef NALVOR_RECORDING_SHA512_H
#define NALVOR_RECORDING_SHA512_H

#include <cstddef>
#include <memory>
#include <string>

namespace nalvor_rec {

class CSha512 {
public:
    CSha512();
    ~CSha512();
    CSha512(const CSha512&) = delete;
    CSha512& operator=(const CSha512&) = delete;

    void Update(const void* a_pData, std::size_t a_nBytes);
    // The digest of everything given; the object is then spent.
    std::string HexDigest();

private:
    struct SState;
    std::unique_ptr<SState> m_pState;
};

// True for 128 hex digits (either case), the form of a core:sha512.
bool IsSha512Hex(const std::string& a_Text);

} // namespace nalvor_rec

#endif
