/* All register access of the driver goes through RegisterFile.
 *
 * A device register is never read to be modified: operations change bits in
 * the register's shadow and then write the whole shadow. Some changes ride
 * in the shadow until the next write of that register; some writes happen
 * only when the shadow differs from its value at the operation's entry.
 * Every read of the status register is kept in lastStatus. */
#ifndef PCIGRAB_CORE_REGISTER_FILE_H
#define PCIGRAB_CORE_REGISTER_FILE_H

#include <cstdint>

#include "core/board_types.h"
#include "core/context.h"
#include "core/registers.h"
#include "pcigrab/host.h"

namespace pcigrab {

class RegisterFile {
  public:
    explicit RegisterFile(DriverContext *ctx) : ctx_(ctx), location_(pciLocation(ctx->board)) {}

    uint32_t shadow(Reg r) const { return ctx_->shadow[index(r)]; }

    /* Shadow only: the change reaches the board with the next write. */
    void assign(Reg r, uint32_t value) { ctx_->shadow[index(r)] = value; }
    void update(Reg r, Field f, uint32_t value) { assign(r, f.set(shadow(r), value)); }
    void setBits(Reg r, uint32_t bits) { assign(r, shadow(r) | bits); }
    void clearBits(Reg r, uint32_t bits) { assign(r, shadow(r) & ~bits); }
    void putBits(Reg r, uint32_t bits, bool on) { assign(r, setBit(shadow(r), bits, on)); }

    /* Set the shadow and write it: for sequences that build each value. */
    void put(Reg r, uint32_t value)
    {
        assign(r, value);
        write(r);
    }

    /* Write the whole shadow to the register. */
    void write(Reg r) const { output(regOffset(r), shadow(r)); }

    /* Write only when the shadow differs from its value at entry. */
    void writeIfChanged(Reg r, uint32_t atEntry) const
    {
        if (shadow(r) != atEntry)
            write(r);
    }

    /* A write that is not the shadow: only the register reset at open. */
    void writeValue(Reg r, uint32_t value) const { output(regOffset(r), value); }

    /* Read the status register (0x40 as read) into lastStatus. */
    uint32_t readStatus() const
    {
        ctx_->lastStatus = input(regOffset(Reg::R40));
        return ctx_->lastStatus;
    }

    /* Register 0x44 as read (the family A measurement). */
    uint32_t readReg44() const { return input(regOffset(Reg::R44)); }

    /* PCI header registers, used only at open. */
    uint32_t readHeader(uint16_t offset) const { return input(offset); }
    void writeHeader(uint16_t offset, uint32_t value) const { output(offset, value); }

  private:
    static unsigned index(Reg r) { return static_cast<unsigned>(r); }
    uint32_t input(uint16_t offset) const { return PCI_Input32(location_, offset); }
    void output(uint16_t offset, uint32_t value) const { PCI_Output32(location_, offset, value); }

    DriverContext *ctx_;
    uint16_t location_; /* the board does not move while the context lives */
};

inline RegisterFile regs(DriverContext *ctx)
{
    return RegisterFile(ctx);
}

} // namespace pcigrab

#endif
