// gst-plugin-quandor: the decoder element and the typefinder that lets decodebin and playbin
// find it on their own.
#include <gst/gst.h>
#include <string.h>

#define PACKAGE "gst-plugin-quandor"

#include "quandordec.h"

// A song file starts with "QTN"; byte 3 holds the channel count (1 to 8) in its low nibble and
// bytes 4-5 the rows per second. A plausible full header is certain; "QTN" alone is likely
// enough for the decoder to be tried, so that a damaged song gets the decoder's reason rather
// than "could not determine type".
static void quandor_type_find(GstTypeFind* tf, gpointer user_data) {
  const guint8* data = gst_type_find_peek(tf, 0, 3);
  if (data == NULL || memcmp(data, "QTN", 3) != 0) return;
  guint probability = GST_TYPE_FIND_LIKELY;
  const guint8* header = gst_type_find_peek(tf, 0, 16);
  if (header != NULL) {
    const guint channels = header[3] & 0x0F;
    const guint rows_per_second = header[4] | (guint)header[5] << 8;
    if (channels >= 1 && channels <= 8 && rows_per_second != 0) {
      probability = GST_TYPE_FIND_MAXIMUM;
    }
  }
  gst_type_find_suggest(tf, probability, (GstCaps*)user_data);
}

static gboolean plugin_init(GstPlugin* plugin) {
  GstCaps* caps = gst_caps_new_empty_simple("audio/x-quandor-song");
  // The caps are owned by the typefinder's factory for the life of the process.
  gboolean ok =
      gst_type_find_register(plugin, "audio/x-quandor-song", GST_RANK_PRIMARY, quandor_type_find,
                             "sng,SNG", caps, caps, (GDestroyNotify)gst_caps_unref);
  ok = GST_ELEMENT_REGISTER(quandordec, plugin) && ok;
  return ok;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quandor,
                  "Plays Quandor synth songs (.sng) through libquandor", plugin_init,
                  QUANDOR_PLUGIN_VERSION, GST_LICENSE_UNKNOWN, PACKAGE, "Quandor")
