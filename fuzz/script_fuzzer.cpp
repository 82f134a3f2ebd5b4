/* libFuzzer target over the script language of `pcigrab-sim run`: the
 * input is a script, parsed whole as the run command parses it. A line
 * that does not parse must be refused with "line N: ..." and nothing else
 * may escape: a crash, a sanitizer report or another exception is a
 * finding. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cli_error.h"
#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    try {
        for (const pcigrab::cli::ScriptLine &line : pcigrab::cli::parseScript(in))
            if (line.lineNumber == 0)
                std::abort();
    } catch (const pcigrab::cli::CliError &e) {
        if (std::string(e.what()).rfind("line ", 0) != 0) {
            std::fprintf(stderr, "pcigrab fuzz finding: a refusal that names no line: %s\n", e.what());
            std::abort();
        }
    }
    return 0;
}
