// The exception types of the command-line tool: the message is printed as a
// single line. A CCliError is bad input (exit 1): a value out of its range,
// an option that does not fit the data. A CUsageError is a command line that
// cannot be right whatever the data (a missing option, options that do not
// go together), as CLI11's own refusals are: exit 2, with the command's help
// to turn to.
#ifndef NALVOR_TOOLS_CLI_ERROR_H
#define NALVOR_TOOLS_CLI_ERROR_H

#include <stdexcept>
#include <string>

namespace nalvor_cli {

class CCliError : public std::runtime_error {
public:
    explicit CCliError(const std::string& a_Message) : std::runtime_error(a_Message) {}
};

class CUsageError : public CCliError {
public:
    using CCliError::CCliError;
};

} // namespace nalvor_cli

#endif
