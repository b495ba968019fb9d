// The recording library as the nalvor tool uses it: the one header of
// tools/recording that the tool includes. The tool's include path holds only
// this folder (face/), so the headers behind it cannot be named from the
// tool, and the layer rule refuses them by name too (cmake/check_layers.cmake);
// this file alone reaches them, through "../". Everything is in namespace nalvor_rec and
// reports failures as CRecordingError, whose message names the file and the
// fault in the library's own words and whose kind is a NALVOR_ERROR_* of
// nalvor_status.h; the tool adds the names of its options.
//
//   reading      CRecordingReader over SigMF pairs, SigMF archives and raw
//                files (CReadOptions: a raw file's datatype, rate and
//                channels); CRawStream for raw frames from a pipe;
//                CFrameSource, the frames of a file or of standard input in
//                order, and CStreamBlock, the current block of such a stream;
//                CChannelSet, the channels of one or several recordings
//   samples      CDatatype and the conversions of every SigMF datatype to
//                and from Ipp64fc; FirstNonFinite; CScratchBuffer
//   writing      CRecordingWriter, WriteRecording and COutputPlan: outputs in
//                the input's format, committed whole or not at all (and the
//                temporaries of a commit removed when the program is
//                stopped); what an output path names (output_target.h);
//                RequireNotAnInput, the guard of every output
//   calibration  the pair's and the array's calibration files
//                (LoadAnyCalibration reads either kind once), with each
//                channel's response across the band (bandpass_calibration.h)
//
// Other languages use the C interface of nalvor_recording.h instead.
#ifndef NALVOR_RECORDING_HPP
#define NALVOR_RECORDING_HPP

#include "../array_calibration.h"
#include "../calibration_file.h"
#include "../channel_set.h"
#include "../datatype.h"
#include "../frame_source.h"
#include "../input_file.h"
#include "../output_target.h"
#include "../raw_stream.h"
#include "../recording.h"
#include "../recording_error.h"
#include "../recording_writer.h"
#include "../sample_codec.h"
#include "../scratch_buffer.h"
#include "../stream_block.h"
#include "../temporaries.h"

#endif
