/* Output files that never destroy anything.
 *
 *   a new or regular file    written to a temporary file beside it, renamed
 *                            over it once complete: complete or absent
 *   a character device, FIFO written as it stands, never replaced
 *   "-"                      standard output
 *   a symbolic link          followed: its target is written as above
 *
 * A file's bytes are sent on to its disk while it is written (without
 * waiting for them), so that the one sync at the end of a run is short.
 * Write errors are bad output (CliError, exit 2). A temporary file not yet
 * renamed is removed when its OutputFile goes, or by removeTemporaries()
 * when the program must end at once. */
#ifndef PCIGRAB_TOOLS_OUTPUT_FILE_H
#define PCIGRAB_TOOLS_OUTPUT_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace pcigrab::cli {

/* Throws CliError unless path can be an output: a regular file that can be
 * created or replaced, a character device or FIFO, or "-". */
void checkWritable(const std::string &path, const char *what);

/* The outputs of one run, checked before the board runs: each must be
 * writable and no two may be the same file once links are followed. */
class OutputSet {
  public:
    void add(const std::string &path, const char *what);
    /* Throws CliError naming both outputs when path is one of them. */
    void checkNotTaken(const std::string &path, const char *what) const;
    bool usesStandardOutput() const { return standardOutput_; }

  private:
    struct Entry {
        std::string resolved;
        std::string path;
        std::string what;
    };
    std::vector<Entry> entries_;
    bool standardOutput_ = false;
};

class OutputFile {
  public:
    OutputFile(const std::string &path, const char *what);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(const void *data, size_t size);
    void write(const std::string &text) { write(text.data(), text.size()); }
    /* Puts the file in place (rename) or flushes it to its stream. */
    void commit();
    /* Drops what was written to a temporary file; a stream keeps it. */
    void abandon();

    const std::string &path() const { return path_; }

  private:
    void flush();
    /* After n more bytes reached the descriptor. */
    void sent(size_t n);

    std::string path_;
    std::string what_;
    std::string target_;    /* the file renamed over, links followed */
    std::string temporary_; /* empty: written directly */
    int fd_ = -1;
    bool ownsFd_ = true;
    std::vector<uint8_t> buffer_;
    /* Of a temporary file: bytes written, and those sent on to the disk. */
    long long written_ = 0, writtenBack_ = 0;
};

/* Writes data to path as an OutputFile. */
void writeOutput(const std::string &path, const char *what, const void *data, size_t size);
inline void writeOutput(const std::string &path, const char *what, const std::string &text)
{
    writeOutput(path, what, text.data(), text.size());
}

/* Removes every temporary file still open; for a program that must end
 * at once (safe from another thread). */
void removeTemporaries();
/* The one sync of a run: the file systems of every file put in place. */
void syncOutputs();

/* path with "-NNN" before its extension: frame.png, 3, 2 -> frame-03.png. */
std::string numberedPath(const std::string &path, uint32_t index, uint32_t digits);

} // namespace pcigrab::cli

#endif
