/* What keeps the bench answering and to itself: requests that do not name
 * the bench as their Host, come from a page of another origin or carry a
 * body not declared JSON are refused without touching the board; clients
 * that trickle their request a byte at a time hold neither the page nor the
 * API, and are cut once their connection has lasted its limit. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "serve_process.h"

namespace {

using nlohmann::json;
using servetest::ServeProcess;
using Clock = std::chrono::steady_clock;

int connectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* The status of the answer to a request written as it stands; -1 for none. */
int rawStatus(int port, const std::string &request)
{
    int fd = connectTo(port);
    if (fd < 0)
        return -1;
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return -1;
    }
    char reply[64] = {};
    ssize_t n = read(fd, reply, sizeof reply - 1);
    close(fd);
    if (n < 12 || std::strncmp(reply, "HTTP/1.1 ", 9) != 0)
        return -1;
    return std::atoi(reply + 9);
}

std::string request(const std::string &line, const std::string &headers, const std::string &body = "")
{
    std::string r = line + " HTTP/1.1\r\n" + headers;
    if (!body.empty())
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "Connection: close\r\n\r\n" + body;
}

TEST(ServeGuard, RequestsNotFromTheBenchsOwnPageAreRefusedAndChangeNothing)
{
    ServeProcess s({});
    ASSERT_TRUE(s.started()) << s.output();
    const std::string own = "Host: 127.0.0.1:" + std::to_string(s.port()) + "\r\n";
    const std::string level = R"({"level":2,"value":7})";
    const json before = s.get("/api/state").body;
    struct Case {
        const char *what;
        std::string request;
        int status;
    } cases[] = {
        {"no Host", request("GET /api/state", ""), 403},
        {"a rebound name", request("GET /api/state", "Host: rebind.example:" + std::to_string(s.port()) + "\r\n"), 403},
        {"the right name on another port", request("GET /api/state", "Host: 127.0.0.1:1\r\n"), 403},
        {"a rebound name posting",
         request("POST /api/level", "Host: evil.test\r\nContent-Type: application/json\r\n", level), 403},
        {"another origin posting JSON",
         request("POST /api/level", own + "Origin: http://evil.test\r\nContent-Type: application/json\r\n", level),
         403},
        {"another port of loopback",
         request("POST /api/level", own + "Origin: http://127.0.0.1:1\r\nContent-Type: application/json\r\n", level),
         403},
        {"an opaque origin", request("POST /api/quit", own + "Origin: null\r\n"), 403},
        {"a cross-site fetch without Origin", request("POST /api/quit", own + "Sec-Fetch-Site: cross-site\r\n"), 403},
        {"a text/plain body", request("POST /api/level", own + "Content-Type: text/plain\r\n", level), 415},
        {"a form body", request("POST /api/level", own + "Content-Type: application/x-www-form-urlencoded\r\n", level),
         415},
        {"a body of no type", request("POST /api/level", own, level), 415},
        {"a cross-origin read", request("GET /api/state", own + "Origin: http://evil.test\r\n"), 403},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rawStatus(s.port(), c.request), c.status) << c.what;
    EXPECT_EQ(s.get("/api/state").body["settings"], before["settings"]);

    /* The bench's own page, under either name, with or without charset. */
    for (const std::string &host : {own, "Host: localhost:" + std::to_string(s.port()) + "\r\n"}) {
        EXPECT_EQ(rawStatus(s.port(), request("GET /api/state", host)), 200) << host;
        EXPECT_EQ(rawStatus(s.port(), request("POST /api/level",
                                              host + "Origin: http://" + host.substr(6, host.size() - 8) +
                                                  "\r\nContent-Type: application/json; charset=utf-8\r\n",
                                              level)),
                  200)
            << host;
    }
    EXPECT_EQ(s.get("/api/state").body["settings"]["level2"], 7);
}

TEST(ServeGuard, SlowClientsNeitherHoldThePageNorStayForever)
{
    ServeProcess s({});
    ASSERT_TRUE(s.started()) << s.output();
    /* More slow clients than the bench ever had workers, each sending a
     * header byte every 500 ms. */
    constexpr int kSlow = 12;
    std::vector<int> slow;
    for (int i = 0; i < kSlow; ++i) {
        int fd = connectTo(s.port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "G", 1), 1);
        slow.push_back(fd);
    }
    const Clock::time_point start = Clock::now();
    std::vector<Clock::time_point> cut(kSlow);
    int open = kSlow;
    for (int tick = 0; open > 0 && Clock::now() - start < std::chrono::seconds(20); ++tick) {
        /* The page and the API answer at once all along. */
        if (tick % 4 == 0) {
            const Clock::time_point asked = Clock::now();
            EXPECT_EQ(s.get("/api/state").status, 200) << "at " << tick;
            EXPECT_EQ(s.get("/").status, 200) << "at " << tick;
            /* Held by the slow clients, a request waited 60 s; 3 s leaves
             * room for a sanitised build on a loaded machine. */
            EXPECT_LT(Clock::now() - asked, std::chrono::seconds(3)) << "at " << tick;
        }
        for (int i = 0; i < kSlow; ++i) {
            if (slow[i] < 0)
                continue;
            pollfd p{slow[i], POLLIN, 0};
            bool ended = poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
            if (!ended && send(slow[i], "E", 1, MSG_NOSIGNAL) == 1)
                continue;
            cut[i] = Clock::now();
            close(slow[i]);
            slow[i] = -1;
            --open;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(125));
    }
    for (int fd : slow)
        if (fd >= 0)
            close(fd);
    ASSERT_EQ(open, 0) << "slow connections still open after 20 s";
    for (const Clock::time_point &t : cut) {
        EXPECT_GE(t - start, std::chrono::seconds(9)) << "cut before its limit";
        EXPECT_LE(t - start, std::chrono::seconds(13)) << "left open past its limit";
    }
    EXPECT_EQ(s.get("/api/state").status, 200);
}

/* What the page and the docs rely on: a control whose body is "none"
 * (no Content-Length at all) is answered at once; run reports its calls;
 * a body that is not JSON is called so, with the parser's reason. */
TEST(ServeAnswers, BodiesOfNoneAndBadJsonAndTheCallsOfRun)
{
    ServeProcess s({});
    ASSERT_TRUE(s.started()) << s.output();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(s.port()) + "\r\n";
    for (const char *path : {"/api/start", "/api/stop", "/api/start"}) {
        const Clock::time_point asked = Clock::now();
        EXPECT_EQ(rawStatus(s.port(), std::string("POST ") + path + " HTTP/1.1\r\n" + host + "\r\n"), 200) << path;
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1)) << path;
    }
    servetest::Answer run = s.post("/api/run", json{{"ms", 100}});
    ASSERT_EQ(run.status, 200);
    ASSERT_TRUE(run.body.contains("calls")) << run.raw;
    EXPECT_FALSE(run.body["calls"].empty()) << "a running board calls the driver";
    EXPECT_TRUE(run.body.contains("state"));

    for (const char *body : {R"({"value": 1e400})", R"({"value": )", "nothing"}) {
        servetest::Answer a = s.post("/api/input", std::string(body));
        EXPECT_EQ(a.status, 400) << body;
        EXPECT_EQ(a.body["error"].get<std::string>().rfind("the body is not JSON: ", 0), 0u) << a.raw;
    }
    EXPECT_EQ(s.post("/api/input", std::string("[1]")).body["error"], "the body must be a JSON object");
}

/* GET /frame.png?after=N answers with the next frame as soon as the board
 * has it, and with the latest one after a bounded wait when none comes. */
TEST(ServeAnswers, ThePictureAfterAFrameComesWhenTheBoardHasIt)
{
    ServeProcess s({});
    ASSERT_TRUE(s.started()) << s.output();
    ASSERT_EQ(s.post("/api/run", json{{"ms", 200}}).status, 200);
    const uint64_t frames = s.get("/api/state").body["frames"];
    ASSERT_GT(frames, 0u);
    httplib::Client c("127.0.0.1", s.port());
    c.set_read_timeout(10);

    /* Nothing moves with the manual clock: the latest picture, after the wait. */
    Clock::time_point asked = Clock::now();
    httplib::Result same = c.Get(("/frame.png?after=" + std::to_string(frames)).c_str());
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 200);
    EXPECT_EQ(same->get_header_value("X-Frame-Count"), std::to_string(frames));
    EXPECT_GE(Clock::now() - asked, std::chrono::milliseconds(900));
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(3));

    /* A frame taken while the request waits ends the wait. */
    asked = Clock::now();
    std::thread mover([&s] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        s.post("/api/run", json{{"ms", 100}});
    });
    httplib::Result next = c.Get(("/frame.png?after=" + std::to_string(frames)).c_str());
    mover.join();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    EXPECT_GT(std::stoull(next->get_header_value("X-Frame-Count")), frames);
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(900));
}

} // namespace
