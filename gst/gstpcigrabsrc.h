/* pcigrabsrc: a live source of the frames of a pcigrab board, real or
 * virtual, through libpcigrab_client and its 32-bit bridge. */
#ifndef PCIGRAB_GST_SRC_H
#define PCIGRAB_GST_SRC_H

#include <gst/base/gstpushsrc.h>
#include <gst/video/video.h>

#include "pcigrab_board.h"
#include "pcigrab_caps.h"

G_BEGIN_DECLS

/* Each buffer carries a custom meta of this name whose structure holds
 * the frame's "sequence" (guint64, 0, 1, 2, ... as the board completed
 * them), "video-frame" (guint, the frame number of the signal),
 * "board-time-us" (guint64, the board's clock when its last field ended),
 * "fields" (gint) and "faults" (guint, the client's frame fault bits). */
#define PCIGRAB_FRAME_META "PcigrabFrameMeta"

#define PCIGRAB_TYPE_SRC (pcigrab_src_get_type())
G_DECLARE_FINAL_TYPE(PcigrabSrc, pcigrab_src, PCIGRAB, SRC, GstPushSrc)

struct _PcigrabSrc {
    GstPushSrc parent;

    /* properties (under the object lock) */
    gchar *board_name;
    gchar *bridge;
    guint input;
    PcigrabStandard standard;
    PcigrabScanMode scan_mode;
    gchar *window_text;
    PcigrabClockMode clock;
    gchar *fault;
    gchar *picture;
    guint ring_frames;
    guint frame_timeout_ms;

    /* from start() to stop() */
    PcigrabBoard *board;
    PcigrabCapsSettings settings;
    GstCaps *board_caps;

    /* from set_caps() on */
    gboolean negotiated;
    GstVideoInfo info;
    gint format_code;
    GstClockTime period;
    gboolean downstream_takes_meta;

    /* the stream's time and counts */
    gboolean have_first;
    guint64 first_board_us;
    GstClockTime first_pts;
    gboolean sequence_known;
    guint64 next_sequence;
    guint64 processed;
    guint64 dropped;
};

gboolean pcigrab_src_register(GstPlugin *plugin);

G_END_DECLS

#endif
