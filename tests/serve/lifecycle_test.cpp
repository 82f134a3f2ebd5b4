/* The life of `pcigrab-sim serve`: it listens on 127.0.0.1 only, on a free
 * port or the one asked for, and ends on POST /api/quit, SIGINT or SIGTERM
 * with status 0, every thread joined (a thread left running ends the
 * program abnormally) and the port closed. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "serve_process.h"

namespace {

using servetest::ServeProcess;

// Counts the entries of /proc/PID/task, where Linux keeps one directory for each thread. A process
// that is gone has no such directory and counts as 0.
int threadsOf(pid_t pid)
{
    int n = 0;
    DIR *d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (d == nullptr)
        return 0;
    // Thread directories are named by number, so skipping names with a leading dot drops "." and
    // ".." from the count.
    while (dirent *e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

/* The local addresses of the listening TCP sockets on a port. */
std::vector<std::string> listenersOn(int port)
{
    std::vector<std::string> out;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line of each table is its column heading, not a socket.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string slot, local, remote, state;
            f >> slot >> local >> remote >> state;
            size_t colon = local.rfind(':');
            // State 0A is a listening socket. Address and port are hexadecimal and joined by a
            // colon: 0100007F:1F90 is port 8080, kept as 0100007F.
            if (state == "0A" && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
                out.push_back(local.substr(0, colon));
        }
    }
    return out;
}

// Binds to port 0, for which the kernel picks an unused port, and reads the choice back with
// getsockname. The socket is closed before the return so that the bench can bind the port itself.
int freePort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

TEST(ServeLife, ListensOnLoopbackOnly)
{
    ServeProcess s({"--clock", "real"});
    ASSERT_TRUE(s.started()) << s.output();
    EXPECT_EQ(listenersOn(s.port()), std::vector<std::string>{"0100007F"}) << "127.0.0.1 and nothing else";
    EXPECT_EQ(s.get("/").status, 200);
    EXPECT_NE(s.get("/").raw.find("<title>pcigrab bench</title>"), std::string::npos);
    EXPECT_NE(s.get("/app.js").raw.find("/api/"), std::string::npos);
    EXPECT_NE(s.get("/style.css").raw.find("#picture"), std::string::npos);
}

TEST(ServeLife, TakesThePortAskedFor)
{
    int port = freePort();
    ServeProcess s({"--port", std::to_string(port)});
    ASSERT_TRUE(s.started()) << s.output();
    EXPECT_EQ(s.port(), port);
    /* A second bench on the same port cannot listen and says so. */
    ServeProcess second({"--port", std::to_string(port)});
    // Without a printed address the port stays 0, which is what started() tests. The last check
    // shows that the first bench still serves after the clash.
    EXPECT_FALSE(second.started());
    EXPECT_EQ(second.waitForExit(), 2) << second.output();
    EXPECT_EQ(s.get("/api/state").status, 200);
}

struct Ending {
    const char *name;
    int signal; /* 0: POST /api/quit */
};

class ServeEnd : public ::testing::TestWithParam<Ending> {};

TEST_P(ServeEnd, LeavesNoThreadAndNoPortBehind)
{
    ServeProcess s({"--clock", "real", "--board", "1022"});
    ASSERT_TRUE(s.started()) << s.output();
    const int port = s.port();
    /* A picture is being taken and a client keeps its connection open. */
    ASSERT_EQ(s.post("/api/mode", std::string(R"({"value":"continuous"})")).status, 200);
    EXPECT_GE(threadsOf(s.pid()), 3) << "board thread, listener, workers";
    // This client outlives the bench, so the bench has to end while a connection it has served is
    // still open.
    httplib::Client keepAlive("127.0.0.1", port);
    keepAlive.set_keep_alive(true);
    keepAlive.set_read_timeout(5);
    ASSERT_TRUE(keepAlive.Get("/api/state"));

    // Signal number 0 is free to stand for quit, because kill() with 0 delivers nothing.
    if (GetParam().signal == 0)
        EXPECT_EQ(s.post("/api/quit", std::string("{}")).status, 200);
    else
        ASSERT_EQ(kill(s.pid(), GetParam().signal), 0);
    // Status 0 also excludes a death by signal: a std::thread destroyed while joinable calls
    // std::terminate, which normally aborts, and SIGABRT would show here as 134. The port checks
    // below count only once the process has ended.
    EXPECT_EQ(s.waitForExit(20000), 0) << s.output();
    EXPECT_NE(s.output().find("stopped"), std::string::npos) << s.output();
    EXPECT_TRUE(listenersOn(port).empty());
    EXPECT_FALSE(keepAlive.Get("/api/state")) << "nobody answers on the port";
    keepAlive.stop();
    EXPECT_TRUE(servetest::portIsFree(port));
}

// The name of each ending becomes the last part of the test name, as in
// EveryWay/ServeEnd.LeavesNoThreadAndNoPortBehind/Sigint.
INSTANTIATE_TEST_SUITE_P(EveryWay, ServeEnd,
                         ::testing::Values(Ending{"Quit", 0}, Ending{"Sigint", SIGINT}, Ending{"Sigterm", SIGTERM}),
                         [](const ::testing::TestParamInfo<Ending> &info) { return std::string(info.param.name); });

TEST(ServeLife, BadOptionsEndWithStatus2)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"--port", "70000"},
                                          {"--clock", "sundial"},
                                          {"--board", "999"},
                                          {"--input", "5"},
                                          {"--fault", "fire"},
                                          {"--picture", "/nonexistent-dir/own.png"}}) {
        // The constructor returns as soon as the child closes its output, so a refused option does
        // not cost the 20 s start time-out. Status 2 is distinct from 127, a program that could
        // not be executed.
        ServeProcess s(args);
        EXPECT_FALSE(s.started());
        EXPECT_EQ(s.waitForExit(), 2) << args[0] << ": " << s.output();
    }
}

} // namespace
