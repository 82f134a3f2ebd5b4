/* Placeholder: every call reports that the bridge is not built yet. */
#include "pcigrab/client.h"

/* Lets programs link against the client interface while its calls do no work. Functions with a
   status return PCIGRAB_CLIENT_ERR_UNSUPPORTED, the two that give text return an empty string, and
   those without a result simply return. No state is kept and no pointer is followed, so the order
   of calls does not matter and null arguments do no harm. Output parameters stay as the caller
   left them, so only the returned status tells anything. The casts to void keep compilers from
   warning about unused parameters. */
const char *pcigrab_client_last_error(void)
{
    return "";
}

/* The same empty text comes back for success, for an error and for a number that is no status, so
   a message built on it needs the number printed beside it. The text is a literal: not null, and
   not to be freed or changed. */
const char *pcigrab_client_status_name(int status)
{
    (void)status;
    return "";
}

/* *client is not set, not even to null. A caller that puts NULL there first can tell afterwards
   that it holds no client. */
int pcigrab_client_start(const pcigrab_client_start_options *options, pcigrab_client **client)
{
    (void)options;
    (void)client;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* Trying again gives the same answer, so a loop that attaches until it succeeds needs its own time
   limit. */
int pcigrab_client_attach(const char *address, pcigrab_client **client)
{
    (void)address;
    (void)client;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* *needed gets no size, so a caller that asks for the size first must stop at the status and not
   allocate from it. */
int pcigrab_client_default_address(char *address, size_t capacity, size_t *needed)
{
    (void)address;
    (void)capacity;
    (void)needed;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* Nothing was handed out by start or attach, so there is nothing to free and null is accepted. */
void pcigrab_client_close(pcigrab_client *client)
{
    (void)client;
}

/* The value is not kept or checked: 0 and 5000 get the same answer. */
int pcigrab_client_set_call_timeout(pcigrab_client *client, uint32_t ms)
{
    (void)client;
    (void)ms;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_bridge(pcigrab_client *client, pcigrab_client_bridge_info *info)
{
    (void)client;
    (void)info;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* No terminator is written to names, so a buffer the caller did not fill must not be printed as a
   string after this call. */
int pcigrab_client_list_boards(pcigrab_client *client, char *names, size_t capacity, size_t *needed)
{
    (void)client;
    (void)names;
    (void)capacity;
    (void)needed;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* *board keeps its old value. The board functions below ignore their handle, so passing them a
   null board still ends in a plain status. */
int pcigrab_client_open(pcigrab_client *client, const char *name, pcigrab_client_board **board)
{
    (void)client;
    (void)name;
    (void)board;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

void pcigrab_client_board_close(pcigrab_client_board *board)
{
    (void)board;
}

/* There are two answers here, the returned status and *result. With this status *result was not
   written, so a value found there is the caller's own. */
int pcigrab_client_init_image_board(pcigrab_client_board *board, int32_t *result)
{
    (void)board;
    (void)result;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_exit_image_board(pcigrab_client_board *board, int32_t *result)
{
    (void)board;
    (void)result;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* Code and value are not checked, so a number out of range also gives
   PCIGRAB_CLIENT_ERR_UNSUPPORTED and not a range error. */
int pcigrab_client_set_video_param(pcigrab_client_board *board, int32_t code, int32_t value, int32_t *result)
{
    (void)board;
    (void)code;
    (void)value;
    (void)result;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_set_capture_param(pcigrab_client_board *board, int32_t code, int32_t value, int32_t *result)
{
    (void)board;
    (void)code;
    (void)value;
    (void)result;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* The rectangle is not read, so a null or empty one gets no error of its own. */
int pcigrab_client_set_target_rect(pcigrab_client_board *board, int32_t target, const pcigrab_client_rect *rect,
                                   int32_t *result)
{
    (void)board;
    (void)target;
    (void)rect;
    (void)result;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_capture_single_to(pcigrab_client_board *board, int32_t target, int32_t frame, int32_t *result)
{
    (void)board;
    (void)target;
    (void)frame;
    (void)result;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* A caller that polls *result until it changes must look at the status too, or it would never
   leave its loop. */
int pcigrab_client_get_capture_status(pcigrab_client_board *board, int32_t *result)
{
    (void)board;
    (void)result;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_stop_capture(pcigrab_client_board *board, int32_t *result)
{
    (void)board;
    (void)result;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_capture_single_from(pcigrab_client_board *board, int32_t code, int32_t frame, int32_t *result)
{
    (void)board;
    (void)code;
    (void)frame;
    (void)result;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_transfer_frame(pcigrab_client_board *board, int32_t transfer_mode, int32_t target, int32_t frame,
                                  int32_t *result)
{
    (void)board;
    (void)transfer_mode;
    (void)target;
    (void)frame;
    (void)result;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_get_signal_param(pcigrab_client_board *board, int32_t code, int32_t *result)
{
    (void)board;
    (void)code;
    (void)result;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* Returns at once whatever timeout_ms says. A loop that counts on this call to pace itself would
   spin. */
int pcigrab_client_wait_signal_event(pcigrab_client_board *board, int32_t code, uint32_t timeout_ms, int32_t *result)
{
    (void)board;
    (void)code;
    (void)timeout_ms;
    (void)result;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* The table is not read and bytes is not compared with start and count, so a call that gets this
   status says nothing about whether its sizes fit. */
int pcigrab_client_fill_out_lut(pcigrab_client_board *board, const uint8_t *table, size_t bytes, int32_t start,
                                int32_t count, int32_t *result)
{
    (void)board;
    (void)table;
    (void)bytes;
    (void)start;
    (void)count;
    (void)result;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_get_field(pcigrab_client_board *board, const char *name, int64_t *value)
{
    (void)board;
    (void)name;
    (void)value;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* Nothing is stored, so a value set here cannot be read back with pcigrab_client_get_field. */
int pcigrab_client_set_field(pcigrab_client_board *board, const char *name, int64_t value)
{
    (void)board;
    (void)name;
    (void)value;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_read_board_info(pcigrab_client_board *board, pcigrab_client_board_info *info)
{
    (void)board;
    (void)info;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_write_board_info(pcigrab_client_board *board, const pcigrab_client_board_info *info)
{
    (void)board;
    (void)info;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* No byte is written whatever the capacity; the buffer keeps its old contents. */
int pcigrab_client_read_board_info_bytes(pcigrab_client_board *board, uint8_t *bytes, size_t capacity)
{
    (void)board;
    (void)bytes;
    (void)capacity;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* With no return value, the caller gets no sign that the settings were left unfilled. Passing them
   on to pcigrab_client_stream_start is harmless, as it does not read them, but the caller must not
   read fields it has not set itself. */
void pcigrab_client_stream_settings_init(pcigrab_client_stream_settings *settings)
{
    (void)settings;
}

int pcigrab_client_stream_start(pcigrab_client_board *board, const pcigrab_client_stream_settings *settings)
{
    (void)board;
    (void)settings;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* Does not wait for timeout_ms. A loop that runs while the status is PCIGRAB_CLIENT_OK ends on its
   first call, with no frame to release. */
int pcigrab_client_next_frame(pcigrab_client_board *board, uint32_t timeout_ms, pcigrab_client_frame *frame)
{
    (void)board;
    (void)timeout_ms;
    (void)frame;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_release(pcigrab_client_board *board, const pcigrab_client_frame *frame)
{
    (void)board;
    (void)frame;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_get_stream_stats(pcigrab_client_board *board, pcigrab_client_stream_stats *stats)
{
    (void)board;
    (void)stats;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* Fails even when used for cleaning up after a failed start, so such a path should not take this
   status for a new error. */
int pcigrab_client_stream_stop(pcigrab_client_board *board)
{
    (void)board;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_sim_set_clock(pcigrab_client_board *board, int mode)
{
    (void)board;
    (void)mode;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* No clock moves: pcigrab_client_sim_now_us leaves *now_us alone, so a difference of two readings
   means nothing. */
int pcigrab_client_sim_run_us(pcigrab_client_board *board, uint64_t us)
{
    (void)board;
    (void)us;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_sim_now_us(pcigrab_client_board *board, uint64_t *now_us)
{
    (void)board;
    (void)now_us;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_sim_set_fault(pcigrab_client_board *board, int fault, uint64_t from_us, uint64_t until_us)
{
    (void)board;
    (void)fault;
    (void)from_us;
    (void)until_us;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_sim_clear_fault(pcigrab_client_board *board, int fault)
{
    (void)board;
    (void)fault;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_sim_set_input(pcigrab_client_board *board, int index, const pcigrab_client_sim_input *input)
{
    (void)board;
    (void)index;
    (void)input;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* The path is not opened, so a file that exists and one that does not give the same status. */
int pcigrab_client_sim_set_picture_file(pcigrab_client_board *board, int index, const char *path, int end)
{
    (void)board;
    (void)index;
    (void)path;
    (void)end;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_sim_check_frame(pcigrab_client_board *board, const pcigrab_client_frame *frame,
                                   pcigrab_client_sim_check *check)
{
    (void)board;
    (void)frame;
    (void)check;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* Takes the client and not a board. In C, rgb[3] as a parameter is a plain pointer, so the length
   is a promise by the caller that the compiler need not enforce. */
int pcigrab_client_sim_picture_pixel(pcigrab_client *client, int picture, int standard, uint32_t frame, uint32_t field,
                                     int32_t x, int32_t y, uint8_t rgb[3])
{
    (void)client;
    (void)picture;
    (void)standard;
    (void)frame;
    (void)field;
    (void)x;
    (void)y;
    (void)rgb;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_sim_register(pcigrab_client_board *board, uint16_t reg, uint32_t *value)
{
    (void)board;
    (void)reg;
    (void)value;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

/* Neither the text nor *needed is written, so the text may lack a terminator. */
int pcigrab_client_sim_trace_text(pcigrab_client_board *board, char *text, size_t capacity, size_t *needed)
{
    (void)board;
    (void)text;
    (void)capacity;
    (void)needed;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}

int pcigrab_client_sim_trace_clear(pcigrab_client_board *board)
{
    (void)board;
    return PCIGRAB_CLIENT_ERR_UNSUPPORTED;
}
