/* A running `pcigrab-sim serve` for a test: started with its arguments,
 * its port read from the line it prints, reached over HTTP on 127.0.0.1
 * with a time-out on every call, and ended with POST /api/quit or a
 * signal. Every wait is bounded; a program that does not end in time is
 * killed and the test fails. */
#ifndef PCIGRAB_TESTS_SERVE_SERVE_PROCESS_H
#define PCIGRAB_TESTS_SERVE_SERVE_PROCESS_H

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>
#include <vector>

namespace servetest {

struct Answer {
    int status = -1; /* -1: no answer */
    nlohmann::json body;
    std::string raw;
};

class ServeProcess {
  public:
    /* Starts pcigrab-sim serve ARGS (--clock manual unless args name a
     * clock) and waits at most 20 s for its port. */
    explicit ServeProcess(const std::vector<std::string> &args);
    ~ServeProcess();
    ServeProcess(const ServeProcess &) = delete;
    ServeProcess &operator=(const ServeProcess &) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    bool started() const { return port_ > 0; }

    Answer get(const std::string &path);
    Answer post(const std::string &path, const std::string &body);
    Answer post(const std::string &path, const nlohmann::json &body) { return post(path, body.dump()); }
    /* The bytes of a GET (for /frame.png). */
    std::string getBytes(const std::string &path, int *status = nullptr);

    /* Waits at most the time-out for the program to end; its exit status,
     * 128 + signal, or -1 if it was still running (it is killed then). */
    int waitForExit(int timeoutMs = 20000);
    /* Everything it printed. */
    const std::string &output() const { return output_; }

  private:
    bool readUntil(const std::string &what, int timeoutMs);
    httplib::Client client();

    pid_t pid_ = -1;
    int outFd_ = -1;
    int port_ = 0;
    int exitStatus_ = -1;
    bool exited_ = false;
    std::string output_;
};

/* The board's seven registers as the API answers them, by offset order. */
std::vector<uint32_t> registerValues(const nlohmann::json &registers);

/* A PNG decoded by stb: samples of every channel, 16-bit files widened. */
struct Png {
    int width = 0, height = 0, channels = 0;
    bool sixteen = false;
    std::vector<uint16_t> samples;
};
Png decodePng(const std::string &bytes);

/* Whether a TCP port on 127.0.0.1 can be bound (nobody listens on it). */
bool portIsFree(int port);

/* Runs pcigrab-sim with a script on standard input; its output (bounded). */
std::string runScript(const std::vector<std::string> &args, const std::string &script, int *status);
/* Runs any program (argv[0] a path); its output (bounded). */
std::string runProgram(const std::vector<std::string> &argv, int *status, const std::string &input = "");

} // namespace servetest

#endif
