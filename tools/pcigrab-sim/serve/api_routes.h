/* The HTTP face of the bench: the page, GET /frame.png and the JSON API
 * under /api/ (docs/cli.md lists every path). Every request is answered:
 * a body that is not JSON or a value of the wrong kind gets 400 with the
 * reason, an unknown path 404, and nothing a client sends ends the board's
 * thread or the program but POST /api/quit. */
#ifndef PCIGRAB_TOOLS_SERVE_API_ROUTES_H
#define PCIGRAB_TOOLS_SERVE_API_ROUTES_H

#include <functional>
#include <optional>
#include <string>

#include "board_thread.h"

namespace httplib {
class Server;
struct Response;
} // namespace httplib

namespace pcigrab::serve {

/* Installs every route on the server; quit is called for POST /api/quit
 * after its answer is made. */
void installRoutes(httplib::Server &server, BoardThread &board, std::function<void()> quit);

/* What POST /api/<path> makes of a body, without HTTP: the job for the
 * board thread, or nullopt with the answer (400 with the reason, 404 for a
 * path that is no control) made in res. */
std::optional<BoardThread::Job> decodeControl(const std::string &path, const std::string &body, httplib::Response &res);

} // namespace pcigrab::serve

#endif
