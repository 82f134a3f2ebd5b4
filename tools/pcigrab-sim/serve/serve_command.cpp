/* `pcigrab-sim serve`: the live bench. One virtual board runs through the
 * driver on its own thread; an HTTP server on 127.0.0.1 serves the page
 * and the JSON API. The program ends on POST /api/quit, SIGINT or SIGTERM,
 * with every thread joined and the port closed. */
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <httplib.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>

#include "api_routes.h"
#include "board_checks.h"
#include "board_thread.h"
#include "cli_error.h"
#include "commands.h"
#include "connection_limits.h"
#include "platform.h"
#include "request_guard.h"

namespace pcigrab::cli {

namespace {

/* Only this host may reach the bench: it drives a board for whoever asks. */
constexpr const char *kLoopback = "127.0.0.1";
constexpr std::chrono::milliseconds kSignalPoll{100};

/* SIGINT and SIGTERM are taken by the main thread with sigtimedwait; every
 * thread started after this inherits the mask and never sees them. */
sigset_t blockStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

} // namespace

int runServe(const GlobalOptions &global, const ServeOptions &options)
{
    int32_t type = parseBoardType(options.board.type);
    if (!global.tracePath.empty() || !global.vcdPath.empty())
        throw CliError("serve shows the traffic and the serial lines on its page; --trace and --vcd are for capture "
                       "and run");
    if (options.port < 0 || options.port > 65535)
        throw CliError("--port takes 0 (a free port) to 65535, got " + std::to_string(options.port));
    serve::ClockKind clock;
    if (options.clock == "real")
        clock = serve::ClockKind::Real;
    else if (options.clock == "manual")
        clock = serve::ClockKind::Manual;
    else
        throw CliError("--clock takes real or manual, got '" + options.clock + "'");
    if (options.input < 0 || options.input > 3)
        throw CliError("--input takes 0 to 3, got " + std::to_string(options.input));
    checkPicture(options.board.picture);
    checkFaults(options.board.faults);

    const sigset_t stopSignals = blockStopSignals();
    SessionConfig config = sessionConfigFor(global, options.board, type);
    config.input = options.input;

    serve::BoardThread board(config, clock);
    std::string error;
    if (!board.ready(error))
        throw std::runtime_error(error);

    httplib::Server server;
    server.new_task_queue = [] { return new serve::ConnectionThreads; };
    /* One request a connection: no connection outlives its limit while
     * the page is still using it. */
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(5);
    server.set_write_timeout(5);
    server.set_payload_max_length(64 * 1024);
    /* The library's default also sets SO_REUSEPORT, which would let a
     * second program listen on the same port: address reuse only. */
    server.set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    std::atomic<bool> quit{false};
    serve::installRoutes(server, board, [&quit] { quit = true; });

    int port = options.port;
    bool bound = port == 0 ? (port = server.bind_to_any_port(kLoopback)) > 0 : server.bind_to_port(kLoopback, port);
    if (!bound)
        throw CliError("cannot listen on " + std::string(kLoopback) + ":" + std::to_string(options.port));
    serve::installRequestGuard(server, port);
    serve::ConnectionWatch watch(port);
    std::thread listener([&server] { server.listen_after_bind(); });
    /* A stop before the listener runs would be lost. */
    for (int i = 0; i < 5000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("pcigrab-sim serve: board %d on http://%s:%d/ (POST /api/quit or Ctrl-C ends it)\n", type, kLoopback,
                port);
    std::fflush(stdout);

    const timespec poll{0, static_cast<long>(std::chrono::nanoseconds(kSignalPoll).count())};
    /* A stop asked for before the signals were blocked was taken by the
     * tool's own handler. */
    while (!quit && !platform::stopRequested()) {
        int sig = sigtimedwait(&stopSignals, nullptr, &poll);
        if (sig == SIGINT || sig == SIGTERM)
            break;
    }
    server.stop();
    watch.cutAll();
    listener.join();
    std::printf("pcigrab-sim serve: stopped\n");
    return 0;
}

} // namespace pcigrab::cli
