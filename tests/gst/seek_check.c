// Seeks a playing song to several times and checks what comes out against a render of it.
//
//   seek_check [--looping ONCE PER_LOOP] [--then PROPERTY=VALUE REFERENCE2.raw]
//              SONG REFERENCE.raw [PROPERTY=VALUE...]
//
// REFERENCE.raw is `quandor-tool render --format raw` of SONG with the options that match the
// properties (num-loops=N for --loops N). The pipeline is
// filesrc ! quandordec PROPERTIES ! appsink (S16LE stereo 48000). For every seek (flushing;
// accurate or not, since the decoder's seeks are exact either way) the first buffer must start
// at the frame the seek time names, rounded down, with exactly the reference's bytes there,
// and the position query must give the time of that frame. A seek to the end gives
// end-of-stream.
//
// With --looping (for output-mode=looping and num-loops of 1 or more), ONCE and PER_LOOP are
// the song's frames once through and per loop: the duration is the song once through, and a
// seek to its end goes on with the loop row's frames, time-stamped at the loop row's time.
// With --then, the property is set on the decoder while it plays (paused) after those seeks,
// and the seeks are made again against REFERENCE2.raw: a seek renders under the settings of
// the moment, as if they had held from the start.
// Exit status 0 when every check passes, 1 otherwise.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <stdio.h>
#include <string.h>

#define RATE 48000
#define BYTES_PER_FRAME 4

static int failures = 0;
// Looping output: positions go back to the loop row after the song once through.
static guint64 looping_once = 0, looping_per_loop = 0;

#define CHECK(cond, ...)                     \
  do {                                       \
    if (!(cond)) {                           \
      fprintf(stderr, "FAIL: " __VA_ARGS__); \
      fputc('\n', stderr);                   \
      ++failures;                            \
    }                                        \
  } while (0)

static guint64 frame_of_time(GstClockTime t) {
  return gst_util_uint64_scale_int(t, RATE, GST_SECOND);
}

// A buffer's time stamp is its first frame's time rounded either way (GStreamer rounds down).
static guint64 frame_of_stamp(GstClockTime t) {
  return gst_util_uint64_scale_int_round(t, RATE, GST_SECOND);
}

// The first time that names frame f.
static GstClockTime time_of_frame(guint64 f) {
  return gst_util_uint64_scale_int_ceil(f, GST_SECOND, RATE);
}

// Waits for the pipeline to settle after a state change or a flushing seek; FALSE on error.
static gboolean wait_async_done(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  gboolean ok = FALSE;
  for (;;) {
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                                 GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR);
    if (msg == NULL) {
      fprintf(stderr, "FAIL: no ASYNC_DONE within 20 s\n");
      break;
    }
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
      GError* err = NULL;
      gst_message_parse_error(msg, &err, NULL);
      fprintf(stderr, "FAIL: error from the pipeline: %s\n", err->message);
      g_error_free(err);
      gst_message_unref(msg);
      break;
    }
    gst_message_unref(msg);
    ok = TRUE;
    break;
  }
  gst_object_unref(bus);
  return ok;
}

// Seeks to t and checks the first buffer and the position. Returns FALSE when the pipeline
// broke down, so that the remaining seeks are skipped.
static gboolean check_seek(GstElement* pipeline, GstAppSink* sink, const guint8* ref,
                           guint64 ref_frames, GstClockTime t, GstSeekFlags extra) {
  const guint64 want = frame_of_time(t);
  const int failures_before = failures;
  if (!gst_element_seek(pipeline, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | extra,
                        GST_SEEK_TYPE_SET, (gint64)t, GST_SEEK_TYPE_NONE, -1)) {
    CHECK(FALSE, "seek to %" GST_TIME_FORMAT " refused", GST_TIME_ARGS(t));
    return TRUE;
  }
  if (!wait_async_done(pipeline)) return FALSE;

  GstSample* sample = gst_app_sink_pull_preroll(sink);
  gint64 position = -1;
  if (want >= ref_frames) {
    CHECK(sample == NULL && gst_app_sink_is_eos(sink),
          "seek to %" GST_TIME_FORMAT " (the end) did not give end-of-stream", GST_TIME_ARGS(t));
    if (sample) gst_sample_unref(sample);
    // Paused at the end: the queries must still be answered.
    CHECK(gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) &&
              frame_of_time((GstClockTime)position) == ref_frames,
          "position at the end is %" GST_TIME_FORMAT, GST_TIME_ARGS((GstClockTime)position));
    fprintf(stderr, "ok: seek to %" GST_TIME_FORMAT " gives end-of-stream\n", GST_TIME_ARGS(t));
    return TRUE;
  }
  if (sample == NULL) {
    CHECK(FALSE, "no buffer after the seek to %" GST_TIME_FORMAT, GST_TIME_ARGS(t));
    return TRUE;
  }
  GstBuffer* buf = gst_sample_get_buffer(sample);
  guint64 stamped = want;  // the position the output shows for frame want
  if (looping_once != 0 && want >= looping_once) {
    stamped = looping_once - looping_per_loop + (want - looping_once) % looping_per_loop;
  }
  // Looping output starts a segment at each return to the loop row, whose stream time (the
  // position in the song) is the loop row's.
  // The buffer may start a fraction of a frame before the segment (which starts at the time
  // asked for), so the stream time is taken with its sign.
  guint64 stream_time = 0;
  const gint sign = gst_segment_to_stream_time_full(gst_sample_get_segment(sample), GST_FORMAT_TIME,
                                                    GST_BUFFER_PTS(buf), &stream_time);
  const guint64 first = sign > 0 ? frame_of_stamp(stream_time) : 0;
  CHECK(first == stamped,
        "seek to %" GST_TIME_FORMAT ": first buffer at frame %" G_GUINT64_FORMAT
        ", expected %" G_GUINT64_FORMAT,
        GST_TIME_ARGS(t), first, stamped);
  GstMapInfo map;
  gst_buffer_map(buf, &map, GST_MAP_READ);
  const gsize frames = map.size / BYTES_PER_FRAME;
  CHECK(frames > 0 && want + frames <= ref_frames,
        "seek to %" GST_TIME_FORMAT ": %" G_GSIZE_FORMAT " frames from frame %" G_GUINT64_FORMAT
        " pass the reference's %" G_GUINT64_FORMAT,
        GST_TIME_ARGS(t), frames, want, ref_frames);
  if (frames > 0 && want + frames <= ref_frames) {
    const guint8* expected = ref + want * BYTES_PER_FRAME;
    gsize differ = 0;
    while (differ < map.size && map.data[differ] == expected[differ]) ++differ;
    CHECK(differ == map.size,
          "seek to %" GST_TIME_FORMAT " (frame %" G_GUINT64_FORMAT
          "): bytes differ from the render at frame %" G_GUINT64_FORMAT,
          GST_TIME_ARGS(t), want, want + differ / BYTES_PER_FRAME);
  }
  gst_buffer_unmap(buf, &map);
  gst_sample_unref(sample);

  CHECK(gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) &&
            frame_of_time((GstClockTime)position) == stamped,
        "position after the seek to %" GST_TIME_FORMAT " is %" GST_TIME_FORMAT, GST_TIME_ARGS(t),
        GST_TIME_ARGS((GstClockTime)position));
  if (failures == failures_before) {
    fprintf(stderr, "ok: seek to %" GST_TIME_FORMAT " starts at frame %" G_GUINT64_FORMAT "\n",
            GST_TIME_ARGS(t), want);
  }
  return TRUE;
}

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  if (argc >= 4 && strcmp(argv[1], "--looping") == 0) {
    looping_once = g_ascii_strtoull(argv[2], NULL, 10);
    looping_per_loop = g_ascii_strtoull(argv[3], NULL, 10);
    argv += 3;
    argc -= 3;
  }
  const char* then_setting = NULL;
  const char* then_reference = NULL;
  if (argc >= 4 && strcmp(argv[1], "--then") == 0) {
    then_setting = argv[2];
    then_reference = argv[3];
    argv += 3;
    argc -= 3;
  }
  if (argc < 3 || (looping_once != 0) != (looping_per_loop != 0)) {
    fprintf(stderr,
            "usage: seek_check [--looping ONCE PER_LOOP] [--then PROPERTY=VALUE REFERENCE2.raw] "
            "SONG REFERENCE.raw [PROPERTY=VALUE...]\n");
    return 2;
  }
  gchar* ref = NULL;
  gsize ref_size = 0;
  GError* err = NULL;
  if (!g_file_get_contents(argv[2], &ref, &ref_size, &err)) {
    fprintf(stderr, "seek_check: %s\n", err->message);
    g_error_free(err);
    return 2;
  }
  const guint64 ref_frames = ref_size / BYTES_PER_FRAME;
  // The frames a position can name.
  const guint64 span = looping_once != 0 ? looping_once : ref_frames;

  GString* description = g_string_new("filesrc name=src ! quandordec name=dec");
  for (int i = 3; i < argc; ++i) g_string_append_printf(description, " %s", argv[i]);
  g_string_append(description,
                  " ! appsink name=sink sync=false caps=audio/x-raw,format=S16LE,rate=48000,"
                  "channels=2");
  GstElement* pipeline = gst_parse_launch(description->str, &err);
  g_string_free(description, TRUE);
  if (pipeline == NULL) {
    fprintf(stderr, "seek_check: %s\n", err->message);
    g_error_free(err);
    g_free(ref);
    return 2;
  }
  GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  g_object_set(src, "location", argv[1], NULL);
  gst_object_unref(src);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");

  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  if (wait_async_done(pipeline)) {
    gint64 duration = -1;
    const GstClockTime want = gst_util_uint64_scale_int(span, GST_SECOND, RATE);
    CHECK(gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) &&
              (GstClockTime)duration == want,
          "duration %" GST_TIME_FORMAT ", expected %" GST_TIME_FORMAT,
          GST_TIME_ARGS((GstClockTime)duration), GST_TIME_ARGS(want));

    // Forward and backward, on frame times and between them, accurate or not, near the end
    // and at it.
    const struct {
      GstClockTime t;
      GstSeekFlags flags;
    } seeks[] = {
        {time_of_frame(span / 2), GST_SEEK_FLAG_ACCURATE},
        {time_of_frame(48000), GST_SEEK_FLAG_ACCURATE},
        {1234567891, GST_SEEK_FLAG_ACCURATE},
        {time_of_frame(1) - 1, GST_SEEK_FLAG_ACCURATE},  // just before frame 1: frame 0
        {time_of_frame(1), GST_SEEK_FLAG_NONE},
        {time_of_frame(span * 3 / 4 + 12345), GST_SEEK_FLAG_KEY_UNIT},
        {time_of_frame(span - 100), GST_SEEK_FLAG_ACCURATE},
        {0, GST_SEEK_FLAG_ACCURATE},
        {time_of_frame(span), GST_SEEK_FLAG_ACCURATE},  // the end, or the loop in looping output
        {time_of_frame(span / 3), GST_SEEK_FLAG_ACCURATE},  // and back from there
    };
    gboolean alive = TRUE;
    for (size_t i = 0; alive && i < G_N_ELEMENTS(seeks); ++i) {
      if (seeks[i].t > time_of_frame(span)) continue;
      alive = check_seek(pipeline, GST_APP_SINK(sink), (const guint8*)ref, ref_frames, seeks[i].t,
                         seeks[i].flags);
    }
    if (alive && then_setting != NULL) {
      gchar* ref2 = NULL;
      gsize ref2_size = 0;
      gchar** kv = g_strsplit(then_setting, "=", 2);
      if (kv[0] == NULL || kv[1] == NULL ||
          !g_file_get_contents(then_reference, &ref2, &ref2_size, NULL) || ref2_size != ref_size) {
        CHECK(FALSE, "--then %s %s: bad setting or reference", then_setting, then_reference);
      } else {
        GstElement* dec = gst_bin_get_by_name(GST_BIN(pipeline), "dec");
        gst_util_set_object_arg(G_OBJECT(dec), kv[0], kv[1]);
        gst_object_unref(dec);
        fprintf(stderr, "then %s:\n", then_setting);
        for (size_t i = 0; alive && i < G_N_ELEMENTS(seeks); ++i) {
          if (seeks[i].t >= time_of_frame(span)) continue;
          alive = check_seek(pipeline, GST_APP_SINK(sink), (const guint8*)ref2, ref_frames,
                             seeks[i].t, seeks[i].flags);
        }
      }
      g_strfreev(kv);
      g_free(ref2);
    }
  } else {
    ++failures;
  }

  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  g_free(ref);
  gst_deinit();
  if (failures) {
    fprintf(stderr, "seek_check: %d check(s) failed\n", failures);
    return 1;
  }
  fprintf(stderr, "seek_check: all checks passed\n");
  return 0;
}
