// SigMF archives from hostile bytes: listing, picking and reading members
// either refuse with a CRecordingError or read exactly what was asked.
#include "recording_error.h"
#include "sigmf_archive.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_pData, std::size_t a_nSize) {
    nalvor_rec::CArchiveSource source;
    source.m_pData = a_pData;
    source.m_nSize = a_nSize;
    try {
        const auto recordings = nalvor_rec::ListArchive(source);
        if (recordings.empty()) {
            std::fprintf(stderr, "check failed: a listing without recordings was not refused\n");
            std::abort();
        }
        const auto& rec = recordings.front();
        nalvor_rec::ReadArchiveText(source, rec.m_MetaMember, 1 << 16);
        std::vector<unsigned char> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(rec.m_nDataBytes, 4096)));
        nalvor_rec::ReadArchiveRange(source, rec.m_DataMember, 0, bytes.size(), bytes.data());
        nalvor_rec::PickRecording(source, rec.m_Name);
    } catch (const nalvor_rec::CRecordingError&) {
    }
    return 0;
}
