// The one exception type of the command-line tool: its message is printed as
// a single line and the process exits with a non-zero code.
#ifndef NALVOR_TOOLS_CLI_ERROR_H
#define NALVOR_TOOLS_CLI_ERROR_H

#include <stdexcept>
#include <string>

namespace nalvor_cli {

class CCliError : public std::runtime_error {
public:
    explicit CCliError(const std::string& a_Message) : std::runtime_error(a_Message) {}
};

} // namespace nalvor_cli

#endif
