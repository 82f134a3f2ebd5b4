/* The operating system under pcigrab-sim on Windows.
 *
 * Paths are given back with forward slashes, which every Windows call
 * takes, so the rest of the program splits them as on Linux. Windows has
 * no mode bits for a new file and no sync of a whole file system for an
 * ordinary user: a finished output is complete once renamed into place,
 * but not flushed to the disk at the end of a run. Ctrl+C, Ctrl+Break and
 * closing the console ask the run to stop, as SIGINT and SIGTERM do on
 * Linux. */
#include "platform.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <vector>
#include <windows.h>

namespace pcigrab::cli::platform {

namespace {

std::atomic<bool> stopAsked{false};

BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        stopAsked.store(true);
        return TRUE;
    }
    return FALSE;
}

std::string forwardSlashes(std::string path)
{
    for (char &c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string fullPath(const std::string &path)
{
    std::vector<char> buf(MAX_PATH * 4);
    DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0 || n >= buf.size())
        return forwardSlashes(path);
    return forwardSlashes(std::string(buf.data(), n));
}

/* NUL, CON and the \\.\ names are devices: written as they stand. */
bool isDevice(const std::string &path)
{
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0)
        return true;
    std::string name = path.substr(path.find_last_of("/\\:") == std::string::npos ? 0 : path.find_last_of("/\\:") + 1);
    for (char &c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name == "NUL" || name == "CON" || name == "CONOUT$";
}

int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

} // namespace

PathInfo inspectPath(const std::string &path)
{
    PathInfo info;
    if (isDevice(path)) {
        info.kind = PathKind::Stream;
        info.resolved = path;
        return info;
    }
    info.resolved = fullPath(path);
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        info.kind = PathKind::Missing;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        info.kind = PathKind::Directory;
    else
        info.kind = PathKind::Regular;
    return info;
}

int directoryWritable(const std::string &dir)
{
    DWORD attributes = GetFileAttributesA(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return errnoOf(GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ENOTDIR;
    return 0;
}

int openStream(const std::string &path)
{
    return _open(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

int createTemporary(std::string &pathTemplate)
{
    const size_t x = pathTemplate.rfind("XXXXXX");
    if (x == std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned seed = static_cast<unsigned>(GetTickCount()) ^ static_cast<unsigned>(GetCurrentProcessId()) << 8;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = pathTemplate;
        for (size_t i = 0; i < 6; ++i) {
            seed = seed * 1103515245u + 12345u;
            name[x + i] = kLetters[(seed >> 16) % (sizeof kLetters - 1)];
        }
        int fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) {
            pathTemplate = name;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

int writeAll(int fd, const void *data, size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
        int n = _write(fd, bytes, chunk);
        if (n < 0)
            return errno;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int closeDescriptor(int fd)
{
    return _close(fd) == 0 ? 0 : errno;
}

int giveUsualMode(int)
{
    return 0;
}

/* Windows files have no mode or owner of the POSIX kind to keep. */
int takeAttributesOf(const std::string &, int fd, bool &inPlace)
{
    inPlace = false;
    return giveUsualMode(fd);
}

int copyOver(const std::string &from, const std::string &to)
{
    return renameOver(from, to);
}

int renameOver(const std::string &from, const std::string &to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : errnoOf(GetLastError());
}

void removeFile(const std::string &path)
{
    DeleteFileA(path.c_str());
}

void startWriteBack(int, long long, long long) {}

void syncFileSystemOf(const std::string &) {}

void installStopHandlers()
{
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    /* Standard output carries PNG and video bytes: no line-end translation. */
    _setmode(kStandardOutput, _O_BINARY);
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
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string programDirectory()
{
    std::vector<char> path(MAX_PATH * 4);
    DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size())
        return ".";
    std::string p = forwardSlashes(std::string(path.data(), n));
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

} // namespace pcigrab::cli::platform
