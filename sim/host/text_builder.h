/* Text built by hand into one buffer, for the trace: a trace of a long run
 * has millions of lines. */
#ifndef PCIGRAB_SIM_HOST_TEXT_BUILDER_H
#define PCIGRAB_SIM_HOST_TEXT_BUILDER_H

#include <cstdint>
#include <string>

namespace pcigrab::sim::text {

/* A line of text being built: numbers in decimal or fixed-width hex. */
class Text {
  public:
    Text &str(const char *s)
    {
        text_ += s;
        return *this;
    }
    Text &str(const std::string &s)
    {
        text_ += s;
        return *this;
    }
    Text &chr(char c)
    {
        text_ += c;
        return *this;
    }
    Text &dec(uint64_t v, int width = 0, char pad = ' ')
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (int i = n; i < width; ++i)
            text_ += pad;
        while (n > 0)
            text_ += digits[--n];
        return *this;
    }
    Text &sdec(int64_t v)
    {
        if (v < 0) {
            text_ += '-';
            return dec(static_cast<uint64_t>(-(v + 1)) + 1);
        }
        return dec(static_cast<uint64_t>(v));
    }
    /* "0x" and `digits` hex digits, or as many as needed when 0. */
    Text &hex(uint32_t v, int digits)
    {
        text_ += "0x";
        return hexDigits(v, digits);
    }
    Text &hexDigits(uint32_t v, int digits)
    {
        static const char kDigits[] = "0123456789ABCDEF";
        int n = digits;
        if (n == 0)
            for (n = 1; n < 8 && (v >> (4 * n)) != 0; ++n) {
            }
        for (int i = n - 1; i >= 0; --i)
            text_ += kDigits[(v >> (4 * i)) & 0xF];
        return *this;
    }
    /* Virtual time as "    12.345 ms". */
    Text &ms(uint64_t us, int width = 10)
    {
        dec(us / 1000, width).chr('.').dec(us % 1000, 3, '0');
        return str(" ms");
    }
    std::string &raw() { return text_; }
    void clear() { text_.clear(); }

  private:
    std::string text_;
};

/* Appends " name=value" (decimal) or " name" for a set flag. */
class Fields {
  public:
    void num(const char *name, int64_t v) { text_.chr(' ').str(name).chr('=').sdec(v); }
    void hex(const char *name, uint32_t v) { text_.chr(' ').str(name).chr('=').hex(v, 8); }
    void flag(const char *name, bool on)
    {
        if (on)
            text_.chr(' ').str(name);
    }
    void word(const char *text) { text_.chr(' ').str(text); }
    std::string take() { return text_.raw().empty() ? std::string() : text_.raw().substr(1); }

  private:
    Text text_;
};

} // namespace pcigrab::sim::text

#endif
