// Samples that a floating-point output datatype cannot hold: beyond its
// largest value they would be stored as infinities, a file that no reader
// (this tool's included) takes back. Integer datatypes clip and count instead
// (recording_writer.h).
#ifndef NALVOR_TOOLS_OUTPUT_RANGE_H
#define NALVOR_TOOLS_OUTPUT_RANGE_H

#include "cli_error.h"
#include "nalvor_recording.hpp"

#include "nalvor.h"

#include <cstddef>
#include <cstdint>

namespace nalvor_cli {

// Thrown before the samples are written: the output is then never committed.
class COutOfRange : public CCliError {
public:
    using CCliError::CCliError;
};

// Checks a_nFrames frames of a_nChannels interleaved samples, the first being
// frame a_nFirst of the output; throws COutOfRange naming the first that
// a_Type cannot hold.
void RequireRepresentable(const nalvor_rec::CDatatype& a_Type, const Ipp64fc* a_pFrames, std::size_t a_nFrames,
                          int a_nChannels, std::uint64_t a_nFirst);

} // namespace nalvor_cli

#endif
