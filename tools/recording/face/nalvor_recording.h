/*
 * The recording reader as a C interface (libnalvor_recording.so), for the
 * Python package and other callers that load it at run time. Reads SigMF
 * pairs, SigMF archives and raw files as the nalvor tool does.
 *
 * Every function returns 0 (NALVOR_OK) on success, or the kind of its
 * failure (NALVOR_ERROR_* of nalvor_status.h: NALVOR_ERROR_IO when the system
 * failed to open or read a file, NALVOR_ERROR_FORMAT when its content breaks
 * the format, NALVOR_ERROR_ARGUMENT for a refused argument or window,
 * NALVOR_ERROR_MEMORY), and keeps the kind and a one-line message for the
 * thread (nalvor_recording_last_status, nalvor_recording_last_error). A
 * function taking err also writes the message there (at most errlen bytes,
 * always terminated) on failure; err may be NULL.
 */
#ifndef NALVOR_RECORDING_H
#define NALVOR_RECORDING_H

#include "nalvor_status.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define NALVOR_RECORDING_API __attribute__((visibility("default")))
#else
#define NALVOR_RECORDING_API
#endif

typedef struct nalvor_recording nalvor_recording;

typedef struct nalvor_recording_info {
    int64_t samples;           /* complex samples of each channel */
    int channels;              /* channels, interleaved (SigMF core:num_channels) */
    const char* datatype;      /* SigMF name, e.g. "cf32_le", "cu8" */
    double sample_rate;        /* Hz, or NaN when unknown */
    const char* metadata_json; /* the SigMF metadata; "null" for raw files */
} nalvor_recording_info;

/* Opens a recording. format_or_null gives a raw file's datatype ("cf32",
 * "ci16_be", "cu8", ...); NULL or "" takes it from the metadata or the
 * extension. On success *out must be closed with nalvor_recording_close. */
NALVOR_RECORDING_API int nalvor_recording_open(const char* path, const char* format_or_null, nalvor_recording** out,
                                               char* err, int errlen);

/* Fills *info; its strings stay valid until the recording is closed. */
NALVOR_RECORDING_API int nalvor_recording_info_get(const nalvor_recording* rec, nalvor_recording_info* info);

/* A SigMF dataset whose metadata holds core:sha512 is checked against it by
 * the reads: the first read also hashes what it did not read (once per
 * recording), and a dataset that differs fails every read, naming both files.
 * Metadata nesting more than 64 objects and arrays deep, or longer than
 * 16 MiB, is refused by nalvor_recording_open. */

/* Reads count samples from offset as 2*count doubles (real, imaginary).
 * Fails for a recording of several channels: read those by channel. */
NALVOR_RECORDING_API int nalvor_recording_read(const nalvor_recording* rec, int64_t offset, int64_t count,
                                               double* interleaved_out, char* err, int errlen);

/* The same for one channel (0 .. channels - 1) of any recording; only the
 * window's bytes are read. May be called from several threads at once. */
NALVOR_RECORDING_API int nalvor_recording_read_channel(const nalvor_recording* rec, int channel, int64_t offset,
                                                       int64_t count, double* interleaved_out, char* err, int errlen);

NALVOR_RECORDING_API void nalvor_recording_close(nalvor_recording* rec);

/* The kind and the message of the last failure of this thread's calls;
 * NALVOR_OK and "" if none has failed. The message stays valid until the
 * thread's next failing call. */
NALVOR_RECORDING_API int nalvor_recording_last_status(void);
NALVOR_RECORDING_API const char* nalvor_recording_last_error(void);

#ifdef __cplusplus
}
#endif

#endif
