/*
 * Takes one message off the front of a byte buffer, checking the header before it waits for the
 * payload and passing only a complete payload to decodeRequest().
 */
#include "protocol/decoder.h"

namespace pcigrab::bridge {

Decoded decodeMessage(const uint8_t *bytes, size_t n, Header *header, Request *q, std::string *why, size_t *used)
{
    if (n < kHeaderBytes)
        return Decoded::Incomplete;
    const HeaderError e = decodeHeader(bytes, header);
    if (e == HeaderError::Magic) {
        *why = "not a bridge message (wrong magic)";
        return Decoded::FramingLost;
    }
    if (e == HeaderError::Length) {
        *why = "a message of " + std::to_string(header->length) + " bytes: the limit is " + std::to_string(kMaxPayload);
        return Decoded::FramingLost;
    }
    // The subtraction cannot wrap, since n is at least kHeaderBytes here.
    if (n - kHeaderBytes < header->length)
        return Decoded::Incomplete;
    *used = kHeaderBytes + header->length;
    // Checked only once the payload is whole, so that *used is set and the reader can step over
    // the refused message.
    if (e == HeaderError::Version) {
        *why = "the bridge speaks protocol version " + std::to_string(kProtocolVersion) + ", the client " +
               std::to_string(header->version);
        return Decoded::Refused;
    }
    if (!decodeRequest(header->op, bytes + kHeaderBytes, header->length, q, why)) {
        *why = "malformed request: " + *why;
        return Decoded::Refused;
    }
    return Decoded::Request;
}

} // namespace pcigrab::bridge
