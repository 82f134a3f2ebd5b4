/* NULL -> PLAYING -> NULL a hundred times, a frame through each time.
 * Run under valgrind: a definite leak (a buffer, a slot reference, a board
 * or its connection left behind) or a memory error fails it. */
#include <gst/app/gstappsink.h>
#include <gst/check/gstcheck.h>

#define CYCLES 100

GST_START_TEST(hundred_cycles_leave_nothing_behind)
{
    GstElement *p = gst_parse_launch("pcigrabsrc board=sim:1030 clock=fast ! appsink name=out max-buffers=2", NULL);
    fail_unless(p != NULL);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(p), "out");
    GstBus *bus = gst_element_get_bus(p);
    for (guint i = 0; i < CYCLES; ++i) {
        fail_unless(gst_element_set_state(p, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE, "cycle %u", i);
        GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 30 * GST_SECOND);
        fail_unless(sample != NULL, "cycle %u: no frame", i);
        gst_sample_unref(sample);
        fail_unless(gst_element_set_state(p, GST_STATE_NULL) == GST_STATE_CHANGE_SUCCESS, "cycle %u", i);
        GstMessage *error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        fail_unless(error == NULL, "cycle %u: an element error", i);
    }
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(p);
}
GST_END_TEST;

int main(int argc, char **argv)
{
    gst_check_init(&argc, &argv);
    Suite *s = suite_create("pcigrabsrc cycles");
    TCase *tc = tcase_create("cycles");
    tcase_set_timeout(tc, 900);
    tcase_add_test(tc, hundred_cycles_leave_nothing_behind);
    suite_add_tcase(s, tc);
    /* Runs the suite, then gst_deinit(), where the leaks tracer looks. */
    return gst_check_run_suite(s, "cycles", __FILE__);
}
