// The voice mixer: renders signed 16-bit stereo frames from one engine's voice records.
#pragma once
#include <atomic>
#include <cstdint>

#include "synth/mixer_kernels.h"
#include "synth/wavetable.h"

namespace quandor {

// Per-channel synth state. The tick writes the control fields, the mixer the running ones.
// volume, pulseWidth and cutoff are also read by the display while audio plays, hence atomic.
struct Voice {
  uint32_t increment;               // phase advance per frame; 2^24 is one cycle
  std::atomic<uint8_t> pulseWidth;  // requested split point; takes effect at a cycle start
  std::atomic<uint8_t> volume;      // 0 silent .. 255
  std::atomic<uint8_t> cutoff;      // low-pass coefficient, 255 = no filtering
  uint8_t noise;                    // non-zero: wave position from the NoiseTable
  uint8_t filterState;              // filter output, centred on 128
  uint8_t leftShift;                // right shift 0..16 for the left channel
  uint8_t rightShift;               // the same for the right channel
  uint8_t activePulseWidth;         // pulse width of the current cycle
  uint8_t lastPhaseByte;            // wave position of the previous frame
  uint32_t phase;                   // accumulator: position = bits 16..23, noise = bits 20..31
};

// The synthesizer of one engine: its voices, its timbre and wavetable, the mixer's caches.
struct Synth {
  Voice Voices[8];
  uint8_t lastVoice;  // channel count minus one of the song being played
  Timbre timbre;
  // The mixer's shaped tables. Left uninitialised but for its flag, so that only the widths a
  // song uses ever occupy memory.
  ShapedCache shaped;
};

// Writes count frames (left, right interleaved) exactly as the per-frame definition does:
// each voice advanced, shaped, filtered, scaled and shifted, sums wrapped to 16 bits.
void MixFrames(Synth* synth, int16_t* frames, uint32_t count);

// The plain one-frame-at-a-time definition, kept as the reference the fast path is tested
// against.
void MixFramesReference(Synth* synth, int16_t* frames, uint32_t count);

// MixFrames through a given kernel: the shaped tables brought up to date, the voices
// 0..lastVoice handed over and their running fields written back.
void MixFramesWith(Synth* synth, MixKernel kernel, int16_t* frames, uint32_t count);

// Puts every field of every voice back to its program-start value (0).
void ResetVoices(Synth* synth);

// ---- The program's voices (player, tool, tests), defined with the program's engine ----
extern Voice (&Voices)[8];
extern uint8_t& lastVoice;  // channel count minus one of the loaded song (set by the loader)
void MixFrames(int16_t* frames, uint32_t count);
void MixFramesReference(int16_t* frames, uint32_t count);
void MixFramesWith(MixKernel kernel, int16_t* frames, uint32_t count);
void ResetVoices();

}  // namespace quandor
