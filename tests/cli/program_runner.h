/* Runs pcigrab-sim (or any program) as a user would: arguments, standard
 * input, and what comes back on standard output, standard error and the
 * exit status. A program still running after five minutes is ended with
 * what it started (status 137), so that a hang fails its test. */
#ifndef PCIGRAB_TESTS_CLI_PROGRAM_RUNNER_H
#define PCIGRAB_TESTS_CLI_PROGRAM_RUNNER_H

#include <string>
#include <vector>

namespace clitest {

struct ProgramResult {
    int status = -1; /* exit status, or 128 + signal */
    std::string out;
    std::string err;
};

ProgramResult runProgram(const std::string &program, const std::vector<std::string> &args,
                         const std::string &input = "");

/* pcigrab-sim of this build. */
ProgramResult runSim(const std::vector<std::string> &args, const std::string &input = "");

/* A fresh directory for one test, removed with everything in it. */
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    std::vector<std::string> entries() const; /* names, sorted */

  private:
    std::string path_;
};

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &text);
bool fileExists(const std::string &path);

/* The numbers on the line of `text` after `label`, e.g. "video frame 3". */
std::vector<int> numbersAfter(const std::string &text, const std::string &label);

/* Where a program is on PATH, or empty. */
std::string findOnPath(const std::string &name);

} // namespace clitest

#endif
