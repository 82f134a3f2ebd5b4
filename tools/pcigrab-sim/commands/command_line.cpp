/*
 * Gives every subcommand the same options for describing the virtual board, and supplies the
 * number rewriting that keeps leading zeros from meaning octal. addBoardOptions ties each option
 * directly to a field of the caller's BoardOptions, so that record has to live until parsing is
 * over. Picture names and faults are taken as typed here; the commands check them before opening a
 * board.
 */
#include "command_line.h"

namespace pcigrab::cli {

const CLI::Validator kDecimal(
    [](std::string &text) {
        size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
        if (text.size() > digits + 1 && text[digits] == '0' && text[digits + 1] != 'x' && text[digits + 1] != 'X') {
            // Keeps the sign and the last zero: "010" becomes "10", "-007" becomes "-7" and "000"
            // becomes "0". The text is changed in place, and the empty string returned tells CLI11
            // there is no error.
            size_t first = text.find_first_not_of('0', digits);
            text.erase(digits, (first == std::string::npos ? text.size() - 1 : first) - digits);
        }
        return std::string();
    },
    "NUMBER");

void addBoardOptions(CLI::App &sub, BoardOptions &board)
{
    sub.add_option("-b,--board", board.type, "board type code (1010 ... 3020)")->capture_default_str();
    sub.add_option("--picture", board.picture,
                   "test picture on the input: bars, ramp, box or black; anything else names a picture file (PNG "
                   "or YUV4MPEG2 video)")
        ->capture_default_str();
    sub.add_option("--picture-end", board.pictureEnd,
                   "after the last frame of a video: loop (from the first again) or hold (the last)")
        ->capture_default_str()
        ->check(CLI::IsMember({"loop", "hold"}));
    sub.add_flag("--no-signal", board.noSignal, "the input carries no signal");
    sub.add_option("--standard", board.standard, "video standard of the inputs: 625 or 525 lines")
        ->capture_default_str();
    sub.add_option("--fault", board.faults,
                   "switch a fault on, from the start or from a virtual time: NAME or NAME@MS; names: bus-no-ack, "
                   "no-signal, handshake-stuck, busy-stuck, isr-never-ends, dma-outside, status-stuck-low, "
                   "status-stuck-high");
    sub.add_option("--buffer-frames", board.bufferFrames, "frames in the capture buffer")
        ->capture_default_str()
        ->transform(kDecimal)
        ->check(CLI::Range(1u, 256u));
}

} // namespace pcigrab::cli
