/* `pcigrab-sim serve` in the Windows build: not there. Its HTTP server is
 * Debian's compiled cpp-httplib, which has no mingw build; the subcommand
 * says so instead of starting. */
#include "cli_error.h"
#include "commands.h"

namespace pcigrab::cli {

int runServe(const GlobalOptions &, const ServeOptions &)
{
    throw CliError("serve is not part of the Windows build; run it on Linux");
}

} // namespace pcigrab::cli
