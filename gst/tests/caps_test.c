/* The caps of each board type and setting, without a board: formats,
 * size, rate, interlacing and aspect, and the caps that are refused. */
#include <gst/check/gstcheck.h>

#include "pcigrab_caps.h"

/* One row of the table of accepted settings. The first four fields are the input to
   pcigrab_caps_for; the others are what each offered structure must carry, except formats, which
   describes the whole list. */
typedef struct {
    gint type;
    PcigrabStandard standard;
    PcigrabScanMode scan;
    PcigrabWindow window;
    const gchar *formats; /* in the order offered */
    gint width, height;
    gint fps_n, fps_d;
    const gchar *interlace;
    /* Denominator of the pixel aspect ratio, whose numerator is 1 in each case: 1 for frames, 2
       for single fields. */
    gint par_d;
} CapsCase;

/* A window of {0} asks for the whole active picture, so the expected size there is that of the
   standard, halved in height for a field. In the row with 643 x 481 only the width drops, to 640,
   since lines are not grouped. The row with 4 x 1 is the smallest window that is accepted. */
static const CapsCase kCases[] = {
    /* each format, by board type */
    {1030, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, {0}, "BGRx BGR GRAY16_LE", 768, 576, 25, 1, "interleaved", 1},
    {1070, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, {0}, "BGRx BGR GRAY16_LE", 768, 576, 25, 1, "interleaved", 1},
    {1022, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, {0}, "BGRx BGR GRAY8", 768, 576, 25, 1, "interleaved", 1},
    {1040, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, {0}, "BGRx BGR GRAY8", 768, 576, 25, 1, "interleaved", 1},
    {1060, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, {0}, "GRAY8", 768, 576, 25, 1, "interleaved", 1},
    {1010, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, {0}, "GRAY8", 768, 576, 25, 1, "interleaved", 1},
    {1021, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, {0}, "GRAY8", 768, 576, 25, 1, "interleaved", 1},
    {1224, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, {0}, "GRAY8", 768, 576, 25, 1, "interleaved", 1},
    {3012, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, {0}, "BGRx BGR", 768, 576, 25, 1, "interleaved", 1},
    {3020, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, {0}, "BGRx BGR", 768, 576, 25, 1, "interleaved", 1},
    /* standard and scan mode */
    {1030,
     PCIGRAB_STANDARD_525,
     PCIGRAB_SCAN_FRAME,
     {0},
     "BGRx BGR GRAY16_LE",
     640,
     480,
     30000,
     1001,
     "interleaved",
     1},
    {1030, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FIELD, {0}, "BGRx BGR GRAY16_LE", 768, 288, 50, 1, "progressive", 2},
    {1030,
     PCIGRAB_STANDARD_525,
     PCIGRAB_SCAN_FIELD,
     {0},
     "BGRx BGR GRAY16_LE",
     640,
     240,
     60000,
     1001,
     "progressive",
     2},
    /* windows: their size, the width rounded down to whole groups of 4 */
    {1022,
     PCIGRAB_STANDARD_625,
     PCIGRAB_SCAN_FRAME,
     {64, 48, 704, 528},
     "BGRx BGR GRAY8",
     640,
     480,
     25,
     1,
     "interleaved",
     1},
    {1022,
     PCIGRAB_STANDARD_625,
     PCIGRAB_SCAN_FRAME,
     {0, 0, 643, 481},
     "BGRx BGR GRAY8",
     640,
     481,
     25,
     1,
     "interleaved",
     1},
    {1010, PCIGRAB_STANDARD_525, PCIGRAB_SCAN_FIELD, {0, 0, 4, 1}, "GRAY8", 4, 1, 60000, 1001, "progressive", 2},
    {1040, PCIGRAB_STANDARD_525, PCIGRAB_SCAN_FIELD, {0}, "BGRx BGR GRAY8", 640, 240, 60000, 1001, "progressive", 2},
};

/* Joins the format names in the order of the structures, for example "BGRx BGR GRAY8". One string
   comparison then checks which formats are offered, how many there are and their order of
   preference. */
static gchar *formats_of(const GstCaps *caps)
{
    GString *text = g_string_new(NULL);
    for (guint i = 0; i < gst_caps_get_size(caps); ++i)
        g_string_append_printf(text, "%s%s", i ? " " : "",
                               gst_structure_get_string(gst_caps_get_structure(caps, i), "format"));
    /* FALSE frees only the GString wrapper and hands the characters to the caller, who releases
       them with g_free. */
    return g_string_free(text, FALSE);
}

static PcigrabCapsSettings settings_of(const CapsCase *c)
{
    return (PcigrabCapsSettings){c->type, c->standard, c->scan, c->window};
}

/* Checks each row in both directions: first the fields of the offered caps against the table, then
   each offered structure fed back through pcigrab_setup_for_caps. A last step compares the offer
   with the pad template. */
GST_START_TEST(offered_caps_follow_board_and_settings)
{
    for (guint i = 0; i < G_N_ELEMENTS(kCases); ++i) {
        const CapsCase *c = &kCases[i];
        PcigrabCapsSettings s = settings_of(c);
        /* Stays NULL as long as the calls succeed; it is set only on a failure, where the
           assertion prints it. */
        gchar *error = NULL;
        GstCaps *caps = pcigrab_caps_for(&s, &error);
        fail_unless(caps != NULL, "case %u: %s", i, error);
        gchar *formats = formats_of(caps);
        fail_unless_equals_string(formats, c->formats);
        /* Size, rate, aspect and interlacing depend on the settings and not on the format, so each
           structure of a row is held to the same values. */
        for (guint k = 0; k < gst_caps_get_size(caps); ++k) {
            GstStructure *st = gst_caps_get_structure(caps, k);
            gint w = 0, h = 0, n = 0, d = 0, pn = 0, pd = 0;
            /* The getters return FALSE when a field is missing or is not a single value, so a
               range in place of a number fails here too. */
            fail_unless(gst_structure_get_int(st, "width", &w) && gst_structure_get_int(st, "height", &h));
            fail_unless(gst_structure_get_fraction(st, "framerate", &n, &d));
            fail_unless(gst_structure_get_fraction(st, "pixel-aspect-ratio", &pn, &pd));
            fail_unless(w == c->width && h == c->height, "case %u: %d x %d", i, w, h);
            fail_unless(n == c->fps_n && d == c->fps_d, "case %u: rate %d/%d", i, n, d);
            fail_unless(pn == 1 && pd == c->par_d, "case %u: aspect %d/%d", i, pn, pd);
            fail_unless_equals_string(gst_structure_get_string(st, "interlace-mode"), c->interlace);
            /* NULL when the structure has no field-order, which is what the progressive rows
               expect. */
            const gchar *order = gst_structure_get_string(st, "field-order");
            if (g_str_equal(c->interlace, "interleaved")) {
                fail_unless_equals_string(order, "top-field-first");
            } else {
                fail_unless(order == NULL);
            }
        }
        /* Every offered structure is taken, and gives its format code and
         * the window to program. */
        for (guint k = 0; k < gst_caps_get_size(caps); ++k) {
            /* Takes out one structure as caps of its own, because the whole list is not fixed when
               it holds several formats and would be refused. */
            GstCaps *one = gst_caps_copy_nth(caps, k);
            PcigrabStreamSetup setup;
            fail_unless(pcigrab_setup_for_caps(&s, one, &setup, &error), "case %u: %s", i, error);
            /* Closes the circle: the code chosen for the caps must map back to the format named in
               them. A code of 0 would map to the unknown format and fail. */
            fail_unless(
                pcigrab_video_format(setup.format_code) ==
                gst_video_format_from_string(gst_structure_get_string(gst_caps_get_structure(one, 0), "format")));
            /* Compares edges and not just a size, so it shows that the window to program is the
               rounded one: 0,0,643,481 must come back 640 wide and 481 high. */
            fail_unless(setup.window.right - setup.window.left == c->width &&
                        setup.window.bottom - setup.window.top == c->height);
            gst_caps_unref(one);
        }
        GstCaps *all = pcigrab_caps_template();
        /* The template is a hand-written string, separate from the code that builds the offer. A
           new format, rate or size that is missing from it shows up here; an element could not
           negotiate caps outside its pad template. */
        fail_unless(gst_caps_is_subset(caps, all), "case %u: caps outside the pad template", i);
        gst_caps_unref(all);
        g_free(formats);
        gst_caps_unref(caps);
    }
}
GST_END_TEST;

/* One row of settings with caps that must be turned away. There is no window, as these cases are
   about the caps alone. */
typedef struct {
    gint type;
    PcigrabStandard standard;
    PcigrabScanMode scan;
    const gchar *caps;
} RefusedCase;

/* The BGR in the row with a list of formats is one that type 1030 offers, so only the test for
   fixed caps can refuse that row. The video/x-bayer row has single values throughout and fails on
   its media type, which no offered structure shares. */
static const RefusedCase kRefused[] = {
    /* a layout the board does not write */
    {1022, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME,
     "video/x-raw,format=GRAY16_LE,width=768,height=576,framerate=25/1,interlace-mode=interleaved,"
     "field-order=top-field-first,pixel-aspect-ratio=1/1"},
    {1060, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME,
     "video/x-raw,format=BGR,width=768,height=576,framerate=25/1,interlace-mode=interleaved,"
     "field-order=top-field-first,pixel-aspect-ratio=1/1"},
    /* 1030 and 1070 write grey into memory as 10 bits only */
    {1030, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME,
     "video/x-raw,format=GRAY8,width=768,height=576,framerate=25/1,interlace-mode=interleaved,"
     "field-order=top-field-first,pixel-aspect-ratio=1/1"},
    {3012, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME,
     "video/x-raw,format=GRAY8,width=768,height=576,framerate=25/1,interlace-mode=interleaved,"
     "field-order=top-field-first,pixel-aspect-ratio=1/1"},
    {1030, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME,
     "video/x-raw,format=I420,width=768,height=576,framerate=25/1,interlace-mode=interleaved,"
     "field-order=top-field-first,pixel-aspect-ratio=1/1"},
    /* a size other than the window's */
    {1030, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME,
     "video/x-raw,format=GRAY16_LE,width=640,height=480,framerate=25/1,interlace-mode=interleaved,"
     "field-order=top-field-first,pixel-aspect-ratio=1/1"},
    /* the other standard's rate */
    {1030, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME,
     "video/x-raw,format=GRAY16_LE,width=768,height=576,framerate=30000/1001,interlace-mode=interleaved,"
     "field-order=top-field-first,pixel-aspect-ratio=1/1"},
    /* progressive frames, or fields as interleaved frames */
    {1030, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME,
     "video/x-raw,format=GRAY16_LE,width=768,height=576,framerate=25/1,interlace-mode=progressive,"
     "pixel-aspect-ratio=1/1"},
    {1030, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FIELD,
     "video/x-raw,format=GRAY16_LE,width=768,height=288,framerate=50/1,interlace-mode=interleaved,"
     "pixel-aspect-ratio=1/2"},
    /* the other field order */
    {1030, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME,
     "video/x-raw,format=GRAY16_LE,width=768,height=576,framerate=25/1,interlace-mode=interleaved,"
     "field-order=bottom-field-first,pixel-aspect-ratio=1/1"},
    /* caps that are not fixed */
    {1030, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, "video/x-raw,format={GRAY8,BGR},width=768,height=576"},
    {1030, PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, "video/x-bayer,format=bggr,width=768,height=576"},
};

/* Goes through pcigrab_setup_for_caps only, and expects both a FALSE return and its message about
   the offered caps. */
GST_START_TEST(caps_the_board_cannot_deliver_are_refused)
{
    for (guint i = 0; i < G_N_ELEMENTS(kRefused); ++i) {
        const RefusedCase *c = &kRefused[i];
        /* The zero window is valid for any standard and scan mode, so pcigrab_caps_for succeeds
           and the refusal must come from comparing the caps. */
        PcigrabCapsSettings s = {c->type, c->standard, c->scan, {0}};
        GstCaps *caps = gst_caps_from_string(c->caps);
        /* Tells a typing error in the table from a real refusal: text that does not parse gives
           NULL. */
        fail_unless(caps != NULL, "case %u does not parse", i);
        PcigrabStreamSetup setup;
        gchar *error = NULL;
        fail_if(pcigrab_setup_for_caps(&s, caps, &setup, &error), "case %u taken: %s", i, c->caps);
        /* Matches only the constant part of the message. It also tells this refusal from that of a
           bad window, which reads "does not fit". */
        fail_unless(error && strstr(error, "not among those of the board"), "case %u: %s", i, error);
        g_free(error);
        gst_caps_unref(caps);
    }
}
GST_END_TEST;

/* A refused window must leave no caps at all, so a caller cannot go on to negotiate with an empty
   or partial list. */
GST_START_TEST(windows_outside_the_picture_are_refused)
{
    /* Each row breaks a limit of pcigrab_effective_window. 10,0,13,64 is 13 - 10 = 3 pixels wide,
       one short of the minimum. 64,0,0,64 has a width of -64 and fails the same test. 0,0,640,576
       would fit a 625-line frame, but a 525-line one ends at 480. */
    static const struct {
        PcigrabStandard standard;
        PcigrabScanMode scan;
        PcigrabWindow window;
    } kBad[] = {
        {PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, {0, 0, 769, 576}}, /* wider than the picture */
        {PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, {0, 0, 768, 577}}, /* taller */
        {PCIGRAB_STANDARD_525, PCIGRAB_SCAN_FRAME, {0, 0, 640, 576}}, /* 625 lines in a 525-line picture */
        {PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FIELD, {0, 0, 768, 576}}, /* a frame in one field */
        {PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, {-4, 0, 64, 64}},  /* left of the picture */
        {PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, {10, 0, 13, 64}},  /* narrower than 4 */
        {PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, {0, 10, 64, 10}},  /* no line */
        {PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME, {64, 0, 0, 64}},   /* inside out */
    };
    for (guint i = 0; i < G_N_ELEMENTS(kBad); ++i) {
        /* The board type has no influence here, as the window is checked before the formats are
           looked up. */
        PcigrabCapsSettings s = {1030, kBad[i].standard, kBad[i].scan, kBad[i].window};
        gchar *error = NULL;
        GstCaps *caps = pcigrab_caps_for(&s, &error);
        fail_unless(caps == NULL, "window %u taken", i);
        /* pcigrab_caps_for passes on the message of pcigrab_effective_window unchanged, so the
           text to look for is the one written there. */
        fail_unless(error && strstr(error, "does not fit"), "window %u: %s", i, error);
        g_free(error);
    }
}
GST_END_TEST;

GST_START_TEST(window_text_parses_four_numbers)
{
    /* "-4,0,64,64" parses although no picture contains it: the parser checks syntax and a coarse
       range, and the fit is left to pcigrab_effective_window. "1,2,3" fails for want of a third
       comma, "1,2,3,x" for want of digits, and 99999999999 lies beyond the parser's limit of
       100000. */
    static const struct {
        const gchar *text;
        gboolean ok;
        PcigrabWindow window;
    } kTexts[] = {
        {"", TRUE, {0, 0, 0, 0}},
        {"64,48,704,528", TRUE, {64, 48, 704, 528}},
        {" 1 , 2 ,3, 4 ", TRUE, {1, 2, 3, 4}},
        {"-4,0,64,64", TRUE, {-4, 0, 64, 64}},
        {"1,2,3", FALSE, {0}},
        {"1,2,3,4,5", FALSE, {0}},
        {"1,2,3,x", FALSE, {0}},
        {"1;2;3;4", FALSE, {0}},
        {"99999999999,0,1,1", FALSE, {0}},
    };
    for (guint i = 0; i < G_N_ELEMENTS(kTexts); ++i) {
        /* The sevens mark an untouched window. No text in the table yields them, so a write before
           a failure would show. */
        PcigrabWindow w = {7, 7, 7, 7};
        gboolean ok = pcigrab_parse_window(kTexts[i].text, &w);
        fail_unless(ok == kTexts[i].ok, "'%s'", kTexts[i].text);
        /* Comparing bytes works because the window is four gints with no padding between them. On
           failure the first and last edge must still hold their sevens. */
        if (ok)
            fail_unless(memcmp(&w, &kTexts[i].window, sizeof w) == 0, "'%s'", kTexts[i].text);
        else
            fail_unless(w.left == 7 && w.bottom == 7, "'%s' changed the window", kTexts[i].text);
    }
}
GST_END_TEST;

/* The expected values are exact, so they also pin down the rounding of the periods that are not
   whole nanoseconds. */
GST_START_TEST(picture_period_is_that_of_the_standard)
{
    /* 2 fields / 50 is 1/25 s, or 40 ms; a single field takes half of that. */
    fail_unless_equals_uint64(pcigrab_picture_period(PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FRAME), 40 * GST_MSECOND);
    fail_unless_equals_uint64(pcigrab_picture_period(PCIGRAB_STANDARD_625, PCIGRAB_SCAN_FIELD), 20 * GST_MSECOND);
    /* 2002 / 60000 s is 33366666.67 ns and 1001 / 60000 s is 16683333.33 ns; both are cut, not
       rounded to the nearest. */
    fail_unless_equals_uint64(pcigrab_picture_period(PCIGRAB_STANDARD_525, PCIGRAB_SCAN_FRAME), 33366666);
    fail_unless_equals_uint64(pcigrab_picture_period(PCIGRAB_STANDARD_525, PCIGRAB_SCAN_FIELD), 16683333);
}
GST_END_TEST;

GST_START_TEST(inputs_follow_the_board_type)
{
    /* The types with one input are named in pcigrab_board_inputs; those with 4 are reached through
       its default branch, which also answers for unknown types. */
    static const struct {
        gint type;
        guint inputs;
    } kInputs[] = {{1010, 4}, {1011, 4}, {1012, 1}, {1021, 4}, {1022, 4}, {1030, 4},
                   {1060, 4}, {1070, 4}, {1224, 1}, {3012, 1}, {3020, 1}};
    for (guint i = 0; i < G_N_ELEMENTS(kInputs); ++i)
        fail_unless(pcigrab_board_inputs(kInputs[i].type) == kInputs[i].inputs, "type %d", kInputs[i].type);
}
GST_END_TEST;

/* The name matters: GST_CHECK_MAIN(caps) builds the call to caps_suite from its argument. */
static Suite *caps_suite(void)
{
    Suite *s = suite_create("pcigrabsrc caps");
    TCase *tc = tcase_create("caps");
    /* The suite owns the test case from here on, so neither is freed in this function. */
    suite_add_tcase(s, tc);
    /* A test runs only if it is added here; defining it with GST_START_TEST is not enough. */
    tcase_add_test(tc, offered_caps_follow_board_and_settings);
    tcase_add_test(tc, caps_the_board_cannot_deliver_are_refused);
    tcase_add_test(tc, windows_outside_the_picture_are_refused);
    tcase_add_test(tc, window_text_parses_four_numbers);
    tcase_add_test(tc, picture_period_is_that_of_the_standard);
    tcase_add_test(tc, inputs_follow_the_board_type);
    return s;
}

/* Expands to a main that initialises GStreamer for the tests, runs the suite and returns its
   result as the exit status. */
GST_CHECK_MAIN(caps);
