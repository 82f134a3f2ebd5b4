/* The smallest host of the driver: the five host-library operations on a
 * board that only answers with a status word whose field bit follows a
 * clock, the six Windows services from libpcigrab_platform. It opens a
 * board, checks a few defaults the driver writes into the record, and
 * closes it. */
#include <cstdio>
#include <cstring>

#include <pcigrab/pcigrab.h>

namespace {

uint32_t gClockMs = 0;
uint32_t gAccesses = 0;

/* Ten accesses make a millisecond; the field bit is set during the first
 * millisecond of every 20 ms field. */
void tick()
{
    if (++gAccesses % 10 == 0)
        ++gClockMs;
}

} // namespace

extern "C" {
uint32_t PCI_Input32(uint16_t, uint16_t reg)
{
    tick();
    return reg == 0x40 && gClockMs % 20 == 0 ? 0x20u : 0u;
}
int32_t PCI_Output32(uint16_t, uint16_t, uint32_t)
{
    tick();
    return 0;
}
int32_t SetIRQNum(uint16_t, TransferBlock *)
{
    return 0;
}
void ZizirUv(uint32_t ms)
{
    gClockMs += ms;
}
uint32_t RavIzadAdiriDu(void)
{
    tick();
    return gClockMs;
}
}

int main()
{
    static BoardInfo board;
    std::memset(&board, 0, sizeof board);
    board.signature = PCIGRAB_BOARD_SIGNATURE;
    board.boardType = kBoard1030;
    board.pciLocation = 0x21;
    board.frameTimeMs = 40;

    DriverContext *ctx = InitImageBoard(&board);
    if (ctx == nullptr) {
        std::puts("InitImageBoard refused the board");
        return 1;
    }
    int failures = 0;
    auto expect = [&](const char *what, long got, long want) {
        if (got != want) {
            std::printf("%s: %ld, expected %ld\n", what, got, want);
            ++failures;
        }
    };
    expect("active size", board.videoParam[12], 0x02400300);
    expect("buffer format", board.captureParam[4], kFormatGrey10);
    expect("source width", board.sourceRect.right - board.sourceRect.left, 768);
    expect("standard query", SetVideoParam(ctx, 7, -1), 0);
    expect("unserved capture code", SetCaptureParam(ctx, 1, 0), -1);
    expect("close", ExitImageBoard(ctx), 1);
    if (failures == 0)
        std::puts("host: board opened and closed through the installed driver");
    return failures == 0 ? 0 : 1;
}
