/* The HTTP face of the bench: the page, GET /frame.png and the JSON API
 * under /api/ (docs/cli.md lists every path). Every request is answered:
 * a body that is not JSON or a value of the wrong kind gets 400 with the
 * reason, an unknown path 404, and nothing a client sends ends the board's
 * thread or the program but POST /api/quit. */
#ifndef PCIGRAB_TOOLS_SERVE_API_ROUTES_H
#define PCIGRAB_TOOLS_SERVE_API_ROUTES_H

#include <functional>

namespace httplib {
class Server;
}

namespace pcigrab::serve {

class BoardThread;

/* Installs every route on the server; quit is called for POST /api/quit
 * after its answer is made. */
void installRoutes(httplib::Server &server, BoardThread &board, std::function<void()> quit);

} // namespace pcigrab::serve

#endif
