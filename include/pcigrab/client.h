/* libpcigrab_client: the boards of a 32-bit bridge process, for 64-bit
 * programs written in C (or anything that calls C: Python's ctypes, a
 * GStreamer element, a Windows application).
 *
 * The driver is a 32-bit library and a 64-bit process cannot load it. The
 * bridge, pcigrab-bridge, is a 32-bit program that loads the driver by
 * name with a host library (the virtual host by default) and serves its
 * boards to clients over a private local channel: a Unix socket in a
 * directory only the user can enter on Linux, a named pipe only the
 * current user may open on Windows. Frames do not travel through calls:
 * a continuous acquisition writes into a ring of frames in memory that
 * the bridge and the client both map, and pcigrab_client_next_frame()
 * hands out a view of a slot without copying it.
 *
 * Conventions:
 *  - Every function that can fail returns a pcigrab_client_status; 0
 *    (PCIGRAB_CLIENT_OK) is success. On failure nothing is written to the
 *    output arguments, and pcigrab_client_last_error() gives a one-line
 *    message for the calling thread.
 *  - An export's own result (the driver's 1, 0, -1, -2) is not a status:
 *    it comes back through a `result` argument when the call reached the
 *    driver (status PCIGRAB_CLIENT_OK).
 *  - Every call is bounded in time: a bridge that died or stopped
 *    answering ends the call with PCIGRAB_CLIENT_ERR_BRIDGE_GONE or
 *    PCIGRAB_CLIENT_ERR_TIMEOUT (pcigrab_client_set_call_timeout), never a
 *    hang. After PCIGRAB_CLIENT_ERR_BRIDGE_GONE every later call on the
 *    connection and its boards fails the same way.
 *  - Handles are opaque. Close boards before their connection (closing a
 *    connection closes what is still open on it).
 *  - A connection and its boards are used by one thread at a time; use a
 *    connection per thread for concurrency.
 *  - Strings are UTF-8 and zero-terminated; sizes are in bytes.
 *
 * Plain C99; the library is 64-bit (it builds for 32-bit too, but a
 * 32-bit program can load the driver itself). */
#ifndef PCIGRAB_CLIENT_H
#define PCIGRAB_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#ifdef PCIGRAB_BUILDING_CLIENT
#define PCIGRAB_CLIENT_API __declspec(dllexport)
#else
#define PCIGRAB_CLIENT_API __declspec(dllimport)
#endif
#else
#define PCIGRAB_CLIENT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The protocol version this header and library speak. A bridge of another
 * version refuses the connection with PCIGRAB_CLIENT_ERR_VERSION. */
#define PCIGRAB_CLIENT_PROTOCOL_VERSION 1

typedef struct pcigrab_client pcigrab_client;             /* a connection to a bridge */
typedef struct pcigrab_client_board pcigrab_client_board; /* a board taken through it */

typedef enum pcigrab_client_status {
    PCIGRAB_CLIENT_OK = 0,
    PCIGRAB_CLIENT_ERR_NULL = 1,         /* a required pointer argument is null */
    PCIGRAB_CLIENT_ERR_RANGE = 2,        /* a number or a name out of its range */
    PCIGRAB_CLIENT_ERR_BRIDGE_GONE = 3,  /* the bridge closed the connection or died */
    PCIGRAB_CLIENT_ERR_TIMEOUT = 4,      /* no answer, or no frame, within the time allowed */
    PCIGRAB_CLIENT_ERR_BUSY = 5,         /* the board belongs to another client */
    PCIGRAB_CLIENT_ERR_NO_BOARD = 6,     /* no board of that name, or no host back end for it */
    PCIGRAB_CLIENT_ERR_PROTOCOL = 7,     /* a malformed message (either side) */
    PCIGRAB_CLIENT_ERR_VERSION = 8,      /* client and bridge speak different protocol versions */
    PCIGRAB_CLIENT_ERR_START = 9,        /* the bridge cannot be started or reached */
    PCIGRAB_CLIENT_ERR_ACCESS = 10,      /* the channel or its peer is not the current user's */
    PCIGRAB_CLIENT_ERR_STATE = 11,       /* not now: no driver context, no stream, a stream already, ... */
    PCIGRAB_CLIENT_ERR_UNSUPPORTED = 12, /* the board's host back end does not have it (a real board
                                            has no virtual controls) */
    PCIGRAB_CLIENT_ERR_HOST = 13,        /* the host library refused (the message says why) */
    PCIGRAB_CLIENT_ERR_NO_MEMORY = 14,   /* memory (the ring above all) cannot be had */
    PCIGRAB_CLIENT_ERR_SMALL_BUFFER = 15 /* the caller's buffer is too small; the size needed is given */
} pcigrab_client_status;

/* The message of the last failed call on this thread ("" when none yet).
 * A call that succeeds leaves it as it was; the text stays valid until the
 * thread's next failed call. */
PCIGRAB_CLIENT_API const char *pcigrab_client_last_error(void);
/* A fixed name for a status code ("PCIGRAB_CLIENT_ERR_BUSY"). */
PCIGRAB_CLIENT_API const char *pcigrab_client_status_name(int status);
/* The video inputs of a board type (4: inputs 0 to 3; 1: input 0 only),
 * from the family's list of types; 0 for a code that is no type of it. */
PCIGRAB_CLIENT_API int32_t pcigrab_client_board_type_inputs(int32_t board_type);

/* ---- connections ---- */

/* How to start a private bridge. Zero or null fields mean "the default". */
typedef struct pcigrab_client_start_options {
    /* The bridge program: null takes $PCIGRAB_BRIDGE, then
     * pcigrab-bridge (pcigrab-bridge.exe) in the directory of this
     * library, then in its ../bin, then on the PATH. */
    const char *bridge_path;
    /* Directory searched first for the driver and the host library
     * (passed to the bridge as --driver-dir); null: the bridge's own. */
    const char *driver_dir;
    /* Null, or a directory in which the bridge writes each board's trace
     * text when the board is closed (board name, a number, .txt). */
    const char *trace_dir;
    /* How long the bridge may take to come up, in ms (0: 10000). */
    uint32_t start_timeout_ms;
} pcigrab_client_start_options;

/* Starts a bridge of its own for this connection, in a fresh private
 * directory, and connects to it. The bridge ends when the connection is
 * closed (or this process dies). options may be null. */
PCIGRAB_CLIENT_API int pcigrab_client_start(const pcigrab_client_start_options *options, pcigrab_client **client);

/* Connects to a bridge that is already running (pcigrab-bridge --serve).
 * address: the socket path on Linux, the pipe name on Windows; null
 * takes $PCIGRAB_BRIDGE_ADDRESS, then the user's default address
 * (pcigrab_client_default_address). */
PCIGRAB_CLIENT_API int pcigrab_client_attach(const char *address, pcigrab_client **client);

/* The default address of a shared bridge for this user:
 * $XDG_RUNTIME_DIR/pcigrab/bridge.sock, else /tmp/pcigrab-<uid>/bridge.sock
 * on Linux; \\.\pipe\pcigrab-bridge-<user> on Windows. Truncated to the
 * buffer, always terminated; *needed (may be null) gets the length
 * without the zero. */
PCIGRAB_CLIENT_API int pcigrab_client_default_address(char *address, size_t capacity, size_t *needed);

/* Closes the boards still open on it (stopping their streams, calling
 * ExitImageBoard where a context is open) and the connection; a private
 * bridge then ends. Null is ignored. */
PCIGRAB_CLIENT_API void pcigrab_client_close(pcigrab_client *client);

/* As pcigrab_client_close, and for a private bridge waits for its end
 * (at most two seconds, then it is killed): *bridge_status (may be null)
 * gets its exit status, or 128 plus the signal that ended it; -1 for a
 * shared bridge. */
PCIGRAB_CLIENT_API void pcigrab_client_close_wait(pcigrab_client *client, int *bridge_status);

/* The longest a call waits for the bridge's answer, in ms (default
 * 10000; at least 1). A call that exceeds it fails with
 * PCIGRAB_CLIENT_ERR_TIMEOUT and the connection is then unusable (its
 * answer may still come). */
PCIGRAB_CLIENT_API int pcigrab_client_set_call_timeout(pcigrab_client *client, uint32_t ms);

typedef struct pcigrab_client_bridge_info {
    uint32_t protocol_version;
    uint32_t bridge_pid;     /* the bridge's process id */
    uint32_t private_bridge; /* 1: started by this connection */
    uint32_t pointer_bits;   /* of the bridge process: 32 */
    char host[64];           /* the host back ends, comma-separated: "sim" */
    char driver_path[256];   /* the driver library the bridge loaded */
} pcigrab_client_bridge_info;

PCIGRAB_CLIENT_API int pcigrab_client_bridge(pcigrab_client *client, pcigrab_client_bridge_info *info);

/* ---- boards ---- */

/* Board names are "<host>:<address>". The virtual host has four boards of
 * each type: "sim:<type>" ("sim:1030") and "sim:<type>:<unit>" with unit
 * 0 to 3 ("sim:1030:0" is "sim:1030"). A virtual board is made afresh,
 * with its defaults, each time it is opened. Other host back ends add
 * their own forms. */

/* The names of the boards the bridge can open, one a line, each line
 * ending in '\n'. The text is truncated to the buffer and always
 * terminated; *needed (may be null) gets the length without the zero. */
PCIGRAB_CLIENT_API int pcigrab_client_list_boards(pcigrab_client *client, char *names, size_t capacity, size_t *needed);

/* Takes a board for this client: a virtual board is made, a real one is
 * found; its BoardInfo is filled as the host library fills it. No driver
 * context is open yet (pcigrab_client_init_image_board). A board that
 * another client holds gives PCIGRAB_CLIENT_ERR_BUSY. */
PCIGRAB_CLIENT_API int pcigrab_client_open(pcigrab_client *client, const char *name, pcigrab_client_board **board);

/* Stops a stream, calls ExitImageBoard if a context is open, and gives the
 * board back (a virtual board is removed). Null is ignored. */
PCIGRAB_CLIENT_API void pcigrab_client_board_close(pcigrab_client_board *board);

/* ---- the thirteen exports ----
 * Each runs in the bridge, on the board's driver context, exactly as a
 * host in the bridge's process would call it. *result gets the export's
 * own result. The context is the bridge's: InitImageBoard's result is 1
 * when it gave a context (and 0 when it refused the board); the other
 * twelve need one (PCIGRAB_CLIENT_ERR_STATE otherwise). */

typedef struct pcigrab_client_rect {
    int32_t left;
    int32_t top;
    int32_t right;  /* exclusive */
    int32_t bottom; /* exclusive */
} pcigrab_client_rect;

PCIGRAB_CLIENT_API int pcigrab_client_init_image_board(pcigrab_client_board *board, int32_t *result);
PCIGRAB_CLIENT_API int pcigrab_client_exit_image_board(pcigrab_client_board *board, int32_t *result);
PCIGRAB_CLIENT_API int pcigrab_client_set_video_param(pcigrab_client_board *board, int32_t code, int32_t value,
                                                      int32_t *result);
PCIGRAB_CLIENT_API int pcigrab_client_set_capture_param(pcigrab_client_board *board, int32_t code, int32_t value,
                                                        int32_t *result);
/* rect may be null: the driver gets a null rectangle, as a host may pass. */
PCIGRAB_CLIENT_API int pcigrab_client_set_target_rect(pcigrab_client_board *board, int32_t target,
                                                      const pcigrab_client_rect *rect, int32_t *result);
PCIGRAB_CLIENT_API int pcigrab_client_capture_single_to(pcigrab_client_board *board, int32_t target, int32_t frame,
                                                        int32_t *result);
PCIGRAB_CLIENT_API int pcigrab_client_get_capture_status(pcigrab_client_board *board, int32_t *result);
PCIGRAB_CLIENT_API int pcigrab_client_stop_capture(pcigrab_client_board *board, int32_t *result);
PCIGRAB_CLIENT_API int pcigrab_client_capture_single_from(pcigrab_client_board *board, int32_t code, int32_t frame,
                                                          int32_t *result);
PCIGRAB_CLIENT_API int pcigrab_client_transfer_frame(pcigrab_client_board *board, int32_t transfer_mode, int32_t target,
                                                     int32_t frame, int32_t *result);
PCIGRAB_CLIENT_API int pcigrab_client_get_signal_param(pcigrab_client_board *board, int32_t code, int32_t *result);
/* The wait runs in the bridge; on the virtual board in virtual time. */
PCIGRAB_CLIENT_API int pcigrab_client_wait_signal_event(pcigrab_client_board *board, int32_t code, uint32_t timeout_ms,
                                                        int32_t *result);
/* The driver reads entries start .. start + count - 1 of the table, three
 * bytes (red, green, blue) an entry; bytes is the size of table and must
 * hold them (at most 256 entries: 768 bytes). */
PCIGRAB_CLIENT_API int pcigrab_client_fill_out_lut(pcigrab_client_board *board, const uint8_t *table, size_t bytes,
                                                   int32_t start, int32_t count, int32_t *result);
/* The same with the table both ways, as the driver has its buffer: the
 * bytes go to the driver and, after the call, the buffer as the driver
 * left it (a read-back fills it from the board's table) comes back into
 * table, bytes of it. */
PCIGRAB_CLIENT_API int pcigrab_client_fill_out_lut_buffer(pcigrab_client_board *board, uint8_t *table, size_t bytes,
                                                          int32_t start, int32_t count, int32_t *result);

/* ---- BoardInfo ----
 * The board's record lives in the bridge, with 32-bit pointers. A 64-bit
 * program reaches it by field name or through a 64-bit-clean copy; both
 * are read from and written to the bridge explicitly. The bridge never
 * takes a client's value for the two pointers (blockList, transfer), nor
 * for the reserved bytes: those writes are refused. */

/* One named field, as an integer: "boardType", "frameTimeMs",
 * "videoParam[7]", "bufferTarget.pitch", "sourceRect.left",
 * "screenTarget.rect.right", ... (the names of pcigrab/records.h). */
PCIGRAB_CLIENT_API int pcigrab_client_get_field(pcigrab_client_board *board, const char *name, int64_t *value);
/* A value that does not fit the field gives PCIGRAB_CLIENT_ERR_RANGE. */
PCIGRAB_CLIENT_API int pcigrab_client_set_field(pcigrab_client_board *board, const char *name, int64_t value);

typedef struct pcigrab_client_target_block {
    uint32_t base_address; /* bus address of frame 0 */
    int32_t pitch;
    int16_t lines;
    uint8_t bits_per_pixel;
    uint8_t bytes_per_pixel;
    int16_t format_code;
    pcigrab_client_rect rect;
} pcigrab_client_target_block;

enum { PCIGRAB_CLIENT_VIDEO_PARAMS = 45, PCIGRAB_CLIENT_CAPTURE_PARAMS = 76 };

/* Every named field of BoardInfo, in natural 64-bit-clean form. */
typedef struct pcigrab_client_board_info {
    int16_t signature;
    int32_t board_type;
    uint16_t pci_location;
    uint32_t memory_base;
    uint8_t irq_number;
    uint32_t board_flags;
    uint8_t option_bits;
    uint16_t slot_code;
    uint8_t capture_bits;
    uint8_t capture_bytes;
    pcigrab_client_rect source_rect;
    pcigrab_client_target_block screen_target;
    pcigrab_client_target_block buffer_target;
    int32_t video_param[PCIGRAB_CLIENT_VIDEO_PARAMS];
    int32_t capture_param[PCIGRAB_CLIENT_CAPTURE_PARAMS];
    int32_t active_target;
    int32_t frames_done;
    uint8_t window_flags;
    int16_t window_dirty;
    uint8_t acq_mode;
    uint8_t ring_mode;
    uint8_t half_frame_time;
    int16_t frame_time_ms;
    int32_t ring_start;
    int32_t capture_start_tick;
    int32_t first_frame_index;
    uint32_t second_base;
    int32_t second_region_frames;
    int32_t block_size;
    uint32_t block_list_address; /* read only: the 32-bit pointer in the bridge */
    uint32_t transfer_address;   /* read only */
    int8_t no_wait_flag;
    int16_t ext_sync;
} pcigrab_client_board_info;

PCIGRAB_CLIENT_API int pcigrab_client_read_board_info(pcigrab_client_board *board, pcigrab_client_board_info *info);
/* Writes every field but the two read-only ones back. */
PCIGRAB_CLIENT_API int pcigrab_client_write_board_info(pcigrab_client_board *board,
                                                       const pcigrab_client_board_info *info);

/* The record's 1520 bytes as the driver sees them (little-endian, 32-bit
 * pointers), for a program that decodes them itself. bytes must be at
 * least PCIGRAB_CLIENT_BOARD_INFO_BYTES. */
enum { PCIGRAB_CLIENT_BOARD_INFO_BYTES = 1520 };
PCIGRAB_CLIENT_API int pcigrab_client_read_board_info_bytes(pcigrab_client_board *board, uint8_t *bytes,
                                                            size_t capacity);

/* ---- streaming ---- */

/* Pixel format codes of the driver (SetVideoParam 6, SetCaptureParam 4). */
enum {
    PCIGRAB_CLIENT_FORMAT_RGB24 = 1,  /* 3 bytes: blue, green, red */
    PCIGRAB_CLIENT_FORMAT_RGB32 = 4,  /* 4 bytes: blue, green, red, 0 */
    PCIGRAB_CLIENT_FORMAT_GREY8 = 14, /* 1 byte of luma */
    PCIGRAB_CLIENT_FORMAT_GREY10 = 15 /* a little-endian 16-bit word of 10-bit luma */
};

enum {
    PCIGRAB_CLIENT_STANDARD_625 = 0, /* 50 fields a second, 768 x 576 */
    PCIGRAB_CLIENT_STANDARD_525 = 1  /* 59.94 fields a second, 640 x 480 */
};

enum { PCIGRAB_CLIENT_MAX_RING_FRAMES = 64 };

/* What a continuous acquisition captures. pcigrab_client_stream_settings_init
 * gives the defaults. */
typedef struct pcigrab_client_stream_settings {
    int32_t input;        /* 0..3 (as far as the board has inputs); default 0 */
    int32_t standard;     /* PCIGRAB_CLIENT_STANDARD_*; default 625 */
    int32_t pixel_format; /* PCIGRAB_CLIENT_FORMAT_*; 0 (default): the board's own */
    /* The source window on the board (SetTargetRect 0); all zero
     * (default): the active picture, as large as the board takes. */
    pcigrab_client_rect window;
    /* The rectangle inside a frame (SetTargetRect 1); all zero (default):
     * the window's size at 0, 0. */
    pcigrab_client_rect rect;
    int32_t scan_mode;    /* SetCaptureParam 10; default 1 (frames of two fields) */
    uint32_t ring_frames; /* slots of the ring, 2 .. PCIGRAB_CLIENT_MAX_RING_FRAMES; default 4 */
    /* Nonzero: the virtual board checks every frame against its test
     * picture as the frame completes (pcigrab_client_sim_check_frame);
     * costs time in the bridge. Default 0. */
    int32_t check_frames;
} pcigrab_client_stream_settings;

PCIGRAB_CLIENT_API void pcigrab_client_stream_settings_init(pcigrab_client_stream_settings *settings);

/* Opens a driver context if none is open, sets the input, standard,
 * pixel format, window, rectangle and scan mode through the exports, makes
 * the ring and starts a continuous acquisition into it. A setting the
 * driver refuses fails with PCIGRAB_CLIENT_ERR_RANGE and names it. An
 * input the board type does not have (1 to 3 on 1012, 1224, 3012 and
 * 3020, which have input 0 only) fails so before anything is written:
 * the driver takes any of 0 to 3 on 1012 and 1224, which have no input
 * selection to write. */
PCIGRAB_CLIENT_API int pcigrab_client_stream_start(pcigrab_client_board *board,
                                                   const pcigrab_client_stream_settings *settings);

/* Faults seen in a frame (pcigrab_client_frame.faults). */
enum {
    PCIGRAB_CLIENT_FRAME_DMA_FAULT = 1u << 0, /* lines whose DMA address lay outside host memory */
    PCIGRAB_CLIENT_FRAME_CUT_SHORT = 1u << 1, /* a field ended early (signal lost, input changed) */
    PCIGRAB_CLIENT_FRAME_NO_SIGNAL = 1u << 2, /* the board reported no signal */
    PCIGRAB_CLIENT_FRAME_AFTER_DROP = 1u << 3 /* frames were dropped just before this one */
};

/* A frame in the ring, valid until its release (or the stream's stop). */
typedef struct pcigrab_client_frame {
    const uint8_t *pixels; /* the rectangle's first pixel, in shared memory */
    size_t bytes;          /* from pixels to the end of the last line */
    int32_t width;
    int32_t height;
    int32_t stride;       /* bytes from one line to the next */
    int32_t pixel_format; /* PCIGRAB_CLIENT_FORMAT_* */
    int32_t bytes_per_pixel;
    int32_t fields;         /* fields in the frame (2: two-field frame) */
    uint64_t sequence;      /* 0, 1, 2, ... in the order the board completed them */
    uint64_t board_time_us; /* the board's clock when the frame's last field ended */
    uint32_t video_frame;   /* the frame number of the video signal */
    uint32_t faults;        /* PCIGRAB_CLIENT_FRAME_* */
    uint32_t slot;          /* the ring slot */
    uint32_t reserved;
} pcigrab_client_frame;

/* The oldest completed frame not yet handed out, waiting up to timeout_ms
 * (0: only look) for one: PCIGRAB_CLIENT_ERR_TIMEOUT when none came. A
 * slot being written is never handed out. */
PCIGRAB_CLIENT_API int pcigrab_client_next_frame(pcigrab_client_board *board, uint32_t timeout_ms,
                                                 pcigrab_client_frame *frame);
/* Gives the frame's slot back to the ring. */
PCIGRAB_CLIENT_API int pcigrab_client_release(pcigrab_client_board *board, const pcigrab_client_frame *frame);

typedef struct pcigrab_client_stream_stats {
    uint64_t frames_completed; /* frames the board completed */
    uint64_t frames_delivered; /* put into the ring for the client */
    uint64_t frames_dropped;   /* completed while every slot was held or full */
    uint64_t frames_faulty;    /* delivered with a fault bit */
} pcigrab_client_stream_stats;

PCIGRAB_CLIENT_API int pcigrab_client_get_stream_stats(pcigrab_client_board *board, pcigrab_client_stream_stats *stats);

/* Why a stream ended by itself (next_frame then fails with
 * PCIGRAB_CLIENT_ERR_STATE and this reason in its message). */
typedef enum pcigrab_client_stream_end {
    PCIGRAB_CLIENT_STREAM_RUNNING = 0,       /* it runs (or was stopped by its client) */
    PCIGRAB_CLIENT_STREAM_CAPTURE_ENDED = 1, /* the driver's acquisition ended: StopCapture, GetSignalParam 3, ... */
    PCIGRAB_CLIENT_STREAM_NO_FRAMES = 2,     /* the acquisition runs but the board completes no frame (a fault) */
    PCIGRAB_CLIENT_STREAM_HOST_ERROR = 3     /* the board's host library failed */
} pcigrab_client_stream_end;

typedef struct pcigrab_client_stream_ending {
    int32_t end;      /* pcigrab_client_stream_end */
    int32_t run_mode; /* TransferBlock.runMode when it ended: 0 idle, 64 ring */
    uint32_t faults;  /* bit n: the virtual board's fault n was on when it ended */
    char reason[256]; /* in words; "" while it runs */
} pcigrab_client_stream_ending;

PCIGRAB_CLIENT_API int pcigrab_client_get_stream_ending(pcigrab_client_board *board,
                                                        pcigrab_client_stream_ending *ending);

/* With the real-time clock (pcigrab_client_sim_set_clock): the monotonic
 * clock (CLOCK_MONOTONIC on Linux, QueryPerformanceCounter on Windows, in
 * us) at which the board's clock passed the frame's board_time_us, so
 * that now minus this is the frame's delay. PCIGRAB_CLIENT_ERR_STATE with
 * the virtual clock. */
PCIGRAB_CLIENT_API int pcigrab_client_frame_real_time_us(pcigrab_client_board *board, const pcigrab_client_frame *frame,
                                                         int64_t *monotonic_us);
/* The monotonic clock now, in us, as above. */
PCIGRAB_CLIENT_API int64_t pcigrab_client_monotonic_us(void);

/* Stops the acquisition (StopCapture) and frees the ring; frames not yet
 * released are gone. */
PCIGRAB_CLIENT_API int pcigrab_client_stream_stop(pcigrab_client_board *board);

/* ---- the virtual board's controls ----
 * For boards of the virtual host; others give PCIGRAB_CLIENT_ERR_UNSUPPORTED. */

enum {
    PCIGRAB_CLIENT_CLOCK_VIRTUAL = 0, /* virtual time moves when the stream needs it: no frame is ever
                                         dropped, as fast as the client takes them (default) */
    PCIGRAB_CLIENT_CLOCK_REAL = 1     /* virtual time follows the wall clock: frames come at the
                                         video rate and are dropped when the client falls behind */
};

PCIGRAB_CLIENT_API int pcigrab_client_sim_set_clock(pcigrab_client_board *board, int mode);
/* Runs the board's virtual time forward (with no stream running). */
PCIGRAB_CLIENT_API int pcigrab_client_sim_run_us(pcigrab_client_board *board, uint64_t us);
PCIGRAB_CLIENT_API int pcigrab_client_sim_now_us(pcigrab_client_board *board, uint64_t *now_us);

/* Fault codes as in pcigrab/sim.h (pcigrab_sim_fault): 0 bus-no-ack,
 * 1 no-signal, 2 handshake-stuck, 3 busy-stuck, 4 isr-never-ends,
 * 5 dma-outside, 6 status-stuck-low, 7 status-stuck-high. */
#define PCIGRAB_CLIENT_FOREVER UINT64_MAX
PCIGRAB_CLIENT_API int pcigrab_client_sim_set_fault(pcigrab_client_board *board, int fault, uint64_t from_us,
                                                    uint64_t until_us);
PCIGRAB_CLIENT_API int pcigrab_client_sim_clear_fault(pcigrab_client_board *board, int fault);

/* An input (0-3) as in pcigrab_sim_input: picture 0 bars, 1 ramp, 2 box,
 * 3 black; standard PCIGRAB_CLIENT_STANDARD_*; signal 0: nothing
 * connected. */
typedef struct pcigrab_client_sim_input {
    int32_t picture;
    int32_t standard;
    int32_t signal;
    uint32_t phase_us;
    uint32_t measurement;
} pcigrab_client_sim_input;

PCIGRAB_CLIENT_API int pcigrab_client_sim_set_input(pcigrab_client_board *board, int index,
                                                    const pcigrab_client_sim_input *input);
/* A picture file (PNG or YUV4MPEG2) as input index's signal; the bridge
 * reads the path, so it is a path on the bridge's machine. end: 0 loop,
 * 1 hold the last frame. */
PCIGRAB_CLIENT_API int pcigrab_client_sim_set_picture_file(pcigrab_client_board *board, int index, const char *path,
                                                           int end);

/* How a frame of a stream started with check_frames compares with the
 * test picture the board digitised for it (as
 * pcigrab_sim_board_check_frame says of the board's own buffer, at the
 * moment the frame completed), and whether the frame's bytes in the ring
 * are still those bytes (the client sums them again). The frame must be
 * held; a stream without check_frames gives PCIGRAB_CLIENT_ERR_STATE. */
typedef struct pcigrab_client_sim_check {
    int64_t lines_checked;
    int64_t lines_wrong;
    int64_t rows_unwritten;
    int32_t first_wrong_row; /* -1 when none */
    int32_t first_wrong_byte;
    int32_t ring_bytes_match; /* 1: the view holds exactly the bytes checked */
    int32_t reserved;
} pcigrab_client_sim_check;
PCIGRAB_CLIENT_API int pcigrab_client_sim_check_frame(pcigrab_client_board *board, const pcigrab_client_frame *frame,
                                                      pcigrab_client_sim_check *check);

/* One pixel of a test picture (as pcigrab_sim_picture_pixel): red, green,
 * blue; no board needed. */
PCIGRAB_CLIENT_API int pcigrab_client_sim_picture_pixel(pcigrab_client *client, int picture, int standard,
                                                        uint32_t frame, uint32_t field, int32_t x, int32_t y,
                                                        uint8_t rgb[3]);

/* The value a board register was last written with. */
PCIGRAB_CLIENT_API int pcigrab_client_sim_register(pcigrab_client_board *board, uint16_t reg, uint32_t *value);

/* The board's trace as text, as pcigrab-sim --trace writes it: each
 * export call the bridge made on the board a line (its first two
 * arguments, its result, its duration) with the accesses it made indented
 * below, runs of alike accesses one line with their count. Truncated to
 * the buffer, always terminated; *needed (may be null) gets the length
 * without the zero (text may be null to ask). */
PCIGRAB_CLIENT_API int pcigrab_client_sim_trace_text(pcigrab_client_board *board, char *text, size_t capacity,
                                                     size_t *needed);
enum { PCIGRAB_CLIENT_TRACE_FOLDED = 0, PCIGRAB_CLIENT_TRACE_EVERY_ENTRY = 1 /* as --trace-all */ };
/* The same in a layout: folded (as above) or every entry a line. */
PCIGRAB_CLIENT_API int pcigrab_client_sim_trace_text_in(pcigrab_client_board *board, int layout, char *text,
                                                        size_t capacity, size_t *needed);
PCIGRAB_CLIENT_API int pcigrab_client_sim_trace_clear(pcigrab_client_board *board);

#ifdef __cplusplus
}
#endif

#endif /* PCIGRAB_CLIENT_H */
