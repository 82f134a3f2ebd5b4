/* Value change dump of the board's serial lines, for GTKWave and sigrok.
 *
 * Time is the virtual clock in microseconds ($timescale 1 us). Every signal
 * is one wire with a value at #0, as sigrok's VCD input requires; after that
 * only changes are written, in time order. */
#ifndef PCIGRAB_TOOLS_VCD_WRITER_H
#define PCIGRAB_TOOLS_VCD_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace pcigrab::cli {

class VcdWriter {
  public:
    explicit VcdWriter(std::string scope) : scope_(std::move(scope)) {}

    /* Adds a wire; returns its index for change(). All wires are added
     * before the first change. */
    size_t addWire(const std::string &name, bool initial);

    /* The wire has value `level` from timeUs on. A time before the last
     * change is taken as that time; a change to the present value is
     * dropped. */
    void change(uint64_t timeUs, size_t wire, bool level);

    /* The whole file; the last timestamp is at least endUs so that a viewer
     * shows the lines after their final change. */
    std::string text(uint64_t endUs) const;

    size_t changeCount() const { return changes_.size(); }

  private:
    struct Wire {
        std::string name;
        bool initial;
        bool level;
    };
    struct Change {
        uint64_t time;
        size_t wire;
        bool level;
    };
    std::string scope_;
    std::vector<Wire> wires_;
    std::vector<Change> changes_;
    uint64_t lastTime_ = 0;
};

} // namespace pcigrab::cli

#endif
