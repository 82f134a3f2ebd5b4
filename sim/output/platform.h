/* What pcigrab-sim needs from the operating system beyond standard C++:
 * the kind of a path, writing to a descriptor, temporary files, one sync
 * of the outputs at the end of a run, and stopping on a signal.
 *
 * platform_posix.cpp implements it for Linux; a Windows build supplies its
 * own file with the same functions. */
#ifndef PCIGRAB_TOOLS_PLATFORM_H
#define PCIGRAB_TOOLS_PLATFORM_H

#include <cstddef>
#include <string>

namespace pcigrab::cli::platform {

enum class PathKind {
    Missing,    /* nothing there yet: created as a regular file */
    Regular,    /* replaced through a temporary file and a rename */
    Directory,  /* never an output */
    Stream,     /* a character device or a FIFO: written as it stands */
    Other,      /* a socket, a block device: refused */
    BrokenLink, /* a symbolic link whose target cannot be found */
};

struct PathInfo {
    PathKind kind = PathKind::Missing;
    /* The file the path leads to once links are followed, absolute; two
     * outputs are the same file when these are equal. */
    std::string resolved;
};

PathInfo inspectPath(const std::string &path);

/* 0 or an errno value. */
int directoryWritable(const std::string &dir);

/* A descriptor, or -1 with errno set. */
int openStream(const std::string &path);
int createTemporary(std::string &pathTemplate); /* fills the XXXXXX */
constexpr int kStandardOutput = 1;

/* Writes all of it: 0, or the errno value of the failure. EINTR when a
 * stop was asked for during the write. */
int writeAll(int fd, const void *data, size_t size);
/* 0 or an errno value. */
int closeDescriptor(int fd);
int giveUsualMode(int fd);
/* The temporary file fd, about to replace target, takes what target has
 * that a rename would lose: its mode and its owner (the usual mode when
 * target is new). inPlace is set when the rename would still lose
 * something (target has other hard links, or an owner the temporary
 * cannot take): then target is to be written over in place. */
int takeAttributesOf(const std::string &target, int fd, bool &inPlace);
/* The content of from written over to, in place. */
int copyOver(const std::string &from, const std::string &to);
int renameOver(const std::string &from, const std::string &to);
void removeFile(const std::string &path);
/* Starts writing bytes [from, from + size) of a regular file to its disk,
 * without waiting, so that the sync at the end finds less to do. */
void startWriteBack(int fd, long long from, long long size);
/* Makes everything written to the file system of dir durable: the one
 * sync of a run. */
void syncFileSystemOf(const std::string &dir);

/* SIGINT and SIGTERM ask the run to stop; writes to a closed pipe report
 * EPIPE instead of ending the program. */
void installStopHandlers();
bool stopRequested();
/* Ends the process at once with this status, no destructors run. */
[[noreturn]] void exitNow(int status);

bool isDirectory(const std::string &path);
/* The directory of the running program. */
std::string programDirectory();

} // namespace pcigrab::cli::platform

#endif
