/* Connections and boards. */
#include <cstdlib>
#include <cstring>

#include "client_internal.h"

using namespace pcigrab;
using client::fail;

namespace {

// Copies text to a caller's buffer, cut to fit and always terminated. Returns OK even when it
// cuts, so a caller learns of it only from *needed, which is the length without the terminator: a
// buffer needs *needed + 1 bytes. With "abcdef" and a capacity of 4, out gets "abc" and *needed is
// 6. A null out just asks for the length.
int copyText(const std::string &text, char *out, size_t capacity, size_t *needed)
{
    if (needed != nullptr)
        *needed = text.size();
    // A capacity of 0 has to be kept out, since capacity - 1 would wrap round to a huge size.
    if (out != nullptr && capacity > 0) {
        const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return PCIGRAB_CLIENT_OK;
}

/* The greeting: both ends speak the same version. */
int greet(pcigrab_client *c, pcigrab_client_bridge_info *info)
{
    bridge::Request q;
    q.op = bridge::Op::Hello;
    q.number = bridge::kProtocolVersion;
    client::Answer a;
    if (int s = c->call(q, &a))
        return s;
    bridge::Reader r(a.body);
    pcigrab_client_bridge_info out{};
    out.protocol_version = bridge::kProtocolVersion;
    out.bridge_pid = r.u32();
    out.pointer_bits = r.u32();
    out.private_bridge = r.u32();
    // The reads must follow the order of the answer; the two declarators are initialised left to
    // right, so host is taken before driver.
    const std::string host = r.str(), driver = r.str();
    if (!r.done())
        return fail(PCIGRAB_CLIENT_ERR_PROTOCOL, "the bridge's greeting is malformed");
    copyText(host, out.host, sizeof out.host, nullptr);
    copyText(driver, out.driver_path, sizeof out.driver_path, nullptr);
    // Reached only after the whole answer has parsed, so the caller's struct is never left half
    // filled.
    if (info != nullptr)
        *info = out;
    return PCIGRAB_CLIENT_OK;
}

// Takes over the transport and gives the caller a client only once the greeting has succeeded;
// otherwise the client is deleted and *out stays as it was.
int finish(std::unique_ptr<client::Transport> t, bool isPrivate, pcigrab_client **out)
{
    auto *c = new pcigrab_client();
    c->transport = std::move(t);
    c->privateBridge = isPrivate;
    if (int s = greet(c, nullptr)) {
        // Copied before the delete, so the message does not depend on what the teardown does to
        // the last error.
        const std::string why = pcigrab_client_last_error();
        delete c;
        return fail(s, (isPrivate ? "the private bridge did not come up: " : "") + why);
    }
    *out = c;
    return PCIGRAB_CLIENT_OK;
}

} // namespace

extern "C" {

PCIGRAB_CLIENT_API int pcigrab_client_start(const pcigrab_client_start_options *options, pcigrab_client **client)
{
    if (client == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_start: client is null");
    std::string error;
    int status = PCIGRAB_CLIENT_OK;
    std::unique_ptr<client::Transport> t = client::startPrivateBridge(options, &error, &status);
    if (t == nullptr)
        return fail(status, error);
    pcigrab_client *c = nullptr;
    // The time allowed for the greeting only. With start_timeout_ms at 30000 the bridge has 30
    // seconds to answer, and later calls go back to the 10000 set below; null options or a 0 mean
    // 10000 here too.
    const uint32_t wait = options != nullptr && options->start_timeout_ms != 0 ? options->start_timeout_ms : 10000;
    /* The greeting waits for the bridge to come up. */
    auto *probe = new pcigrab_client();
    probe->transport = std::move(t);
    probe->privateBridge = true;
    probe->timeoutMs = wait;
    if (int s = greet(probe, nullptr)) {
        const std::string why = pcigrab_client_last_error();
        delete probe;
        // A bridge that goes away during this first greeting never started as far as the caller is
        // concerned, so it is reported as a failed start. Other statuses, a malformed greeting for
        // one, pass through unchanged.
        return fail(s == PCIGRAB_CLIENT_ERR_BRIDGE_GONE ? PCIGRAB_CLIENT_ERR_START : s,
                    "the private bridge did not come up: " + why);
    }
    probe->timeoutMs = 10000;
    c = probe;
    *client = c;
    return PCIGRAB_CLIENT_OK;
}

PCIGRAB_CLIENT_API int pcigrab_client_attach(const char *address, pcigrab_client **client)
{
    if (client == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_attach: client is null");
    // The address is picked in order: the argument, then PCIGRAB_BRIDGE_ADDRESS, then the default.
    // An empty one at any step falls through to the next, so a variable that is set but empty does
    // not hide the default.
    std::string where = address != nullptr ? address : "";
    if (where.empty())
        if (const char *env = std::getenv("PCIGRAB_BRIDGE_ADDRESS"))
            where = env;
    if (where.empty())
        where = client::defaultAddress();
    std::string error;
    int status = PCIGRAB_CLIENT_OK;
    std::unique_ptr<client::Transport> t = client::attachTo(where, &error, &status);
    if (t == nullptr)
        return fail(status, error);
    return finish(std::move(t), false, client);
}

PCIGRAB_CLIENT_API int pcigrab_client_default_address(char *address, size_t capacity, size_t *needed)
{
    return copyText(client::defaultAddress(), address, capacity, needed);
}

PCIGRAB_CLIENT_API void pcigrab_client_close(pcigrab_client *client)
{
    if (client == nullptr)
        return;
    // Ends only because pcigrab_client_board_close takes the board off this list. The boards go
    // first, as closing one sends a request through the client; afterwards the caller's board
    // handles are dangling.
    while (!client->boards.empty())
        pcigrab_client_board_close(client->boards.back());
    delete client;
}

PCIGRAB_CLIENT_API void pcigrab_client_close_wait(pcigrab_client *client, int *bridge_status)
{
    // Set before the null test, so a null client reports -1 instead of leaving the variable unset.
    if (bridge_status != nullptr)
        *bridge_status = -1;
    if (client == nullptr)
        return;
    while (!client->boards.empty())
        pcigrab_client_board_close(client->boards.back());
    // After the boards, because their Close requests still need the transport, and before the
    // delete, which destroys it.
    const int status = client->transport->closeAndWait();
    if (bridge_status != nullptr)
        *bridge_status = status;
    delete client;
}

PCIGRAB_CLIENT_API int pcigrab_client_set_call_timeout(pcigrab_client *client, uint32_t ms)
{
    if (client == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_set_call_timeout: client is null");
    if (ms == 0)
        return fail(PCIGRAB_CLIENT_ERR_RANGE, "pcigrab_client_set_call_timeout: at least 1 ms");
    client->timeoutMs = ms;
    return PCIGRAB_CLIENT_OK;
}

PCIGRAB_CLIENT_API int pcigrab_client_bridge(pcigrab_client *client, pcigrab_client_bridge_info *info)
{
    if (client == nullptr || info == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_bridge: client or info is null");
    // Greets again on each call instead of returning stored values, so it also fails if the bridge
    // no longer answers.
    return greet(client, info);
}

PCIGRAB_CLIENT_API int pcigrab_client_list_boards(pcigrab_client *client, char *names, size_t capacity, size_t *needed)
{
    if (client == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_list_boards: client is null");
    bridge::Request q;
    q.op = bridge::Op::ListBoards;
    client::Answer a;
    if (int s = client->call(q, &a))
        return s;
    bridge::Reader r(a.body);
    const std::string text = r.str();
    if (!r.done())
        return fail(PCIGRAB_CLIENT_ERR_PROTOCOL, "the bridge's list of boards is malformed");
    return copyText(text, names, capacity, needed);
}

PCIGRAB_CLIENT_API int pcigrab_client_open(pcigrab_client *client, const char *name, pcigrab_client_board **board)
{
    if (client == nullptr || name == nullptr || board == nullptr)
        return fail(PCIGRAB_CLIENT_ERR_NULL, "pcigrab_client_open: client, name or board is null");
    // Checked here so that an overlong name is refused before a request is built from it.
    if (std::strlen(name) > bridge::kMaxString)
        return fail(PCIGRAB_CLIENT_ERR_RANGE, "pcigrab_client_open: a board name of at most 4096 bytes");
    bridge::Request q;
    q.op = bridge::Op::Open;
    q.text = name;
    client::Answer a;
    if (int s = client->call(q, &a))
        return s;
    bridge::Reader r(a.body);
    auto *b = new pcigrab_client_board();
    b->client = client;
    b->id = r.u32();
    b->name = r.str();
    // The id and name read above count only if the whole answer parsed; until then the board is on
    // no list, so a plain delete is enough.
    if (!r.done()) {
        delete b;
        return fail(PCIGRAB_CLIENT_ERR_PROTOCOL, "the bridge's answer to open is malformed");
    }
    // The client's list is what the two client close functions walk, so a board must be on it for
    // as long as its handle is valid.
    client->boards.push_back(b);
    *board = b;
    return PCIGRAB_CLIENT_OK;
}

PCIGRAB_CLIENT_API void pcigrab_client_board_close(pcigrab_client_board *board)
{
    if (board == nullptr)
        return;
    pcigrab_client *c = board->client;
    // The ring goes while the board is still open at the bridge, before the Close request below.
    board->ring.reset();
    bridge::Request q;
    q.op = bridge::Op::Close;
    q.board = board->id;
    client::Answer a;
    // The call below may replace the last error, and a caller often closes a board just after
    // something failed. The text is saved as a copy and put back through fail, whose status is of
    // no use here.
    const std::string kept = pcigrab_client_last_error();
    c->call(q, &a); /* a bridge that is gone has freed it already */
    client::fail(0, kept);
    for (auto it = c->boards.begin(); it != c->boards.end(); ++it)
        if (*it == board) {
            // The erase invalidates the iterator, so the loop has to stop at once.
            c->boards.erase(it);
            break;
        }
    delete board;
}

} // extern "C"
