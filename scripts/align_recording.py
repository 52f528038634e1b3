#!/usr/bin/env python3
"""Aligns a recording of a sound server's output (raw s16le stereo) against the rendering of
the same song and counts what went wrong in between.

  align_recording.py RENDER.raw RECORDING.raw [--json]

Both files are 48000 Hz s16le stereo. The recording holds the song from its first frame on,
possibly with silence before and after it, and with drop-outs: stretches where the server played
silence because no data had come in time, after which playback goes on further along the song
(the frames in between are never heard). The aligner follows the recording through the render
by exact matches:

  heard      frames of the recording that equal the render at the current alignment
  drop-outs  breaks after which the song goes on later than where it stopped
  silent     silent frames of the recording inside such breaks (or inside any break)
  lost       frames of the song that were never heard (summed over the breaks)
  garbled    frames inside breaks that are neither silent nor found in the render
  start      song frame at which the heard part begins (0, or within the song's own leading
             silence, when nothing at the start was lost)
  longest    the longest stretch heard without a break, in frames

Only the edges may differ for free: silence before the first heard frame and whatever follows
the last one.
"""
import json
import sys

FRAME = 4
PROBE = 256  # frames in a probe window: long enough to be unique in a song


def silent(data, start, end):
    return data.count(0, start * FRAME, end * FRAME) == (end - start) * FRAME


def find_frame(haystack, needle, start):
    """First frame-aligned position >= start (in frames) of needle in haystack, or -1."""
    pos = max(0, start) * FRAME
    while True:
        pos = haystack.find(needle, pos)
        if pos < 0 or pos % FRAME == 0:
            return pos // FRAME if pos >= 0 else -1
        pos += 1


def matching_run(rec, ren, i, j):
    """Frames from rec[i] on that equal ren[j] on (compared in large then small steps)."""
    n_rec, n_ren = len(rec) // FRAME, len(ren) // FRAME
    limit = min(n_rec - i, n_ren - j)
    n = 0
    step = 65536
    while step >= 1:
        while n + step <= limit and rec[(i + n) * FRAME:(i + n + step) * FRAME] == \
                ren[(j + n) * FRAME:(j + n + step) * FRAME]:
            n += step
        step //= 8 if step > 8 else 2
    return n


def next_probe(rec, i):
    """First frame >= i where a non-silent probe window of the recording starts, or -1."""
    n_rec = len(rec) // FRAME
    while i + PROBE <= n_rec:
        if not silent(rec, i, i + PROBE):
            # Start the probe at the first sound, so that a break's silence is counted whole.
            k = i
            while rec[k * FRAME:(k + 1) * FRAME] == b"\0" * FRAME:
                k += 1
            return k if k + PROBE <= n_rec else -1
        i += PROBE // 2
    return -1


def align(ren, rec):
    result = {"heard": 0, "dropouts": 0, "silent": 0, "lost": 0, "garbled": 0, "start": -1,
              "longest": 0, "breaks": []}
    i = next_probe(rec, 0)
    if i < 0:
        return result
    j = find_frame(ren, rec[i * FRAME:(i + PROBE) * FRAME], 0)
    if j < 0:
        return result
    result["start"] = j
    while True:
        run = matching_run(rec, ren, i, j)
        result["heard"] += run
        result["longest"] = max(result["longest"], run)
        i += run
        j += run
        k = next_probe(rec, i)
        if k < 0:
            break  # the end edge: only silence or too little left
        # Where does the song go on? Not before where it stopped, minus what a break could hide.
        j2 = find_frame(ren, rec[k * FRAME:(k + PROBE) * FRAME], j - (k - i))
        if j2 < 0:
            break  # nothing further is the song: the end edge
        gap = k - i
        gap_silent = sum(1 for f in range(i, k) if rec[f * FRAME:(f + 1) * FRAME] == b"\0" * FRAME)
        lost = j2 - j
        result["silent"] += gap_silent
        result["garbled"] += gap - gap_silent
        if lost > 0:
            result["dropouts"] += 1
            result["lost"] += lost
        result["breaks"].append({"at": j, "silent": gap_silent, "lost": lost})
        i, j = k, j2
    return result


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    ren = open(argv[1], "rb").read()
    rec = open(argv[2], "rb").read()
    result = align(ren, rec)
    if "--json" in argv:
        print(json.dumps(result))
        return
    print("heard %.2f s, longest %.2f s, start at frame %d, drop-outs %d, silent frames %d, "
          "lost frames %d, garbled frames %d" % (
              result["heard"] / 48000, result["longest"] / 48000, result["start"],
              result["dropouts"], result["silent"], result["lost"], result["garbled"]))


if __name__ == "__main__":
    main(sys.argv)
