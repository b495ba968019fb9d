// Did-you-mean for the command line: the valid name nearest a mistyped one.
#ifndef NALVOR_TOOLS_SUGGEST_H
#define NALVOR_TOOLS_SUGGEST_H

#include <string>
#include <vector>

namespace nalvor_cli {

// The one name of a_Names that begins with a_Given, else the one nearest it
// by edit distance, or empty when none is
// near enough to be the likely intent (at most a third of its letters, and
// at least 2, differ).
std::string Nearest(const std::string& a_Given, const std::vector<std::string>& a_Names);

} // namespace nalvor_cli

#endif
