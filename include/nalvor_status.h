/*
 * Status codes of the libraries above the core: the analysis library
 * (nalvor_analysis.h) and the recording library (nalvor_recording.h). A
 * function of either returns 0 on success, or the kind of its failure below;
 * the library then keeps, for the calling thread, the kind and a one-line
 * English message (NalvorAnalysisLastStatus and NalvorAnalysisLastError,
 * nalvor_recording_last_status and nalvor_recording_last_error), until the
 * thread's next failing call of that library. Callers decide what to do by
 * the kind; the message is for people.
 *
 * The seven functions of nalvor.h keep their own 0 (success) and 1
 * (failure).
 */
#ifndef NALVOR_STATUS_H
#define NALVOR_STATUS_H

#define NALVOR_OK 0
/* An argument is refused: a null pointer, a count or value out of range. */
#define NALVOR_ERROR_ARGUMENT 1
/* The samples hold nothing to estimate: all zero, NaN or infinite, no
 * coherent signal between two captures. */
#define NALVOR_ERROR_NO_SIGNAL 2
/* The system failed a file operation: a file cannot be opened or read, or
 * changed while being read. */
#define NALVOR_ERROR_IO 3
/* A file's content breaks its format: metadata, datatype, archive. */
#define NALVOR_ERROR_FORMAT 4
/* A length or count beyond what the library takes. */
#define NALVOR_ERROR_LIMIT 5
/* Memory could not be had. */
#define NALVOR_ERROR_MEMORY 6
/* A fault of the library itself. */
#define NALVOR_ERROR_INTERNAL 7

#endif /* NALVOR_STATUS_H */
