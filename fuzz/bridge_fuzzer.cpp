/* The bridge's message decoding: any bytes, read as a client's stream of
 * messages. Every whole message either decodes to a request whose payload
 * encodes back to the very same bytes, or is refused with a reason; a
 * stream whose framing is lost stops there. Field names and record ranges
 * from the input go through the BoardInfo field table as well. */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/board_fields.h"
#include "protocol/decoder.h"

using namespace pcigrab::bridge;

namespace {

[[noreturn]] void finding(const char *what)
{
    std::fprintf(stderr, "pcigrab fuzz finding: %s\n", what);
    std::abort();
}

void checkRequest(const Header &h, const uint8_t *payload, const Request &q)
{
    const std::vector<uint8_t> again = encodeRequest(q);
    if (again.size() != h.length || (h.length > 0 && std::memcmp(again.data(), payload, h.length) != 0))
        finding("a decoded request does not encode back to its payload");
    if (q.text.size() > kMaxString || q.bytes.size() > kBoardInfoBytes)
        finding("a decoded field is over its limit");
    /* What the bridge does with the two that name parts of the record. */
    FieldInfo f;
    if (resolveField(q.text, &f) && (f.offset + f.size > kBoardInfoBytes || f.size == 0))
        finding("a field name resolves outside the record");
    if (q.op == Op::InfoWrite && writableRange(q.number, static_cast<uint32_t>(q.bytes.size())) &&
        (q.number > kBoardInfoBytes || q.bytes.size() > kBoardInfoBytes - q.number))
        finding("a write outside the record is taken as writable");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t at = 0;
    while (at < size) {
        Header h;
        Request q;
        std::string why;
        size_t used = 0;
        const Decoded d = decodeMessage(data + at, size - at, &h, &q, &why, &used);
        if (d == Decoded::Incomplete || d == Decoded::FramingLost) {
            if (d == Decoded::FramingLost && why.empty())
                finding("the framing is lost without a reason");
            break;
        }
        if (used < kHeaderBytes || used > size - at)
            finding("a message's size runs outside the input");
        if (d == Decoded::Refused && why.empty())
            finding("a message is refused without a reason");
        if (d == Decoded::Request)
            checkRequest(h, data + at + kHeaderBytes, q);
        at += used;
    }
    return 0;
}
