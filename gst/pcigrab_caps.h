/* What a board of a given type can deliver, as GStreamer caps, and the
 * settings a negotiated caps asks of the board. Pure functions of the board
 * type and the element's settings: nothing here talks to a board, so every
 * case is tested without one.
 *
 * The board writes its pixels as they are laid out in memory:
 *   grey8  (code 14)  one byte of luma               GRAY8 (not 1030, 1070)
 *   grey10 (code 15)  10-bit luma in a 16-bit LE word GRAY16_LE (values 0..1023)
 *   rgb24  (code 1)   blue, green, red               BGR
 *   rgb32  (code 4)   blue, green, red, 0            BGRx
 *
 * A picture is a frame of two interlaced fields (scan mode 1: interleaved,
 * the field of the even lines first, at the frame rate) or one field (scan
 * mode 0: progressive at twice the frame rate, pixels twice as tall as
 * wide). */
#ifndef PCIGRAB_GST_CAPS_H
#define PCIGRAB_GST_CAPS_H

#include <gst/gst.h>
#include <gst/video/video.h>

G_BEGIN_DECLS

typedef enum {
    PCIGRAB_STANDARD_625 = 0, /* 50 fields a second, 768 x 576 active */
    PCIGRAB_STANDARD_525 = 1  /* 59.94 fields a second, 640 x 480 active */
} PcigrabStandard;

typedef enum {
    PCIGRAB_SCAN_FIELD = 0, /* one field a picture */
    PCIGRAB_SCAN_FRAME = 1  /* two interlaced fields a picture */
} PcigrabScanMode;

/* The board's pixel format codes. */
enum {
    PCIGRAB_FORMAT_RGB24 = 1,
    PCIGRAB_FORMAT_RGB32 = 4,
    PCIGRAB_FORMAT_GREY8 = 14,
    PCIGRAB_FORMAT_GREY10 = 15,
};

/* The source window in picture pixels and lines; all zero: the whole
 * active picture of the standard (of one field in scan mode 0). */
typedef struct {
    gint left, top, right, bottom;
} PcigrabWindow;

typedef struct {
    gint board_type;
    PcigrabStandard standard;
    PcigrabScanMode scan_mode;
    PcigrabWindow window;
} PcigrabCapsSettings;

/* The settings a negotiated caps chose. */
typedef struct {
    gint format_code;
    gint width, height;
    gint fps_n, fps_d;
    PcigrabWindow window; /* the window to program, of width rounded down to 4 */
} PcigrabStreamSetup;

/* Every format any board writes, for the pad template. */
GstCaps *pcigrab_caps_template(void);

/* The board's format codes, in the order the element prefers them (colour
 * first, 32-bit before 24-bit; the board's 10 bits last); returns how many
 * were written (at most 4). */
guint pcigrab_board_formats(gint board_type, gint codes[4]);

/* The video inputs of a board type: 1012, 1224, 3012 and 3020 have input
 * 0 only, the others 0 to 3. */
guint pcigrab_board_inputs(gint board_type);

GstVideoFormat pcigrab_video_format(gint format_code);
/* The code of a GStreamer format, 0 when the board has no such layout. */
gint pcigrab_format_code(GstVideoFormat format);

/* The window these settings give the board: the explicit one, or the whole
 * active picture. FALSE with a message in *error when the window does not
 * fit the active picture (or a field of it in scan mode 0), or is narrower
 * than 4 pixels. */
gboolean pcigrab_effective_window(const PcigrabCapsSettings *settings, PcigrabWindow *window, gchar **error);

/* The caps the board can deliver with these settings, one structure per
 * format in order of preference; NULL (with *error) when the window is
 * refused. */
GstCaps *pcigrab_caps_for(const PcigrabCapsSettings *settings, gchar **error);

/* The setup for fixed caps, or FALSE with *error when the caps are not
 * among those of pcigrab_caps_for. */
gboolean pcigrab_setup_for_caps(const PcigrabCapsSettings *settings, const GstCaps *caps, PcigrabStreamSetup *setup,
                                gchar **error);

/* "L,T,R,B" (spaces allowed), or "" for the whole picture. */
gboolean pcigrab_parse_window(const gchar *text, PcigrabWindow *window);

/* The frame period in nanoseconds of a picture of these settings. */
GstClockTime pcigrab_picture_period(PcigrabStandard standard, PcigrabScanMode scan_mode);

G_END_DECLS

#endif
