#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "cli_error.h"
#include "platform.h"

namespace pcigrab::cli {

namespace {

/* Bytes gathered before a write reaches the descriptor. */
constexpr size_t kBufferBytes = 256 * 1024;
/* A file's bytes are sent on to the disk while it is written, this many
 * at a time: the sync at the end of a run then waits for the last few. */
constexpr long long kWriteBackBytes = 8 << 20;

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
    if (error == EPIPE)
        throw ClosedPipe(what);
    throw CliError("cannot write " + std::string(what) + " '" + path + "': " + std::strerror(error));
}

/* The temporary files not yet renamed, and the directories of the files
 * put in place since the last sync. */
struct Registry {
    std::mutex mutex;
    std::vector<std::string> temporaries;
    std::set<std::string> placedDirectories;
};

Registry &registry()
{
    static Registry r;
    return r;
}

void forgetTemporary(const std::string &path)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = std::find(r.temporaries.begin(), r.temporaries.end(), path);
    if (it != r.temporaries.end())
        r.temporaries.erase(it);
}

} // namespace

void stopIfAsked()
{
    if (platform::stopRequested())
        throw Interrupted();
}

void checkWritable(const std::string &path, const char *what)
{
    if (path.empty())
        throw CliError(std::string("empty path for the ") + what);
    if (path == "-")
        return;
    platform::PathInfo info = platform::inspectPath(path);
    switch (info.kind) {
    case platform::PathKind::Directory:
        fail(path, what, EISDIR);
    case platform::PathKind::BrokenLink:
        throw CliError("cannot write " + std::string(what) + " '" + path +
                       "': it is a symbolic link to nothing; give the target's path");
    case platform::PathKind::Other:
        throw CliError("cannot write " + std::string(what) + " '" + path +
                       "': neither a regular file, a character device nor a FIFO");
    case platform::PathKind::Stream:
        return;
    case platform::PathKind::Missing:
    case platform::PathKind::Regular:
        break;
    }
    if (int error = platform::directoryWritable(directoryOf(info.resolved)))
        fail(path, what, error);
}

void OutputSet::add(const std::string &path, const char *what)
{
    checkWritable(path, what);
    checkNotTaken(path, what);
    if (path == "-")
        standardOutput_ = true;
    entries_.push_back({path == "-" ? "-" : platform::inspectPath(path).resolved, path, what});
}

void OutputSet::checkNotTaken(const std::string &path, const char *what) const
{
    std::string resolved = path == "-" ? "-" : platform::inspectPath(path).resolved;
    for (const Entry &e : entries_)
        if (e.resolved == resolved)
            throw CliError("the " + std::string(what) + " '" + path + "' and the " + e.what + " '" + e.path +
                           "' are the same file; give each output its own");
}

OutputFile::OutputFile(const std::string &path, const char *what) : path_(path), what_(what)
{
    buffer_.reserve(kBufferBytes);
    if (path == "-") {
        fd_ = platform::kStandardOutput;
        ownsFd_ = false;
        return;
    }
    platform::PathInfo info = platform::inspectPath(path);
    if (info.kind == platform::PathKind::Stream) {
        fd_ = platform::openStream(info.resolved);
        if (fd_ < 0) {
            stopIfAsked();
            fail(path_, what, errno);
        }
        return;
    }
    if (info.kind != platform::PathKind::Missing && info.kind != platform::PathKind::Regular)
        checkWritable(path, what); /* throws */
    target_ = info.resolved;
    /* A short name beside it, so that a name of the longest length the
     * file system takes can still be written. */
    std::string temp = target_.substr(0, target_.find_last_of("/\\") + 1) + ".pcigrab-XXXXXX";
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        fd_ = platform::createTemporary(temp);
        if (fd_ >= 0)
            r.temporaries.push_back(temp);
    }
    if (fd_ < 0)
        fail(path_, what, errno);
    temporary_ = temp;
}

OutputFile::~OutputFile()
{
    abandon();
}

void OutputFile::write(const void *data, size_t size)
{
    if (fd_ < 0)
        return;
    if (buffer_.size() + size > kBufferBytes)
        flush();
    if (size >= kBufferBytes) {
        if (int error = platform::writeAll(fd_, data, size)) {
            stopIfAsked();
            fail(path_, what_.c_str(), error);
        }
        sent(size);
        return;
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void OutputFile::flush()
{
    if (buffer_.empty())
        return;
    int error = platform::writeAll(fd_, buffer_.data(), buffer_.size());
    const size_t n = buffer_.size();
    buffer_.clear();
    if (error != 0) {
        stopIfAsked();
        fail(path_, what_.c_str(), error);
    }
    sent(n);
}

void OutputFile::sent(size_t n)
{
    if (temporary_.empty())
        return;
    written_ += static_cast<long long>(n);
    if (written_ - writtenBack_ >= kWriteBackBytes) {
        platform::startWriteBack(fd_, writtenBack_, written_ - writtenBack_);
        writtenBack_ = written_;
    }
}

void OutputFile::commit()
{
    if (fd_ < 0)
        return;
    flush();
    bool inPlace = false;
    int error = temporary_.empty() ? 0 : platform::takeAttributesOf(target_, fd_, inPlace);
    int closed = ownsFd_ ? platform::closeDescriptor(fd_) : 0;
    fd_ = -1;
    if (error == 0)
        error = closed;
    if (error == 0 && !temporary_.empty())
        error = inPlace ? platform::copyOver(temporary_, target_) : platform::renameOver(temporary_, target_);
    if (!temporary_.empty()) {
        if (error != 0 || inPlace)
            platform::removeFile(temporary_);
        forgetTemporary(temporary_);
        temporary_.clear();
    }
    if (error != 0)
        fail(path_, what_.c_str(), error);
    if (!target_.empty()) {
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.placedDirectories.insert(directoryOf(target_));
    }
}

void OutputFile::abandon()
{
    if (fd_ >= 0 && ownsFd_)
        platform::closeDescriptor(fd_);
    fd_ = -1;
    buffer_.clear();
    if (!temporary_.empty()) {
        platform::removeFile(temporary_);
        forgetTemporary(temporary_);
        temporary_.clear();
    }
}

void writeOutput(const std::string &path, const char *what, const void *data, size_t size)
{
    OutputFile out(path, what);
    out.write(data, size);
    out.commit();
}

void removeTemporaries()
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const std::string &path : r.temporaries)
        platform::removeFile(path);
    r.temporaries.clear();
}

void syncOutputs()
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const std::string &dir : r.placedDirectories)
        platform::syncFileSystemOf(dir);
    r.placedDirectories.clear();
}

std::string numberedPath(const std::string &path, uint32_t index, uint32_t digits)
{
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        dot = path.size();
    std::string number = std::to_string(index);
    if (number.size() < digits)
        number.insert(0, digits - number.size(), '0');
    return path.substr(0, dot) + "-" + number + path.substr(dot);
}

} // namespace pcigrab::cli
