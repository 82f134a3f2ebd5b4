#include "request_guard.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <strings.h>

namespace pcigrab::serve {

namespace {

bool isOwnName(const std::string &name, int port)
{
    const std::string p = ":" + std::to_string(port);
    return name == "127.0.0.1" + p || name == "localhost" + p;
}

/* The media type without its parameters (charset=...), in lower case. */
std::string mediaType(const std::string &contentType)
{
    std::string t = contentType.substr(0, contentType.find(';'));
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.pop_back();
    for (char &c : t)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return t;
}

/* The guard runs before the body is read: whether the headers announce one. */
bool announcesBody(const httplib::Request &req)
{
    if (req.has_header("Transfer-Encoding"))
        return true;
    const std::string length = req.get_header_value("Content-Length");
    return !length.empty() && length.find_first_not_of('0') != std::string::npos;
}

} // namespace

Refusal checkRequest(const RequestHeaders &r, int port)
{
    if (!isOwnName(r.host, port))
        return {403, "the bench answers only to http://127.0.0.1:" + std::to_string(port) +
                         "/ and http://localhost:" + std::to_string(port) + "/"};
    /* Browsers send Origin with every request that can change something
     * and with every cross-origin read; Sec-Fetch-Site says the same where
     * Origin is left out. */
    if (!r.origin.empty() && !isOwnName(r.origin.rfind("http://", 0) == 0 ? r.origin.substr(7) : "", port))
        return {403, "requests from pages of another origin are refused"};
    if (r.fetchSite == "cross-site" || r.fetchSite == "same-site")
        return {403, "requests from pages of another origin are refused"};
    if (r.hasBody && mediaType(r.contentType) != "application/json")
        return {415, "a body must be sent as Content-Type: application/json"};
    return {};
}

void installRequestGuard(httplib::Server &server, int port)
{
    server.set_pre_routing_handler([port](const httplib::Request &req, httplib::Response &res) {
        RequestHeaders h{req.method,
                         req.get_header_value("Host"),
                         req.get_header_value("Origin"),
                         req.get_header_value("Sec-Fetch-Site"),
                         req.get_header_value("Content-Type"),
                         announcesBody(req)};
        Refusal refusal = checkRequest(h, port);
        if (refusal.status == 0) {
            /* A request with neither Content-Length nor Transfer-Encoding
             * has no body; the library would wait for the connection to
             * close instead. The request is the library's own object,
             * handed over as const. */
            if (req.method == "POST" && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
                const_cast<httplib::Request &>(req).set_header("Content-Length", "0");
            return httplib::Server::HandlerResponse::Unhandled;
        }
        res.status = refusal.status;
        res.set_header("Cache-Control", "no-store");
        res.set_content(nlohmann::json{{"error", refusal.reason}}.dump(), "application/json");
        return httplib::Server::HandlerResponse::Handled;
    });
}

} // namespace pcigrab::serve
