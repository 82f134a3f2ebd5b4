/* `pcigrab-sim serve` in a build without the HTTP server (Windows). */
#include "cli_error.h"
#include "commands.h"

namespace pcigrab::cli {

int runServe(const GlobalOptions &, const ServeOptions &)
{
    throw CliError("serve is built in the Linux builds only");
}

} // namespace pcigrab::cli
