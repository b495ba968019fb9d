// Whether --channels fits the files: channels laid out other than it says (a
// four-channel file read as two) mix samples of different receivers into
// every channel.
#ifndef NALVOR_TOOLS_LAYOUT_CHECK_H
#define NALVOR_TOOLS_LAYOUT_CHECK_H

#include "cli_recording.h"

#include <optional>
#include <string>
#include <vector>

namespace nalvor_cli {

// When --channels was given and reading the files with twice or half as many
// interleaved channels makes a pair far more coherent, or every pair's
// coherence collapsed, warns on stderr (a_Command: "array"). a_fBest is the
// highest coherence of any channel against the reference as read, or none
// to measure it here over the first samples.
void WarnOfLayout(const char* a_Command, const std::vector<std::string>& a_Paths, const CReadRequest& a_Read,
                  std::optional<double> a_fBest);

} // namespace nalvor_cli

#endif
