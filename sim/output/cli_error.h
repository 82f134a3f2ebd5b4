/* How pcigrab-sim ends a run that does not succeed.
 *
 * Bad input: a one-line message and exit status 2, thrown from wherever the
 * input is found wanting and caught in main, after every output file has
 * been abandoned. A stop asked for by SIGINT or SIGTERM: exit status 130. */
#ifndef PCIGRAB_TOOLS_CLI_ERROR_H
#define PCIGRAB_TOOLS_CLI_ERROR_H

#include <stdexcept>
#include <string>

namespace pcigrab::cli {

constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitInterrupted = 130;

class CliError : public std::runtime_error {
  public:
    explicit CliError(const std::string &message) : std::runtime_error(message) {}
};

class Interrupted : public std::runtime_error {
  public:
    explicit Interrupted(const std::string &message = "interrupted") : std::runtime_error(message) {}
};

/* The reader of standard output or of a FIFO went away (`| head`): the
 * program ends quietly, as tools do on a closed pipe. */
class ClosedPipe : public std::runtime_error {
  public:
    explicit ClosedPipe(const std::string &what) : std::runtime_error("the reader of the " + what + " went away") {}
};

/* Throws Interrupted once SIGINT or SIGTERM has arrived. */
void stopIfAsked();

} // namespace pcigrab::cli

#endif
