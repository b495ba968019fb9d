// The check of a SigMF dataset against its metadata's core:sha512, made
// while the samples are read: the bytes read in order from the start are
// hashed as they pass (a streamed read of the whole recording hashes
// everything, with no second pass), and whatever a run did not read so is
// read for the hash alone when the run asks for the verdict. A dataset whose
// hash differs is refused, naming both files: it is not the data its
// metadata describes (a pair half-replaced, or data changed since). The
// hash runs on a thread of its own (background_writer.h), beside the
// decoding: SHA-512 is slower than reading and decoding.
#ifndef NALVOR_RECORDING_DATA_CHECK_H
#define NALVOR_RECORDING_DATA_CHECK_H

#include "background_writer.h"
#include "sha512.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace nalvor_rec {

class CDataCheck {
public:
    // a_Expected: the metadata's core:sha512 (checked to be 128 hex digits
    // by the caller); a_nBytes: the dataset's size; a_Advice: what the
    // caller's users may do to read the recording anyway, appended to the
    // message of a mismatch ("" for nothing).
    CDataCheck(const std::string& a_Expected, std::uint64_t a_nBytes, const std::string& a_DataName,
               const std::string& a_MetaName, const std::string& a_Advice = "");
    ~CDataCheck();
    CDataCheck(const CDataCheck&) = delete;
    CDataCheck& operator=(const CDataCheck&) = delete;

    // Hashes the bytes [a_nPos, a_nPos + a_nBytes) beyond those hashed so
    // far, when they continue them. Throws CRecordingError once the whole
    // dataset is hashed and differs (and at every call after). Safe to call
    // from several threads at once.
    void Feed(std::uint64_t a_nPos, std::size_t a_nBytes, const unsigned char* a_pBytes);
    // The first byte not hashed yet; the dataset's size once all are.
    std::uint64_t Next() const;
    std::uint64_t Size() const { return m_nBytes; }
    // Throws as Feed does; call once Next() == Size().
    void Conclude();

private:
    void ConcludeLocked();

    const std::string m_Expected, m_DataName, m_MetaName, m_Advice;
    const std::uint64_t m_nBytes;
    mutable std::mutex m_Mutex;
    CSha512 m_Hash;                               // the hashing thread's until concluded
    std::unique_ptr<CBackgroundWriter> m_pHasher; // the hashing thread
    std::uint64_t m_nNext = 0;
    enum class EState { kHashing, kMatched, kDiffers } m_eState = EState::kHashing;
};

} // namespace nalvor_rec

#endif
