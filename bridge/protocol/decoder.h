/* Whole messages out of a stream of bytes, as the bridge reads them: the
 * header, then the payload it announces, then the request in it. */
#ifndef PCIGRAB_BRIDGE_DECODER_H
#define PCIGRAB_BRIDGE_DECODER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/requests.h"

namespace pcigrab::bridge {

enum class Decoded {
    Request,     /* *q holds the request */
    Incomplete,  /* more bytes are needed */
    Refused,     /* a whole message, malformed: answered with *why, the stream goes on */
    FramingLost, /* the stream cannot go on (wrong magic, payload over the limit) */
};

/* Decodes the message at the start of bytes; *used gets its size (for
 * Request and Refused), *header its header (once the header is whole). */
Decoded decodeMessage(const uint8_t *bytes, size_t n, Header *header, Request *q, std::string *why, size_t *used);

} // namespace pcigrab::bridge

#endif
