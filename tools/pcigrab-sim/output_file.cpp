/*
 * Checks output paths before work starts and writes whole files through a temporary one that a
 * rename puts in place. The write does not rely on the earlier check: each system call is tested
 * again, and a failure becomes a CliError carrying the system's reason. Numbering a path is string
 * work alone and touches no file.
 */
#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include "cli_error.h"

namespace pcigrab::cli {

namespace {

// Cuts at the last slash: "out/a.png" gives "out", "/a.png" gives "/", and a bare "a.png" gives
// ".".
std::string directoryOf(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

[[noreturn]] void fail(const std::string &path, const char *what, int error)
{
    throw CliError("cannot write " + std::string(what) + " '" + path + "': " + std::strerror(error));
}

} // namespace

void checkWritable(const std::string &path, const char *what)
{
    if (path.empty())
        throw CliError(std::string("empty path for the ") + what);
    struct stat st {};
    // A path that does not exist yet is fine, so a failing stat is passed over here.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        fail(path, what, EISDIR);
    std::string dir = directoryOf(path);
    if (stat(dir.c_str(), &st) != 0)
        fail(path, what, errno);
    if (!S_ISDIR(st.st_mode))
        fail(path, what, ENOTDIR);
    if (access(dir.c_str(), W_OK) != 0)
        fail(path, what, errno);
}

void writeFileAtomically(const std::string &path, const void *data, size_t size)
{
    // The temporary file sits beside the target because rename() cannot cross file systems.
    // mkstemp overwrites the X's, so it needs a writable, null-terminated copy.
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        fail(path, "file", errno);
    const char *bytes = static_cast<const char *>(data);
    size_t done = 0;
    int error = 0;
    while (done < size) {
        // write() may take fewer bytes than asked, so done advances by what it took.
        ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
#ifdef _WIN32
    /* Windows files have no mode bits; the rename must replace an older
     * file of the same name, which rename() there refuses to do. */
    if (error == 0 && _commit(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && !MoveFileExA(name.data(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = EACCES;
#else
    /* mkstemp makes the file 0600; an output file gets the usual mode. */
    mode_t mask = umask(0);
    // The mask can only be read by setting it, so the old one goes straight back; 022 turns 0666
    // into 0644.
    umask(mask);
    if (error == 0 && fchmod(fd, 0666 & ~mask) != 0)
        error = errno;
    // The data is flushed before the rename gives it its final name.
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && rename(name.data(), path.c_str()) != 0)
        error = errno;
#endif
    if (error != 0) {
        unlink(name.data());
        fail(path, "file", error);
    }
}

std::string numberedPath(const std::string &path, uint32_t index, uint32_t digits)
{
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot starts an extension only within the last component and not as its first character, so
    // "a.b/frame" and ".png" get the number at the end. Without a slash, npos + 1 wraps to 0,
    // which catches the leading dot.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        dot = path.size();
    char number[16];
    std::snprintf(number, sizeof number, "-%0*u", static_cast<int>(digits), index);
    return path.substr(0, dot) + number + path.substr(dot);
}

} // namespace pcigrab::cli
