/* pcigrab-bridge: serves the boards of the driver and a host library to
 * 64-bit clients (libpcigrab_client).
 *
 *   pcigrab-bridge --serve [--address PATH]   a shared bridge for this user
 *   pcigrab-bridge --fd N (or --pipe NAME)    a private bridge on an inherited
 *                                             socket (started by the client)
 * with --driver-dir DIR (searched first for the driver) and --trace-dir DIR
 * (each board's trace written there when it is closed). */
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "protocol/wire.h"
#include "server/bridge_core.h"
#include "server/client_session.h"
#include "server/listener.h"
#include "server/sim_api.h"

namespace pcigrab::bridge {
namespace {

// Used as a printf format: its single %s takes the default address, so a literal percent sign
// added here must be doubled.
constexpr const char *kUsage = "usage: pcigrab-bridge --serve [--address PATH] | --fd N | --pipe NAME\n"
                               "                      [--driver-dir DIR]... [--trace-dir DIR]\n"
                               "       pcigrab-bridge --help | --version\n"
                               "Serves the boards of the 32-bit driver to 64-bit programs (libpcigrab_client).\n"
                               "  --serve        serve this user's clients at PATH (default: %s)\n"
                               "  --fd N         serve the one client connected to descriptor N, then end\n"
                               "  --pipe NAME    (Windows) serve the one client whose pipe this is, then end\n"
                               "  --driver-dir   a directory searched first for the driver\n"
                               "  --trace-dir    write each board's trace there when the board is closed\n"
                               "  --help         this text\n"
                               "  --version      the bridge's version and its protocol's\n";

struct Arguments {
    bool help = false;
    bool version = false;
    bool serve = false;
    // -1 means not given, since 0 is a valid descriptor.
    int fd = -1;
    std::string address;
    std::string pipe; /* Windows: the private client's pipe */
    BridgeOptions options;
};

// Reads the options from left to right into a and then settles the mode. --help and --version
// return at once, before the mode check, so they work alone and anything after them is not looked
// at.
bool parse(int argc, char **argv, Arguments *a, std::string *error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that takes a value matches its own branch only when another argument follows;
        // as the last argument it falls to the branch that reports the missing value.
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            a->help = true;
            return true;
        } else if (arg == "--version") {
            a->version = true;
            return true;
        } else if (arg == "--serve") {
            a->serve = true;
        } else if (arg == "--address" && hasValue) {
            a->address = argv[++i];
        } else if (arg == "--fd" && hasValue) {
            char *end = nullptr;
            const long fd = std::strtol(argv[++i], &end, 10);
            // strtol leaves end at the first character it could not use, so "7x" is refused for
            // the x and "-1" for its range.
            if (*end != '\0' || fd < 0 || fd > 65535) {
                *error = std::string("--fd takes a descriptor number, got '") + argv[i] + "'";
                return false;
            }
            a->fd = static_cast<int>(fd);
        } else if (arg == "--pipe" && hasValue) {
            a->pipe = argv[++i];
        } else if (arg == "--driver-dir" && hasValue) {
            a->options.driverDirs.push_back(argv[++i]);
        } else if (arg == "--trace-dir" && hasValue) {
            a->options.traceDir = argv[++i];
        } else if (arg == "--address" || arg == "--fd" || arg == "--pipe" || arg == "--driver-dir" ||
                   arg == "--trace-dir") {
            *error = "option '" + arg + "' needs a value";
            return false;
        } else {
            *error = "unknown option '" + arg + "'";
            return false;
        }
    }
    const bool isPrivate = a->fd >= 0 || !a->pipe.empty();
    // Equal means both or neither: --serve beside --fd or --pipe is refused, and so is a command
    // line with none of them.
    if (a->serve == isPrivate) {
        *error = "give one of --serve, --fd and --pipe";
        return false;
    }
    a->options.privateBridge = isPrivate;
    return true;
}

// Builds the search list in order: the --driver-dir directories as given, then PCIGRAB_DRIVER_DIR,
// then places relative to the program itself.
std::unique_ptr<DriverLibrary> loadDriver(const BridgeOptions &o, std::string *error)
{
    std::vector<std::string> dirs = o.driverDirs;
    if (const char *env = std::getenv("PCIGRAB_DRIVER_DIR"))
        dirs.push_back(env);
    const std::string self = programDirectory();
    // For a program in /opt/p/bin these are /opt/p/bin, /opt/p/bin/.. and /opt/p/bin/../lib.
    if (!self.empty())
        for (const char *rel : {"", "/..", "/../lib"})
            dirs.push_back(self + rel);
    return DriverLibrary::load(dirs, error);
}

// Written by the signal handler and read by the accept loop; volatile sig_atomic_t is the type a
// handler may portably set.
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

/* SIGTERM and SIGINT end a shared bridge cleanly: its socket and scratch
 * files go. */
void stopOnSignals()
{
#if !defined(_WIN32)
    struct sigaction a {};
    a.sa_handler = requestStop;
    sigemptyset(&a.sa_mask);
    a.sa_flags = 0; /* no restart: accept returns */
    sigaction(SIGTERM, &a, nullptr);
    sigaction(SIGINT, &a, nullptr);
#else
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
#endif
}

// Returns only if listening fails, with 1 as the exit code. Once serving, it loops until a stop is
// requested and then ends the process itself.
int serveShared(BridgeCore &core, const std::string &address)
{
    std::string error;
    const int listener = listenAt(address, &error);
    if (listener < 0) {
        std::fprintf(stderr, "pcigrab-bridge: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "pcigrab-bridge: serving at %s\n", address.c_str());
    // Installed only after listening succeeded, so a signal before this point has its default
    // effect.
    stopOnSignals();
    while (!stopRequested) {
        std::string why;
        std::unique_ptr<Channel> c = acceptClient(listener, &why);
        if (c == nullptr) {
            if (!why.empty())
                std::fprintf(stderr, "pcigrab-bridge: %s\n", why.c_str());
            // A refused peer or a failed accept costs only that connection; an empty reason means
            // a signal, and the loop condition then decides.
            continue;
        }
        // Each client gets its own detached thread, so a slow one does not hold up accept. The
        // thread owns its channel by move, and mutable lets it pass the channel on; the core is
        // shared by reference and must outlive every session.
        std::thread([&core, ch = std::move(c)]() mutable {
            ClientSession session(core, std::move(ch));
            session.serve();
        }).detach();
    }
    // The clean-up is done by hand here, before the exit below, which runs no destructors or
    // atexit handlers.
    std::remove(address.c_str());
    removeScratchDirectory();
    std::fprintf(stderr, "pcigrab-bridge: stopped\n");
    /* Sessions still running end with the process. */
    std::fflush(stderr);
    // Detached sessions may still be using the core, which lives in main. Returning would destroy
    // it under them, whereas _Exit ends all threads with the objects intact. It need not flush
    // stdio either, hence the fflush before it.
    std::_Exit(0);
}

} // namespace
} // namespace pcigrab::bridge

// Exit codes: 2 for a bad command line, 1 when a library, the listener or the channel cannot be
// had, 0 otherwise. Help and version are answered before any library is loaded, so they work
// without a driver.
int main(int argc, char **argv)
{
    using namespace pcigrab::bridge;
    Arguments a;
    std::string error;
    if (!parse(argc, argv, &a, &error)) {
        std::fprintf(stderr, "pcigrab-bridge: %s\n", error.c_str());
        std::fprintf(stderr, kUsage, defaultAddress().c_str());
        return 2;
    }
    if (a.help) {
        std::printf(kUsage, defaultAddress().c_str());
        return 0;
    }
    if (a.version) {
        std::printf("pcigrab-bridge %s (protocol %u)\n", PCIGRAB_BRIDGE_VERSION, unsigned{kProtocolVersion});
        return 0;
    }
#if defined(_WIN32)
    /* The host library first: the driver's imports bind to that module. */
    if (hostLibrary(&error) == nullptr) {
        std::fprintf(stderr, "pcigrab-bridge: %s\n", error.c_str());
        return 1;
    }
#endif
    std::unique_ptr<DriverLibrary> driver = loadDriver(a.options, &error);
    if (driver == nullptr) {
        std::fprintf(stderr, "pcigrab-bridge: %s\n", error.c_str());
        return 1;
    }
    // The core takes over the driver, and both modes below run on this one core.
    BridgeCore core(a.options, std::move(driver));
    if (a.serve)
        return serveShared(core, a.address.empty() ? defaultAddress() : a.address);
    // The error text is still empty if socketChannel fails, as it takes no error argument; the
    // message below then falls back to a general one.
    std::unique_ptr<Channel> channel = a.pipe.empty() ? socketChannel(a.fd) : connectChannel(a.pipe, &error);
    if (channel == nullptr) {
        std::fprintf(stderr, "pcigrab-bridge: %s\n", error.empty() ? "no channel to the client" : error.c_str());
        return 1;
    }
    // A private bridge serves its one client on the main thread, and the process ends when serve
    // returns.
    ClientSession session(core, std::move(channel));
    session.serve();
    return 0;
}
