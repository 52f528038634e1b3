// What the worklet tells the page's screen about the song it plays: the library's read-outs,
// taken after every 2048 frames rendered (the player's audio buffer).
#pragma once
#include <cstdint>

#include "quandor/quandor.h"

constexpr uint32_t kWebScopeFrames = 2048;

struct WebSnapshot {
  uint32_t nextRow;    // the row the next row tick plays (the player's CurrentRow)
  uint32_t playClock;  // play time in 1/300000 s, as the player's clock counts it
  uint32_t scopeCount;
  uint8_t channels;
  uint8_t boost;
  uint8_t bank;
  uint8_t mute;
  uint8_t row[8][6];    // each channel's record of the row playing
  uint8_t voice[8][3];  // each voice's volume, pulse width, cutoff
  uint8_t levels[16];
  uint8_t wavetable[512];
  int16_t scope[kWebScopeFrames];
};

extern "C" {
void web_screen_apply(const WebSnapshot* s);
}
