// Bounds on SigMF metadata, read and written. A reader takes metadata of at
// most kMaxMetaBytes whose values nest at most kMaxMetaDepth objects and
// arrays deep: far beyond any real recording's (SigMF's own objects nest
// three deep, extensions a few more), while deeper ones only exhaust the
// stack of whatever copies them. A writer indents only the outer levels,
// so that the metadata copied into an output stays about the size of the
// input's, however its values nest (indenting every level, as a
// pretty-printer does, grows with the square of the depth).
#ifndef NALVOR_RECORDING_META_BOUNDS_H
#define NALVOR_RECORDING_META_BOUNDS_H

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace nalvor_rec {

constexpr std::size_t kMaxMetaBytes = std::size_t{16} << 20;
constexpr int kMaxMetaDepth = 64;

// Throws CRecordingError naming a_Name when a_Text nests objects and arrays
// deeper than kMaxMetaDepth; run before parsing, which would recurse.
void RequireShallowJson(const std::string& a_Text, const std::string& a_Name);

// a_Meta as text: the top-level object, and the objects and arrays directly
// in it, one member or element a line; everything deeper on its line as
// compact JSON. Ends in a newline.
std::string MetaText(const nlohmann::json& a_Meta);

} // namespace nalvor_rec

#endif
