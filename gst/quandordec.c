// quandordec: a GstNonstreamAudioDecoder over libquandor's public C API. The base class
// gathers the whole file, calls load_from_buffer once, then calls decode from its streaming
// thread until it returns FALSE; it handles seeking, position and duration queries and the
// num-loops and output-mode properties, calling the vfuncs below with its mutex held. That
// mutex is also what serialises the song between the streaming thread and property setters,
// since one quandor_song must be used from one thread at a time.
#include "quandordec.h"

#include <gst/audio/audio.h>
#include <quandor/quandor.h>
#include <string.h>

#include "title.h"

GST_DEBUG_CATEGORY_STATIC(quandordec_debug);
#define GST_CAT_DEFAULT quandordec_debug

// Frames per output buffer: about 21 ms, small enough for prompt seeks and property changes.
#define FRAMES_PER_BUFFER 1024

enum {
  PROP_0,
  PROP_MUTE_MASK,
  PROP_BOOST,
  PROP_PRESET,
};

#define DEFAULT_MUTE_MASK 0
#define DEFAULT_BOOST FALSE
#define DEFAULT_PRESET 1

struct _GstQuandorDec {
  GstNonstreamAudioDecoder parent;

  quandor_song* song;  // NULL until loaded; owned
  GstAudioFormat format;
  guint bytes_per_frame;
  GstNonstreamAudioOutputMode output_mode;
  gint num_loops;

  // Set by the streaming thread when decode reports the end, cleared by a seek; the position
  // and duration then are those below. See src_event and src_query.
  gint ended;
  GstClockTime end_position, end_duration;
  GstPadEventFunction base_src_event;
  // Set when the song was refused and the error posted, so that the end of the input that
  // follows does not raise a second error. Streaming thread only.
  gboolean refused;
  GstPadEventFunction base_sink_event;
  GstPadChainFunction base_sink_chain;
  GstPadQueryFunction base_src_query;

  // Property values under settings_lock, set from any thread. The streaming thread applies
  // them (apply_settings) before its next buffer, at a seek and at loading, so that setting
  // them never waits for the base class's mutex (which a paused end of stream holds).
  GMutex settings_lock;
  guint mute_mask;
  gboolean boost;
  gint preset;
  gboolean settings_changed;
  gboolean preset_pending;  // the preset was set again and is still to be loaded
};

#define SRC_FORMATS "{ " GST_AUDIO_NE(S16) ", " GST_AUDIO_NE(F32) " }"

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-quandor-song"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) " SRC_FORMATS
                    ", layout = (string) interleaved, rate = (int) 48000, channels = (int) 2"));

G_DEFINE_TYPE(GstQuandorDec, gst_quandor_dec, GST_TYPE_NONSTREAM_AUDIO_DECODER)
GST_ELEMENT_REGISTER_DEFINE(quandordec, "quandordec", GST_RANK_PRIMARY, GST_TYPE_QUANDOR_DEC);

// Frame counts to stream time and back. A position is rounded up to the next nanosecond so
// that converting it back to frames (rounding down, as GStreamer does) gives the same frame;
// a duration is the plain quotient, as GStreamer computes buffer ends.
static GstClockTime position_of_frame(guint64 frame) {
  return gst_util_uint64_scale_int_ceil(frame, GST_SECOND, QUANDOR_SAMPLE_RATE);
}

static GstClockTime duration_of_frames(guint64 frames) {
  return gst_util_uint64_scale_int(frames, GST_SECOND, QUANDOR_SAMPLE_RATE);
}

static guint64 frame_of_position(GstClockTime position) {
  return gst_util_uint64_scale_int(position, QUANDOR_SAMPLE_RATE, GST_SECOND);
}

// Where the output stands in the song. In looping output the position goes back to the loop
// row at every return to it, so it stays within the song once through; in steady output it
// counts every frame played.
static guint64 current_frame(GstQuandorDec* self) {
  const guint64 frame = quandor_get_frame(self->song);
  if (self->output_mode != GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING) return frame;
  const guint64 once = quandor_get_frames_once(self->song);
  if (frame < once) return frame;
  const guint64 loop = quandor_get_frames_per_loop(self->song);
  return once - loop + (frame - once) % loop;
}

static GstClockTime song_duration(GstQuandorDec* self) {
  if (self->output_mode == GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING) {
    return duration_of_frames(quandor_get_frames_once(self->song));
  }
  const guint64 length = quandor_get_length(self->song);
  return length == QUANDOR_FOREVER ? GST_CLOCK_TIME_NONE : duration_of_frames(length);
}

// Called with the base class's mutex held, which is released while the message is posted.
static void update_duration(GstQuandorDec* self) {
  GstNonstreamAudioDecoder* dec = GST_NONSTREAM_AUDIO_DECODER(self);
  const GstClockTime duration = song_duration(self);
  if (duration == dec->subsong_duration) return;
  dec->subsong_duration = duration;
  GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(dec);
  gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
  GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(dec);
}

// Native 16-bit unless downstream takes only float. The choice is made once, at loading:
// downstream that is linked only later (inside decodebin) gets 16-bit.
static void choose_format(GstQuandorDec* self) {
  GstAudioFormat format = GST_AUDIO_FORMAT_S16;
  gint rate = QUANDOR_SAMPLE_RATE, channels = 2;  // asked for too: the format is kept only then
  gst_nonstream_audio_decoder_get_downstream_info(GST_NONSTREAM_AUDIO_DECODER(self), &format, &rate,
                                                  &channels);
  format = format == GST_AUDIO_FORMAT_F32 ? GST_AUDIO_FORMAT_F32 : GST_AUDIO_FORMAT_S16;
  self->format = format;
  self->bytes_per_frame = format == GST_AUDIO_FORMAT_F32 ? 8 : 4;
}

// Applies what the properties changed. Called with the base class's mutex held.
static void apply_settings(GstQuandorDec* self, gboolean all) {
  g_mutex_lock(&self->settings_lock);
  if (all || self->settings_changed) {
    quandor_set_mute(self->song, self->mute_mask);
    quandor_set_boost(self->song, self->boost);
    // A new song starts with preset 1 loaded.
    if (self->preset_pending || (all && self->preset != DEFAULT_PRESET)) {
      quandor_load_preset(self->song, self->preset);
    }
    self->settings_changed = FALSE;
    self->preset_pending = FALSE;
  }
  g_mutex_unlock(&self->settings_lock);
}

static gboolean gst_quandor_dec_load_from_buffer(GstNonstreamAudioDecoder* dec,
                                                 GstBuffer* source_data, guint initial_subsong,
                                                 GstNonstreamAudioSubsongMode initial_subsong_mode,
                                                 GstClockTime* initial_position,
                                                 GstNonstreamAudioOutputMode* initial_output_mode,
                                                 gint* initial_num_loops) {
  GstQuandorDec* self = GST_QUANDOR_DEC(dec);
  (void)initial_subsong;
  (void)initial_subsong_mode;

  GstMapInfo map;
  if (!gst_buffer_map(source_data, &map, GST_MAP_READ)) {
    GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(dec);
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Could not read the song's data."), (NULL));
    GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(dec);
    return FALSE;
  }
  int error = QUANDOR_OK;
  quandor_song* song = quandor_open_memory(map.data, map.size, &error);
  self->refused = song == NULL;
  if (song == NULL) {
    // The check gives the reason with its figures ("header ends early: 7 of 16 bytes").
    char reason[256] = "";
    quandor_check_memory(map.data, map.size, reason, sizeof reason);
    gst_buffer_unmap(source_data, &map);
    GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(dec);
    GST_ELEMENT_ERROR(
        self, STREAM, DECODE, ("%s", reason[0] ? reason : quandor_error_text(error)),
        ("libquandor refused the song: error %d, %s", error, quandor_error_text(error)));
    GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(dec);
    return FALSE;
  }
  gst_buffer_unmap(source_data, &map);

  quandor_close(self->song);
  self->song = song;
  g_atomic_int_set(&self->ended, FALSE);
  apply_settings(self, TRUE);
  self->num_loops = *initial_num_loops;
  quandor_set_repeat(song, self->num_loops);
  self->output_mode = *initial_output_mode;

  choose_format(self);
  if (!gst_nonstream_audio_decoder_set_output_format_simple(dec, QUANDOR_SAMPLE_RATE, self->format,
                                                            2)) {
    return FALSE;
  }

  dec->subsong_duration = song_duration(self);
  if (*initial_position != 0 && GST_CLOCK_TIME_IS_VALID(*initial_position)) {
    quandor_seek(song, frame_of_position(*initial_position));
    *initial_position = position_of_frame(current_frame(self));
  }
  GST_INFO_OBJECT(self, "loaded: %d channels, %u rows, %" G_GUINT64_FORMAT " frames once through",
                  quandor_get_channels(song), quandor_get_rows(song),
                  quandor_get_frames_once(song));
  return TRUE;
}

static GstTagList* gst_quandor_dec_get_main_tags(GstNonstreamAudioDecoder* dec) {
  GstQuandorDec* self = GST_QUANDOR_DEC(dec);
  GstTagList* tags = gst_tag_list_new(GST_TAG_AUDIO_CODEC, "Quandor", NULL);
  const char* message = quandor_get_message_utf8(self->song);
  gchar* title = message ? quandor_title_from_message(message, strlen(message)) : NULL;
  if (title != NULL) {
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, title, NULL);
    g_free(title);
  }
  if (message != NULL && message[0] != '\0') {
    gchar* comment = g_strstrip(g_strdup(message));
    if (comment[0] != '\0') {
      gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_COMMENT, comment, NULL);
    }
    g_free(comment);
  }
  const GstClockTime duration = song_duration(self);
  if (GST_CLOCK_TIME_IS_VALID(duration)) {
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DURATION, duration, NULL);
  }
  return tags;
}

static gboolean gst_quandor_dec_seek(GstNonstreamAudioDecoder* dec, GstClockTime* new_position) {
  GstQuandorDec* self = GST_QUANDOR_DEC(dec);
  if (self->song == NULL) return FALSE;
  guint64 frame = frame_of_position(*new_position);
  // In looping output a position lies within the song once through.
  if (self->output_mode == GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING) {
    frame = MIN(frame, quandor_get_frames_once(self->song));
  }
  apply_settings(self, FALSE);
  if (quandor_seek(self->song, frame) != QUANDOR_OK) return FALSE;
  g_atomic_int_set(&self->ended, FALSE);
  *new_position = position_of_frame(current_frame(self));
  GST_DEBUG_OBJECT(self, "seeked to frame %" G_GUINT64_FORMAT, quandor_get_frame(self->song));
  return TRUE;
}

static GstClockTime gst_quandor_dec_tell(GstNonstreamAudioDecoder* dec) {
  GstQuandorDec* self = GST_QUANDOR_DEC(dec);
  if (self->song == NULL) return GST_CLOCK_TIME_NONE;
  return position_of_frame(current_frame(self));
}

static gboolean gst_quandor_dec_set_num_loops(GstNonstreamAudioDecoder* dec, gint num_loops) {
  GstQuandorDec* self = GST_QUANDOR_DEC(dec);
  self->num_loops = num_loops;
  if (self->song != NULL) {
    quandor_set_repeat(self->song, num_loops);
    update_duration(self);
  }
  return TRUE;
}

static gint gst_quandor_dec_get_num_loops(GstNonstreamAudioDecoder* dec) {
  return GST_QUANDOR_DEC(dec)->num_loops;
}

static guint gst_quandor_dec_get_supported_output_modes(GstNonstreamAudioDecoder* dec) {
  (void)dec;
  return (1u << GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING) |
         (1u << GST_NONSTREAM_AUDIO_OUTPUT_MODE_STEADY);
}

static gboolean gst_quandor_dec_set_output_mode(GstNonstreamAudioDecoder* dec,
                                                GstNonstreamAudioOutputMode mode,
                                                GstClockTime* current_position) {
  GstQuandorDec* self = GST_QUANDOR_DEC(dec);
  self->output_mode = mode;
  if (self->song != NULL) {
    *current_position = position_of_frame(current_frame(self));
    update_duration(self);
  }
  return TRUE;
}

static gboolean gst_quandor_dec_decode(GstNonstreamAudioDecoder* dec, GstBuffer** buffer,
                                       guint* num_samples) {
  GstQuandorDec* self = GST_QUANDOR_DEC(dec);
  if (self->song == NULL) return FALSE;
  apply_settings(self, FALSE);

  const guint64 frame = quandor_get_frame(self->song);
  const guint64 length = quandor_get_length(self->song);
  if (frame >= length) {
    self->end_position = position_of_frame(current_frame(self));
    self->end_duration = song_duration(self);
    g_atomic_int_set(&self->ended, TRUE);
    return FALSE;
  }
  guint64 count = MIN(length - frame, FRAMES_PER_BUFFER);

  if (self->output_mode == GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING) {
    // A buffer never spans a return to the loop row; the first one after it starts a new
    // segment at the loop row's position.
    const guint64 once = quandor_get_frames_once(self->song);
    const guint64 loop = quandor_get_frames_per_loop(self->song);
    if (frame >= once && (frame - once) % loop == 0) {
      gst_nonstream_audio_decoder_handle_loop(dec, position_of_frame(once - loop));
    }
    const guint64 next = frame < once ? once : frame + loop - (frame - once) % loop;
    count = MIN(count, next - frame);
  }

  GstBuffer* out =
      gst_nonstream_audio_decoder_allocate_output_buffer(dec, (gsize)count * self->bytes_per_frame);
  if (out == NULL) return FALSE;
  GstMapInfo map;
  if (!gst_buffer_map(out, &map, GST_MAP_WRITE)) {
    gst_buffer_unref(out);
    return FALSE;
  }
  const size_t got = self->format == GST_AUDIO_FORMAT_F32
                         ? quandor_render_float(self->song, (float*)map.data, (size_t)count)
                         : quandor_render(self->song, (int16_t*)map.data, (size_t)count);
  gst_buffer_unmap(out, &map);
  if (got == 0) {
    gst_buffer_unref(out);
    return FALSE;
  }
  gst_buffer_set_size(out, (gssize)(got * self->bytes_per_frame));
  *buffer = out;
  *num_samples = (guint)got;
  return TRUE;
}

// The base class pushes its end-of-stream event with its mutex held; a sink that is paused
// holds that push until it is flushed, and the base class's seek and position and duration
// queries wait for the mutex first. So once the song has ended, a flushing seek flushes
// downstream before the base class sees it, and position and duration are answered here.
static gboolean gst_quandor_dec_src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstQuandorDec* self = GST_QUANDOR_DEC(parent);
  if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK && g_atomic_int_get(&self->ended)) {
    GstFormat format;
    GstSeekFlags flags;
    gst_event_parse_seek(event, NULL, &format, &flags, NULL, NULL, NULL, NULL);
    if (format == GST_FORMAT_TIME && (flags & GST_SEEK_FLAG_FLUSH)) {
      GstEvent* flush = gst_event_new_flush_start();
      gst_event_set_seqnum(flush, gst_event_get_seqnum(event));
      gst_pad_push_event(pad, flush);
    }
  }
  return self->base_src_event(pad, parent, event);
}

// Input events. The base class reports an input that ends before any data came with an error
// of its own; here it gets the library's reason like any other refused song. After a refusal
// the end of the input is dropped: the error is already posted, and a second one (which the
// base class would raise, finding no data) only confuses applications.
static gboolean gst_quandor_dec_sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstQuandorDec* self = GST_QUANDOR_DEC(parent);
  GstNonstreamAudioDecoder* dec = GST_NONSTREAM_AUDIO_DECODER(parent);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_STREAM_START:
      self->refused = FALSE;
      break;
    case GST_EVENT_EOS:
      if (self->refused) {
        gst_event_unref(event);
        return FALSE;
      }
      if (!dec->loaded_mode && gst_adapter_available(dec->input_data_adapter) == 0) {
        char reason[256] = "";
        const int error = quandor_check_memory(NULL, 0, reason, sizeof reason);
        self->refused = TRUE;
        GST_ELEMENT_ERROR(self, STREAM, DECODE,
                          ("%s", reason[0] ? reason : quandor_error_text(error)),
                          ("the input ended before any data came"));
        gst_event_unref(event);
        return FALSE;
      }
      break;
    default:
      break;
  }
  return self->base_sink_event(pad, parent, event);
}

// The base class gathers the input until it has as many bytes as upstream says the file has,
// and gives up when upstream cannot say (a pipe, a stream without a length). Then the whole
// input up to its end is the song.
static GstFlowReturn gst_quandor_dec_sink_chain(GstPad* pad, GstObject* parent, GstBuffer* buf) {
  GstQuandorDec* self = GST_QUANDOR_DEC(parent);
  GstNonstreamAudioDecoder* dec = GST_NONSTREAM_AUDIO_DECODER(parent);
  if (!dec->loaded_mode && dec->upstream_size < 0) {
    gint64 size = -1;
    if (!gst_pad_peer_query_duration(pad, GST_FORMAT_BYTES, &size) || size < 0) {
      GST_INFO_OBJECT(self, "upstream has no length: reading the song up to the end of input");
      dec->upstream_size = G_MAXINT64;
    }
  }
  return self->base_sink_chain(pad, parent, buf);
}

static gboolean gst_quandor_dec_src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
  GstQuandorDec* self = GST_QUANDOR_DEC(parent);
  if (g_atomic_int_get(&self->ended)) {
    GstFormat format = GST_FORMAT_UNDEFINED;
    switch (GST_QUERY_TYPE(query)) {
      case GST_QUERY_POSITION:
        gst_query_parse_position(query, &format, NULL);
        if (format != GST_FORMAT_TIME) break;
        gst_query_set_position(query, format, (gint64)self->end_position);
        return TRUE;
      case GST_QUERY_DURATION:
        gst_query_parse_duration(query, &format, NULL);
        if (format != GST_FORMAT_TIME || !GST_CLOCK_TIME_IS_VALID(self->end_duration)) break;
        gst_query_set_duration(query, format, (gint64)self->end_duration);
        return TRUE;
      default:
        break;
    }
  }
  return self->base_src_query(pad, parent, query);
}

static void gst_quandor_dec_set_property(GObject* object, guint prop_id, const GValue* value,
                                         GParamSpec* pspec) {
  GstQuandorDec* self = GST_QUANDOR_DEC(object);
  g_mutex_lock(&self->settings_lock);
  switch (prop_id) {
    case PROP_MUTE_MASK:
      self->mute_mask = g_value_get_uint(value);
      break;
    case PROP_BOOST:
      self->boost = g_value_get_boolean(value);
      break;
    case PROP_PRESET:
      self->preset = g_value_get_int(value);
      self->preset_pending = TRUE;
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  self->settings_changed = TRUE;
  g_mutex_unlock(&self->settings_lock);
}

static void gst_quandor_dec_get_property(GObject* object, guint prop_id, GValue* value,
                                         GParamSpec* pspec) {
  GstQuandorDec* self = GST_QUANDOR_DEC(object);
  g_mutex_lock(&self->settings_lock);
  switch (prop_id) {
    case PROP_MUTE_MASK:
      g_value_set_uint(value, self->mute_mask);
      break;
    case PROP_BOOST:
      g_value_set_boolean(value, self->boost);
      break;
    case PROP_PRESET:
      g_value_set_int(value, self->preset);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  g_mutex_unlock(&self->settings_lock);
}

static void gst_quandor_dec_finalize(GObject* object) {
  GstQuandorDec* self = GST_QUANDOR_DEC(object);
  quandor_close(self->song);
  self->song = NULL;
  g_mutex_clear(&self->settings_lock);
  G_OBJECT_CLASS(gst_quandor_dec_parent_class)->finalize(object);
}

static void gst_quandor_dec_class_init(GstQuandorDecClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstNonstreamAudioDecoderClass* dec_class = GST_NONSTREAM_AUDIO_DECODER_CLASS(klass);

  GST_DEBUG_CATEGORY_INIT(quandordec_debug, "quandordec", 0, "Quandor song decoder");

  object_class->finalize = gst_quandor_dec_finalize;
  object_class->set_property = gst_quandor_dec_set_property;
  object_class->get_property = gst_quandor_dec_get_property;

  dec_class->load_from_buffer = gst_quandor_dec_load_from_buffer;
  dec_class->get_main_tags = gst_quandor_dec_get_main_tags;
  dec_class->seek = gst_quandor_dec_seek;
  dec_class->tell = gst_quandor_dec_tell;
  dec_class->set_num_loops = gst_quandor_dec_set_num_loops;
  dec_class->get_num_loops = gst_quandor_dec_get_num_loops;
  dec_class->get_supported_output_modes = gst_quandor_dec_get_supported_output_modes;
  dec_class->set_output_mode = gst_quandor_dec_set_output_mode;
  dec_class->decode = gst_quandor_dec_decode;

  g_object_class_install_property(
      object_class, PROP_MUTE_MASK,
      g_param_spec_uint("mute-mask", "Mute mask",
                        "Silenced channels: bit c silences channel c+1 (from the next row)", 0,
                        (1u << QUANDOR_MAX_CHANNELS) - 1, DEFAULT_MUTE_MASK,
                        G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING));
  g_object_class_install_property(
      object_class, PROP_BOOST,
      g_param_spec_boolean("boost", "Boost",
                           "Boost mode: waveform-0 pulse widths folded and widened", DEFAULT_BOOST,
                           G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING));
  g_object_class_install_property(
      object_class, PROP_PRESET,
      g_param_spec_int("preset", "Harmonic preset",
                       "Harmonic preset of the wavetable (as the player's x, c and v keys); "
                       "loaded again each time it is set",
                       1, 3, DEFAULT_PRESET,
                       G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING));

  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(
      element_class, "Quandor song decoder", "Codec/Decoder/Audio",
      "Plays Quandor synth songs (.sng) through libquandor, as the quandor player does",
      "Quandor developers");
}

static void gst_quandor_dec_init(GstQuandorDec* self) {
  GstPad* src = GST_NONSTREAM_AUDIO_DECODER_SRC_PAD(self);
  self->base_src_event = GST_PAD_EVENTFUNC(src);
  self->base_src_query = GST_PAD_QUERYFUNC(src);
  gst_pad_set_event_function(src, gst_quandor_dec_src_event);
  gst_pad_set_query_function(src, gst_quandor_dec_src_query);
  GstPad* sink = GST_NONSTREAM_AUDIO_DECODER_SINK_PAD(self);
  self->base_sink_event = GST_PAD_EVENTFUNC(sink);
  gst_pad_set_event_function(sink, gst_quandor_dec_sink_event);
  self->base_sink_chain = GST_PAD_CHAINFUNC(sink);
  gst_pad_set_chain_function(sink, gst_quandor_dec_sink_chain);
  self->refused = FALSE;
  self->ended = FALSE;
  g_mutex_init(&self->settings_lock);
  self->settings_changed = FALSE;
  self->preset_pending = FALSE;
  self->song = NULL;
  self->format = GST_AUDIO_FORMAT_S16;
  self->bytes_per_frame = 4;
  self->output_mode = GST_NONSTREAM_AUDIO_OUTPUT_MODE_STEADY;
  self->num_loops = 0;
  self->mute_mask = DEFAULT_MUTE_MASK;
  self->boost = DEFAULT_BOOST;
  self->preset = DEFAULT_PRESET;
}
