/* Requests and their answers over a transport, each bounded in time. */
#include <cstring>

#include "client_internal.h"

using namespace pcigrab;

// Sends one request and waits for its answer, leaving the body and any descriptor in *answer. A
// failure of the exchange itself marks the connection broken for good, while an error status
// reported by the bridge leaves it usable. Later calls on a broken connection fail at once with
// the first reason.
int pcigrab_client::call(const bridge::Request &q, client::Answer *answer)
{
    if (broken)
        return client::fail(PCIGRAB_CLIENT_ERR_BRIDGE_GONE, brokenWhy);
    // The answer must carry this number back, which ties it to this request.
    const uint32_t mine = ++serial;
    const std::vector<uint8_t> m = bridge::message(static_cast<uint16_t>(q.op), mine, bridge::encodeRequest(q));
    // After a timeout or a bad answer, leftover bytes could be read as the next answer, so the
    // stream is not used again.
    auto lost = [this](int status, const std::string &why) {
        broken = true;
        brokenWhy = why;
        return client::fail(status, why);
    };
    int s = transport->send(m, timeoutMs);
    if (s != PCIGRAB_CLIENT_OK)
        return lost(s, s == PCIGRAB_CLIENT_ERR_TIMEOUT
                           ? "the bridge took no request for " + std::to_string(timeoutMs) + " ms"
                           : "the bridge has gone (the connection is closed)");
    uint8_t raw[bridge::kHeaderBytes];
    int fd = -1;
    // Header and payload each get the full timeoutMs, and either may bring the descriptor.
    s = transport->receive(raw, sizeof raw, timeoutMs, &fd);
    if (s != PCIGRAB_CLIENT_OK)
        return lost(s, s == PCIGRAB_CLIENT_ERR_TIMEOUT
                           ? "the bridge gave no answer within " + std::to_string(timeoutMs) + " ms"
                           : "the bridge has gone (the connection closed before its answer)");
    bridge::Header h;
    const bridge::HeaderError e = bridge::decodeHeader(raw, &h);
    // Tested before the other header errors so that the message can name both versions.
    if (e == bridge::HeaderError::Version)
        return lost(PCIGRAB_CLIENT_ERR_VERSION, "the bridge speaks protocol version " + std::to_string(h.version) +
                                                    ", this library " + std::to_string(bridge::kProtocolVersion));
    if (e != bridge::HeaderError::None || h.serial != mine || h.op != static_cast<uint16_t>(q.op))
        return lost(PCIGRAB_CLIENT_ERR_PROTOCOL, "the bridge's answer is malformed");
    std::vector<uint8_t> payload(h.length);
    if (h.length > 0) {
        s = transport->receive(payload.data(), payload.size(), timeoutMs, &fd);
        if (s != PCIGRAB_CLIENT_OK)
            return lost(s, "the bridge has gone in the middle of its answer");
    }
    bridge::Reader r(payload);
    const int32_t status = r.i32();
    const std::string message = r.str();
    if (!r.ok())
        return lost(PCIGRAB_CLIENT_ERR_PROTOCOL, "the bridge's answer is malformed");
    // The bridge refused the request, but the exchange was complete, so broken stays false and
    // *answer is untouched.
    if (status != PCIGRAB_CLIENT_OK) {
        client::closeDescriptor(fd);
        return client::fail(status, message);
    }
    // The body follows four bytes of status, four of message length and the message: with a
    // message of 5 bytes it starts at 13.
    const size_t at = 8 + message.size();
    answer->body.assign(payload.begin() + static_cast<std::ptrdiff_t>(at), payload.end());
    // The caller now owns the descriptor; -1 means none came.
    answer->memoryFd = fd;
    return PCIGRAB_CLIENT_OK;
}
