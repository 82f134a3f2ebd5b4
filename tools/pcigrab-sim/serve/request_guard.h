/* What keeps other programs' pages off the bench. A browser lets any page
 * send a request to 127.0.0.1 and, under a name that resolves there (DNS
 * rebinding), even read the answer; so every request must name the bench
 * itself as its Host, a request from a page of another origin is refused
 * before it reaches the board, and a body must be declared JSON (a page may
 * send text/plain across origins without asking first, never JSON). */
#ifndef PCIGRAB_TOOLS_SERVE_REQUEST_GUARD_H
#define PCIGRAB_TOOLS_SERVE_REQUEST_GUARD_H

#include <string>

namespace httplib {
class Server;
}

namespace pcigrab::serve {

/* The request's headers as far as the guard looks at them; empty when the
 * header is absent. */
struct RequestHeaders {
    std::string method, host, origin, fetchSite, contentType;
    bool hasBody = false;
};

/* Why a request is refused (status and reason), or status 0 when it may
 * pass. The bench listens on 127.0.0.1:port. */
struct Refusal {
    int status = 0;
    std::string reason;
};
Refusal checkRequest(const RequestHeaders &request, int port);

/* Puts the check in front of every route. */
void installRequestGuard(httplib::Server &server, int port);

} // namespace pcigrab::serve

#endif
