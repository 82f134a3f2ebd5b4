/* What a 64-bit test suite does with a virtual board through the bridge:
 * BoardInfo by name and as a copy, the clock, faults and inputs, and how a
 * stream reports them: frames with a fault flagged and counted, a board
 * whose signal goes ending its stream with a reason, frames dropped while
 * the client holds the slots on the real-time clock, counted, with the gap
 * in the sequence numbers and the next frame flagged. */
#include <string.h>

#include "check.h"

static pcigrab_client_board *opened(pcigrab_client *c, const char *name)
{
    pcigrab_client_board *b = NULL;
    OK(pcigrab_client_open(c, name, &b));
    return b;
}

static void boardInfo(pcigrab_client *c)
{
    pcigrab_client_board *b = opened(c, "sim:1060");
    size_t needed = 0;
    char names[8192];
    OK(pcigrab_client_list_boards(c, names, sizeof names, &needed));
    CHECK(strstr(names, "sim:1060\n") != NULL && strstr(names, "sim:3020:3\n") != NULL, "board list: %.80s", names);
    int64_t v = 0;
    OK(pcigrab_client_get_field(b, "boardType", &v));
    CHECK(v == 1060, "boardType %lld", (long long)v);
    int32_t r = 0;
    OK(pcigrab_client_init_image_board(b, &r));
    CHECK(r == 1, "InitImageBoard gave %d", r);
    OK(pcigrab_client_set_field(b, "videoParam[7]", 1));
    OK(pcigrab_client_get_field(b, "videoParam[7]", &v));
    CHECK(v == 1, "videoParam[7] reads %lld", (long long)v);
    FAILS(PCIGRAB_CLIENT_ERR_RANGE, pcigrab_client_set_field(b, "transfer", 0));
    FAILS(PCIGRAB_CLIENT_ERR_RANGE, pcigrab_client_set_field(b, "acqMode", 256));
    FAILS(PCIGRAB_CLIENT_ERR_RANGE, pcigrab_client_get_field(b, "videoParam[45]", &v));
    /* The copy: read, change two fields, write, read again; the pointer
     * the bridge holds stays its own. */
    pcigrab_client_board_info info, again;
    OK(pcigrab_client_read_board_info(b, &info));
    CHECK(info.board_type == 1060 && info.signature != 0 && info.transfer_address != 0, "type %d, transfer 0x%x",
          info.board_type, info.transfer_address);
    const uint32_t transfer = info.transfer_address;
    info.buffer_target.rect.right = 320;
    info.capture_param[13] = 2;
    info.transfer_address = 0x1234;
    OK(pcigrab_client_write_board_info(b, &info));
    OK(pcigrab_client_read_board_info(b, &again));
    CHECK(again.buffer_target.rect.right == 320 && again.capture_param[13] == 2 && again.transfer_address == transfer,
          "after the write: right %d, captureParam[13] %d, transfer 0x%x", again.buffer_target.rect.right,
          again.capture_param[13], again.transfer_address);
    uint8_t raw[PCIGRAB_CLIENT_BOARD_INFO_BYTES];
    OK(pcigrab_client_read_board_info_bytes(b, raw, sizeof raw));
    CHECK(raw[4] == (1060 & 0xFF) && raw[5] == (1060 >> 8), "boardType's bytes");
    /* The clock runs only when asked. */
    uint64_t t0 = 0, t1 = 0;
    OK(pcigrab_client_sim_now_us(b, &t0));
    OK(pcigrab_client_sim_run_us(b, 12345));
    OK(pcigrab_client_sim_now_us(b, &t1));
    CHECK(t1 == t0 + 12345, "the clock went from %llu to %llu", (unsigned long long)t0, (unsigned long long)t1);
    uint32_t reg = 0;
    OK(pcigrab_client_sim_register(b, 0x10, &reg));
    CHECK(reg != 0, "the base address register is 0");
    pcigrab_client_board_close(b);
}

static pcigrab_client_board *streaming(pcigrab_client *c, const char *name, int clock, uint32_t slots)
{
    pcigrab_client_board *b = opened(c, name);
    OK(pcigrab_client_sim_set_clock(b, clock));
    pcigrab_client_stream_settings s;
    pcigrab_client_stream_settings_init(&s);
    s.ring_frames = slots;
    OK(pcigrab_client_stream_start(b, &s));
    return b;
}

static void faults(pcigrab_client *c)
{
    pcigrab_client_board *b = streaming(c, "sim:1030", PCIGRAB_CLIENT_CLOCK_VIRTUAL, 4);
    pcigrab_client_frame f;
    OK(pcigrab_client_next_frame(b, 5000, &f));
    CHECK(f.faults == 0, "faults %u before any fault", f.faults);
    OK(pcigrab_client_release(b, &f));
    /* DMA outside host memory: the frames say so. */
    OK(pcigrab_client_sim_set_fault(b, 5, 0, PCIGRAB_CLIENT_FOREVER));
    int flagged = 0;
    for (int i = 0; i < 10; ++i) {
        OK(pcigrab_client_next_frame(b, 5000, &f));
        flagged += (f.faults & PCIGRAB_CLIENT_FRAME_DMA_FAULT) != 0;
        OK(pcigrab_client_release(b, &f));
    }
    pcigrab_client_stream_stats st;
    OK(pcigrab_client_get_stream_stats(b, &st));
    CHECK(flagged >= 5 && st.frames_faulty >= (uint64_t)flagged, "%d frames flagged, %llu counted faulty", flagged,
          (unsigned long long)st.frames_faulty);
    OK(pcigrab_client_sim_clear_fault(b, 5));
    /* No signal: the board completes no frame, and the stream ends saying
     * why instead of waiting for ever. */
    pcigrab_client_sim_input none = {0, PCIGRAB_CLIENT_STANDARD_625, 0, 0, 0};
    OK(pcigrab_client_sim_set_input(b, 0, &none));
    int s;
    while ((s = pcigrab_client_next_frame(b, 5000, &f)) == PCIGRAB_CLIENT_OK)
        OK(pcigrab_client_release(b, &f));
    CHECK(s == PCIGRAB_CLIENT_ERR_STATE, "with no signal: %s (%s)", pcigrab_client_status_name(s),
          pcigrab_client_last_error());
    OK(pcigrab_client_get_stream_stats(b, &st));
    CHECK(strstr(pcigrab_client_last_error(), "completed no frame") != NULL, "why the stream ended: %s",
          pcigrab_client_last_error());
    FAILS(PCIGRAB_CLIENT_ERR_RANGE, pcigrab_client_sim_set_picture_file(b, 0, "/nonexistent.png", 0));
    pcigrab_client_board_close(b);
}

static void drops(pcigrab_client *c)
{
    /* On the real-time clock, a client that holds both slots of a ring of
     * two for 200 ms (five frame periods) loses the frames of that time. */
    pcigrab_client_board *b = streaming(c, "sim:1022", PCIGRAB_CLIENT_CLOCK_REAL, 2);
    pcigrab_client_frame first, second, next;
    OK(pcigrab_client_next_frame(b, 2000, &first));
    OK(pcigrab_client_next_frame(b, 2000, &second));
    const int64_t until = pcigrab_client_monotonic_us() + 200000;
    while (pcigrab_client_monotonic_us() < until)
        ;
    OK(pcigrab_client_release(b, &first));
    OK(pcigrab_client_release(b, &second));
    OK(pcigrab_client_next_frame(b, 2000, &next));
    pcigrab_client_stream_stats st;
    OK(pcigrab_client_get_stream_stats(b, &st));
    CHECK(st.frames_dropped >= 3 && (next.faults & PCIGRAB_CLIENT_FRAME_AFTER_DROP) &&
              next.sequence == second.sequence + 1 + st.frames_dropped,
          "%llu dropped; sequence %llu after %llu, faults %u", (unsigned long long)st.frames_dropped,
          (unsigned long long)next.sequence, (unsigned long long)second.sequence, next.faults);
    OK(pcigrab_client_release(b, &next));
    pcigrab_client_board_close(b);
    printf("real-time clock: %llu frames dropped while the client held the ring, counted and flagged\n",
           (unsigned long long)st.frames_dropped);
}

/* The inputs of a board type come from the family's list of types. */
static void boardTypeInputs(void)
{
    static const struct {
        int32_t type, inputs;
    } kTypes[] = {{1010, 4}, {1012, 1}, {1030, 4}, {1224, 1}, {3012, 1}, {3020, 1}, {1031, 0}, {0, 0}, {-1, 0}};
    for (size_t i = 0; i < sizeof kTypes / sizeof kTypes[0]; ++i)
        CHECK(pcigrab_client_board_type_inputs(kTypes[i].type) == kTypes[i].inputs, "type %d: %d inputs, not %d",
              kTypes[i].type, pcigrab_client_board_type_inputs(kTypes[i].type), kTypes[i].inputs);
}

int main(void)
{
    boardTypeInputs();
    pcigrab_client *c = NULL;
    OK(pcigrab_client_start(NULL, &c));
    boardInfo(c);
    faults(c);
    drops(c);
    int status = 0;
    pcigrab_client_close_wait(c, &status);
    CHECK(status == 0, "the bridge ended with status %d", status);
    return 0;
}
