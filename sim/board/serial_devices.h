/* The two serial devices that hold the board's level controls.
 *
 * DecoderBusDevice is an I2C-style receiver at device byte 0x40: a start
 * (data falling while the clock is high) opens a transaction, eight bits
 * are shifted in most significant first on the rising edges of the clock,
 * and after the eighth bit's falling edge the device pulls the data wire
 * low (acknowledge) until the ninth clock falls. The first byte is the
 * device byte, the second the sub-address, every further byte is stored at
 * the sub-address, which then counts up. A stop (data rising while the
 * clock is high) ends the transaction; a new start ends it too. A device
 * byte that is not ours, or a read, is not acknowledged and the rest of the
 * transaction is ignored.
 *
 * ThreeWireDevice takes 10-bit words: select falling opens a word, each
 * rising clock edge while select is low shifts in the data line, select
 * rising latches the word if exactly ten bits came; bits 8 and 9 address one
 * of four 8-bit settings, bits 0-7 are its value.
 *
 * Both only see line levels: they are told the levels after every register
 * write and find the edges themselves. */
#ifndef PCIGRAB_SIM_SERIAL_DEVICES_H
#define PCIGRAB_SIM_SERIAL_DEVICES_H

#include <array>
#include <cstdint>

#include "common/trace.h"

namespace pcigrab::sim {

/* Receives what the devices report: bus starts, bytes, stores, words. */
class DeviceEvents {
  public:
    virtual void deviceEvent(TraceKind kind, uint16_t reg, uint32_t value, uint32_t aux) = 0;

  protected:
    ~DeviceEvents() = default;
};

class DecoderBusDevice {
  public:
    static constexpr uint8_t kDeviceByte = 0x40;

    /* Power-on: idle, every sub-address holding `powerOnValue`. */
    void reset(uint8_t powerOnValue);

    /* New levels of the clock and of the master's data line. `responds`
     * false makes the device dead: it neither acknowledges nor stores. */
    void lines(bool clock, bool masterData, bool responds, DeviceEvents &events);

    /* The data wire as it reads: low when the master or the device pulls. */
    bool dataWire() const { return masterData_ && !pullsLow_; }
    bool pullsLow() const { return pullsLow_; }
    bool clock() const { return clock_; }

    uint8_t reg(uint8_t sub) const { return regs_[sub]; }
    const std::array<uint8_t, 256> &regs() const { return regs_; }
    /* Bytes stored since reset. */
    uint32_t stores() const { return stores_; }

  private:
    enum class State : uint8_t { Idle, DeviceByte, SubAddress, Data, Ignore };

    void byteDone(bool responds, DeviceEvents &events);

    State state_ = State::Idle;
    bool clock_ = false;
    bool masterData_ = false;
    bool pullsLow_ = false;
    uint8_t bits_ = 0; /* 0-8 data bits in, 9: waiting for the ninth clock to fall */
    uint8_t shift_ = 0;
    uint8_t sub_ = 0;
    uint32_t stores_ = 0;
    std::array<uint8_t, 256> regs_{};
};

class ThreeWireDevice {
  public:
    /* Power-on: no word open, every setting at `powerOnValue`. */
    void reset(uint8_t powerOnValue);

    void lines(bool select, bool clock, bool data, DeviceEvents &events);

    uint8_t setting(unsigned index) const { return settings_[index & 3]; }
    /* Words latched since reset, and the last one. */
    uint32_t words() const { return words_; }
    uint16_t lastWord() const { return lastWord_; }

  private:
    bool select_ = false;
    bool clock_ = false;
    bool open_ = false;
    uint8_t bits_ = 0;
    uint32_t shift_ = 0;
    uint32_t words_ = 0;
    uint16_t lastWord_ = 0;
    std::array<uint8_t, 4> settings_{};
};

} // namespace pcigrab::sim

#endif
