/* libgstpcigrab: the GStreamer plugin with the pcigrabsrc element. */
#include <gst/gst.h>

#include "gstpcigrabsrc.h"

#define PACKAGE "pcigrab"
#ifndef PCIGRAB_VERSION
#define PCIGRAB_VERSION "0.0.0"
#endif

static gboolean plugin_init(GstPlugin *plugin)
{
    return pcigrab_src_register(plugin);
}

/* The macro leaves the descriptor's reserved words to zero-initialisation. */
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, pcigrab, "Video from pcigrab frame-grabber boards", plugin_init,
                  PCIGRAB_VERSION, "MIT/X11", "pcigrab", "https://pcigrab.example.org/")
