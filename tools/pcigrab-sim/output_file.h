/* Output files that are either complete or absent.
 *
 * Every file pcigrab-sim writes goes first to a temporary file beside its
 * destination and is renamed over it only once it has been written and
 * flushed whole, so an interrupted or failed write never leaves a file that
 * looks complete. */
#ifndef PCIGRAB_TOOLS_OUTPUT_FILE_H
#define PCIGRAB_TOOLS_OUTPUT_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace pcigrab::cli {

/* Throws CliError unless a file could be created at path: its directory
 * exists and is writable and path is not a directory. Called for every
 * output before any work starts, so that a bad path costs nothing. */
void checkWritable(const std::string &path, const char *what);

/* Writes data to path through a temporary file and a rename; throws CliError
 * naming the path when that fails, leaving no file behind. */
void writeFileAtomically(const std::string &path, const void *data, size_t size);
inline void writeFileAtomically(const std::string &path, const std::vector<uint8_t> &data)
{
    writeFileAtomically(path, data.data(), data.size());
}
inline void writeFileAtomically(const std::string &path, const std::string &text)
{
    writeFileAtomically(path, text.data(), text.size());
}

/* path with "-NNN" before its extension: frame.png, 3, 2 -> frame-03.png. */
std::string numberedPath(const std::string &path, uint32_t index, uint32_t digits);

} // namespace pcigrab::cli

#endif
