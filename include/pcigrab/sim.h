/* The virtual board, for host programs written in C (or C++).
 *
 * The virtual host library (libpcigrab_sim.so; razade.dll on Windows)
 * supplies the driver's eleven imports for every virtual board of the
 * process. This header makes those boards: a session holds a virtual clock
 * and a trace; boards are created in a session from a configuration
 * record, each with the BoardInfo a host library would fill; the host then
 * passes that BoardInfo to InitImageBoard and drives the board through the
 * thirteen exports, and looks here at what the board did.
 *
 * Conventions:
 *  - Every function that can fail returns a pcigrab_sim_status; 0
 *    (PCIGRAB_SIM_OK) is success. On failure nothing is written to the
 *    output arguments, and pcigrab_sim_last_error() gives a one-line
 *    message for the calling thread.
 *  - Handles are opaque. A board keeps its session alive; destroy boards
 *    (after ExitImageBoard) and then their session.
 *  - Time is virtual, in microseconds. It moves only when the driver calls
 *    the imports (each register access costs 1 us, ZizirUv sleeps) or when
 *    pcigrab_sim_session_run_us() is called: nothing here waits in real time
 *    (unless the session's clock is set to follow the wall clock, below).
 *  - Calls that name no board (ZizirUv, the ticks, the Windows services)
 *    run on the session bound to the calling thread: a session is bound to
 *    the thread that creates it, and pcigrab_sim_session_bind() binds one
 *    to another thread. A program with one thread never needs it.
 *  - Threads may share a session: each thread that drives one of its
 *    boards binds it first. They then share one clock, which each of them
 *    moves, so times depend on how the threads interleave; for the same
 *    trace every run, give each thread a session of its own.
 *
 * Plain C99; no C++ types. */
#ifndef PCIGRAB_SIM_H
#define PCIGRAB_SIM_H

#include <stddef.h>
#include <stdint.h>

#include "pcigrab/records.h"

#if defined(_WIN32)
#if defined(PCIGRAB_BUILDING_HOST)
#define PCIGRAB_SIM_API __declspec(dllexport)
#elif defined(PCIGRAB_SIM_STATIC)
/* A program with the virtual host linked in. */
#define PCIGRAB_SIM_API
#else
#define PCIGRAB_SIM_API __declspec(dllimport)
#endif
#else
#define PCIGRAB_SIM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pcigrab_sim_session pcigrab_sim_session;
typedef struct pcigrab_sim_board pcigrab_sim_board;

typedef enum pcigrab_sim_status {
    PCIGRAB_SIM_OK = 0,
    PCIGRAB_SIM_ERR_NULL = 1,         /* a required pointer argument is null */
    PCIGRAB_SIM_ERR_BOARD_TYPE = 2,   /* not a board type of the family */
    PCIGRAB_SIM_ERR_LOCATION = 3,     /* a PCI location that is taken, or has no board */
    PCIGRAB_SIM_ERR_RANGE = 4,        /* a number out of its range (frame, input, fault, ...) */
    PCIGRAB_SIM_ERR_NO_MEMORY = 5,    /* host memory for the targets cannot be had */
    PCIGRAB_SIM_ERR_SMALL_BUFFER = 6, /* the caller's buffer is too small; the size needed is given */
    PCIGRAB_SIM_ERR_FILE = 7,         /* a file cannot be written */
    PCIGRAB_SIM_ERR_UNSUPPORTED = 8,  /* asked of a board or a version that does not have it */
    PCIGRAB_SIM_ERR_PICTURE_FILE = 9, /* a picture file that is missing, unreadable, or not one the board shows */
    PCIGRAB_SIM_ERR_INTERNAL = 10     /* a fault of the virtual host itself; the message says what */
} pcigrab_sim_status;

/* The message of the last failed call on this thread ("" when none yet).
 * A call that succeeds leaves it as it was; the text stays valid until the
 * thread's next failed call. */
PCIGRAB_SIM_API const char *pcigrab_sim_last_error(void);
/* A fixed name for a status code ("PCIGRAB_SIM_ERR_RANGE"). */
PCIGRAB_SIM_API const char *pcigrab_sim_status_name(int status);

/* ---- sessions ---- */

enum { PCIGRAB_SIM_TRACE_OFF = 0, PCIGRAB_SIM_TRACE_ON = 1 };

/* A new session with its clock at 0, bound to the calling thread. */
PCIGRAB_SIM_API int pcigrab_sim_session_create(int trace, pcigrab_sim_session **session);
/* Drops the handle and unbinds the session from the calling thread. Boards
 * still alive and other threads bound to it keep it until they are
 * destroyed or unbound. Null is ignored. */
PCIGRAB_SIM_API void pcigrab_sim_session_destroy(pcigrab_sim_session *session);
/* Binds the session to the calling thread (null: the process's default
 * session). */
PCIGRAB_SIM_API int pcigrab_sim_session_bind(pcigrab_sim_session *session);

/* How the session's clock moves.
 *
 * PCIGRAB_SIM_CLOCK_MANUAL (at first): only by the driver's imports and
 * pcigrab_sim_session_run_us, as above. Every run is the same, to the
 * microsecond and entry for entry: the mode for tests that compare traces
 * or times, and for hosts that wait with ZizirUv or run_us.
 *
 * PCIGRAB_SIM_CLOCK_REAL: the clock also follows the wall clock (a thread
 * of the library brings it up to real time every millisecond, running the
 * boards and the interrupt service), and ZizirUv sleeps in real time. A
 * host written for a real board, which polls GetCaptureStatus between
 * sleeps of its operating system's own, then runs unchanged. Times and
 * traces then vary from run to run, as on a real board. Back to manual,
 * the clock keeps the time it has reached. */
#define PCIGRAB_SIM_CLOCK_MANUAL 0
#define PCIGRAB_SIM_CLOCK_REAL 1
PCIGRAB_SIM_API int pcigrab_sim_session_set_clock(pcigrab_sim_session *session, int mode);

PCIGRAB_SIM_API int pcigrab_sim_session_now_us(const pcigrab_sim_session *session, uint64_t *now_us);
/* Moves the clock forward by us and runs every board of the session up to
 * the new time (fields transferred, the interrupt service run). */
PCIGRAB_SIM_API int pcigrab_sim_session_run_us(pcigrab_sim_session *session, uint64_t us);

/* Configuration accesses of this session that reached a PCI location
 * without a board. They read 0xFFFFFFFF and their writes go nowhere, as
 * on a bus where no device answers; each is also a trace entry of kind
 * PCIGRAB_SIM_TRACE_ABSENT_READ or _ABSENT_WRITE. last_location (may be
 * null) gets the location of the last one (0 when none). */
PCIGRAB_SIM_API int pcigrab_sim_session_absent_accesses(const pcigrab_sim_session *session, uint64_t *count,
                                                        uint16_t *last_location);

/* ---- board configuration ---- */

typedef enum pcigrab_sim_picture {
    PCIGRAB_SIM_PICTURE_COLOUR_BARS = 0, /* eight vertical bars, white to black */
    PCIGRAB_SIM_PICTURE_GREY_RAMP = 1,   /* black at the left to white at the right */
    PCIGRAB_SIM_PICTURE_MOVING_BOX = 2,  /* a white box moving 7 pixels right, 3 lines down a frame */
    PCIGRAB_SIM_PICTURE_BLACK = 3
    /* An input may carry a picture file instead (picture_file below). */
} pcigrab_sim_picture;

typedef enum pcigrab_sim_standard {
    PCIGRAB_SIM_STANDARD_625 = 0, /* 50 fields a second, 768 x 576 active */
    PCIGRAB_SIM_STANDARD_525 = 1  /* 59.94 fields a second, 640 x 480 active */
} pcigrab_sim_standard;

typedef struct pcigrab_sim_input {
    int32_t picture;      /* pcigrab_sim_picture */
    int32_t standard;     /* pcigrab_sim_standard */
    int32_t signal;       /* 0: nothing connected */
    uint32_t phase_us;    /* the first field starts here (below one field period) */
    uint32_t measurement; /* the signal measurement's value, 0..65535; 0: total lines per frame */
    /* Null, or a picture file in place of the test picture (which is then
     * not looked at): a PNG (8- or 16-bit grey or RGB) or a YUV4MPEG2
     * video (Cmono, Cmono16 or C444), read whole when the input is set and
     * looping; pcigrab_sim_board_set_picture_file chooses looping or
     * holding the last frame. A frame of the file is a frame of the signal,
     * centred in the active picture without scaling, the rest black; its
     * frame 0 comes in the first frame the board digitises from the input.
     * At most 4096 pixels a side and 128 MiB of frames decoded (3 bytes a
     * pixel). A bad file fails with PCIGRAB_SIM_ERR_PICTURE_FILE. */
    const char *picture_file;
} pcigrab_sim_input;

enum { PCIGRAB_SIM_INPUTS = 4 };

/* Zero in the numeric fields means "choose", as a host library does: a
 * free PCI location, IRQ 11, a memory base of its own, pitch 4 bytes x the
 * active pixels, the active lines. */
typedef struct pcigrab_sim_board_config {
    int32_t type;      /* board type code: 1010-1014, 1021, 1022, 1030, 1040, 1060, 1070, 1224, 3012, 3020 */
    uint16_t location; /* PCI location: bits 0-4 device, 5-12 bus */
    uint8_t irq;
    uint32_t memory_base;                         /* written into the board's base address register */
    pcigrab_sim_input inputs[PCIGRAB_SIM_INPUTS]; /* input 0's standard sets frameTimeMs */
    /* The buffer target (1): frames of the main region, then optionally of
     * a second region and in separate blocks of a block list. */
    int32_t buffer_frames; /* 1 or more */
    int32_t second_region_frames;
    int32_t block_frames;
    int32_t pitch;
    int32_t lines;
    /* The screen target (-1): frames of display memory (1 or more). */
    int32_t screen_frames;
    uint16_t slot_code;
    /* Nonzero: the host supplies the TransferBlock (BoardInfo.transfer). */
    int32_t host_transfer_block;
    /* Nonzero: SetIRQNum sets the block's two notify words, as a host
     * whose interrupt service is installed does. */
    int32_t host_notifies;
} pcigrab_sim_board_config;

/* The defaults of a board of this type: inputs colour bars, grey ramp,
 * moving box, colour bars, all 625 lines with a signal; 2 buffer frames,
 * 1 screen frame; the host's interrupt service installed. */
PCIGRAB_SIM_API int pcigrab_sim_board_config_init(pcigrab_sim_board_config *config, int32_t type);

/* ---- boards ---- */

/* A board in the session, its BoardInfo filled and its target memory
 * allocated. */
PCIGRAB_SIM_API int pcigrab_sim_board_create(pcigrab_sim_session *session, const pcigrab_sim_board_config *config,
                                             pcigrab_sim_board **board);
/* Drops the handle; the board is removed with its last handle. Close its
 * driver context first. Null is ignored. */
PCIGRAB_SIM_API void pcigrab_sim_board_destroy(pcigrab_sim_board *board);
/* A new handle of the board at a PCI location (destroy it as well). */
PCIGRAB_SIM_API int pcigrab_sim_board_at(uint16_t location, pcigrab_sim_board **board);

/* The board's record as the host library fills it: pass it to
 * InitImageBoard. It belongs to the board and stays at this address until
 * the board is destroyed. */
PCIGRAB_SIM_API int pcigrab_sim_board_info(pcigrab_sim_board *board, BoardInfo **info);
PCIGRAB_SIM_API int pcigrab_sim_board_location(const pcigrab_sim_board *board, uint16_t *location);

/* The acquisition fields of a BoardInfo that hosts otherwise set by hand;
 * the driver reads them at the next start.
 *
 * single: the next start is an acquisition that ends by itself (acqMode
 * 1). A continuous start (CaptureSingleTo -2 or -3) sets acqMode to 255
 * and leaves it there, so that every later start is continuous too until
 * the host sets it back.
 *
 * ring: the next buffer start is a ring of `frames` frames (ringMode 64,
 * ringStart frames): from its frame argument f it fills the slots f to
 * f + frames - 1, and framesDone ends at f + frames + 1. frames 0 ends
 * ring mode (ringMode 0). At most 65535. */
PCIGRAB_SIM_API int pcigrab_sim_info_set_single(BoardInfo *info);
PCIGRAB_SIM_API int pcigrab_sim_info_set_ring(BoardInfo *info, int32_t frames);

/* Moves the memory behind the buffer target's main region (its frames 0
 * to firstFrameIndex - 1, bufferTarget.pitch x lines bytes each) onto
 * memory of the caller's, as an IOMMU moves a mapping: the bus addresses
 * in the record stay, and from the next field on the board's DMA writes
 * into data (bytes at least the region's), past the caches, for a core of
 * another process that reads it as it arrives. The views, checks and
 * clears of those frames are then of data. data null (bytes 0) gives the
 * region its own memory again, as it was left. The caller keeps data
 * mapped until then or until the board is destroyed. */
PCIGRAB_SIM_API int pcigrab_sim_board_map_buffer(pcigrab_sim_board *board, void *data, size_t bytes);

/* Replaces one input (0-3); the board sees the change at once. */
PCIGRAB_SIM_API int pcigrab_sim_board_set_input(pcigrab_sim_board *board, int index, const pcigrab_sim_input *input);

typedef enum pcigrab_sim_picture_end {
    PCIGRAB_SIM_PICTURE_END_LOOP = 0, /* after the last frame, the first again */
    PCIGRAB_SIM_PICTURE_END_HOLD = 1  /* the last frame for good */
} pcigrab_sim_picture_end;

/* Gives input index (0-3) a picture file (as picture_file above), keeping
 * its standard, signal and phase; end is a pcigrab_sim_picture_end. The
 * file is read whole first: when it is bad, the input stays as it was. */
PCIGRAB_SIM_API int pcigrab_sim_board_set_picture_file(pcigrab_sim_board *board, int index, const char *path, int end);

typedef enum pcigrab_sim_fault {
    PCIGRAB_SIM_FAULT_BUS_NO_ACK = 0,        /* the decoder-bus device neither acknowledges nor stores */
    PCIGRAB_SIM_FAULT_NO_SIGNAL = 1,         /* no input carries a signal; fields stop */
    PCIGRAB_SIM_FAULT_HANDSHAKE_STUCK = 2,   /* a measurement never completes */
    PCIGRAB_SIM_FAULT_BUSY_STUCK = 3,        /* the busy bit reads 1 */
    PCIGRAB_SIM_FAULT_ISR_NEVER_ENDS = 4,    /* the interrupt service never ends an acquisition */
    PCIGRAB_SIM_FAULT_DMA_OUTSIDE = 5,       /* the DMA addresses point outside host memory */
    PCIGRAB_SIM_FAULT_STATUS_STUCK_LOW = 6,  /* the status register reads 0x00000000 */
    PCIGRAB_SIM_FAULT_STATUS_STUCK_HIGH = 7, /* the status register reads 0xFFFFFFFF */
    PCIGRAB_SIM_FAULT_COUNT = 8
} pcigrab_sim_fault;

#define PCIGRAB_SIM_FOREVER UINT64_MAX

/* The fault is active from from_us to until_us (virtual time, until_us
 * exclusive; PCIGRAB_SIM_FOREVER: no end). A start before now counts from
 * now. */
PCIGRAB_SIM_API int pcigrab_sim_board_set_fault(pcigrab_sim_board *board, int fault, uint64_t from_us,
                                                uint64_t until_us);
PCIGRAB_SIM_API int pcigrab_sim_board_clear_fault(pcigrab_sim_board *board, int fault);

/* ---- what the board wrote ---- */

typedef enum pcigrab_sim_pixels {
    PCIGRAB_SIM_PIXELS_GREY8 = 0,  /* 1 byte of luma */
    PCIGRAB_SIM_PIXELS_GREY10 = 1, /* a little-endian 16-bit word of 10-bit luma */
    PCIGRAB_SIM_PIXELS_RGB24 = 2,  /* 3 bytes: blue, green, red */
    PCIGRAB_SIM_PIXELS_RGB32 = 3   /* 4 bytes: blue, green, red, 0 */
} pcigrab_sim_pixels;

/* One frame of a target as the board left it: the target rectangle inside
 * the frame slot. The fields counted are those of the latest acquisition
 * (capture start) that wrote into the slot; what earlier ones left there
 * is not described. */
typedef struct pcigrab_sim_frame {
    int32_t width;        /* pixels of the target rectangle */
    int32_t height;       /* its lines */
    int32_t pixel_format; /* pcigrab_sim_pixels of the last field transferred into the slot */
    int32_t bytes_per_pixel;
    int32_t pitch;         /* bytes from one line to the next */
    int32_t fields;        /* completed fields transferred into the slot so far */
    uint32_t video_frame;  /* video frame of the last of them */
    const uint8_t *pixels; /* the rectangle's first pixel */
    size_t bytes;          /* from pixels to the end of the rectangle's last line */
    uint64_t start_us;     /* board time the first of those fields began (0: none) */
    uint64_t end_us;       /* board time the last of them ended */
} pcigrab_sim_frame;

/* target 1 (buffer; frame 0 .. frames - 1) or -1 (screen). */
PCIGRAB_SIM_API int pcigrab_sim_board_frame(pcigrab_sim_board *board, int32_t target, int32_t frame,
                                            pcigrab_sim_frame *out);
/* The red, green and blue of one pixel of a frame (grey gives r = g = b;
 * 10-bit grey its upper eight bits). */
PCIGRAB_SIM_API int pcigrab_sim_frame_pixel(const pcigrab_sim_frame *frame, int32_t x, int32_t y, uint8_t rgb[3]);

typedef struct pcigrab_sim_check {
    int64_t lines_checked;    /* lines that completed fields wrote into the frame slot (not those the DMA lost) */
    int64_t lines_wrong;      /* of them, lines that differ from the test picture */
    int64_t rows_unwritten;   /* rows of the target rectangle no field wrote whole (lines lost outside host memory
                                 included) */
    int32_t first_wrong_row;  /* row of the slot (0: its first line) of the first wrong line; -1 when none */
    int32_t first_wrong_byte; /* byte of that row */
} pcigrab_sim_check;

/* Compares every line that the latest acquisition into the frame slot put
 * there (its completed fields, as pcigrab_sim_board_frame counts them) with
 * the test picture the board digitised for it (the input's picture or file
 * at the levels now set), at the window's position in the picture, and
 * counts the rows of the target rectangle that no field of it wrote whole.
 * A good capture has lines_checked > 0, lines_wrong 0 and rows_unwritten 0.
 * Lines an earlier acquisition left in the slot count neither way. */
PCIGRAB_SIM_API int pcigrab_sim_board_check_frame(pcigrab_sim_board *board, int32_t target, int32_t frame,
                                                  pcigrab_sim_check *out);

/* Zeroes a frame slot and forgets the fields written into it: its view
 * then counts no field and its check no line until the next capture. */
PCIGRAB_SIM_API int pcigrab_sim_board_clear_frame(pcigrab_sim_board *board, int32_t target, int32_t frame);

/* One field the DMA engine transferred (or cut short), as the board logs
 * it: the last 4096 fields of the board. */
typedef struct pcigrab_sim_transfer {
    uint64_t start_us;    /* board time the field began */
    uint64_t end_us;      /* and ended (or was cut short) */
    int64_t field_index;  /* field of the input's timing since time 0 */
    uint32_t video_frame; /* field_index / 2 */
    int32_t field;        /* 0: even picture lines, 1: odd */
    int32_t input;        /* 0-3 */
    int32_t to_memory;    /* 1: captured into memory; 0: output from memory */
    int32_t completed;    /* 0: cut short (signal lost, input changed) */
    int32_t blocked;      /* 1: bus mastering was off, nothing moved */
    int32_t pixel_format; /* pcigrab_sim_pixels */
    uint32_t address;     /* bus address of its first line */
    int32_t line_bytes;
    int32_t line_skip; /* bytes from a line's end to the next line's start */
    int32_t lines;
    int32_t x0;             /* picture x of its first pixel */
    int32_t y0;             /* picture line (of the frame) of its first line */
    uint32_t faulted_lines; /* lines not placed: outside host memory */
    uint32_t acquisition;   /* which capture start since the board's reset it belongs to */
} pcigrab_sim_transfer;

/* The board's field log, oldest first. *count is always set to the number
 * held; up to capacity go to transfers (may be null to ask). */
PCIGRAB_SIM_API int pcigrab_sim_board_transfers(const pcigrab_sim_board *board, pcigrab_sim_transfer *transfers,
                                                size_t capacity, size_t *count);

/* One pixel of a test picture: frame and field of the video, x and y in
 * the active picture (y counts frame lines; field 0 holds the even ones):
 * field 0 or 1, x and y inside 768 x 576 or 640 x 480. Before the level
 * controls. */
PCIGRAB_SIM_API int pcigrab_sim_picture_pixel(int picture, int standard, uint32_t frame, uint32_t field, int32_t x,
                                              int32_t y, uint8_t rgb[3]);

typedef struct pcigrab_sim_dma {
    uint64_t fields_written;
    uint64_t fields_read;
    uint64_t lines_written;
    uint64_t lines_read;
    uint64_t fault_lines; /* lines not transferred: their address was outside host memory */
    uint64_t fault_bytes;
    uint32_t first_fault_address;
    uint32_t last_fault_address;
} pcigrab_sim_dma;

PCIGRAB_SIM_API int pcigrab_sim_board_dma(const pcigrab_sim_board *board, pcigrab_sim_dma *out);

/* The output look-up table of 1040 and 1060: 256 entries of red, green,
 * blue (768 bytes). Other types have none: PCIGRAB_SIM_ERR_UNSUPPORTED. */
PCIGRAB_SIM_API int pcigrab_sim_board_lut(const pcigrab_sim_board *board, uint8_t table[768]);

/* The two level controls as the board applies them to the picture. */
typedef struct pcigrab_sim_levels {
    int32_t gain;   /* 128 is unity */
    int32_t offset; /* added after the gain, in 8-bit steps */
} pcigrab_sim_levels;
PCIGRAB_SIM_API int pcigrab_sim_board_levels(const pcigrab_sim_board *board, pcigrab_sim_levels *out);

/* The picture last output from memory (1030, 1040, 1060), after the look-up
 * table: red, green, blue per pixel, row by row. *width and *height are
 * always set (0 when nothing was output); rgb may be null to ask the size,
 * and too small a buffer (bytes) gives PCIGRAB_SIM_ERR_SMALL_BUFFER. */
PCIGRAB_SIM_API int pcigrab_sim_board_output(const pcigrab_sim_board *board, uint8_t *rgb, size_t bytes, int32_t *width,
                                             int32_t *height);

/* The value a register was last written with (0x40-0x58 and the header
 * registers 0x04, 0x0C, 0x10). */
PCIGRAB_SIM_API int pcigrab_sim_board_register(const pcigrab_sim_board *board, uint16_t reg, uint32_t *value);

/* ---- the trace ---- */

typedef enum pcigrab_sim_trace_kind {
    PCIGRAB_SIM_TRACE_READ = 0,         /* reg, value read */
    PCIGRAB_SIM_TRACE_WRITE = 1,        /* reg, value written */
    PCIGRAB_SIM_TRACE_ABSENT_READ = 2,  /* at a location without a board: value 0xFFFFFFFF */
    PCIGRAB_SIM_TRACE_ABSENT_WRITE = 3, /* at a location without a board: went nowhere */
    PCIGRAB_SIM_TRACE_SET_IRQ = 4,
    PCIGRAB_SIM_TRACE_SLEEP = 5, /* value: ms */
    PCIGRAB_SIM_TRACE_HOST_TICK = 6,
    PCIGRAB_SIM_TRACE_SYSTEM_TICK = 7,
    PCIGRAB_SIM_TRACE_OTHER = 100 /* Windows services and board events: see the text */
} pcigrab_sim_trace_kind;

typedef struct pcigrab_sim_trace_entry {
    uint64_t time_us;
    int32_t board_type; /* 0: a call not tied to a board */
    int32_t kind;       /* pcigrab_sim_trace_kind */
    uint32_t value;
    uint32_t aux;
    uint16_t location;
    uint16_t reg;
} pcigrab_sim_trace_entry;

/* Entries of the session's trace. *count is always set to the number the
 * trace holds; up to capacity of them go to entries (may be null to ask). */
PCIGRAB_SIM_API int pcigrab_sim_trace_entries(const pcigrab_sim_session *session, pcigrab_sim_trace_entry *entries,
                                              size_t capacity, size_t *count);
/* One line of text for an entry of the trace (index as above): time, board,
 * kind, register and its decoded fields. Truncated to the buffer, always
 * terminated; *needed (may be null) gets the length without the zero. */
PCIGRAB_SIM_API int pcigrab_sim_trace_describe(const pcigrab_sim_session *session, size_t index, char *text,
                                               size_t capacity, size_t *needed);
PCIGRAB_SIM_API int pcigrab_sim_trace_clear(pcigrab_sim_session *session);
/* The whole trace as text, one line an entry (as
 * pcigrab_sim_trace_write_text with PCIGRAB_SIM_TEXT_EVERY_ENTRY).
 *
 * Trace files follow the output rules of pcigrab-sim: a regular file is
 * written to a temporary file beside it and renamed over it once whole; a
 * character device or FIFO is written as it stands, never replaced; a
 * symbolic link is followed; "-" is standard output; a directory, a socket
 * or a link to nothing is refused (PCIGRAB_SIM_ERR_FILE, with the system's
 * reason). */
PCIGRAB_SIM_API int pcigrab_sim_trace_write(const pcigrab_sim_session *session, const char *path);

typedef enum pcigrab_sim_text_layout {
    /* As pcigrab-sim --trace writes it: each export call recorded with
     * pcigrab_sim_trace_call_begin/_end a line with its arguments, result
     * and duration, its accesses indented below; runs of alike accesses one
     * line with their count and time span. */
    PCIGRAB_SIM_TEXT_FOLDED = 0,
    PCIGRAB_SIM_TEXT_EVERY_ENTRY = 1 /* as --trace-all: every entry a line */
} pcigrab_sim_text_layout;

/* The trace as text in a layout. A trace cut at its limit ends with a line
 * that says so ("trace cut: ..."). */
PCIGRAB_SIM_API int pcigrab_sim_trace_write_text(const pcigrab_sim_session *session, const char *path, int layout);

/* The trace keeps at most this many entries (4,000,000 at first); those
 * beyond are counted, not kept. */
PCIGRAB_SIM_API int pcigrab_sim_trace_set_limit(pcigrab_sim_session *session, size_t entries);
/* Entries not kept since the trace was last cleared (0: the trace is
 * whole), and the limit (may be null). */
PCIGRAB_SIM_API int pcigrab_sim_trace_dropped(const pcigrab_sim_session *session, uint64_t *dropped, size_t *limit);

/* Marks a call of an export in the trace, for the folded text: call begin
 * before the export with its first two arguments after the context (0
 * where it has none), end after it with its result. export_name is one of
 * the thirteen ("CaptureSingleTo").
 *
 *   pcigrab_sim_trace_call_begin(board, "CaptureSingleTo", kTargetBuffer, 0);
 *   int32_t r = CaptureSingleTo(ctx, kTargetBuffer, 0);
 *   pcigrab_sim_trace_call_end(board, "CaptureSingleTo", r);
 */
PCIGRAB_SIM_API int pcigrab_sim_trace_call_begin(const pcigrab_sim_board *board, const char *export_name, uint32_t arg1,
                                                 uint32_t arg2);
PCIGRAB_SIM_API int pcigrab_sim_trace_call_end(const pcigrab_sim_board *board, const char *export_name, int32_t result);
/* The serial lines (clock, data, select, acknowledge) of one board as a
 * value change dump, 1 us a tick. */
PCIGRAB_SIM_API int pcigrab_sim_trace_write_vcd(const pcigrab_sim_session *session, const pcigrab_sim_board *board,
                                                const char *path);

#ifdef __cplusplus
}
#endif

#endif /* PCIGRAB_SIM_H */
