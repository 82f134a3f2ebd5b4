/* The bridge's messages on the wire, shared by the 32-bit bridge and the
 * 64-bit client.
 *
 * Every message is a 16-byte header and a payload, all little-endian with
 * no padding:
 *   u32 magic  'PGBR' (0x52424750)
 *   u16 version (kProtocolVersion)
 *   u16 op      (Op; a reply carries the op of its request)
 *   u32 length  of the payload, at most kMaxPayload
 *   u32 serial  chosen by the client, echoed by the reply
 * A reply's payload starts with i32 status and a string (the message, empty
 * on success), then the op's own fields. Strings are u32 length and bytes
 * (no zero), at most kMaxString. A decoder takes only whole, well-formed
 * messages: a wrong magic, version or length, a field that runs past the
 * payload, or bytes left over are all errors, and nothing is acted on. */
#ifndef PCIGRAB_BRIDGE_WIRE_H
#define PCIGRAB_BRIDGE_WIRE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pcigrab::bridge {

constexpr uint32_t kMagic = 0x52424750;
constexpr uint16_t kProtocolVersion = 1;
constexpr size_t kHeaderBytes = 16;
constexpr uint32_t kMaxPayload = 64 * 1024;
constexpr uint32_t kMaxString = 4096;

struct Header {
    uint32_t magic = kMagic;
    uint16_t version = kProtocolVersion;
    uint16_t op = 0;
    uint32_t length = 0;
    uint32_t serial = 0;
};

/* Appends little-endian fields to a payload. */
class Writer {
  public:
    Writer &u8(uint8_t v)
    {
        bytes_.push_back(v);
        return *this;
    }
    Writer &u16(uint16_t v) { return le(v, 2); }
    Writer &u32(uint32_t v) { return le(v, 4); }
    Writer &u64(uint64_t v) { return le(v, 8); }
    Writer &i32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
    Writer &str(const std::string &s)
    {
        const size_t n = s.size() > kMaxString ? kMaxString : s.size();
        u32(static_cast<uint32_t>(n));
        bytes_.insert(bytes_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
        return *this;
    }
    Writer &blob(const uint8_t *p, size_t n)
    {
        u32(static_cast<uint32_t>(n));
        bytes_.insert(bytes_.end(), p, p + n);
        return *this;
    }
    const std::vector<uint8_t> &bytes() const { return bytes_; }
    std::vector<uint8_t> &bytes() { return bytes_; }

  private:
    Writer &le(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    std::vector<uint8_t> bytes_;
};

/* Reads fields from a payload; the first field that does not fit sets
 * ok() false for good, and every later read gives zero. */
class Reader {
  public:
    Reader(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    explicit Reader(const std::vector<uint8_t> &v) : p_(v.data()), n_(v.size()) {}

    uint8_t u8() { return static_cast<uint8_t>(le(1)); }
    uint16_t u16() { return static_cast<uint16_t>(le(2)); }
    uint32_t u32() { return static_cast<uint32_t>(le(4)); }
    uint64_t u64() { return le(8); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    std::string str(uint32_t limit = kMaxString)
    {
        const uint32_t len = u32();
        if (!ok_ || len > limit || len > n_ - at_) {
            ok_ = false;
            return {};
        }
        std::string s(reinterpret_cast<const char *>(p_ + at_), len);
        at_ += len;
        return s;
    }
    /* A blob of at most limit bytes. */
    std::vector<uint8_t> blob(uint32_t limit)
    {
        const uint32_t len = u32();
        if (!ok_ || len > limit || len > n_ - at_) {
            ok_ = false;
            return {};
        }
        std::vector<uint8_t> v(p_ + at_, p_ + at_ + len);
        at_ += len;
        return v;
    }
    bool ok() const { return ok_; }
    /* Every byte read and nothing wrong. */
    bool done() const { return ok_ && at_ == n_; }

  private:
    uint64_t le(int n)
    {
        if (!ok_ || n_ - at_ < static_cast<size_t>(n)) {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<uint64_t>(p_[at_ + static_cast<size_t>(i)]) << (8 * i);
        at_ += static_cast<size_t>(n);
        return v;
    }
    const uint8_t *p_;
    size_t n_;
    size_t at_ = 0;
    bool ok_ = true;
};

inline void encodeHeader(const Header &h, uint8_t out[kHeaderBytes])
{
    Writer w;
    w.u32(h.magic).u16(h.version).u16(h.op).u32(h.length).u32(h.serial);
    std::memcpy(out, w.bytes().data(), kHeaderBytes);
}

enum class HeaderError { None, Magic, Version, Length };

inline HeaderError decodeHeader(const uint8_t in[kHeaderBytes], Header *h)
{
    Reader r(in, kHeaderBytes);
    h->magic = r.u32();
    h->version = r.u16();
    h->op = r.u16();
    h->length = r.u32();
    h->serial = r.u32();
    if (h->magic != kMagic)
        return HeaderError::Magic;
    if (h->version != kProtocolVersion)
        return HeaderError::Version;
    if (h->length > kMaxPayload)
        return HeaderError::Length;
    return HeaderError::None;
}

/* A whole message: header and payload. */
inline std::vector<uint8_t> message(uint16_t op, uint32_t serial, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> m(kHeaderBytes);
    Header h;
    h.op = op;
    h.length = static_cast<uint32_t>(payload.size());
    h.serial = serial;
    encodeHeader(h, m.data());
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

} // namespace pcigrab::bridge

#endif
