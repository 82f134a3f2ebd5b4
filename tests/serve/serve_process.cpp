/*
 * Runs programs as child processes for the tests, with standard output and error joined in one
 * pipe, and talks HTTP to a running bench. The constructor spawns the bench and reads the pipe up
 * to the printed address, whose port every later request uses. An end is awaited in two steps
 * under one deadline: drain reads the pipe to its end, then reap collects the exit status. That
 * order matters, because a child blocked on a full pipe cannot exit. Programs run once with a
 * script on standard input take the same spawn, drain and reap path.
 */
#include "serve_process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace servetest {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time-out as waiting for ever.
int msLeft(Clock::time_point end)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

/* Reads what the child printed until EOF or the deadline; false at the
 * deadline. */
bool drain(int fd, std::string &out, Clock::time_point end, const std::string &until = "")
{
    char buf[4096];
    for (;;) {
        // Looked for before each poll, so text that has already been read counts and no further
        // output is needed.
        if (!until.empty() && out.find(until) != std::string::npos)
            return true;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, msLeft(end));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the output is success only when no text was asked for; otherwise the child
        // closed its output without printing it.
        if (n <= 0)
            return until.empty();
        out.append(buf, static_cast<size_t>(n));
    }
}

pid_t spawn(const std::vector<std::string> &args, int &outFd, int inFd = -1)
{
    int pipeFds[2];
    // The pipe's own descriptors close on exec, while the copies made by dup2 stay open, so the
    // program keeps only its standard streams.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        if (inFd >= 0)
            dup2(inFd, 0);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test program.
        _exit(127);
    }
    // While the parent held a write end, drain would never see the end of the output.
    close(pipeFds[1]);
    outFd = pipeFds[0];
    return pid;
}

/* Waits for a child that has closed its output; kills it at the deadline. */
int reap(pid_t pid, Clock::time_point end)
{
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        // A child ended by SIGTERM (15) gives 143.
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (Clock::now() >= end) {
            kill(pid, SIGKILL);
            // Collects the killed child too, so that no zombie stays; the result is -1 whatever
            // its status.
            waitpid(pid, &status, 0);
            return -1;
        }
        /* The child has closed its output and is ending: a short rest
         * between looks, bounded by the deadline. */
        usleep(1000);
    }
}

} // namespace

ServeProcess::ServeProcess(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {PCIGRAB_SIM_EXE, "serve"};
    bool clock = false;
    for (const std::string &a : args)
        clock = clock || a == "--clock";
    if (!clock)
        argv.insert(argv.end(), {"--clock", "manual"});
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawn(argv, outFd_);
    if (pid_ < 0)
        return;
    // Waits for the end of the line, so the port's digits cannot be cut short by a partial read.
    // On failure port_ stays 0 and output_ keeps what was printed.
    if (!readUntil(")\n", 20000))
        return;
    std::smatch m;
    static const std::regex url("http://127\\.0\\.0\\.1:([0-9]+)/");
    if (std::regex_search(output_, m, url))
        port_ = std::stoi(m[1]);
}

ServeProcess::~ServeProcess()
{
    // A child already collected is left alone, since its pid may belong to another process by now.
    // Without a port there is nowhere to post, so the wait runs to its deadline and reap kills the
    // child.
    if (pid_ > 0 && !exited_) {
        if (port_ > 0)
            post("/api/quit", std::string("{}"));
        if (waitForExit(20000) < 0)
            kill(pid_, SIGKILL);
    }
    if (outFd_ >= 0)
        close(outFd_);
}

bool ServeProcess::readUntil(const std::string &what, int timeoutMs)
{
    return drain(outFd_, output_, Clock::now() + std::chrono::milliseconds(timeoutMs), what);
}

httplib::Client ServeProcess::client()
{
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(5);
    c.set_read_timeout(30);
    c.set_write_timeout(5);
    return c;
}

Answer ServeProcess::get(const std::string &path)
{
    Answer a;
    httplib::Client c = client();
    httplib::Result r = c.Get(path.c_str());
    if (!r)
        return a;
    a.status = r->status;
    a.raw = r->body;
    // Parsing without exceptions: a page or script that is not JSON gives a discarded value, and
    // its text remains in raw.
    a.body = nlohmann::json::parse(r->body, nullptr, false);
    return a;
}

Answer ServeProcess::post(const std::string &path, const std::string &body)
{
    Answer a;
    httplib::Client c = client();
    httplib::Result r = c.Post(path.c_str(), body, "application/json");
    if (!r)
        return a;
    a.status = r->status;
    a.raw = r->body;
    a.body = nlohmann::json::parse(r->body, nullptr, false);
    return a;
}

std::string ServeProcess::getBytes(const std::string &path, int *status)
{
    httplib::Client c = client();
    httplib::Result r = c.Get(path.c_str());
    if (status != nullptr)
        *status = r ? r->status : -1;
    return r ? r->body : std::string();
}

int ServeProcess::waitForExit(int timeoutMs)
{
    // A process can be collected only once, so later calls, the destructor's among them, get the
    // stored status.
    if (exited_)
        return exitStatus_;
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    drain(outFd_, output_, end);
    exitStatus_ = reap(pid_, end);
    exited_ = true;
    return exitStatus_;
}

std::vector<uint32_t> registerValues(const nlohmann::json &registers)
{
    std::vector<uint32_t> v;
    // An answer that is not an object, a discarded one included, has no such key and gives an
    // empty list.
    if (!registers.contains("registers"))
        return v;
    for (const nlohmann::json &r : registers["registers"])
        v.push_back(r["value"].get<uint32_t>());
    return v;
}

Png decodePng(const std::string &bytes)
{
    Png png;
    const auto *data = reinterpret_cast<const stbi_uc *>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    // The file's depth picks the loader, so 16-bit samples keep their low byte. If decoding fails,
    // samples stays empty.
    png.sixteen = stbi_is_16_bit_from_memory(data, size) != 0;
    int n = 0;
    if (png.sixteen) {
        stbi_us *p = stbi_load_16_from_memory(data, size, &png.width, &png.height, &n, 0);
        if (p != nullptr)
            png.samples.assign(p, p + png.width * png.height * n);
        stbi_image_free(p);
    } else {
        stbi_uc *p = stbi_load_from_memory(data, size, &png.width, &png.height, &n, 0);
        if (p != nullptr)
            png.samples.assign(p, p + png.width * png.height * n);
        stbi_image_free(p);
    }
    png.channels = n;
    return png;
}

bool portIsFree(int port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    int one = 1;
    // Lets the bind succeed despite closed connections lingering in TIME_WAIT; a listening socket
    // still makes it fail.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

std::string runScript(const std::vector<std::string> &args, const std::string &script, int *status)
{
    std::vector<std::string> argv = {PCIGRAB_SIM_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, status, script);
}

std::string runProgram(const std::vector<std::string> &argv, int *status, const std::string &script)
{
    int in[2];
    // Close-on-exec matters here: a child that inherited the write end of its own input would
    // never read its end.
    if (pipe2(in, O_CLOEXEC) != 0)
        return {};
    int outFd = -1;
    pid_t pid = spawn(argv, outFd, in[0]);
    close(in[0]);
    /* A script is far smaller than a pipe's buffer. */
    ssize_t written = write(in[1], script.data(), script.size());
    (void)written;
    // Ends the child's input. This has to come before drain, or a child reading to the end of its
    // script and the parent would wait for each other.
    close(in[1]);
    std::string out;
    Clock::time_point end = Clock::now() + std::chrono::seconds(60);
    drain(outFd, out, end);
    close(outFd);
    int s = reap(pid, end);
    if (status != nullptr)
        *status = s;
    return out;
}

} // namespace servetest
