/* libFuzzer target over the script language of `pcigrab-sim run`: the
 * input is a script, read line by line by ScriptReader as `run` reads a
 * file or standard input. A line that does not parse, or is too long, must
 * be refused with "line N: ..." in one printable line, and nothing else
 * may escape: a crash, a sanitizer report or another exception is a
 * finding. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cli_error.h"
#include "harness.h"
#include "script.h"

using fuzzharness::finding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzharness::File file = fuzzharness::inputFile(data, size);
    if (!file)
        return 0;
    pcigrab::cli::ScriptReader reader(file.get(), "standard input");
    pcigrab::cli::ScriptLine line;
    uint32_t last = 0;
    try {
        while (reader.next(line)) {
            if (line.lineNumber <= last)
                finding("a line numbered out of order", std::to_string(line.lineNumber));
            last = line.lineNumber;
        }
    } catch (const pcigrab::cli::CliError &e) {
        const std::string message = e.what();
        if (message.rfind("line ", 0) != 0)
            finding("a refusal that names no line", message);
        fuzzharness::checkPrintable(message);
    }
    return 0;
}
