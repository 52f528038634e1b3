/* Exercises the library's C API in groups chosen on the command line, counting every failed CHECK
   in failures. The fixture helpers write songs into a fixed Buffer: header lays out the 16-byte
   header in little-endian, append adds bytes, and tune fills rows of varying cells. render_all
   drains quandor_render until it returns 0. tool_render runs the external tool so that test_tool
   can compare frames byte for byte. The POSIX feature macro exposes mkstemp, unlink, close and the
   pthreads calls. */
#define _POSIX_C_SOURCE 200809L
/* Tests of the C API, written in C against the library: refusals and their codes, bad
   arguments, lengths, settings against quandor-tool's renders, exact seek, the transport,
   timbre operations, read-outs, and two songs rendered on two threads at once.
   Usage: test_capi GROUP (errors, arguments, lengths, tool, seek, transport, timbre, readouts,
   threads, stage). QUANDOR_TOOL and SOURCE_DIR come from the environment. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "quandor/quandor.h"

/* Shared by every group; main turns it into the exit status. */
static int failures = 0;

/* A failing check records and reports, then lets the group go on. The report gives file, line, the
   condition's text and a printf-style detail; do-while makes the macro one statement. */
#define CHECK(cond, ...)                                         \
  do {                                                           \
    if (!(cond)) {                                               \
      ++failures;                                                \
      fprintf(stderr, "%s:%d: %s: ", __FILE__, __LINE__, #cond); \
      fprintf(stderr, __VA_ARGS__);                              \
      fputc('\n', stderr);                                       \
    }                                                            \
  } while (0)

/* ---- Fixtures ---------------------------------------------------------------------------- */

typedef struct {
  unsigned char bytes[4096];
  /* Bytes used so far; append writes at this offset. */
  size_t size;
} Buffer;

/* Little-endian, as the header and cells expect. */
static void put16(unsigned char* p, unsigned v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
}
static void put32(unsigned char* p, unsigned long v) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

/* A 16-byte header with the given fields. */
static void header(Buffer* b, unsigned flags, unsigned rps, unsigned long loop, unsigned msg,
                   unsigned long unpacked) {
  /* Zeroing first leaves every field not written here, and any unused byte, at 0. */
  memset(b, 0, sizeof *b);
  /* Layout: magic at 0, flags at 3, rows per second at 4, loop row at 6, message length at 10,
     unpacked size at 12. */
  memcpy(b->bytes, "QTN", 3);
  b->bytes[3] = (unsigned char)flags;
  put16(b->bytes + 4, rps);
  put32(b->bytes + 6, loop);
  put16(b->bytes + 10, msg);
  put32(b->bytes + 12, unpacked);
  b->size = 16;
}

static void append(Buffer* b, const void* data, size_t n) {
  memcpy(b->bytes + b->size, data, n);
  b->size += n;
}

/* An interleaved song of rows x channels whose cells vary with row and channel: notes in
   several octaves, both waveforms, noise on channel 2, pans, volumes and cutoffs. */
static void tune(Buffer* b, int channels, int rows, unsigned rps, unsigned long loop,
                 const char* message) {
  /* The low nibble of the flags is the channel count, as the 9- and 0-channel error cases show. */
  header(b, 0x10u | (unsigned)channels, rps, loop, (unsigned)strlen(message), 0);
  append(b, message, strlen(message));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < channels; ++c) {
      /* Word layout, as test_readouts reads it: pitch in the low byte and octave in bits 8..10
         (2..6 here). Bit 11 is noise, bits 12..13 are the right attenuation and bit 14 is the
         left. */
      unsigned word = (unsigned)((r * 37 + c * 50) & 0xFF) | (unsigned)((2 + (r + c) % 5) << 8);
      if (c == 2) word |= 0x0800;
      word |= (unsigned)((r + c) % 3) << 12;
      word |= (unsigned)(c % 2) << 14;
      unsigned char cell[6];
      put16(cell, word);
      /* Cell bytes 2..5 are pulse width, waveform, volume and cutoff, matching the record fields
         test_readouts checks. */
      cell[2] = (unsigned char)(r * 29 + c * 7);
      cell[3] = (unsigned char)(((r / 3 + c) % 2) ? 0x20 : 0);
      /* Every fourth row has volume 0; the others range from 40 to 239. */
      cell[4] = (unsigned char)((r % 4 == 3) ? 0 : 40 + (r * 13 + c * 31) % 200);
      /* The cutoff stays within 76..255. */
      cell[5] = (unsigned char)(255 - (r * 11 + c * 5) % 180);
      append(b, cell, 6);
    }
}

static quandor_song* open_tune(int channels, int rows, unsigned rps, unsigned long loop) {
  Buffer b;
  tune(&b, channels, rows, rps, loop, "");
  int error = -1;
  /* An empty message and an unpacked size of 0 give an uncompressed song. On failure the check is
     recorded and NULL is returned to the caller. */
  quandor_song* song = quandor_open_memory(b.bytes, b.size, &error);
  CHECK(song != NULL && error == QUANDOR_OK, "error %d", error);
  return song;
}

static char* path_in_source(const char* relative) {
  const char* dir = getenv("SOURCE_DIR");
  /* One buffer for all calls: each result is overwritten by the next, which is why test_threads
     copies its paths. */
  static char path[4096];
  snprintf(path, sizeof path, "%s/%s", dir ? dir : ".", relative);
  return path;
}

/* Renders the whole song (repeat 0) into a new buffer; *frames receives the count. */
static int16_t* render_all(quandor_song* song, size_t* frames) {
  const uint64_t length = quandor_get_length(song);
  /* Room for length + 1 frames, since quandor_get_length gives the frames a repeat-0 render
     produces. */
  int16_t* out = malloc((size_t)(2 * length + 2) * sizeof *out);
  size_t done = 0;
  size_t got;
  while ((got = quandor_render(song, out + 2 * done, 1000)) > 0) done += got;
  *frames = done;
  return out;
}

/* Reads a whole file; NULL when it cannot. */
static unsigned char* read_file(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  /* At least one byte, so an empty file still gives a buffer; size is what fread actually read. */
  unsigned char* data = malloc(n > 0 ? (size_t)n : 1);
  *size = fread(data, 1, (size_t)n, f);
  fclose(f);
  return data;
}

/* ---- Groups ------------------------------------------------------------------------------ */

static void test_errors(void) {
  struct Case {
    const char* name;
    int expected;
    const char* text;
    Buffer song;
  } cases[16];
  int n = 0;
  /* The compressed payloads of the 0x51 cases; each case's text names the refusal its bytes must
     cause. */
  static const unsigned char literalThenEnd[] = {0x41, 0xC0, 0x00};
  static const unsigned char endsEarly[] = {0x41};
  static const unsigned char tooLong[] = {0x41, 0x00, 0x42};
  static const unsigned char beforeStart[] = {0x41, 0xEA};
  static const unsigned char noOffset[] = {0x41, 0x80};
  static const unsigned char sixBytes[6] = {0};

/* Fills the expectation for cases[n]; the lines after it build that case's song, and ++n closes
   it. */
#define CASE(NAME, CODE, TEXT) \
  cases[n].name = NAME;        \
  cases[n].expected = CODE;    \
  cases[n].text = TEXT;

  CASE("magic", QUANDOR_ERROR_NOT_A_SONG, "not a song: magic is not QTN");
  header(&cases[n].song, 0x11, 50, 0, 0, 0);
  /* Replaces the third magic byte, so the magic no longer matches. */
  cases[n].song.bytes[2] = 'X';
  ++n;
  CASE("short header", QUANDOR_ERROR_HEADER_TRUNCATED, "header ends early");
  header(&cases[n].song, 0x11, 50, 0, 0, 0);
  /* Cuts the song to 9 bytes although the whole header was written. */
  cases[n].song.size = 9;
  ++n;
  CASE("long message", QUANDOR_ERROR_MESSAGE_TOO_LONG, "message length is above 65519");
  /* The message length is 65520, one above the limit in the text. */
  header(&cases[n].song, 0x11, 50, 0, 65520, 0);
  ++n;
  CASE("cut message", QUANDOR_ERROR_MESSAGE_TRUNCATED, "message runs past the end of the file");
  header(&cases[n].song, 0x11, 50, 0, 10, 0);
  append(&cases[n].song, "abc", 3);
  ++n;
  CASE("unpacked 0", QUANDOR_ERROR_UNPACKED_SIZE_ZERO, "compressed with an unpacked size of 0");
  header(&cases[n].song, 0x51, 50, 0, 0, 0);
  append(&cases[n].song, literalThenEnd, 3);
  ++n;
  CASE("unpacked huge", QUANDOR_ERROR_UNPACKED_SIZE_TOO_LARGE, "unpacked size is too large");
  /* 256 MiB plus one byte. */
  header(&cases[n].song, 0x51, 50, 0, 0, (256ul << 20) + 1);
  append(&cases[n].song, literalThenEnd, 3);
  ++n;
  CASE("stream ends", QUANDOR_ERROR_PAYLOAD_ENDS_EARLY, "compressed payload ends early");
  header(&cases[n].song, 0x51, 50, 0, 0, 6);
  append(&cases[n].song, endsEarly, 1);
  ++n;
  CASE("stream too long", QUANDOR_ERROR_PAYLOAD_TOO_LONG,
       "compressed payload produces more than the unpacked size");
  header(&cases[n].song, 0x51, 50, 0, 0, 1);
  append(&cases[n].song, tooLong, 3);
  ++n;
  CASE("before start", QUANDOR_ERROR_PAYLOAD_BEFORE_START,
       "compressed payload copies from before its output");
  header(&cases[n].song, 0x51, 50, 0, 0, 6);
  append(&cases[n].song, beforeStart, 2);
  ++n;
  CASE("no offset", QUANDOR_ERROR_PAYLOAD_NO_OFFSET,
       "compressed payload reuses an offset it never set");
  header(&cases[n].song, 0x51, 50, 0, 0, 6);
  append(&cases[n].song, noOffset, 2);
  ++n;
  CASE("stream short", QUANDOR_ERROR_PAYLOAD_SHORT,
       "compressed payload gives fewer bytes than the header says");
  header(&cases[n].song, 0x51, 50, 0, 0, 6);
  append(&cases[n].song, literalThenEnd, 3);
  ++n;
  CASE("9 channels", QUANDOR_ERROR_BAD_CHANNEL_COUNT, "channel count is not 1 to 8");
  header(&cases[n].song, 0x19, 50, 0, 0, 0);
  /* A 9-channel row takes nine 6-byte cells, so only the channel count is at fault. */
  for (int i = 0; i < 9; ++i) append(&cases[n].song, sixBytes, 6);
  ++n;
  CASE("0 channels", QUANDOR_ERROR_BAD_CHANNEL_COUNT, "channel count is not 1 to 8");
  header(&cases[n].song, 0x10, 50, 0, 0, 0);
  append(&cases[n].song, sixBytes, 6);
  ++n;
  CASE("0 rows per second", QUANDOR_ERROR_ZERO_ROW_RATE, "rows per second is 0");
  header(&cases[n].song, 0x11, 0, 0, 0, 0);
  append(&cases[n].song, sixBytes, 6);
  ++n;
  CASE("no row", QUANDOR_ERROR_NO_ROWS, "no whole row of data");
  header(&cases[n].song, 0x11, 50, 0, 0, 0);
  /* Five bytes cannot make the one 6-byte cell of a 1-channel row. */
  append(&cases[n].song, sixBytes, 5);
  ++n;
  CASE("loop row", QUANDOR_ERROR_BAD_LOOP_ROW, "loop row is not below the row count");
  /* A loop row of 2 in a two-row song, one past the last row. */
  header(&cases[n].song, 0x11, 50, 2, 0, 0);
  append(&cases[n].song, sixBytes, 6);
  append(&cases[n].song, sixBytes, 6);
  ++n;
#undef CASE

  for (int i = 0; i < n; ++i) {
    int error = -1;
    quandor_song* song = quandor_open_memory(cases[i].song.bytes, cases[i].song.size, &error);
    CHECK(song == NULL, "%s: opened", cases[i].name);
    CHECK(error == cases[i].expected, "%s: error %d, wanted %d", cases[i].name, error,
          cases[i].expected);
    CHECK(strcmp(quandor_error_text(error), cases[i].text) == 0, "%s: text \"%s\"", cases[i].name,
          quandor_error_text(error));
    char detail[128];
    /* The checker must agree with the opener on every case and always write some detail. */
    CHECK(quandor_check_memory(cases[i].song.bytes, cases[i].song.size, detail, sizeof detail) ==
              cases[i].expected,
          "%s: check_memory disagrees", cases[i].name);
    CHECK(detail[0] != '\0', "%s: no detail", cases[i].name);
    /* song is expected to be NULL here; test_arguments checks that closing NULL is accepted. */
    quandor_close(song);
  }

  /* The loader's detail carries the figures; a small buffer gets a cut, terminated text. */
  char detail[64];
  /* Reuses the short-header case with its 9-byte size. */
  CHECK(quandor_check_memory(cases[1].song.bytes, 9, detail, sizeof detail) ==
            QUANDOR_ERROR_HEADER_TRUNCATED,
        "short header");
  CHECK(strcmp(detail, "header ends early: 9 of 16 bytes") == 0, "detail \"%s\"", detail);
  /* With a 7-byte buffer, six characters fit before the terminator, hence "header". */
  CHECK(quandor_check_memory(cases[1].song.bytes, 9, detail, 7) != QUANDOR_OK, "cut");
  CHECK(strcmp(detail, "header") == 0, "cut detail \"%s\"", detail);

  /* Every code has its own text; unknown codes have one too. */
  const int codes[] = {QUANDOR_OK,
                       QUANDOR_ERROR_INVALID_ARGUMENT,
                       QUANDOR_ERROR_OUT_OF_MEMORY,
                       QUANDOR_ERROR_FILE_OPEN,
                       QUANDOR_ERROR_FILE_READ,
                       QUANDOR_ERROR_FILE_IS_DIRECTORY,
                       QUANDOR_ERROR_FILE_TOO_LARGE};
  /* Each general code's text must differ from every loader code's text, walking the loader codes
     as a contiguous range. */
  for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i)
    for (int code = QUANDOR_ERROR_NOT_A_SONG; code <= QUANDOR_ERROR_BAD_LOOP_ROW; ++code)
      CHECK(strcmp(quandor_error_text(codes[i]), quandor_error_text(code)) != 0, "%d and %d",
            codes[i], code);
  CHECK(strcmp(quandor_error_text(-5), "unknown error") == 0, "-5");
  CHECK(strcmp(quandor_error_text(9), "unknown error") == 0, "9");
  CHECK(strcmp(quandor_error_text(0), "no error") == 0, "0");

  /* Files. */
  int error = -1;
  CHECK(quandor_open_file("/nonexistent/quandor.sng", &error) == NULL, "missing file");
  CHECK(error == QUANDOR_ERROR_FILE_OPEN, "missing file: %d", error);
  /* SOURCE_DIR, or ".", names a directory, which must be refused as one. */
  CHECK(quandor_open_file(getenv("SOURCE_DIR") ? getenv("SOURCE_DIR") : ".", &error) == NULL,
        "directory");
  CHECK(error == QUANDOR_ERROR_FILE_IS_DIRECTORY, "directory: %d", error);
  quandor_song* song = quandor_open_file(path_in_source("songs/demo.sng"), &error);
  CHECK(song != NULL && error == QUANDOR_OK, "demo.sng: %d", error);
  quandor_close(song);
  /* A NULL error pointer is fine. */
  CHECK(quandor_open_memory("QTX", 3, NULL) == NULL, "NULL error pointer");
  CHECK(strlen(quandor_version()) >= 5, "version %s", quandor_version());
}

static void test_arguments(void) {
  int error = -1;
  CHECK(quandor_open_memory(NULL, 16, &error) == NULL, "NULL data");
  CHECK(error == QUANDOR_ERROR_INVALID_ARGUMENT, "NULL data: %d", error);
  /* NULL with size 0 counts as empty data and is refused as not a song, not as a bad argument. */
  CHECK(quandor_open_memory(NULL, 0, &error) == NULL, "NULL data, size 0");
  CHECK(error == QUANDOR_ERROR_NOT_A_SONG, "empty: %d", error);
  CHECK(quandor_open_file(NULL, &error) == NULL, "NULL path");
  CHECK(error == QUANDOR_ERROR_INVALID_ARGUMENT, "NULL path: %d", error);
  CHECK(quandor_check_memory(NULL, 3, NULL, 0) == QUANDOR_ERROR_INVALID_ARGUMENT, "check NULL");
  quandor_close(NULL);

  /* A NULL song: error codes, zero values, nothing done. */
  int16_t frames[8];
  float ffloat[8];
  uint8_t bytes[512];
  quandor_channel ch;
  /* Starts at 99 so the check proves the call writes 0 on a NULL song. */
  size_t length = 99;
  CHECK(quandor_render(NULL, frames, 4) == 0, "render");
  CHECK(quandor_render_float(NULL, ffloat, 4) == 0, "render_float");
  CHECK(quandor_get_channels(NULL) == 0 && quandor_get_rows(NULL) == 0, "info");
  CHECK(quandor_get_layout(NULL) == -1 && quandor_is_compressed(NULL) == 0, "layout");
  CHECK(quandor_get_message(NULL, &length) == NULL && length == 0, "message");
  CHECK(quandor_get_message_utf8(NULL) == NULL, "utf8");
  CHECK(quandor_get_length(NULL) == 0 && quandor_get_frame(NULL) == 0, "length");
  CHECK(quandor_get_row(NULL) == -1 && quandor_get_loops(NULL) == 0, "row");
  CHECK(quandor_get_scope(NULL, frames, 4) == 0, "scope");
  quandor_set_repeat(NULL, 1);
  quandor_set_mute(NULL, 1);
  quandor_set_boost(NULL, 1);
  /* Every call runs while the array is initialised. They all take a NULL song, so their order does
     not matter. */
  const int codes[] = {quandor_seek(NULL, 0),
                       quandor_restart(NULL),
                       quandor_seek_forward(NULL),
                       quandor_seek_back(NULL),
                       quandor_load_preset(NULL, 1),
                       quandor_select_bank(NULL, 0),
                       quandor_step_level(NULL, 0, 1),
                       quandor_set_source(NULL, 0, 1),
                       quandor_randomise_bank(NULL, 0),
                       quandor_clear_bank(NULL, 0),
                       quandor_swap_banks(NULL),
                       quandor_get_levels(NULL, bytes),
                       quandor_get_wavetable(NULL, bytes),
                       quandor_get_channel(NULL, 0, &ch)};
  for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i)
    CHECK(codes[i] == QUANDOR_ERROR_INVALID_ARGUMENT, "NULL song, call %zu: %d", i, codes[i]);

  /* Out-of-range values change nothing. */
  quandor_song* song = open_tune(3, 20, 50, 0);
  uint8_t before[16], after[16];
  quandor_get_levels(song, before);
  struct {
    const char* name;
    int code;
  } bad[] = {
      {"preset 0", quandor_load_preset(song, 0)},
      {"preset 4", quandor_load_preset(song, 4)},
      {"bank 2", quandor_select_bank(song, 2)},
      {"bank -1", quandor_select_bank(song, -1)},
      {"level 8", quandor_step_level(song, 8, 1)},
      {"level -1", quandor_step_level(song, -1, 1)},
      {"direction 0", quandor_step_level(song, 0, 0)},
      {"source 2", quandor_set_source(song, 2, 0)},
      {"random bank 2", quandor_randomise_bank(song, 2)},
      {"clear bank 3", quandor_clear_bank(song, 3)},
      {"channel 3 of 3", quandor_get_channel(song, 3, &ch)},
      {"channel -1", quandor_get_channel(song, -1, &ch)},
      {"channel NULL out", quandor_get_channel(song, 0, NULL)},
      {"levels NULL", quandor_get_levels(song, NULL)},
      {"wavetable NULL", quandor_get_wavetable(song, NULL)},
  };
  for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i)
    CHECK(bad[i].code == QUANDOR_ERROR_INVALID_ARGUMENT, "%s: %d", bad[i].name, bad[i].code);
  quandor_get_levels(song, after);
  CHECK(memcmp(before, after, 16) == 0, "levels changed by refused calls");
  CHECK(quandor_get_bank(song) == 0, "bank changed");

  /* Bit 8 would name a ninth channel, so the whole mask is refused and the mute stays 0. */
  quandor_set_mute(song, 0x100);
  CHECK(quandor_get_mute(song) == 0, "mute 0x100 taken");
  /* Only -1 (forever) and counts from 0 are taken; -2 leaves the repeat at 0. */
  quandor_set_repeat(song, -2);
  CHECK(quandor_get_repeat(song) == 0, "repeat -2 taken");
  CHECK(quandor_render(song, NULL, 4) == 0, "NULL frames");
  CHECK(quandor_render(song, frames, 0) == 0, "count 0");
  CHECK(quandor_render_float(song, NULL, 4) == 0, "NULL float frames");
  CHECK(quandor_get_scope(song, NULL, 4) == 0, "NULL scope");
  /* None of the refused renders may advance the frame count. */
  CHECK(quandor_get_frame(song) == 0, "frames counted by refused renders");
  quandor_close(song);
}

static void test_lengths(void) {
  /* 10 rows at 50 per second (960 frames a row), loop row 4: 9600 frames once through and
     5760 per loop. */
  struct {
    int repeat;
    uint64_t frames;
  } cases[] = {{0, 9600}, {1, 9600 + 5760}, {3, 9600 + 3 * 5760}};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    quandor_song* song = open_tune(2, 10, 50, 4);
    CHECK(quandor_get_frames_once(song) == 9600, "once %llu",
          (unsigned long long)quandor_get_frames_once(song));
    CHECK(quandor_get_frames_per_loop(song) == 5760, "per loop");
    quandor_set_repeat(song, cases[i].repeat);
    CHECK(quandor_get_length(song) == cases[i].frames, "repeat %d: length %llu", cases[i].repeat,
          (unsigned long long)quandor_get_length(song));
    size_t frames = 0;
    /* Only the count matters here, so the frames are freed at once. */
    free(render_all(song, &frames));
    CHECK(frames == cases[i].frames, "repeat %d: rendered %zu", cases[i].repeat, frames);
    /* Repeat r plays the song r + 1 times in all. */
    CHECK(quandor_get_loops(song) == (uint32_t)cases[i].repeat + 1, "loops %u",
          quandor_get_loops(song));
    int16_t more[8];
    CHECK(quandor_render(song, more, 4) == 0, "renders past the end");
    quandor_close(song);
  }

  /* Forever: never short; rows per second above 48000 tick every 65536 frames. */
  quandor_song* song = open_tune(1, 3, 50, 1);
  quandor_set_repeat(song, -1);
  CHECK(quandor_get_length(song) == QUANDOR_FOREVER, "forever length");
  int16_t* buffer = malloc(2 * 10000 * sizeof *buffer);
  /* 100000 frames at 960 per row is over 100 rows. The loop is two rows, so the count passes 10. */
  for (int i = 0; i < 10; ++i) CHECK(quandor_render(song, buffer, 10000) == 10000, "forever");
  CHECK(quandor_get_loops(song) > 10, "loops %u", quandor_get_loops(song));
  /* Lowering the repeat count ends the song at the next row. */
  quandor_set_repeat(song, 0);
  /* Only the rest of the row now playing comes out, which is less than one row. */
  CHECK(quandor_render(song, buffer, 10000) < 960, "stops at the next row");
  quandor_close(song);

  /* At 50000 rows per second a row would last under one frame. */
  song = open_tune(1, 2, 50000, 0);
  CHECK(quandor_get_frames_per_row(song) == 65536, "frames per row %u",
        quandor_get_frames_per_row(song));
  CHECK(quandor_get_length(song) == 2 * 65536, "fast song length");
  quandor_close(song);
  free(buffer);

  /* Float output is the 16-bit output over 32768. */
  quandor_song* a = open_tune(4, 30, 50, 0);
  quandor_song* b = open_tune(4, 30, 50, 0);
  int16_t ints[2 * 3000];
  float floats[2 * 3000];
  CHECK(quandor_render(a, ints, 3000) == 3000, "ints");
  CHECK(quandor_render_float(b, floats, 3000) == 3000, "floats");
  int same = 1;
  /* Exact equality: each float must be its 16-bit sample divided by 32768. */
  for (int i = 0; i < 6000; ++i) same &= floats[i] == ints[i] / 32768.0f;
  CHECK(same, "float output differs");
  quandor_close(a);
  quandor_close(b);
}

/* Renders SONG with quandor-tool and the given options; returns the frames read. */
static int16_t* tool_render(const char* song, const char* options, size_t* frames) {
  const char* tool = getenv("QUANDOR_TOOL");
  if (!tool) return NULL;
  /* mkstemp replaces the X's and creates the file; the descriptor is closed because the tool
     writes the file by its path. */
  char out[] = "/tmp/quandor-capi-XXXXXX";
  int fd = mkstemp(out);
  if (fd < 0) return NULL;
  close(fd);
  char command[8192];
  /* Single quotes keep paths with spaces as one argument each. */
  snprintf(command, sizeof command, "'%s' render %s --format raw '%s' '%s'", tool, options, song,
           out);
  int status = system(command);
  size_t size = 0;
  /* The file is read only when the tool exited with status 0. */
  unsigned char* data = status == 0 ? read_file(out, &size) : NULL;
  unlink(out);
  *frames = size / 4;
  return (int16_t*)data;
}

static void test_tool(void) {
  /* The group counts as failed, not skipped, when the tool is not named. */
  if (!getenv("QUANDOR_TOOL")) {
    fprintf(stderr, "QUANDOR_TOOL not set\n");
    ++failures;
    return;
  }
  const char* path = path_in_source("songs/demo.sng");
  struct {
    const char* options;
    unsigned mute;
    int boost;
    int preset;
    int repeat;
    double gain;
    int dc_block;
  } cases[] = {
      {"", 0, 0, 1, 0, 0, 0},
      {"--mute 1,3", 0x5, 0, 1, 0, 0, 0},
      {"--boost", 0, 1, 1, 0, 0, 0},
      {"--preset 2", 0, 0, 2, 0, 0, 0},
      {"--preset 3 --boost --mute 2", 0x2, 1, 3, 0, 0, 0},
      {"--loops 1", 0, 0, 1, 1, 0, 0},
      /* The output stage: the same filter and gain, rounded and limited the same way. */
      {"--dc-block", 0, 0, 1, 0, 0, 1},
      {"--gain -7.5", 0, 0, 1, 0, -7.5, 0},
      {"--gain 12 --dc-block", 0, 0, 1, 0, 12, 1},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    size_t expectedFrames = 0;
    int16_t* expected = tool_render(path, cases[i].options, &expectedFrames);
    CHECK(expected != NULL && expectedFrames > 0, "%s: tool render failed", cases[i].options);
    int error;
    quandor_song* song = quandor_open_file(path, &error);
    quandor_set_mute(song, cases[i].mute);
    quandor_set_boost(song, cases[i].boost);
    quandor_set_repeat(song, cases[i].repeat);
    /* Preset 1 is the start-up timbre, so only the others are loaded. */
    if (cases[i].preset != 1) CHECK(quandor_load_preset(song, cases[i].preset) == 0, "preset");
    CHECK(quandor_set_gain(song, cases[i].gain) == QUANDOR_OK, "gain");
    CHECK(quandor_set_dc_block(song, cases[i].dc_block) == QUANDOR_OK, "dc block");
    size_t frames = 0;
    int16_t* got = render_all(song, &frames);
    CHECK(frames == expectedFrames, "%s: %zu frames, tool %zu", cases[i].options, frames,
          expectedFrames);
    /* The comparison runs only when the counts agree, so memcmp never reads past the shorter
       render. */
    CHECK(expected && frames == expectedFrames && memcmp(got, expected, 4 * frames) == 0,
          "%s: frames differ from the tool's", cases[i].options);
    free(got);
    free(expected);
    quandor_close(song);
  }
}

/* Mean of the left samples, 1.0 = full scale. */
static double left_mean(const int16_t* frames, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += frames[2 * i];
  /* An empty range gives 0 rather than dividing by zero. */
  return count ? sum / count / 32768.0 : 0;
}

static void test_stage(void) {
  /* Argument checks: refused values change nothing. */
  quandor_song* song = open_tune(2, 20, 50, 0);
  /* A variable divisor yields NaN from zero / zero and infinity from 1 / zero. */
  const double zero = 0.0;
  struct {
    const char* name;
    int code;
  } refused[] = {
      {"gain NULL song", quandor_set_gain(NULL, 0)},
      {"dc block NULL song", quandor_set_dc_block(NULL, 1)},
      {"gain 60.5", quandor_set_gain(song, 60.5)},
      {"gain -121", quandor_set_gain(song, -121)},
      {"gain NaN", quandor_set_gain(song, zero / zero)},
      {"gain inf", quandor_set_gain(song, 1 / zero)},
      {"stage gain NULL", quandor_stage_set_gain(NULL, 1)},
      {"stage dc NULL", quandor_stage_set_dc_block(NULL, 1)},
      {"stage process NULL", quandor_stage_process(NULL, NULL, 0)},
  };
  for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i)
    CHECK(refused[i].code == QUANDOR_ERROR_INVALID_ARGUMENT, "%s: %d", refused[i].name,
          refused[i].code);
  CHECK(quandor_get_gain(song) == 0 && quandor_get_dc_block(song) == 0, "refused gain taken");
  CHECK(quandor_get_gain(NULL) == 0 && quandor_get_dc_block(NULL) == 0, "NULL song read-outs");
  CHECK(quandor_get_clipped(NULL) == 0, "NULL clipped");
  CHECK(quandor_set_gain(song, 60) == QUANDOR_OK && quandor_get_gain(song) == 60, "gain 60");
  CHECK(quandor_set_gain(song, -120) == QUANDOR_OK && quandor_get_gain(song) == -120, "-120");
  quandor_close(song);
  /* Rates below 8000 or above 192000 are refused; the filter test opens both ends. */
  const uint32_t rates[] = {0, 7999, 192001};
  for (size_t i = 0; i < sizeof rates / sizeof rates[0]; ++i)
    CHECK(quandor_stage_open(rates[i]) == NULL, "stage at %u Hz opened", (unsigned)rates[i]);
  quandor_stage_close(NULL);

  /* The default stage, and one set back to its defaults, leave every value alone. */
  {
    quandor_song* a = quandor_open_file(path_in_source("songs/pocket.sng"), NULL);
    quandor_song* b = quandor_open_file(path_in_source("songs/pocket.sng"), NULL);
    /* b renders 100 frames with the stage on, then goes back to the defaults. seek puts a at the
       same frame, so both must now produce identical frames. */
    quandor_set_dc_block(b, 1);
    quandor_set_gain(b, 6);
    int16_t scratch[2 * 100];
    quandor_render(b, scratch, 100);
    quandor_set_dc_block(b, 0);
    quandor_set_gain(b, 0);
    /* Clips from the loud frames stay counted; returning to the defaults does not reset them. */
    const uint64_t clipped = quandor_get_clipped(b);
    CHECK(quandor_seek(a, 100) == QUANDOR_OK, "seek");
    enum { N = 48000 };
    static int16_t x[2 * N], y[2 * N];
    CHECK(quandor_render(a, x, N) == N && quandor_render(b, y, N) == N, "render");
    CHECK(memcmp(x, y, sizeof x) == 0, "stage back at its defaults changes frames");
    CHECK(quandor_get_clipped(a) == 0 && quandor_get_clipped(b) == clipped, "clips counted");
    quandor_close(a);
    quandor_close(b);

    quandor_stage* st = quandor_stage_open(44100);
    /* Values past full scale and very small ones: the default stage must leave even these bit for
       bit unchanged. */
    float f[] = {-1.0f, 0.99996948f, 1.5f, -3e-5f, 0.0f, 1e-38f};
    float g[sizeof f / sizeof f[0]];
    memcpy(g, f, sizeof f);
    /* A count of 3 frames covers all six floats. */
    CHECK(quandor_stage_process(st, g, 3) == QUANDOR_OK && memcmp(f, g, sizeof f) == 0,
          "default stage changed floats");
    CHECK(quandor_stage_process(st, NULL, 0) == QUANDOR_OK, "NULL frames, count 0");
    CHECK(quandor_stage_process(st, NULL, 1) == QUANDOR_ERROR_INVALID_ARGUMENT, "NULL frames");
    quandor_stage_close(st);
  }

  /* The filter: a constant offset becomes silence from the very first frame, in chunks of any
     size; an offset under a 50 Hz tone goes, the tone stays. */
  {
    const uint32_t rates[] = {8000, 48000, 192000};
    for (size_t r = 0; r < sizeof rates / sizeof rates[0]; ++r) {
      quandor_stage* st = quandor_stage_open(rates[r]);
      CHECK(st && quandor_stage_set_dc_block(st, 1) == QUANDOR_OK, "open at %u", (unsigned)rates[r]);
      float frames[2 * 300];
      /* The comma operator sets both channels of frame i: a left offset of 0.17 and a right offset
         of -0.5. */
      for (size_t i = 0; i < 300; ++i) frames[2 * i] = 0.17f, frames[2 * i + 1] = -0.5f;
      /* Split into 1 and 299 frames so the filter's state must carry across calls. */
      quandor_stage_process(st, frames, 1);
      quandor_stage_process(st, frames + 2, 299);
      int silent = 1;
      /* Exact zero from the first frame on, not just a decaying offset. */
      for (size_t i = 0; i < 600; ++i) silent &= frames[i] == 0.0f;
      CHECK(silent, "constant offset not removed at %u Hz", (unsigned)rates[r]);
      quandor_stage_close(st);
    }
  }

  /* On a song: the synth's offset (17% of full scale in pocket) goes, the render starts at 0
     and starts at 0 again after a seek or when the filter is turned on mid-song. */
  {
    enum { N = 10 * 48000 };
    static int16_t plain[2 * N], blocked[2 * N];
    quandor_song* a = quandor_open_file(path_in_source("songs/pocket.sng"), NULL);
    quandor_song* b = quandor_open_file(path_in_source("songs/pocket.sng"), NULL);
    CHECK(quandor_set_dc_block(b, 1) == QUANDOR_OK && quandor_get_dc_block(b) == 1, "dc on");
    CHECK(quandor_render(a, plain, N) == N && quandor_render(b, blocked, N) == N, "render");
    const double before = left_mean(plain, N), after = left_mean(blocked, N);
    /* Checks the fixture still has the large offset the test depends on. */
    CHECK(before > 0.05 || before < -0.05, "fixture lost its offset: %f", before);
    CHECK(after < 0.001 && after > -0.001, "offset left: %f (before %f)", after, before);
    CHECK(blocked[0] == 0 && blocked[1] == 0, "first frame %d %d", blocked[0], blocked[1]);
    int16_t frame[2];
    /* Seeking must reset the filter too, so the first frame after it is 0 again. */
    CHECK(quandor_seek(b, 12345) == QUANDOR_OK && quandor_render(b, frame, 1) == 1, "seek");
    CHECK(frame[0] == 0 && frame[1] == 0, "after seek %d %d", frame[0], frame[1]);
    /* One unfiltered frame from a, then the filter turns on; its first filtered frame must be 0. */
    quandor_render(a, frame, 1);
    quandor_set_dc_block(a, 1);
    CHECK(quandor_render(a, frame, 1) == 1 && frame[0] == 0 && frame[1] == 0,
          "turned on mid-song %d %d", frame[0], frame[1]);
    quandor_close(a);
    quandor_close(b);
  }

  /* Gain: floats scaled unlimited; 16 bits limited, with the limited samples counted. */
  {
    enum { N = 4800 };
    static float plain[2 * N], loud[2 * N];
    static int16_t ints[2 * N];
    struct {
      double db, factor;
    } gains[] = {{-20, 0.1}, {6.0205999132796239, 2.0}, {-120, 1e-6}};
    for (size_t g = 0; g < sizeof gains / sizeof gains[0]; ++g) {
      quandor_song* a = quandor_open_file(path_in_source("songs/pocket.sng"), NULL);
      quandor_song* b = quandor_open_file(path_in_source("songs/pocket.sng"), NULL);
      quandor_set_gain(b, gains[g].db);
      quandor_render_float(a, plain, N);
      quandor_render_float(b, loud, N);
      int close_enough = 1;
      for (size_t i = 0; i < 2 * N; ++i) {
        const double want = plain[i] * gains[g].factor, d = loud[i] - want;
        /* A relative tolerance of one part in a million, plus a tiny absolute term so that samples
           of 0 also pass. */
        close_enough &= (d < 0 ? -d : d) <= 1e-6 * (want < 0 ? -want : want) + 1e-30;
      }
      CHECK(close_enough, "gain %f dB is not a factor %f", gains[g].db, gains[g].factor);
      quandor_close(a);
      quandor_close(b);
    }
    quandor_song* a = quandor_open_file(path_in_source("songs/pocket.sng"), NULL);
    quandor_song* b = quandor_open_file(path_in_source("songs/pocket.sng"), NULL);
    quandor_set_gain(b, 40);
    quandor_render_float(a, plain, N);
    CHECK(quandor_render(b, ints, N) == N, "render");
    uint64_t expected = 0;
    int limited = 1;
    for (size_t i = 0; i < 2 * N; ++i) {
      /* 40 dB is a factor of 100; v is the sample in 16-bit units before rounding. */
      const double v = plain[i] * 100.0 * 32768.0;
      /* These values round outside -32768..32767, so the stage must limit and count them. */
      if (v >= 32767.5 || v < -32768.5) {
        ++expected;
        limited &= ints[i] == (v > 0 ? 32767 : -32768);
      }
    }
    CHECK(expected > 0, "fixture does not clip");
    CHECK(limited, "clipped samples not limited to the 16-bit range");
    /* The clip count is per sample, left and right separately. */
    CHECK(quandor_get_clipped(b) == expected, "clipped %llu, expected %llu",
          (unsigned long long)quandor_get_clipped(b), (unsigned long long)expected);
    quandor_close(a);
    quandor_close(b);
  }
}

static void test_seek(void) {
  /* Five channels, 40 rows, loop row 10, channel 2 muted, one repeat. That makes 40 * 960 + 30 *
     960 = 67200 frames. */
  quandor_song* song = open_tune(5, 40, 50, 10);
  quandor_set_mute(song, 0x2);
  quandor_set_repeat(song, 1);
  size_t total = 0;
  int16_t* all = render_all(song, &total);
  /* The targets probe row edges at 960 frames and the end of the first pass at 38400. They also
     include a frame inside the loop and the very end. */
  const uint64_t targets[] = {0, 1, 959, 960, 961, 12345, 38399, 38400, 50000, (uint64_t)total};
  /* Room for total + 1 frames. */
  int16_t* buffer = malloc(4 * total + 4);
  for (size_t i = 0; i < sizeof targets / sizeof targets[0]; ++i) {
    CHECK(quandor_seek(song, targets[i]) == QUANDOR_OK, "seek");
    CHECK(quandor_get_frame(song) == targets[i], "frame after seek to %llu",
          (unsigned long long)targets[i]);
    size_t got = 0, n;
    while ((n = quandor_render(song, buffer + 2 * got, 777)) > 0) got += n;
    CHECK(got == total - targets[i], "after seek to %llu: %zu frames",
          (unsigned long long)targets[i], got);
    CHECK(memcmp(buffer, all + 2 * targets[i], 4 * got) == 0, "seek to %llu differs",
          (unsigned long long)targets[i]);
  }
  /* Past the end: at the end. */
  CHECK(quandor_seek(song, (uint64_t)total + 5000) == QUANDOR_OK, "seek past the end");
  /* A seek past the end stops at the last frame. */
  CHECK(quandor_get_frame(song) == total, "frame after seeking past the end");
  CHECK(quandor_render(song, buffer, 10) == 0, "renders after the end");
  free(buffer);
  free(all);
  quandor_close(song);
}

static void test_transport(void) {
  /* 100 rows at 10 per second: 4800 frames a row, 10 rows a second. */
  quandor_song* song = open_tune(2, 100, 10, 0);
  int16_t buffer[2 * 4800];
  struct {
    const char* name;
    int (*operation)(quandor_song*);
    int rowsBefore; /* rows played before the operation */
    int64_t next;   /* the row played next */
  } cases[] = {
      {"restart", quandor_restart, 25, 0},
      {"forward", quandor_seek_forward, 25, 35},
      {"forward near the end", quandor_seek_forward, 92, 0},
      {"back", quandor_seek_back, 25, 15},
      {"back at one second", quandor_seek_back, 10, 0},
      {"back one row above it", quandor_seek_back, 11, 1},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    /* Seeking to the start of row n leaves row n - 1 as the latest played. */
    CHECK(quandor_seek(song, (uint64_t)cases[i].rowsBefore * 4800) == 0, "seek");
    CHECK(quandor_get_row(song) == cases[i].rowsBefore - 1, "%s: row before %lld", cases[i].name,
          (long long)quandor_get_row(song));
    CHECK(cases[i].operation(song) == QUANDOR_OK, "%s", cases[i].name);
    const uint64_t frame = quandor_get_frame(song);
    /* The operation leaves the current row alone; it takes effect at the next row. */
    CHECK(quandor_get_row(song) == cases[i].rowsBefore - 1, "%s: moved before the next row",
          cases[i].name);
    CHECK(quandor_render(song, buffer, 1) == 1, "render");
    CHECK(quandor_get_row(song) == cases[i].next, "%s: next row %lld, wanted %lld", cases[i].name,
          (long long)quandor_get_row(song), (long long)cases[i].next);
    /* The frame count goes on by one per rendered frame, whatever the operation did to the
       position. */
    CHECK(quandor_get_frame(song) == frame + 1, "%s: frame count", cases[i].name);
  }
  quandor_close(song);
}

static void test_timbre(void) {
  quandor_song* song = open_tune(1, 4, 50, 0);
  uint8_t levels[16];
  /* Start-up levels equal the first preset row in HarmonicPresets. */
  const uint8_t preset1[16] = {0x1F, 0, 0x0F, 0, 0x0C, 0, 0x0B, 0,
                               0x3F, 0, 0x2F, 0, 0x2C, 0, 0x2B, 0};
  quandor_get_levels(song, levels);
  CHECK(memcmp(levels, preset1, 16) == 0, "start-up levels are not preset 1");

  /* The song generator's first eight Random(64) draws after the noise table, then the next eight. */
  const uint8_t firstDraws[8] = {55, 32, 42, 54, 20, 15, 2, 21};
  const uint8_t secondDraws[8] = {59, 29, 15, 29, 40, 22, 28, 30};
  CHECK(quandor_randomise_bank(song, 1) == 0, "random");
  quandor_get_levels(song, levels);
  /* Only bank 1 may change; bank 0 keeps preset 1. */
  CHECK(memcmp(levels + 8, firstDraws, 8) == 0 && memcmp(levels, preset1, 8) == 0,
        "first random levels");
  CHECK(quandor_randomise_bank(song, 0) == 0, "random");
  quandor_get_levels(song, levels);
  CHECK(memcmp(levels, secondDraws, 8) == 0, "second random levels");

  /* Each song has its own generator: a new song draws the first values again. */
  quandor_song* other = open_tune(1, 4, 50, 0);
  quandor_randomise_bank(other, 0);
  quandor_get_levels(other, levels);
  CHECK(memcmp(levels, firstDraws, 8) == 0, "generators shared between songs");
  quandor_close(other);

  CHECK(quandor_load_preset(song, 1) == 0, "preset");
  CHECK(quandor_swap_banks(song) == 0, "swap");
  /* Worked swap of preset 1: the new bank 0 is the old bank 1 with bit 5 toggled (0x3F to 0x1F,
     0x00 to 0x20), and the new bank 1 is the old bank 0 toggled the same way. */
  const uint8_t swapped[16] = {0x1F, 0x20, 0x0F, 0x20, 0x0C, 0x20, 0x0B, 0x20,
                               0x3F, 0x20, 0x2F, 0x20, 0x2C, 0x20, 0x2B, 0x20};
  quandor_get_levels(song, levels);
  CHECK(memcmp(levels, swapped, 16) == 0, "swap of preset 1");

  CHECK(quandor_select_bank(song, 1) == 0 && quandor_get_bank(song) == 1, "bank 1");
  CHECK(quandor_step_level(song, 7, 1) == 0, "step");
  quandor_get_levels(song, levels);
  /* In bank 1, index 7 is level 15: 0x20 + 1 = 0x21. Level 7 in bank 0 stays at 0x20. */
  CHECK(levels[15] == 0x21 && levels[7] == 0x20, "step up level 15: %u", levels[15]);
  CHECK(quandor_select_bank(song, 0) == 0, "bank 0");
  quandor_step_level(song, 0, -1);
  quandor_get_levels(song, levels);
  /* 0x1F - 1. */
  CHECK(levels[0] == 0x1E, "step down level 0: %u", levels[0]);

  /* Clearing both banks flattens the wavetable at 128. */
  quandor_clear_bank(song, 0);
  quandor_clear_bank(song, 1);
  uint8_t table[512];
  quandor_get_wavetable(song, table);
  int flat = 1;
  for (int i = 0; i < 512; ++i) flat &= table[i] == 128;
  CHECK(flat, "cleared banks do not give a flat wavetable");

  /* The shifted source changes the wavetable; the plain one brings it back. */
  quandor_load_preset(song, 1);
  uint8_t plain[512], shifted[512];
  quandor_get_wavetable(song, plain);
  quandor_set_source(song, 0, 1);
  quandor_get_wavetable(song, shifted);
  /* Source 0 feeds only the first 256 entries, so the second half must stay the same. */
  CHECK(memcmp(plain, shifted, 256) != 0 && memcmp(plain + 256, shifted + 256, 256) == 0,
        "shifted source 0");
  quandor_set_source(song, 0, 0);
  quandor_get_wavetable(song, shifted);
  CHECK(memcmp(plain, shifted, 512) == 0, "plain source 0");
  quandor_close(song);
}

static void test_readouts(void) {
  Buffer b;
  /* Flags 0x13: three channels; a five-byte message follows. */
  header(&b, 0x13, 50, 0, 5, 0);
  append(&b, "Hi\x01\xB0!", 5);
  /* Row 0: channel 1 C#4 (pitch 0x10, octave 4) with noise, volume 0x80; channel 2 volume 0;
     channel 3 B-7 panned, volume 0xFF, waveform 0x20. */
  const unsigned char rows[] = {0x10, 0x0C, 0x33, 0x00, 0x80, 0x40, 0x00, 0x03, 0x10,
                                0x00, 0x00, 0xFF, 0xF0, 0x77, 0x20, 0x20, 0xFF, 0x00};
  append(&b, rows, sizeof rows);
  int error;
  quandor_song* song = quandor_open_memory(b.bytes, b.size, &error);
  CHECK(song != NULL, "open: %d", error);
  if (!song) return;

  size_t length = 0;
  const uint8_t* message = quandor_get_message(song, &length);
  CHECK(length == 5 && memcmp(message, "Hi\x01\xB0!", 5) == 0, "message bytes");
  /* Bytes below 0x80 other than 0x01 pass through; 0x01 and 0xB0 each become a three-byte UTF-8
     sequence. */
  CHECK(strcmp(quandor_get_message_utf8(song), "Hi\xE2\x98\xBA\xE2\x96\x91!") == 0,
        "message as UTF-8: %s", quandor_get_message_utf8(song));
  CHECK(quandor_get_channels(song) == 3 && quandor_get_rows(song) == 1, "info");
  CHECK(quandor_get_layout(song) == QUANDOR_LAYOUT_INTERLEAVED, "layout");
  CHECK(quandor_get_rows_per_second(song) == 50 && quandor_get_loop_row(song) == 0, "rate");

  quandor_channel ch;
  /* No row has played yet, so the row is -1 and the note shows the empty marker. */
  CHECK(quandor_get_channel(song, 0, &ch) == 0 && strcmp(ch.note, "===") == 0 &&
            quandor_get_row(song) == -1,
        "before the first frame: %s", ch.note);
  int16_t frames[2 * 960];
  CHECK(quandor_render(song, frames, 100) == 100, "render");
  struct {
    int channel;
    const char* note;
    uint8_t noise, left, right, pulse, waveform, volume, cutoff, voiceVolume, voicePulse;
  } cases[] = {
      {0, "C#4", 1, 0, 0, 0x33, 0x00, 0x80, 0x40, 0x80, 0x33},
      {1, "===", 0, 0, 0, 0x10, 0x00, 0x00, 0xFF, 0x00, 0x10},
      {2, "B-7", 0, 1, 3, 0x20, 0x20, 0xFF, 0x00, 0xFF, 127},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    CHECK(quandor_get_channel(song, cases[i].channel, &ch) == 0, "channel");
    CHECK(strcmp(ch.note, cases[i].note) == 0, "channel %d note %s", cases[i].channel, ch.note);
    CHECK(ch.noise == cases[i].noise && ch.left_attenuation == cases[i].left &&
              ch.right_attenuation == cases[i].right,
          "channel %d word bits", cases[i].channel);
    CHECK(ch.pulse_width == cases[i].pulse && ch.waveform == cases[i].waveform &&
              ch.volume == cases[i].volume && ch.cutoff == cases[i].cutoff,
          "channel %d record", cases[i].channel);
    CHECK(ch.voice_volume == cases[i].voiceVolume && ch.voice_pulse_width == cases[i].voicePulse,
          "channel %d voice %u %u", cases[i].channel, ch.voice_volume, ch.voice_pulse_width);
  }
  /* A muted channel's voice volume is 0 from the next row; the record keeps its value. */
  quandor_set_mute(song, 0x1);
  /* The song has one row and loops on it; repeating forever lets 960 more frames reach the next
     row instead of ending. */
  quandor_set_repeat(song, -1);
  quandor_render(song, frames, 960);
  quandor_get_channel(song, 0, &ch);
  CHECK(ch.voice_volume == 0 && ch.volume == 0x80, "muted channel %u %u", ch.voice_volume,
        ch.volume);

  /* The scope holds the left samples of the latest frames, oldest first. */
  quandor_seek(song, 0);
  int16_t scope[300];
  /* A seek empties the scope. */
  CHECK(quandor_get_scope(song, scope, 300) == 0, "scope after seek");
  quandor_render(song, frames, 100);
  CHECK(quandor_get_scope(song, scope, 300) == 100, "scope count");
  int same = 1;
  for (int i = 0; i < 100; ++i) same &= scope[i] == frames[2 * i];
  CHECK(same, "scope samples");
  /* The last of the 10 latest samples is frame 99's left sample, frames[198]. */
  CHECK(quandor_get_scope(song, scope, 10) == 10 && scope[9] == frames[198], "latest 10");
  quandor_close(song);
}

typedef struct {
  const char* path;
  int16_t* frames;
  size_t count;
} Job;

/* Owns the rendered frames it stores in job; the caller frees them. A file that fails to open
   leaves frames NULL and count 0. */
static void* render_job(void* arg) {
  Job* job = arg;
  int error;
  quandor_song* song = quandor_open_file(job->path, &error);
  if (!song) return NULL;
  quandor_set_repeat(song, 1);
  job->frames = render_all(song, &job->count);
  quandor_close(song);
  return NULL;
}

static void test_threads(void) {
  const char* songs[] = {"songs/demo.sng", "songs/pocket.sng", "songs/tidepool.sng"};
  enum { kSongs = 3 };
  Job alone[kSongs], together[kSongs];
  /* Copies, since each path_in_source call overwrites the last result. */
  char paths[kSongs][4096];
  for (int i = 0; i < kSongs; ++i) {
    snprintf(paths[i], sizeof paths[i], "%s", path_in_source(songs[i]));
    alone[i] = (Job){paths[i], NULL, 0};
    together[i] = (Job){paths[i], NULL, 0};
    /* Rendered one at a time first, as the reference for the concurrent runs. */
    render_job(&alone[i]);
    CHECK(alone[i].frames != NULL && alone[i].count > 0, "%s", songs[i]);
  }
  pthread_t threads[kSongs];
  /* All three songs render at once, each on its own engine; their frames must match the solo
     renders byte for byte. */
  for (int i = 0; i < kSongs; ++i) pthread_create(&threads[i], NULL, render_job, &together[i]);
  for (int i = 0; i < kSongs; ++i) pthread_join(threads[i], NULL);
  for (int i = 0; i < kSongs; ++i) {
    CHECK(together[i].count == alone[i].count, "%s: %zu frames on a thread, %zu alone", songs[i],
          together[i].count, alone[i].count);
    CHECK(together[i].frames && alone[i].frames && together[i].count == alone[i].count &&
              memcmp(together[i].frames, alone[i].frames, 4 * alone[i].count) == 0,
          "%s: frames differ on a thread", songs[i]);
    free(alone[i].frames);
    free(together[i].frames);
  }
}

int main(int argc, char** argv) {
  const struct {
    const char* name;
    void (*run)(void);
  } groups[] = {
      {"errors", test_errors}, {"arguments", test_arguments}, {"lengths", test_lengths},
      {"tool", test_tool},     {"seek", test_seek},           {"transport", test_transport},
      {"timbre", test_timbre}, {"readouts", test_readouts},   {"threads", test_threads},
      {"stage", test_stage}};
  int ran = 0;
  for (size_t i = 0; i < sizeof groups / sizeof groups[0]; ++i) {
    /* With no argument every group runs; with one, only the group of that name. */
    if (argc > 1 && strcmp(argv[1], groups[i].name) != 0) continue;
    groups[i].run();
    ++ran;
  }
  /* ran stays 0 only when an argument matched no group, so argv[1] exists here. */
  if (ran == 0) {
    fprintf(stderr, "no group %s\n", argv[1]);
    return 2;
  }
  if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}
