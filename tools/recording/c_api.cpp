// The C interface of nalvor_recording.h over CRecordingReader. No exception
// crosses it: each becomes a status that carries its kind, and a message kept
// for the thread (and copied to the caller's buffer where one is given).
#include "nalvor_recording.h"

#include "recording.h"
#include "recording_error.h"

#include <cmath>
#include <cstring>
#include <new>

struct nalvor_recording {
    std::unique_ptr<nalvor_rec::CRecordingReader> m_pReader;
    std::string m_Datatype, m_Metadata;
};

namespace {

thread_local int t_nLastStatus = NALVOR_OK;
thread_local std::string t_LastError;

int Report(char* a_pErr, int a_nErrLen, int a_nKind, const char* a_Message) {
    t_nLastStatus = a_nKind;
    try {
        t_LastError = a_Message;
    } catch (const std::bad_alloc&) {
        t_LastError.clear(); // the kind is still told
    }
    if (a_pErr && a_nErrLen > 0) {
        std::strncpy(a_pErr, a_Message, static_cast<std::size_t>(a_nErrLen) - 1);
        a_pErr[a_nErrLen - 1] = '\0';
    }
    return a_nKind;
}

template <class F> int Guard(char* a_pErr, int a_nErrLen, F a_Body) {
    try {
        a_Body();
        return NALVOR_OK;
    } catch (const std::bad_alloc&) {
        return Report(a_pErr, a_nErrLen, NALVOR_ERROR_MEMORY, "out of memory");
    } catch (const nalvor_rec::CRecordingError& e) {
        return Report(a_pErr, a_nErrLen, e.Kind(), e.what());
    } catch (const std::exception& e) {
        return Report(a_pErr, a_nErrLen, NALVOR_ERROR_INTERNAL, e.what());
    }
}

} // namespace

extern "C" int nalvor_recording_open(const char* path, const char* format_or_null, nalvor_recording** out, char* err,
                                     int errlen) {
    if (!path || !out)
        return Report(err, errlen, NALVOR_ERROR_ARGUMENT, "null path or output");
    *out = nullptr;
    return Guard(err, errlen, [&] {
        nalvor_rec::CReadOptions options;
        if (format_or_null)
            options.m_Format = format_or_null;
        auto rec = std::make_unique<nalvor_recording>();
        rec->m_pReader = std::make_unique<nalvor_rec::CRecordingReader>(path, options);
        rec->m_Datatype = rec->m_pReader->Type().SigmfName();
        const auto* meta = rec->m_pReader->Meta();
        rec->m_Metadata = meta ? meta->m_Json.dump() : std::string("null");
        *out = rec.release();
    });
}

extern "C" int nalvor_recording_info_get(const nalvor_recording* rec, nalvor_recording_info* info) {
    if (!rec || !info)
        return Report(nullptr, 0, NALVOR_ERROR_ARGUMENT, "null recording or output");
    info->samples = static_cast<int64_t>(rec->m_pReader->Samples());
    info->channels = rec->m_pReader->Channels();
    info->datatype = rec->m_Datatype.c_str();
    const auto rate = rec->m_pReader->SampleRate();
    info->sample_rate = rate ? *rate : std::nan("");
    info->metadata_json = rec->m_Metadata.c_str();
    return NALVOR_OK;
}

extern "C" int nalvor_recording_read(const nalvor_recording* rec, int64_t offset, int64_t count,
                                     double* interleaved_out, char* err, int errlen) {
    if (!rec || !interleaved_out)
        return Report(err, errlen, NALVOR_ERROR_ARGUMENT, "null recording or output");
    if (offset < 0 || count < 0)
        return Report(err, errlen, NALVOR_ERROR_ARGUMENT, "negative offset or count");
    return Guard(err, errlen, [&] {
        // Ipp64fc is two doubles, real first: the interleaved layout.
        static_assert(sizeof(Ipp64fc) == 2 * sizeof(double), "Ipp64fc is two doubles");
        rec->m_pReader->Read(static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(count),
                             reinterpret_cast<Ipp64fc*>(interleaved_out));
        rec->m_pReader->Verify();
    });
}

extern "C" int nalvor_recording_read_channel(const nalvor_recording* rec, int channel, int64_t offset, int64_t count,
                                             double* interleaved_out, char* err, int errlen) {
    if (!rec || !interleaved_out)
        return Report(err, errlen, NALVOR_ERROR_ARGUMENT, "null recording or output");
    if (offset < 0 || count < 0)
        return Report(err, errlen, NALVOR_ERROR_ARGUMENT, "negative offset or count");
    return Guard(err, errlen, [&] {
        rec->m_pReader->ReadChannel(channel, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(count),
                                    reinterpret_cast<Ipp64fc*>(interleaved_out));
        rec->m_pReader->Verify();
    });
}

extern "C" void nalvor_recording_close(nalvor_recording* rec) { delete rec; }

extern "C" int nalvor_recording_last_status(void) { return t_nLastStatus; }

extern "C" const char* nalvor_recording_last_error(void) { return t_LastError.c_str(); }
