/* `pcigrab-sim serve` in the Windows build: the live bench needs the HTTP
 * server and the signal handling of the Linux build, so the command says
 * so instead of starting. */
#include "cli_error.h"
#include "commands.h"

namespace pcigrab::cli {

int runServe(const GlobalOptions &, const ServeOptions &)
{
    throw CliError("serve is not available in the Windows build; run the live bench with the Linux pcigrab-sim");
}

} // namespace pcigrab::cli
