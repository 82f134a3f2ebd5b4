/*
 * Derives from a board type, standard, scan mode and window the caps that can be offered, and
 * turns fixed caps back into the values to program. pcigrab_caps_for resolves the window first,
 * then adds one structure per format code of the board. pcigrab_setup_for_caps rebuilds that same
 * set and tests the caps against it, so offering and accepting follow one set of rules. No state
 * survives a call. Messages stored through an error pointer are newly allocated, and the caller
 * frees them.
 */
#include "pcigrab_caps.h"

/* Which board types write which layouts into memory: colour on 1022,
 * 1030, 1040, 1070, 3012 and 3020; 10-bit grey on 1030 and 1070, which
 * write their grey as 10 bits into memory whatever the code (8 bits go to
 * the screen only); 8-bit grey on the others but 3012 and 3020. */
static gboolean board_has_colour(gint type)
{
    switch (type) {
    case 1022:
    case 1030:
    case 1040:
    case 1070:
    case 3012:
    case 3020:
        return TRUE;
    default:
        return FALSE;
    }
}

static gboolean board_has_grey8(gint type)
{
    /* Works by exclusion: a type not named here, such as 1010, counts as 8-bit grey. Each excluded
       type has colour, so pcigrab_board_formats returns at least one code for any number. */
    return type != 3012 && type != 3020 && type != 1030 && type != 1070;
}

static gboolean board_has_grey10(gint type)
{
    return type == 1030 || type == 1070;
}

guint pcigrab_board_formats(gint board_type, gint codes[4])
{
    /* The order of these blocks is the order of preference in the caps. Type 1030 gives 4, 1, 15
       and n = 3. */
    guint n = 0;
    if (board_has_colour(board_type)) {
        codes[n++] = PCIGRAB_FORMAT_RGB32;
        codes[n++] = PCIGRAB_FORMAT_RGB24;
    }
    if (board_has_grey8(board_type))
        codes[n++] = PCIGRAB_FORMAT_GREY8;
    if (board_has_grey10(board_type))
        codes[n++] = PCIGRAB_FORMAT_GREY10;
    return n;
}

guint pcigrab_board_inputs(gint board_type)
{
    switch (board_type) {
    case 1012:
    case 1224:
    case 3012:
    case 3020:
        return 1;
    default:
        return 4;
    }
}

GstVideoFormat pcigrab_video_format(gint format_code)
{
    switch (format_code) {
    case PCIGRAB_FORMAT_RGB24:
        return GST_VIDEO_FORMAT_BGR;
    case PCIGRAB_FORMAT_RGB32:
        return GST_VIDEO_FORMAT_BGRx;
    case PCIGRAB_FORMAT_GREY8:
        return GST_VIDEO_FORMAT_GRAY8;
    case PCIGRAB_FORMAT_GREY10:
        return GST_VIDEO_FORMAT_GRAY16_LE;
    default:
        return GST_VIDEO_FORMAT_UNKNOWN;
    }
}

gint pcigrab_format_code(GstVideoFormat format)
{
    static const gint all[] = {PCIGRAB_FORMAT_RGB32, PCIGRAB_FORMAT_RGB24, PCIGRAB_FORMAT_GREY8, PCIGRAB_FORMAT_GREY10};
    /* Searches through pcigrab_video_format, so both directions share one mapping. A new code has
       to be added to this array too. */
    for (guint i = 0; i < G_N_ELEMENTS(all); ++i)
        if (pcigrab_video_format(all[i]) == format)
            return all[i];
    return 0;
}

GstCaps *pcigrab_caps_template(void)
{
    return gst_caps_from_string("video/x-raw, format = (string) { BGRx, BGR, GRAY8, GRAY16_LE }, "
                                "width = (int) [ 4, 768 ], height = (int) [ 1, 576 ], "
                                "framerate = (fraction) { 25/1, 30000/1001, 50/1, 60000/1001 }, "
                                "interlace-mode = (string) { interleaved, progressive }, "
                                "pixel-aspect-ratio = (fraction) { 1/1, 1/2 }");
}

static void active_size(PcigrabStandard standard, PcigrabScanMode scan_mode, gint *width, gint *height)
{
    *width = standard == PCIGRAB_STANDARD_525 ? 640 : 768;
    *height = standard == PCIGRAB_STANDARD_525 ? 480 : 576;
    /* One field holds half the lines: 576 becomes 288, 480 becomes 240. */
    if (scan_mode == PCIGRAB_SCAN_FIELD)
        *height /= 2;
}

/* Rounding moves only the right edge: 0,0,643,481 becomes 0,0,640,481. *window is written only on
   success. */
gboolean pcigrab_effective_window(const PcigrabCapsSettings *settings, PcigrabWindow *window, gchar **error)
{
    gint width, height;
    active_size(settings->standard, settings->scan_mode, &width, &height);
    const PcigrabWindow *w = &settings->window;
    if (w->left == 0 && w->top == 0 && w->right == 0 && w->bottom == 0) {
        *window = (PcigrabWindow){0, 0, width, height};
        return TRUE;
    }
    /* The width is tested before it is rounded, so the result is at least 4 wide. A right edge
       left of the left edge gives a negative width and is refused by the same test. */
    if (w->left < 0 || w->top < 0 || w->right > width || w->bottom > height || w->right - w->left < 4 ||
        w->bottom <= w->top) {
        if (error)
            *error = g_strdup_printf("window %d,%d,%d,%d does not fit the active picture of %d x %d%s (or is "
                                     "narrower than 4 pixels)",
                                     w->left, w->top, w->right, w->bottom, width, height,
                                     settings->scan_mode == PCIGRAB_SCAN_FIELD ? " of one field" : "");
        return FALSE;
    }
    /* The board writes lines in whole groups of 4 pixels: a width that is
     * not a multiple of 4 is rounded down. */
    *window = (PcigrabWindow){w->left, w->top, w->left + ((w->right - w->left) & ~3), w->bottom};
    return TRUE;
}

GstClockTime pcigrab_picture_period(PcigrabStandard standard, PcigrabScanMode scan_mode)
{
    /* A 525-line frame lasts 2 * 1001 / 60000 s, which the scaling truncates to 33366666 ns. */
    const gint fields = scan_mode == PCIGRAB_SCAN_FIELD ? 1 : 2;
    if (standard == PCIGRAB_STANDARD_525)
        return gst_util_uint64_scale(GST_SECOND, 1001 * fields, 60000);
    return gst_util_uint64_scale(GST_SECOND, fields, 50);
}

static void picture_rate(PcigrabStandard standard, PcigrabScanMode scan_mode, gint *n, gint *d)
{
    const gint per_frame = scan_mode == PCIGRAB_SCAN_FIELD ? 2 : 1;
    *n = (standard == PCIGRAB_STANDARD_525 ? 30000 : 25) * per_frame;
    *d = standard == PCIGRAB_STANDARD_525 ? 1001 : 1;
}

GstCaps *pcigrab_caps_for(const PcigrabCapsSettings *settings, gchar **error)
{
    PcigrabWindow w;
    if (!pcigrab_effective_window(settings, &w, error))
        return NULL;
    gint codes[4];
    guint n = pcigrab_board_formats(settings->board_type, codes);
    gint fps_n, fps_d;
    picture_rate(settings->standard, settings->scan_mode, &fps_n, &fps_d);
    const gboolean field = settings->scan_mode == PCIGRAB_SCAN_FIELD;
    GstCaps *caps = gst_caps_new_empty();
    for (guint i = 0; i < n; ++i) {
        GstStructure *s = gst_structure_new(
            "video/x-raw", "format", G_TYPE_STRING, gst_video_format_to_string(pcigrab_video_format(codes[i])), "width",
            G_TYPE_INT, w.right - w.left, "height", G_TYPE_INT, w.bottom - w.top, "framerate", GST_TYPE_FRACTION, fps_n,
            fps_d, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, field ? 2 : 1, "interlace-mode", G_TYPE_STRING,
            field ? "progressive" : "interleaved", NULL);
        /* Field order has a meaning only for interlaced pictures, so progressive structures leave
           it out. */
        if (!field)
            gst_structure_set(s, "field-order", G_TYPE_STRING, "top-field-first", NULL);
        /* The caps take ownership of s, so it is not freed here. */
        gst_caps_append_structure(caps, s);
    }
    return caps;
}

gboolean pcigrab_setup_for_caps(const PcigrabCapsSettings *settings, const GstCaps *caps, PcigrabStreamSetup *setup,
                                gchar **error)
{
    GstCaps *possible = pcigrab_caps_for(settings, error);
    if (!possible)
        return FALSE;
    /* Fixedness comes first because a GstVideoInfo can be filled only from fixed caps. A field
       missing on one side does not prevent an intersection, so fixed caps without field-order can
       still match. */
    gboolean ok = gst_caps_is_fixed(caps) && gst_caps_can_intersect(possible, caps);
    GstVideoInfo info;
    if (ok)
        ok = gst_video_info_from_caps(&info, caps);
    if (!ok) {
        if (error) {
            gchar *asked = gst_caps_to_string(caps);
            gchar *offered = gst_caps_to_string(possible);
            *error = g_strdup_printf("caps %s are not among those of the board: %s", asked, offered);
            g_free(asked);
            g_free(offered);
        }
        gst_caps_unref(possible);
        return FALSE;
    }
    gst_caps_unref(possible);
    setup->format_code = pcigrab_format_code(GST_VIDEO_INFO_FORMAT(&info));
    setup->width = GST_VIDEO_INFO_WIDTH(&info);
    setup->height = GST_VIDEO_INFO_HEIGHT(&info);
    setup->fps_n = GST_VIDEO_INFO_FPS_N(&info);
    setup->fps_d = GST_VIDEO_INFO_FPS_D(&info);
    /* Cannot fail here: pcigrab_caps_for has already accepted the same window, hence no error
       pointer. */
    pcigrab_effective_window(settings, &setup->window, NULL);
    return TRUE;
}

gboolean pcigrab_parse_window(const gchar *text, PcigrabWindow *window)
{
    /* NULL and "" give the all-zero window, which pcigrab_effective_window reads as the whole
       picture. Text of spaces alone goes on to the loop and fails there for want of a number. */
    if (text == NULL || *text == '\0') {
        *window = (PcigrabWindow){0, 0, 0, 0};
        return TRUE;
    }
    gint v[4];
    const gchar *p = text;
    for (guint i = 0; i < 4; ++i) {
        while (g_ascii_isspace(*p))
            ++p;
        gchar *end = NULL;
        gint64 n = g_ascii_strtoll(p, &end, 10);
        /* end == p means that no digits were found. The bounds keep the cast to gint exact, and a
           number too large for 64 bits saturates and is refused as well. */
        if (end == p || n < -100000 || n > 100000)
            return FALSE;
        v[i] = (gint)n;
        p = end;
        while (g_ascii_isspace(*p))
            ++p;
        /* The comma is consumed only after the first three numbers; after the fourth, p stays on
           whatever follows. */
        if (i < 3 && *p++ != ',')
            return FALSE;
    }
    /* Refuses leftovers, such as the ",5" of "1,2,3,4,5". */
    if (*p != '\0')
        return FALSE;
    *window = (PcigrabWindow){v[0], v[1], v[2], v[3]};
    return TRUE;
}
