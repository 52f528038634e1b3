/*
 * quandor.h - the Quandor synth-song engine as a library.
 *
 * A song file (".sng") is opened from memory or from a file into a quandor_song: the parsed
 * song together with the engine that plays it. Rendering produces interleaved stereo frames at
 * 48000 frames per second, exactly the frames the quandor player sends to the sound device for
 * the song played first after start-up (program-start engine, harmonic preset 1 over sine
 * sources, nothing muted, boost off), unless the song's settings are changed through this API.
 *
 * Conventions for every function below:
 * - Ownership: the library never keeps a pointer the caller passed in after the call returns
 *   (quandor_open_memory copies the bytes it needs). Pointers the library returns stay owned
 *   by the library; their lifetime is stated with each function.
 * - Threads: different quandor_song objects are fully independent and may be used from
 *   different threads at the same time. One quandor_song must be used from one thread at a
 *   time (the caller serialises access, for example with a mutex if a user-interface thread
 *   changes settings while an audio thread renders). Functions that take no song
 *   (quandor_version, quandor_error_text, quandor_check_memory) may be called from any thread
 *   at any time.
 * - Bad use: every function checks its arguments. With a NULL song, a NULL buffer or an
 *   out-of-range value, functions that return an error code return
 *   QUANDOR_ERROR_INVALID_ARGUMENT and change nothing; functions that return a count or a
 *   value return 0; functions returning void do nothing. No input, however malformed, makes
 *   the library crash, print, exit or leak.
 * - Audio is computed in integers; the same song and calls always give the same frames on
 *   every machine.
 *
 * Usable from C99 and C++. Link with -lquandor (pkg-config quandor, or CMake
 * find_package(quandor) and the target quandor::quandor).
 */
#ifndef QUANDOR_QUANDOR_H
#define QUANDOR_QUANDOR_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define QUANDOR_API
#elif defined(__GNUC__) || defined(__clang__)
#define QUANDOR_API __attribute__((visibility("default")))
#else
#define QUANDOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Output frames per second of every render. */
#define QUANDOR_SAMPLE_RATE 48000
/* A song has 1 to QUANDOR_MAX_CHANNELS channels. */
#define QUANDOR_MAX_CHANNELS 8
/* Song length (quandor_get_length) when the song repeats forever. */
#define QUANDOR_FOREVER UINT64_MAX
/* quandor_get_scope keeps this many of the most recent left samples. */
#define QUANDOR_SCOPE_FRAMES 4096

/*
 * Error codes. 0 is success; every other value has a one-line text (quandor_error_text).
 * Each reason the loader refuses a song has its own code, listed in the order the loader
 * checks them. Values never change between versions; new codes are only added.
 */
enum quandor_error {
  QUANDOR_OK = 0,
  /* Bad use of the API: NULL song or buffer, count 0 where frames are required, or a value
     outside the documented range. */
  QUANDOR_ERROR_INVALID_ARGUMENT = 1,
  /* Memory could not be allocated. */
  QUANDOR_ERROR_OUT_OF_MEMORY = 2,
  /* quandor_open_file: the file could not be opened (errno says why). */
  QUANDOR_ERROR_FILE_OPEN = 3,
  /* quandor_open_file: reading failed or ended early (errno says why when it is set). */
  QUANDOR_ERROR_FILE_READ = 4,
  /* quandor_open_file: the path names a directory. */
  QUANDOR_ERROR_FILE_IS_DIRECTORY = 5,
  /* The file or buffer is larger than 4 GiB - 1 bytes, the format's limit. */
  QUANDOR_ERROR_FILE_TOO_LARGE = 6,

  /* The loader's refusals, in the order it checks them. */
  QUANDOR_ERROR_NOT_A_SONG = 10,              /* the first three bytes are not "QTN" */
  QUANDOR_ERROR_HEADER_TRUNCATED = 11,        /* fewer than 16 bytes */
  QUANDOR_ERROR_MESSAGE_TOO_LONG = 12,        /* message length above 65519 */
  QUANDOR_ERROR_MESSAGE_TRUNCATED = 13,       /* the message runs past the end of the file */
  QUANDOR_ERROR_UNPACKED_SIZE_ZERO = 14,      /* compressed, with an unpacked size of 0 */
  QUANDOR_ERROR_UNPACKED_SIZE_TOO_LARGE = 15, /* compressed, unpacked size above 256 MiB */
  QUANDOR_ERROR_PAYLOAD_ENDS_EARLY = 16,      /* compressed stream needs bytes past its end */
  QUANDOR_ERROR_PAYLOAD_TOO_LONG = 17,        /* stream produces more than the unpacked size */
  QUANDOR_ERROR_PAYLOAD_BEFORE_START = 18,    /* stream copies from before its output */
  QUANDOR_ERROR_PAYLOAD_NO_OFFSET = 19,       /* stream reuses an offset it never set */
  QUANDOR_ERROR_PAYLOAD_SHORT = 20,           /* stream produces fewer bytes than claimed */
  QUANDOR_ERROR_BAD_CHANNEL_COUNT = 21,       /* channel count not 1 to 8 */
  QUANDOR_ERROR_ZERO_ROW_RATE = 22,           /* rows per second is 0 */
  QUANDOR_ERROR_NO_ROWS = 23,                 /* no whole row of data */
  QUANDOR_ERROR_BAD_LOOP_ROW = 24             /* loop row not below the row count */
};

/* Row layouts of a song's data (quandor_get_layout). */
enum quandor_layout {
  QUANDOR_LAYOUT_PLANAR = 0,     /* one plane per record byte, channels one after another */
  QUANDOR_LAYOUT_INTERLEAVED = 1 /* row after row, 6 bytes per channel */
};

/* One playing song: the parsed song and its engine. Opaque; create with quandor_open_memory
   or quandor_open_file, destroy with quandor_close. */
typedef struct quandor_song quandor_song;

/*
 * One channel as the player's channel strip and meters show it (quandor_get_channel).
 * The row fields are the channel's record of the row most recently played; the voice_
 * fields are the live values of the channel's voice (what the meters show: the volume is 0
 * while the channel is muted, the pulse width is the boosted one while boost is on).
 */
typedef struct quandor_channel {
  uint16_t word;            /* the record's first word: pitch bits 0-7, octave 8-10, noise 11,
                               right attenuation code 12-13, left attenuation code 14-15 */
  uint8_t pitch;            /* word bits 0-7 */
  uint8_t octave;           /* word bits 8-10 */
  uint8_t noise;            /* 1 when word bit 11 is set */
  uint8_t left_attenuation; /* 0 (full) .. 3 (silent) */
  uint8_t right_attenuation;
  uint8_t pulse_width; /* record byte 2 */
  uint8_t waveform;    /* record byte 3 */
  uint8_t volume;      /* record byte 4 */
  uint8_t cutoff;      /* record byte 5; 255 is no filtering */
  uint8_t voice_volume;
  uint8_t voice_pulse_width;
  uint8_t voice_cutoff;
  char note[4]; /* as the strip shows it: note name and octave ("C#4"), or "==="
                   when the row's volume is 0; NUL-terminated ASCII */
} quandor_channel;

/* ---- Library ---------------------------------------------------------------------------- */

/* The library's version, "MAJOR.MINOR.PATCH". Static text, never NULL. Any thread. */
QUANDOR_API const char* quandor_version(void);

/* One line of English text for an error code (without a trailing newline), for example
   "not a song: magic is not QTN". Never NULL: unknown codes give "unknown error"; 0 gives
   "no error". Static text. Any thread. */
QUANDOR_API const char* quandor_error_text(int error);

/* ---- Opening and closing ------------------------------------------------------------------ */

/*
 * Parses size bytes at data as a song and creates its engine, ready to render from the start.
 * The bytes are copied (a compressed payload is expanded into the copy); the caller keeps
 * ownership of data and may free it at once.
 * Returns the new song, owned by the caller (release it with quandor_close), or NULL on
 * failure. When error is not NULL it receives QUANDOR_OK or the reason: one of the loader's
 * refusal codes, QUANDOR_ERROR_INVALID_ARGUMENT (data NULL with size above 0),
 * QUANDOR_ERROR_FILE_TOO_LARGE or QUANDOR_ERROR_OUT_OF_MEMORY.
 * Memory follows what the song really holds: a compressed payload is expanded as it is
 * decoded, never allocated up front from its claimed size.
 */
QUANDOR_API quandor_song* quandor_open_memory(const void* data, size_t size, int* error);

/*
 * Reads the whole file at path and opens it as quandor_open_memory does.
 * Returns the new song (release with quandor_close) or NULL. Errors as quandor_open_memory,
 * plus QUANDOR_ERROR_INVALID_ARGUMENT (path NULL), QUANDOR_ERROR_FILE_OPEN,
 * QUANDOR_ERROR_FILE_IS_DIRECTORY and QUANDOR_ERROR_FILE_READ; after the file errors errno
 * holds the system's reason.
 */
QUANDOR_API quandor_song* quandor_open_file(const char* path, int* error);

/*
 * Checks size bytes at data the way quandor_open_memory does, without keeping anything.
 * Returns QUANDOR_OK or the error code; when detail is not NULL and detail_size is above 0,
 * writes the loader's one-line reason with its figures (for example "header ends early: 9 of
 * 16 bytes"), cut to fit and NUL-terminated; "" on success. Any thread.
 */
QUANDOR_API int quandor_check_memory(const void* data, size_t size, char* detail,
                                     size_t detail_size);

/* Releases the song and everything it owns. NULL is fine. The song must not be in use on
   another thread. */
QUANDOR_API void quandor_close(quandor_song* song);

/* ---- Song information (constant for the life of the song) --------------------------------- */

/* Channel count, 1 to 8 (0 for a NULL song). */
QUANDOR_API int quandor_get_channels(const quandor_song* song);
/* Number of whole rows of data. */
QUANDOR_API uint32_t quandor_get_rows(const quandor_song* song);
/* Rows played per second, 1 to 65535. */
QUANDOR_API uint32_t quandor_get_rows_per_second(const quandor_song* song);
/* The row the song returns to after its last row. */
QUANDOR_API uint32_t quandor_get_loop_row(const quandor_song* song);
/* QUANDOR_LAYOUT_INTERLEAVED or QUANDOR_LAYOUT_PLANAR (-1 for a NULL song). */
QUANDOR_API int quandor_get_layout(const quandor_song* song);
/* 1 when the song's row data was stored compressed, else 0. */
QUANDOR_API int quandor_is_compressed(const quandor_song* song);
/* Frames between two rows: 48000 div rows per second, or 65536 when that is 0. */
QUANDOR_API uint32_t quandor_get_frames_per_row(const quandor_song* song);
/* Frames of the song played once through: rows x frames per row. */
QUANDOR_API uint64_t quandor_get_frames_once(const quandor_song* song);
/* Frames of one more pass from the loop row: (rows - loop row) x frames per row. */
QUANDOR_API uint64_t quandor_get_frames_per_loop(const quandor_song* song);

/*
 * The song's message as stored: bytes of the player's screen font (code page 437), not
 * NUL-terminated, possibly containing any byte value. *length (when length is not NULL)
 * receives the number of bytes. The pointer stays valid until quandor_close; never NULL for a
 * valid song (an empty message gives a valid pointer and length 0); NULL for a NULL song.
 */
QUANDOR_API const uint8_t* quandor_get_message(const quandor_song* song, size_t* length);

/* The message converted to UTF-8 (each code page 437 byte to its character; byte 0 becomes a
   space), NUL-terminated. Valid until quandor_close; NULL for a NULL song. */
QUANDOR_API const char* quandor_get_message_utf8(const quandor_song* song);

/* ---- Length and rendering ------------------------------------------------------------------ */

/*
 * How long rendering goes on. 0 (the default): once through, the song's rows ticks. N > 0:
 * then N more times from the loop row. -1: forever (quandor_render never stops). Other values
 * are ignored. May be changed at any time; a render that has already passed the new end stops
 * at its next row boundary.
 */
QUANDOR_API void quandor_set_repeat(quandor_song* song, int count);
/* The repeat count (0 for a NULL song). */
QUANDOR_API int quandor_get_repeat(const quandor_song* song);
/* Frames from the start to the end for the current repeat count, QUANDOR_FOREVER for -1.
   0 for a NULL song. */
QUANDOR_API uint64_t quandor_get_length(const quandor_song* song);

/*
 * Renders up to count frames of interleaved stereo signed 16-bit samples (left first, native
 * byte order) at 48000 frames per second into frames, which must hold 2 x count values.
 * Returns the frames written: count, or fewer only when the song ends (0 once it has ended).
 * Returns 0 for a NULL song, NULL frames or count 0. The frames pass the output stage
 * (quandor_set_gain, quandor_set_dc_block), which is off unless turned on.
 */
QUANDOR_API size_t quandor_render(quandor_song* song, int16_t* frames, size_t count);

/* As quandor_render, with each sample as a float: the 16-bit value divided by 32768
   (-1.0 <= v < 1.0). */
QUANDOR_API size_t quandor_render_float(quandor_song* song, float* frames, size_t count);

/* ---- Settings (they act as the player's keys do) ------------------------------------------ */

/* Silences channels: bit c of mask silences channel c + 1 (bits 0-7); the other bits must be 0,
   or nothing changes. Takes effect at the next row, as in the player. */
QUANDOR_API void quandor_set_mute(quandor_song* song, unsigned mask);
QUANDOR_API unsigned quandor_get_mute(const quandor_song* song);

/* Boost on (non-zero) or off: waveform-0 pulse widths are folded and widened. Takes effect at
   the next row. */
QUANDOR_API void quandor_set_boost(quandor_song* song, int on);
QUANDOR_API int quandor_get_boost(const quandor_song* song);

/* ---- Output stage (after the engine; off by default) ---------------------------------------- */
/*
 * An opt-in stage between the engine and the caller: first a DC-blocking filter, then a gain.
 * The synth's frames carry a DC offset by design; the filter is a first-order high-pass
 * y[n] = x[n] - x[n-1] + a * y[n-1] with a = exp(-2 pi 5 / rate) (cut-off 5 Hz), whose history
 * starts at the first frame it sees, so its output starts at 0 instead of jumping to the offset.
 * The gain is given in decibels (the factor is 10^(db/20)); 0 dB is no change at all.
 * With the filter off and the gain at 0 dB (the default) the stage does nothing, and renders
 * are exactly the engine's frames.
 * The stage works on floats (a 16-bit sample s is s / 32768). quandor_render converts its
 * result back to 16 bits, rounded to nearest and limited to -32768..32767; the limited samples
 * are counted (quandor_get_clipped). quandor_render_float hands the floats on unlimited.
 */

/* Gain of the song's output stage in decibels, -120 to 60 (a NaN or a value outside is
   refused). Takes effect at the next frame rendered. Returns QUANDOR_OK or
   QUANDOR_ERROR_INVALID_ARGUMENT. */
QUANDOR_API int quandor_set_gain(quandor_song* song, double db);
/* The gain in decibels (0 for a NULL song). */
QUANDOR_API double quandor_get_gain(const quandor_song* song);
/* DC blocking on (non-zero) or off. Turning it on while off, and quandor_seek, start the
   filter afresh at the next frame rendered. Returns QUANDOR_OK or
   QUANDOR_ERROR_INVALID_ARGUMENT. */
QUANDOR_API int quandor_set_dc_block(quandor_song* song, int on);
/* 1 when DC blocking is on, else 0. */
QUANDOR_API int quandor_get_dc_block(const quandor_song* song);
/* Samples quandor_render had to limit to the 16-bit range since the song was opened
   (0 for a NULL song). */
QUANDOR_API uint64_t quandor_get_clipped(const quandor_song* song);

/*
 * The same stage on the caller's own frames, for programs that process the song's frames
 * further (resampling, fading) and want the filter and the gain at their own places in that
 * chain. A quandor_stage follows the thread rules of a quandor_song.
 */
typedef struct quandor_stage quandor_stage;

/* A new stage for frames at rate frames per second (8000 to 192000; the filter's coefficient
   depends on it), filter off, gain 0 dB. Returns the stage, owned by the caller (release it
   with quandor_stage_close), or NULL for a rate out of range or when memory runs out. */
QUANDOR_API quandor_stage* quandor_stage_open(uint32_t rate);
/* As quandor_set_gain and quandor_set_dc_block, for a stage. */
QUANDOR_API int quandor_stage_set_gain(quandor_stage* stage, double db);
QUANDOR_API int quandor_stage_set_dc_block(quandor_stage* stage, int on);
/* Filters, then scales, count interleaved stereo float frames in place, continuing the
   filter's history from the previous call. Nothing is limited. Returns QUANDOR_OK, or
   QUANDOR_ERROR_INVALID_ARGUMENT for a NULL stage or NULL frames with count above 0. */
QUANDOR_API int quandor_stage_process(quandor_stage* stage, float* frames, size_t count);
/* Releases the stage. NULL is fine. */
QUANDOR_API void quandor_stage_close(quandor_stage* stage);

/* ---- Position ------------------------------------------------------------------------------ */

/* Frames rendered since the start (or the position set by quandor_seek). The transport
   operations do not change it. */
QUANDOR_API uint64_t quandor_get_frame(const quandor_song* song);
/* The row now sounding (the row most recently played), or -1 before the first frame. */
QUANDOR_API int64_t quandor_get_row(const quandor_song* song);
/* Returns to the loop row so far. */
QUANDOR_API uint32_t quandor_get_loops(const quandor_song* song);

/*
 * Moves to frame: afterwards the song renders exactly the frames that rendering from the start
 * and skipping frame frames gives, under the current settings (mute, boost, timbre). A frame
 * past the end moves to the end. The seek renders the skipped frames internally, so it costs
 * about as much time as rendering them. Returns QUANDOR_OK or QUANDOR_ERROR_INVALID_ARGUMENT.
 */
QUANDOR_API int quandor_seek(quandor_song* song, uint64_t frame);

/* The player's transport: the next row played is row 0 (restart), one second of rows later,
   or one second of rows earlier, as the player's Return, Right and Left keys do (a forward
   seek near the end goes to row 0; a backward seek near the start to row 0). The sound keeps
   the current row's settings until the next row boundary; the frame count is unchanged.
   Return QUANDOR_OK or QUANDOR_ERROR_INVALID_ARGUMENT. */
QUANDOR_API int quandor_restart(quandor_song* song);
QUANDOR_API int quandor_seek_forward(quandor_song* song);
QUANDOR_API int quandor_seek_back(quandor_song* song);

/* ---- Timbre (the wavetable every voice plays); each call rebuilds the wavetable -------------- */
/*
 * The timbre is 16 harmonic levels in two banks of 8 (bits 0-4 amplitude, bit 5 inversion),
 * and two source waveforms, source 0 feeding bank 0 and source 1 bank 1. A new song starts
 * with preset 1 and the sine in both sources. Each function returns QUANDOR_OK or
 * QUANDOR_ERROR_INVALID_ARGUMENT.
 */

/* Loads harmonic preset 1, 2 or 3 into all 16 levels (the player's x, c and v keys). */
QUANDOR_API int quandor_load_preset(quandor_song* song, int preset);
/* Chooses the bank (0 or 1) that quandor_step_level edits (the player's Space key). */
QUANDOR_API int quandor_select_bank(quandor_song* song, int bank);
/* The bank quandor_step_level edits: 0 or 1 (0 for a NULL song). */
QUANDOR_API int quandor_get_bank(const quandor_song* song);
/* Raises (direction > 0) or lowers (direction < 0) level index (0..7) of the selected bank by
   one, wrapping within 0..63 (the player's keys 1..8, with Shift to lower). */
QUANDOR_API int quandor_step_level(quandor_song* song, int index, int direction);
/* Source 0 or 1 becomes the sine (shifted 0) or the sine started 127 steps earlier (shifted
   non-zero) (the player's keys s, a for source 0 and f, d for source 1). */
QUANDOR_API int quandor_set_source(quandor_song* song, int source, int shifted);
/* The 8 levels of bank 0 or 1 become random values 0..63 from the song's own generator (the
   player's e and r keys; the first call on a new song gives the player's first draws). */
QUANDOR_API int quandor_randomise_bank(quandor_song* song, int bank);
/* The 8 levels of bank 0 or 1 become 0 (the player's q and w keys). */
QUANDOR_API int quandor_clear_bank(quandor_song* song, int bank);
/* The banks change places, each level's inversion bit toggled (the player's t key). */
QUANDOR_API int quandor_swap_banks(quandor_song* song);
/* Copies the 16 levels (bank 0 then bank 1) into levels, which must hold 16 bytes. */
QUANDOR_API int quandor_get_levels(const quandor_song* song, uint8_t* levels);
/* Copies the 512-entry wavetable (128 is silence; entries 0..255 from bank 0, 256..511 from
   bank 1) into table, which must hold 512 bytes. */
QUANDOR_API int quandor_get_wavetable(const quandor_song* song, uint8_t* table);

/* ---- Read-outs for visualisers -------------------------------------------------------------- */

/* Fills *out with channel (0-based, below the channel count) as the player's strip shows it.
   Returns QUANDOR_OK or QUANDOR_ERROR_INVALID_ARGUMENT. Before the first frame every field
   is 0 and the note is "===". */
QUANDOR_API int quandor_get_channel(const quandor_song* song, int channel, quandor_channel* out);

/* Copies the left samples of the engine's most recently rendered frames (before the output
   stage), oldest first, at most count and at most QUANDOR_SCOPE_FRAMES of them, into samples.
   Returns the number copied (fewer than count when fewer frames have been rendered since the
   start or the last seek). */
QUANDOR_API size_t quandor_get_scope(const quandor_song* song, int16_t* samples, size_t count);

#ifdef __cplusplus
}
#endif

#endif /* QUANDOR_QUANDOR_H */
