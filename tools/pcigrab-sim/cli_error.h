/* The one way pcigrab-sim reports bad input: a one-line message and exit
 * status 2. Thrown from wherever the input is found wanting and caught in
 * main, after every output file has been abandoned. */
#ifndef PCIGRAB_TOOLS_CLI_ERROR_H
#define PCIGRAB_TOOLS_CLI_ERROR_H

#include <stdexcept>
#include <string>

namespace pcigrab::cli {

constexpr int kExitBadInput = 2;

class CliError : public std::runtime_error {
  public:
    explicit CliError(const std::string &message) : std::runtime_error(message) {}
};

} // namespace pcigrab::cli

#endif
