// The player's key table: transport, view, mutes, history step, boost and the timbre keys.
#pragma once
#include <cstdint>

#include "synth/wavetable.h"
#include "textscreen/keys.h"

namespace quandor {

// Acts on one key press. The caller rebuilds the wavetable afterwards, whatever the key.
void HandlePlayerKey(KeyPress press);

// The timbre keys: space picks the other bank; 1 to 8 raise the level of that harmonic in the
// selected bank (lower it with Shift); a, s pick the shifted or plain sine as source 0, d, f
// as source 1; x, c, v load preset 1, 2, 3; e, r randomise bank 0, 1; q, w clear bank 0, 1;
// t swaps the banks. Other keys change nothing. Returns whether the key is a timbre key.
// The caller rebuilds the wavetable.
bool TimbreKey(Timbre* timbre, Key key, uint16_t modifiers);

}  // namespace quandor
