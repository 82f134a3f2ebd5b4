/*
 * Puts a live board behind an HTTP server: controls are POSTs, views are GETs, and the current
 * picture is a PNG. A request's body is checked on the thread that serves the request and turned
 * into a job holding its own copies of the values. The board is touched only inside jobs handed to
 * BoardThread::run, whose Reply becomes the JSON answer. Parsing helpers share one rule: an empty
 * optional means the 400 is already in the response, so the caller just returns. The board passed
 * in must outlive the server's handlers, which keep a reference to it.
 */
#include "api_routes.h"

#include <chrono>
#include <httplib.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board_thread.h"
#include "web_assets.h"

namespace pcigrab::serve {

using nlohmann::json;

namespace {

constexpr size_t kTraceLinesDefault = 300;
// A request for more lines is lowered to this number, not refused.
constexpr size_t kTraceLinesMost = 1000;
/* How long GET /frame.png?after=N waits for frame N + 1, and how often it
 * looks. */
constexpr int kPictureWaitMs = 1000;
constexpr std::chrono::milliseconds kPictureCheck{4};
// The largest number of 12 digits, the longest text countParam accepts, so a frame number it can
// read is not lowered by this limit.
constexpr uint64_t kMostFrameCount = 999999999999;

/* A control's outcome as HTTP: a refusal is a bad request. */
Reply replyTo(const Outcome &o)
{
    Reply r{o.refused ? 400 : 200, json::object()};
    // A refusal carries its calls and state too when the outcome has them, so a 400 can still show
    // what was done before it.
    if (o.calls)
        r.body["calls"] = *o.calls;
    if (o.state)
        r.body["state"] = *o.state;
    if (o.refused)
        r.body["error"] = o.reason;
    return r;
}

void send(httplib::Response &res, const Reply &reply)
{
    res.status = reply.status;
    res.set_header("Cache-Control", "no-store");
    /* A reason may quote what a client sent, bytes that are not UTF-8
     * included: they are replaced, so that the answer is still made. */
    res.set_content(reply.body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

/* The body of a control as a JSON object; nullopt (with the 400 made)
 * when it is not one. An empty body is an empty object. */
std::optional<json> bodyObject(const httplib::Request &req, httplib::Response &res)
{
    if (req.body.empty())
        return json::object();
    json j;
    try {
        j = json::parse(req.body);
    } catch (const json::exception &e) {
        /* The parser's own words after its tag: where, and what it met. */
        std::string why = e.what();
        // The message starts with a tag such as [json.exception.parse_error.101]; the text kept
        // starts two characters after the first closing bracket and space. Without that mark the
        // whole message is sent.
        size_t at = why.find("] ");
        send(res, Reply::bad("the body is not JSON: " + (at == std::string::npos ? why : why.substr(at + 2))));
        return std::nullopt;
    }
    // An array, a number or null is valid JSON as well, so it gets past the parser and has to be
    // turned away here, before the field readers look up names.
    if (!j.is_object()) {
        send(res, Reply::bad("the body must be a JSON object"));
        return std::nullopt;
    }
    return j;
}

/* A whole number that fits 32 bits, or nullopt with the 400 made. */
std::optional<int32_t> intField(const json &body, const char *name, httplib::Response &res)
{
    auto it = body.find(name);
    // A missing field, 5.0 and "5" all end here: the number must be written as an integer, and
    // nothing is converted.
    if (it == body.end() || !it->is_number_integer()) {
        send(res, Reply::bad(std::string("'") + name + "' must be a whole number"));
        return std::nullopt;
    }
    // The parser keeps large positive numbers as unsigned. Read straight as int64_t,
    // 18446744073709551615 would become -1 and pass the range check below; held at the int64_t
    // maximum, it fails that check as it must.
    int64_t v = it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())
                    ? std::numeric_limits<int64_t>::max()
                    : it->get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
        send(res, Reply::bad(std::string("'") + name + "' is out of range"));
        return std::nullopt;
    }
    return static_cast<int32_t>(v);
}

std::optional<std::string> stringField(const json &body, const char *name, httplib::Response &res)
{
    auto it = body.find(name);
    if (it == body.end() || !it->is_string()) {
        send(res, Reply::bad(std::string("'") + name + "' must be a string"));
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Reads the edges in turn and stops at the first bad one, so that the answer names a single field.
// How the edges lie to one another is not checked here.
std::optional<Rect> rectFields(const json &body, httplib::Response &res)
{
    Rect r{};
    // Each name is paired with a pointer to its member of r, so the loop fills the rectangle in
    // place.
    for (auto [name, edge] : {std::pair{"left", &r.left}, std::pair{"top", &r.top}, std::pair{"right", &r.right},
                              std::pair{"bottom", &r.bottom}}) {
        std::optional<int32_t> v = intField(body, name, res);
        if (!v)
            return std::nullopt;
        *edge = *v;
    }
    return r;
}

/* A control: its body read by parse into a job for the board thread. */
using ParseControl = std::function<std::optional<BoardThread::Job>(const json &, httplib::Response &)>;

// One entry of the table that both the server's POST handlers and decodeControl work from, so a
// control added there is reachable both ways.
struct ControlRoute {
    const char *path; /* under /api/ */
    ParseControl parse;
};

const std::vector<ControlRoute> &controlRoutes();

/* The job a body asks of a control, or nullopt with the 400 made. */
std::optional<BoardThread::Job> decodeBody(const ControlRoute &route, const httplib::Request &req,
                                           httplib::Response &res)
{
    // Both steps write their own 400 before returning nullopt; a second answer here would
    // overwrite the reason.
    std::optional<json> body = bodyObject(req, res);
    if (!body)
        return std::nullopt;
    return route.parse(*body, res);
}

// Builds the parser of a control with one whole number. Parsing happens when the request comes in,
// the setter is called later in the job. The field name is kept as a pointer, so it must be a
// string that lasts, such as a literal. Only the fit in 32 bits is checked here; a value the
// setter refuses comes back as a 400 through replyTo.
ParseControl intControl(const char *field, Outcome (LiveBoard::*set)(int32_t))
{
    return [field, set](const json &body, httplib::Response &res) -> std::optional<BoardThread::Job> {
        std::optional<int32_t> v = intField(body, field, res);
        if (!v)
            return std::nullopt;
        int32_t value = *v;
        return BoardThread::Job([set, value](LiveBoard &b) { return replyTo((b.*set)(value)); });
    };
}

ParseControl stringControl(const char *field, Outcome (LiveBoard::*set)(const std::string &))
{
    return [field, set](const json &body, httplib::Response &res) -> std::optional<BoardThread::Job> {
        std::optional<std::string> v = stringField(body, field, res);
        if (!v)
            return std::nullopt;
        // The job holds its own copy of the text, since it must not depend on the parsed body.
        std::string value = *v;
        return BoardThread::Job([set, value](LiveBoard &b) { return replyTo((b.*set)(value)); });
    };
}

ParseControl rectControl(Outcome (LiveBoard::*set)(const Rect &))
{
    return [set](const json &body, httplib::Response &res) -> std::optional<BoardThread::Job> {
        std::optional<Rect> r = rectFields(body, res);
        if (!r)
            return std::nullopt;
        Rect rect = *r;
        return BoardThread::Job([set, rect](LiveBoard &b) { return replyTo((b.*set)(rect)); });
    };
}

// The fields of the body are ignored, but decodeBody has parsed it by then: an empty body starts
// the board, a malformed one is still a 400.
ParseControl plainControl(Outcome (LiveBoard::*act)())
{
    return [act](const json &, httplib::Response &) -> std::optional<BoardThread::Job> {
        return BoardThread::Job([act](LiveBoard &b) { return replyTo((b.*act)()); });
    };
}

const std::vector<ControlRoute> &controlRoutes()
{
    // Built once, at the first call, and never changed afterwards. The POST handlers keep
    // references to its elements, so it must stay static and must not grow.
    static const std::vector<ControlRoute> routes = {
        {"input", intControl("value", &LiveBoard::setInput)},
        {"standard", stringControl("value", &LiveBoard::setStandard)},
        {"board-format", stringControl("value", &LiveBoard::setBoardFormat)},
        {"target-format", stringControl("value", &LiveBoard::setTargetFormat)},
        {"scan-mode", intControl("value", &LiveBoard::setScanMode)},
        {"window", rectControl(&LiveBoard::setWindow)},
        {"rect", rectControl(&LiveBoard::setRect)},
        {"lut", stringControl("value", &LiveBoard::setLut)},
        {"mode", stringControl("value", &LiveBoard::setMode)},
        {"start", plainControl(&LiveBoard::start)},
        {"stop", plainControl(&LiveBoard::stop)},
        {"level",
         [](const json &body, httplib::Response &res) -> std::optional<BoardThread::Job> {
             // Two numbers are needed: "level" says which level, "value" what it becomes. If the
             // first is bad, the second is not looked at, so one reason is sent.
             std::optional<int32_t> which = intField(body, "level", res);
             if (!which)
                 return std::nullopt;
             std::optional<int32_t> value = intField(body, "value", res);
             if (!value)
                 return std::nullopt;
             int32_t w = *which, v = *value;
             return BoardThread::Job([w, v](LiveBoard &b) { return replyTo(b.setLevel(w, v)); });
         }},
        {"fault",
         [](const json &body, httplib::Response &res) -> std::optional<BoardThread::Job> {
             std::optional<std::string> name = stringField(body, "name", res);
             if (!name)
                 return std::nullopt;
             auto on = body.find("on");
             // There is no default for a missing "on", and 1 or "true" is refused as well, so a
             // fault is not switched by a guess.
             if (on == body.end() || !on->is_boolean()) {
                 send(res, Reply::bad("'on' must be true or false"));
                 return std::nullopt;
             }
             std::string n = *name;
             bool o = on->get<bool>();
             return BoardThread::Job([n, o](LiveBoard &b) { return replyTo(b.setFault(n, o)); });
         }},
        {"run", [](const json &body, httplib::Response &res) -> std::optional<BoardThread::Job> {
             std::optional<int32_t> ms = intField(body, "ms", res);
             if (!ms)
                 return std::nullopt;
             // Checked while the number is still signed: -1 cast to uint32_t would ask for a run
             // of 4294967295.
             if (*ms < 1 || *ms > 60000) {
                 send(res, Reply::bad("'ms' takes 1 to 60000"));
                 return std::nullopt;
             }
             uint32_t m = static_cast<uint32_t>(*ms);
             return BoardThread::Job([m](LiveBoard &b) { return replyTo(b.run(m)); });
         }}};
    return routes;
}

void installControls(httplib::Server &server, BoardThread &board)
{
    // The reference to route is captured, not a copy; it stays valid after the loop because it
    // points into the static table.
    for (const ControlRoute &route : controlRoutes())
        server.Post(std::string("/api/") + route.path,
                    [&board, &route](const httplib::Request &req, httplib::Response &res) {
                        std::optional<BoardThread::Job> job = decodeBody(route, req, res);
                        // Without a job the response already holds the 400, and the board is not
                        // disturbed.
                        if (job)
                            send(res, board.run(std::move(*job)));
                    });
}

/* A count from the query string within 1 .. limit (0 .. limit when the
 * default is 0), else the default. */
uint64_t countParam(const httplib::Request &req, const char *name, uint64_t fallback, uint64_t limit)
{
    if (!req.has_param(name))
        return fallback;
    const std::string text = req.get_param_value(name);
    // Digits only and at most 12 of them, so stoull below can neither throw nor overflow. A sign,
    // a space or a longer number gives the default, not an error.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
        return fallback;
    uint64_t n = std::stoull(text);
    // With a default of 300 and a limit of 1000, 0 becomes 1 and 5000 becomes 1000. With a default
    // of 0, as for "after", 0 is a value of its own and stays.
    const uint64_t least = fallback == 0 ? 0 : 1;
    return n < least ? least : n > limit ? limit : n;
}

void installViews(httplib::Server &server, BoardThread &board)
{
    // Makes a GET handler that runs f as a job. The function and the request are captured by
    // value, so the job has its own copies; query parameters are therefore read inside the job.
    auto view = [&server, &board](const std::string &path,
                                  std::function<Reply(LiveBoard &, const httplib::Request &)> f) {
        server.Get("/api/" + path, [&board, f](const httplib::Request &req, httplib::Response &res) {
            send(res, board.run([f, req](LiveBoard &b) { return f(b, req); }));
        });
    };
    view("state", [](LiveBoard &b, const httplib::Request &) { return Reply{200, b.state()}; });
    view("registers", [](LiveBoard &b, const httplib::Request &) { return Reply{200, b.registers()}; });
    view("trace", [](LiveBoard &b, const httplib::Request &req) {
        return Reply{200, b.trace(countParam(req, "lines", kTraceLinesDefault, kTraceLinesMost))};
    });
    view("calls", [](LiveBoard &b, const httplib::Request &req) {
        return Reply{200, b.calls(countParam(req, "count", 50, ActivityLog::kCallsKept))};
    });
    view("waveform", [](LiveBoard &b, const httplib::Request &) { return Reply{200, {{"vcd", b.levelWaveform()}}}; });

    server.Get("/frame.png", [&board](const httplib::Request &req, httplib::Response &res) {
        /* ?after=N: the page has shown frame N and waits for the next one,
         * which this answer brings as soon as the board has it (or the
         * latest picture after kPictureWaitMs), so that the page keeps
         * pace with the board without asking for the state in between. */
        const std::optional<uint64_t> after =
            req.has_param("after") ? std::optional<uint64_t>(countParam(req, "after", 0, kMostFrameCount))
                                   : std::nullopt;
        // Shared pointers let the job, which captures by value, and this handler work on the same
        // picture and count.
        auto image = std::make_shared<Picture>();
        auto frames = std::make_shared<uint64_t>(0);
        // A steady clock, so that setting the system time neither shortens nor stretches the wait.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPictureWaitMs);
        for (;;) {
            /* The picture is copied on the board thread and encoded here,
             * so the board does not wait for the encoder. */
            auto fresh = std::make_shared<bool>(false);
            // The test and both copies are made in one job, so the count belongs to the picture.
            // With after=5, a board at 5 frames leaves everything untouched; at 6 or 8 the latest
            // picture is taken and those between are skipped. Without "after" the first look
            // always succeeds.
            Reply r = board.run([image, frames, fresh, after](LiveBoard &b) {
                if (after && b.frames() <= *after)
                    return Reply{};
                *image = b.picture();
                *frames = b.frames();
                *fresh = true;
                return Reply{};
            });
            // Any other status ends the wait at once and is passed on as the answer.
            if (r.status != 200)
                return send(res, r);
            if (*fresh)
                break;
            if (std::chrono::steady_clock::now() >= giveUp) {
                // Time is up, so the picture is taken without the frame test; its count may still
                // be N, which tells the page that nothing new came.
                board.run([image, frames](LiveBoard &b) {
                    *image = b.picture();
                    *frames = b.frames();
                    return Reply{};
                });
                break;
            }
            // The wait is spent on the request's thread, between jobs, which leaves the board
            // thread free for its work and for other requests.
            std::this_thread::sleep_for(kPictureCheck);
        }
        // Reached when the board has no picture, with "after" only once the wait has run out; an
        // image of no size cannot be encoded.
        if (image->width == 0 || image->height == 0)
            return send(res, Reply{503, {{"error", "no picture yet"}}});
        std::vector<uint8_t> png = cli::encodePng(image->view());
        res.set_header("Cache-Control", "no-store");
        // The page can send this number back as the next "after".
        res.set_header("X-Frame-Count", std::to_string(*frames));
        res.set_content(reinterpret_cast<const char *>(png.data()), png.size(), "image/png");
    });
}

} // namespace

// Decodes a control without a server: path is the bare name from the table, "input" and not
// "/api/input". The job is returned, not run; on nullopt the response holds the 400, or the 404
// for an unknown name.
std::optional<BoardThread::Job> decodeControl(const std::string &path, const std::string &body, httplib::Response &res)
{
    for (const ControlRoute &route : controlRoutes())
        if (path == route.path) {
            // A request with only its body set is enough, as decodeBody reads nothing else of it.
            httplib::Request req;
            req.body = body;
            return decodeBody(route, req, res);
        }
    send(res, Reply{404, {{"error", "unknown path"}}});
    return std::nullopt;
}

void installRoutes(httplib::Server &server, BoardThread &board, std::function<void()> quit)
{
    installControls(server, board);
    installViews(server, board);
    server.Post("/api/quit", [quit](const httplib::Request &, httplib::Response &res) {
        // The answer is filled in before quit is called, and no board job is involved.
        send(res, Reply{200, {{"quitting", true}}});
        quit();
    });
    for (const char *path : {"/", "/index.html", "/app.js", "/style.css"}) {
        server.Get(path, [](const httplib::Request &req, httplib::Response &res) {
            // Both names of the start page lead to the one asset stored under "/".
            const WebAsset *a = findWebAsset(req.path == "/index.html" ? "/" : req.path);
            res.set_content(reinterpret_cast<const char *>(a->data), a->size, a->contentType);
        });
    }
    /* Answers of our own keep their body; what the library makes (an
     * unknown path, a request it cannot read) gets a reason in JSON. */
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
        // The 400 and 503 answers made with send come through here too; their body is not empty,
        // so they are left as they are.
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        const char *reason = res.status == 404 ? "unknown path" : "the request cannot be read";
        res.set_content(json{{"error", reason}}.dump(), "application/json");
        return httplib::Server::HandlerResponse::Handled;
    }));
    // A handler that throws is answered with fixed words; the exception's own text is not passed
    // to the client.
    server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        res.status = 500;
        res.set_content(json{{"error", "the request failed"}}.dump(), "application/json");
    });
}

} // namespace pcigrab::serve
