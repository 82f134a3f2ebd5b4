/*
 * Turns path, descriptor and signal work into Linux system calls, handing most failures back as
 * errno values. The signal handlers share one atomic flag with the rest: a blocked open or write
 * returns EINTR, and its retry loop gives up once the flag is set. That works only after
 * installStopHandlers has run. When a temporary file is finished, takeAttributesOf tells the
 * caller whether renameOver will do or copyOver must write into the existing file.
 */
#include "platform.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pcigrab::cli::platform {

namespace {

std::atomic<bool> stopAsked{false};

extern "C" void onStopSignal(int)
{
    stopAsked.store(true);
}

// Empty when the path cannot be resolved; a resolved path is absolute, so the two cannot be
// confused.
std::string realPath(const std::string &path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// "frame.png" gives "." and "frame.png"; "/frame.png" gives "/" and "frame.png".
void splitPath(const std::string &path, std::string &dir, std::string &name)
{
    size_t slash = path.find_last_of('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

PathInfo inspectPath(const std::string &path)
{
    PathInfo info;
    struct stat st {};
    // lstat looks at the link itself, so a dangling link gets past this test and is told apart
    // from a missing file by the stat below.
    if (lstat(path.c_str(), &st) != 0) {
        std::string dir, name;
        splitPath(path, dir, name);
        // realpath fails on a file that does not exist yet, so its directory is resolved instead
        // and the name appended. Two spellings of one new file then compare equal.
        std::string realDir = realPath(dir);
        info.resolved = realDir.empty() ? path : realDir + "/" + name;
        return info;
    }
    if (stat(path.c_str(), &st) != 0) {
        info.kind = PathKind::BrokenLink;
        info.resolved = path;
        return info;
    }
    info.resolved = realPath(path);
    if (S_ISREG(st.st_mode))
        info.kind = PathKind::Regular;
    else if (S_ISDIR(st.st_mode))
        info.kind = PathKind::Directory;
    else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))
        info.kind = PathKind::Stream;
    else
        info.kind = PathKind::Other;
    return info;
}

int directoryWritable(const std::string &dir)
{
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    return access(dir.c_str(), W_OK) == 0 ? 0 : errno;
}

int openStream(const std::string &path)
{
    int fd;
    // Opening a FIFO for writing blocks until a reader appears; a stop signal must be able to end
    // that wait.
    do
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR && !stopRequested());
    return fd;
}

int createTemporary(std::string &pathTemplate)
{
    // mkostemp writes the chosen name into its argument, hence the writable, NUL-terminated copy.
    std::vector<char> name(pathTemplate.begin(), pathTemplate.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    pathTemplate.assign(name.data());
    return fd;
}

int writeAll(int fd, const void *data, size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        // A write may take fewer bytes than asked; the loop goes on from where it stopped.
        ssize_t n = write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR && !stopRequested())
                continue;
            return errno;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int closeDescriptor(int fd)
{
    // Linux has released the descriptor even when close reports EINTR, so this counts as closed
    // and must not be retried.
    return close(fd) == 0 || errno == EINTR ? 0 : errno;
}

int giveUsualMode(int fd)
{
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
    // 0644.
    mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
}

int takeAttributesOf(const std::string &target, int fd, bool &inPlace)
{
    inPlace = false;
    struct stat st;
    if (stat(target.c_str(), &st) != 0)
        return errno == ENOENT ? giveUsualMode(fd) : errno;
    if (fchmod(fd, st.st_mode & 07777) != 0)
        return errno;
    // A rename would leave the other hard links pointing at the old content.
    if (st.st_nlink > 1)
        inPlace = true;
    else if ((st.st_uid != geteuid() || st.st_gid != getegid()) && fchown(fd, st.st_uid, st.st_gid) != 0)
        inPlace = true;
    return 0;
}

int copyOver(const std::string &from, const std::string &to)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    // Opening the existing file keeps its inode, and with it its owner, mode and links.
    int out = open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        int error = errno;
        close(in);
        return error;
    }
    int error = 0;
    std::vector<char> chunk(1 << 20);
    for (;;) {
        ssize_t n = read(in, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            break;
        }
        if ((error = writeAll(out, chunk.data(), static_cast<size_t>(n))) != 0)
            break;
    }
    close(in);
    // close can report a late write error; it counts only if nothing failed earlier.
    if (close(out) != 0 && error == 0)
        error = errno;
    return error;
}

int renameOver(const std::string &from, const std::string &to)
{
    // rename cannot cross file systems, so the temporary file has to be on the target's.
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void removeFile(const std::string &path)
{
    unlink(path.c_str());
}

void startWriteBack(int fd, long long from, long long size)
{
    // Only a head start: this flag neither waits nor writes metadata, so the result is ignored.
    sync_file_range(fd, from, size, SYNC_FILE_RANGE_WRITE);
}

void syncFileSystemOf(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // syncfs takes any descriptor on the file system; the directory's serves.
    syncfs(fd);
    close(fd);
}

void installStopHandlers()
{
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0; /* no SA_RESTART: a blocked write returns EINTR */
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool stopRequested()
{
    return stopAsked.load();
}

void exitNow(int status)
{
    _exit(status);
}

bool isDirectory(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string programDirectory()
{
    std::vector<char> path(4096);
    // readlink adds no terminating NUL; n alone gives the length.
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return ".";
    std::string p(path.data(), static_cast<size_t>(n));
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

} // namespace pcigrab::cli::platform
