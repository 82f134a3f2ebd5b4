/*
 * Starts a program with its three standard streams on temporary files, waits for it under a time
 * limit and hands back its status and text. Files rather than pipes let the parent read only after
 * the child has ended: no amount of output can fill a pipe and block it. The remaining helpers
 * prepare and inspect what such a program reads and writes: directories removed on destruction,
 * whole-file access, a PATH search and number extraction from output.
 */
#include "program_runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace clitest {

namespace {

/* Longer than any run of a test takes, sanitised and on a loaded machine. */
constexpr int kRunLimitMs = 300 * 1000;

/* Waits for the child at most kRunLimitMs; then ends it and everything it
 * started (its own process group), and says so. */
int waitBounded(pid_t pid, std::string &err)
{
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // A pidfd becomes readable when its process exits, so a poll result of 0 means the time ran
    // out.
    struct pollfd ready = {pidfd, POLLIN, 0};
    if (pidfd >= 0 && poll(&ready, 1, kRunLimitMs) == 0) {
        // The negative pid addresses the process group, which runProgram made the child lead.
        kill(-pid, SIGKILL);
        err += "(the test ended the program: still running after " + std::to_string(kRunLimitMs / 1000) + " s)\n";
    }
    if (pidfd >= 0)
        close(pidfd);
    int status = 0;
    // Needed after a kill too: it reaps the child and yields the signal that runProgram turns into
    // a status.
    waitpid(pid, &status, 0);
    return status;
}

std::string slurp(int fd)
{
    std::string s;
    // The child wrote through the same open file, so the shared offset stands at the end of its
    // output.
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        s.append(buf, static_cast<size_t>(n));
    return s;
}

int tempFd()
{
    char name[] = "/tmp/pcigrab-cli-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    // The nameless file lasts until its last descriptor is closed, so nothing is left in /tmp.
    unlink(name);
    return fd;
}

void removeTree(const std::string &path)
{
    DIR *d = opendir(path.c_str());
    if (d != nullptr) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "/" + name;
            struct stat st {};
            // lstat does not follow links: a symlink to a directory is unlinked itself and its
            // target's contents stay.
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                removeTree(child);
            else
                unlink(child.c_str());
        }
        closedir(d);
    }
    chmod(path.c_str(), 0700);
    rmdir(path.c_str());
}

} // namespace

ProgramResult runProgram(const std::string &program, const std::vector<std::string> &args, const std::string &input)
{
    int inFd = tempFd(), outFd = tempFd(), errFd = tempFd();
    if (write(inFd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("cannot stage standard input");
    // The child shares this offset and would otherwise read end of file at once.
    lseek(inFd, 0, SEEK_SET);

    std::vector<std::string> argv0 = {program};
    argv0.insert(argv0.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv0, which must stay unchanged until execv.
    std::vector<char *> argv;
    for (std::string &a : argv0)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Set on both sides of the fork, so the group exists whichever process runs first.
        setpgid(0, 0);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        execv(program.c_str(), argv.data());
        std::fprintf(stderr, "exec %s: %s\n", program.c_str(), std::strerror(errno));
        // _exit leaves alone the stdio buffers copied from the parent, which exit would flush a
        // second time.
        _exit(127);
    }
    setpgid(pid, pid);
    std::string limit;
    const int status = waitBounded(pid, limit);
    ProgramResult r;
    // A child ended by SIGKILL (9) gives 128 + 9 = 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(outFd);
    r.err = slurp(errFd) + limit;
    close(inFd);
    close(outFd);
    close(errFd);
    return r;
}

ProgramResult runSim(const std::vector<std::string> &args, const std::string &input)
{
    return runProgram(PCIGRAB_SIM_EXE, args, input);
}

TempDir::TempDir()
{
    char name[] = "/tmp/pcigrab-cli-test-XXXXXX";
    if (mkdtemp(name) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = name;
}

TempDir::~TempDir()
{
    removeTree(path_);
}

std::vector<std::string> TempDir::entries() const
{
    std::vector<std::string> names;
    DIR *d = opendir(path_.c_str());
    if (d == nullptr)
        return names;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    // readdir promises no order; sorting makes listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool fileExists(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string findOnPath(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Only the first occurrence of the label counts, and the search stops at its line's end: "size 640
// x 480" with label "size" gives 640 and 480. A missing label gives an empty list; a number beyond
// int makes stoi throw.
std::vector<int> numbersAfter(const std::string &text, const std::string &label)
{
    std::vector<int> numbers;
    size_t at = text.find(label);
    if (at == std::string::npos)
        return numbers;
    std::string rest = text.substr(at + label.size(), text.find('\n', at) - at - label.size());
    std::regex number("-?[0-9]+");
    for (std::sregex_iterator it(rest.begin(), rest.end(), number), end; it != end; ++it)
        numbers.push_back(std::stoi(it->str()));
    return numbers;
}

} // namespace clitest
