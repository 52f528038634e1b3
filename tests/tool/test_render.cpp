// The offline renderer and its writers: program-start state, lengths, stems, fades, files.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "playback/callback.h"
#include "playback/sequencer.h"
#include "song/song.h"
#include "synth/mixer.h"
#include "tests/support/song_builder.h"
#include "tool/lib/audio_file.h"
#include "tool/lib/audio_tags.h"
#include "tool/lib/measure.h"
#include "tool/lib/render.h"
#include "tool/lib/resample.h"
#include "tool/lib/song_file.h"

namespace quandor::tool {
namespace {

using test::Cell;
using test::SongRecipe;

// A busy song: every channel moves each row, with noise, panning, waveform-0 pulse widths
// (so boost matters), filters and a loop row inside the song.
SongRecipe BusySong(uint8_t channels, uint32_t rows, uint16_t rowsPerSecond = 50) {
  // The loop row is a third of the way in, so loop tests replay the last two thirds.
  SongRecipe s;
  s.channels = channels;
  s.rowsPerSecond = rowsPerSecond;
  s.loopRow = rows / 3;
  for (uint32_t r = 0; r < rows; ++r) {
    std::vector<Cell> row;
    for (uint8_t c = 0; c < channels; ++c) {
      Cell x;
      // Bits 0 to 7 vary with row and channel, bits 8 to 10 hold 2 to 6 and change every 8 rows,
      // bit 11 is set only on channel 2, bits 12 to 13 hold c % 3 and bits 14 to 15 hold r % 3.
      // For row 0, channel 2 this is 0x2C66.
      x.word = static_cast<uint16_t>(((r * 37 + c * 51) & 0xFF) | ((2 + (c + r / 8) % 5) << 8) |
                                     (c == 2 ? 0x0800 : 0) | ((c % 3) << 12) | ((r % 3) << 14));
      x.pulseWidth = static_cast<uint8_t>(r * 13 + c * 40);
      x.waveform = static_cast<uint8_t>(c % 2);
      x.volume = static_cast<uint8_t>(255 - (r % 5) * 40);
      // Only channel 1 sweeps its cutoff; every other channel stays at 255.
      x.cutoff = static_cast<uint8_t>(c == 1 ? r * 7 : 255);
      row.push_back(x);
    }
    s.rows.push_back(row);
  }
  return s;
}

// A refused song fails the test with the loader's message but is still returned, so callers check
// it before use.
RenderSong Open(const std::vector<uint8_t>& song, const RenderSettings& settings) {
  std::string error;
  RenderSong s = OpenRender(song, settings, error);
  EXPECT_TRUE(s) << error;
  return s;
}

// Appends the next frames of song to out.
void Append(quandor_song* song, uint64_t frames, std::vector<int16_t>& out) {
  // The callback gets each chunk with its frame count, two interleaved samples per frame, and
  // returns true to keep rendering.
  RenderFrames(song, frames, [&](const int16_t* f, uint32_t n) {
    out.insert(out.end(), f, f + 2 * n);
    return true;
  });
}

// A frame count of 0 means the song's own length for the given loops; a refused song yields an
// empty vector.
std::vector<int16_t> Render(const std::vector<uint8_t>& song, const RenderSettings& settings,
                            uint64_t frames, uint32_t loops = 0) {
  const RenderSong s = Open(song, settings);
  std::vector<int16_t> out;
  if (!s) return out;
  if (frames == 0) frames = SongFrames(s.get(), loops);
  Append(s.get(), frames, out);
  return out;
}

// Lets WriteTempFile pick a unique name, then removes the file so a writer can create it under
// that name.
std::string TempPath(const char* suffix) {
  std::string path = test::WriteTempFile({}, suffix);
  unlink(path.c_str());
  return path;
}

// Each render owns its engine: two songs rendered a piece at a time, turn about, give the
// frames each gives alone, and a song gives the same frames whatever was rendered before.
TEST(Render, SongsRenderedSideBySideMatchTheirRendersAlone) {
  // At 50 rows a second a row is 48000 / 50 = 960 frames, and at 70 it is 685, the fraction
  // dropped. So one pass without loops is rows times that.
  const std::vector<uint8_t> a = test::BuildSongBytes(BusySong(4, 120));
  const std::vector<uint8_t> b = test::BuildSongBytes(BusySong(8, 90, 70));
  // Mutes channels 1 and 3 with boost on and preset 3, the field order that the stems test names.
  const RenderSettings bSettings{{true, false, true}, true, 3};
  const std::vector<int16_t> aAlone = Render(a, {}, 0);
  const std::vector<int16_t> bAlone = Render(b, bSettings, 0);
  ASSERT_EQ(aAlone.size(), 2u * 120 * 960);
  ASSERT_EQ(bAlone.size(), 2u * 90 * 685);
  const RenderSong sa = Open(a, {}), sb = Open(b, bSettings);
  ASSERT_TRUE(sa && sb);
  std::vector<int16_t> aTurns, bTurns;
  while (aTurns.size() < aAlone.size() || bTurns.size() < bAlone.size()) {
    // The songs alternate in chunks of 3001 and 1777 frames, each capped at what remains of its
    // own render, so a song already done asks for 0 frames while the other catches up.
    Append(sa.get(), std::min<uint64_t>(3001, (aAlone.size() - aTurns.size()) / 2), aTurns);
    Append(sb.get(), std::min<uint64_t>(1777, (bAlone.size() - bTurns.size()) / 2), bTurns);
  }
  EXPECT_TRUE(aTurns == aAlone);
  EXPECT_TRUE(bTurns == bAlone);
  // Rendering a again after b must match, so no state carries from one render to the next.
  EXPECT_TRUE(Render(a, {}, 0) == aAlone);
}

// The loader's text comes through unchanged: an empty buffer fails on the magic, and six bytes
// fall short of the 16-byte header.
TEST(Render, RefusedSongsGiveTheLoadersReason) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {{}, "not a song: magic is not QTN"},
      {{'Q', 'T', 'N', 0x04, 0, 0}, "header ends early: 6 of 16 bytes"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(OpenRender(c.bytes, {}, error));
    EXPECT_EQ(error, c.error);
  }
}

// After a reset to program-start state, three device callbacks of 8192 bytes each give 2048 stereo
// 16-bit frames, 6144 in all. The first 5000 must equal the render.
TEST(Render, MatchesTheCallbackFromProgramStart) {
  const std::vector<uint8_t> song = test::BuildSongBytes(BusySong(3, 40));
  std::vector<int16_t> rendered = Render(song, {}, 5000);
  test::ResetToProgramStart();
  ASSERT_TRUE(test::LoadBytes(song));
  std::vector<int16_t> device(2 * 6144);
  for (int k = 0; k < 3; ++k)
    AudioCallback(nullptr, reinterpret_cast<uint8_t*>(device.data() + 2 * 2048 * k), 8192);
  // The device always plays whole buffers; the render stops at the requested frame.
  ASSERT_EQ(rendered.size(), 2u * 5000);
  EXPECT_TRUE(std::equal(rendered.begin(), rendered.end(), device.begin()));
}

// 5000 frames come as two full 2048-frame buffers and a remaining 904.
TEST(Render, HandsOutWholeCallbackBuffersThenTheRest) {
  const RenderSong song = Open(test::BuildSongBytes(BusySong(1, 10)), {});
  ASSERT_TRUE(song);
  std::vector<uint32_t> sizes;
  RenderFrames(song.get(), 5000, [&](const int16_t*, uint32_t n) {
    sizes.push_back(n);
    return true;
  });
  EXPECT_EQ(sizes, (std::vector<uint32_t>{2048, 2048, 904}));
}

// Ten rows at 50 rows a second are 9600 frames. With loop row 7 and 3 loops, each loop replays
// rows 7 to 9, giving 10 + 9 = 19 rows. With 4 rows, loop row 3 and one loop, there are 5 rows of
// 685 frames.
TEST(Render, LengthsCountTicksOfTheSong) {
  struct Case {
    uint16_t rowsPerSecond;
    uint32_t rows, loopRow, loops;
    uint64_t frames;
  } cases[] = {
      {50, 10, 0, 0, 10 * 960}, {50, 10, 0, 2, 30 * 960},    {50, 10, 7, 3, (10 + 3 * 3) * 960},
      {70, 4, 3, 1, 5 * 685},   {50000, 2, 0, 0, 2 * 65536},  // FramesPerTick 0: the countdown
                                                              // wraps through 65536
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rowsPerSecond) + " rows/s, loops " + std::to_string(c.loops));
    SongRecipe s = BusySong(2, c.rows, c.rowsPerSecond);
    s.loopRow = c.loopRow;
    const RenderSong song = Open(test::BuildSongBytes(s), {});
    ASSERT_TRUE(song);
    EXPECT_EQ(SongFrames(song.get(), c.loops), c.frames);
    // Rendering that many frames runs exactly that many ticks, the last of them the song's
    // last row; the next frame starts the loop row.
    RenderFrames(song.get(), c.frames, [](const int16_t*, uint32_t) { return true; });
    // After exactly the counted frames the song sits on its last row, and the loop counter reads
    // one more than the loops asked for.
    EXPECT_EQ(quandor_get_row(song.get()), static_cast<int64_t>(c.rows - 1));
    EXPECT_EQ(quandor_get_loops(song.get()), c.loops + 1);
    // One more frame starts the next tick, which is the loop row, since rendering continues from
    // where the last call stopped.
    RenderFrames(song.get(), 1, [](const int16_t*, uint32_t) { return true; });
    EXPECT_EQ(quandor_get_row(song.get()), static_cast<int64_t>(c.loopRow));
  }
}

// What render -j does on each thread: measure, open the song, write a tagged file through
// the output chain. Jobs running at once write the files and measure the loudness that they
// write and measure one after another (and, built with ThreadSanitizer, share nothing
// unguarded).
TEST(Render, JobsOnThreadsWriteWhatTheyWriteOneAfterAnother) {
  // song, settings, format and path are the inputs; ok, loudness and the written file's bytes are
  // the results compared afterwards.
  struct Job {
    std::vector<uint8_t> song;
    RenderSettings settings;
    AudioFormat format;
    std::string path;
    bool ok = false;
    double loudness = 0;
    std::vector<uint8_t> file;
  };
  // Measures loudness through a 24000 Hz chain with DC blocking, then opens the song again and
  // writes one pass through the same chain into an encoded file. Any failure returns early and
  // leaves ok false.
  const auto run = [](Job& j) {
    std::string error;
    MeasureRequest m;
    m.song = &j.song;
    m.settings = j.settings;
    m.chain.rate = 24000;  // resampled, and a rate every format takes
    m.chain.dcBlock = true;
    Loudness l;
    if (!MeasureRender(m, l, error)) return;
    j.loudness = l.integrated;
    const RenderSong song = OpenRender(j.song, j.settings, error);
    if (!song) return;
    const uint64_t total = SongFrames(song.get(), 1);
    EncodeSettings encode;
    encode.format = j.format;
    encode.rate = m.chain.rate;
    // The writer is told the frame count after resampling to 24000 Hz, not the song's own count.
    encode.frames = ResampledFrames(total, m.chain.rate);
    encode.tags = SongTags(song.get(), j.path, total, 0, m.chain.rate);
    AudioWriter writer;
    OutputChain chain;
    if (!OpenAudioFile(j.path, encode, writer, error)) return;
    const FloatSink toFile = [&](const float* f, size_t n) {
      return WriteAudioSamples(writer, f, n, error);
    };
    // The && chain skips every later step once one fails, and FinishChain passes on what the chain
    // still holds. CloseChain runs in any case, and the file is finished only if all steps
    // succeeded; otherwise it is abandoned.
    bool ok = OpenChain(chain, m.chain, total, error) &&
              RenderFrames(song.get(), total, [&](const int16_t* f, uint32_t n) {
                return ChainFrames(chain, f, n, toFile, error);
              }) &&
              FinishChain(chain, toFile, error);
    CloseChain(chain);
    ok = ok && FinishAudioFile(writer, error);
    if (!ok) AbandonAudioFile(writer);
    // The file is read back into the job and then deleted, so later runs to the same path compare
    // contents.
    j.ok = ok && ReadFileBytes(j.path, j.file, error);
    unlink(j.path.c_str());
  };
  const std::vector<uint8_t> a = test::BuildSongBytes(BusySong(4, 60));
  const std::vector<uint8_t> b = test::BuildSongBytes(BusySong(8, 50, 70));
  // Mutes channels 2 and 6, with boost on and preset 2.
  const RenderSettings muted{{false, true, false, false, false, true}, true, 2};
  std::vector<Job> jobs = {{a, {}, AudioFormat::Flac, TempPath(".flac"), false, 0, {}},
                           {b, muted, AudioFormat::Ogg, TempPath(".ogg"), false, 0, {}},
                           {a, muted, AudioFormat::Wav, TempPath(".wav"), false, 0, {}},
                           {b, {}, AudioFormat::Opus, TempPath(".opus"), false, 0, {}}};
  // The copy runs first, one job at a time, as the reference; the originals then run on four
  // threads at once, each writing its own path.
  std::vector<Job> alone = jobs;
  for (Job& j : alone) {
    run(j);
    ASSERT_TRUE(j.ok) << j.path;
  }
  std::vector<std::thread> threads;
  for (Job& j : jobs) threads.emplace_back(run, std::ref(j));
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(jobs[i].path);
    ASSERT_TRUE(jobs[i].ok);
    // The loudness values are compared exactly, so measuring on threads must give the very same
    // doubles.
    EXPECT_EQ(jobs[i].loudness, alone[i].loudness);
    EXPECT_TRUE(jobs[i].file == alone[i].file);
  }
}

// Each stem mutes all but one channel, and the mix must equal the stems' sum at every sample.
TEST(Render, StemsSumToTheMix) {
  const std::vector<uint8_t> song = test::BuildSongBytes(BusySong(8, 60));
  struct Case {
    const char* name;
    RenderSettings settings;
  } cases[] = {
      {"plain", {}},
      {"boost, preset 2, channel 4 muted", {{false, false, false, true}, true, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> mix = Render(song, c.settings, 0);
    std::vector<int16_t> sum(mix.size(), 0);
    for (int channel = 0; channel < 8; ++channel) {
      RenderSettings alone = c.settings;
      for (int other = 0; other < 8; ++other)
        if (other != channel) alone.mute[other] = true;
      std::vector<int16_t> stem = Render(song, alone, 0);
      ASSERT_EQ(stem.size(), mix.size());
      bool silent = true;
      for (size_t i = 0; i < stem.size(); ++i) {
        // Adds through uint16_t so the sum wraps like 16-bit two's complement; the mix must equal
        // that wrapped sum exactly.
        sum[i] =
            static_cast<int16_t>(static_cast<uint16_t>(sum[i]) + static_cast<uint16_t>(stem[i]));
        silent = silent && stem[i] == 0;
      }
      EXPECT_EQ(silent, c.settings.mute[channel]) << "channel " << channel + 1;
    }
    // Finds the first differing sample so a failure names one index instead of printing both
    // buffers.
    size_t firstDiff = mix.size();
    for (size_t i = 0; i < mix.size() && firstDiff == mix.size(); ++i)
      if (mix[i] != sum[i]) firstDiff = i;
    EXPECT_EQ(firstDiff, mix.size()) << "first differing sample";
  }
}

TEST(Render, FadeRampsTheLastFramesDownAndLeavesTheRest) {
  std::vector<int16_t> buffer(2 * 100, 1000);
  for (size_t i = 1; i < buffer.size(); i += 2) buffer[i] = -1000;
  // Frames 90 to 99 of 100 are faded: frame f gets gain (100 - f) / 10, so frame 95 of 1000 gives
  // 500, and frames before 90 are left alone.
  ApplyFade(buffer.data(), 100, 0, 100, 10);
  EXPECT_EQ(buffer[2 * 89], 1000);
  EXPECT_EQ(buffer[2 * 90], 1000);      // first faded frame: gain 10/10
  EXPECT_EQ(buffer[2 * 95], 500);       // 5/10
  EXPECT_EQ(buffer[2 * 99], 100);       // last frame: 1/10
  EXPECT_EQ(buffer[2 * 99 + 1], -100);  // both channels
  // A buffer in the middle of a render uses its own frame numbers.
  std::vector<int16_t> tail(2 * 10, 1000);
  // The tail holds frames 90 to 99, so its index 5 is frame 95 and also gives 500.
  ApplyFade(tail.data(), 10, 90, 100, 10);
  EXPECT_EQ(tail[2 * 5], 500);
}

std::vector<int16_t> Ramp(uint32_t frames) {
  std::vector<int16_t> v(2 * frames);
  // Each sample differs from its neighbour and wraps when cast to 16 bits, so a swapped byte or
  // channel would show up in the read-back.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(i * 37 - 30000);
  return v;
}

TEST(AudioFile, WavAndFlacReadBackAs48kStereo16Bit) {
  struct Case {
    AudioFormat format;
    int major;
  } cases[] = {{AudioFormat::Wav, SF_FORMAT_WAV}, {AudioFormat::Flac, SF_FORMAT_FLAC}};
  const std::vector<int16_t> frames = Ramp(3000);
  for (const Case& c : cases) {
    const std::string path = TempPath(c.format == AudioFormat::Wav ? ".wav" : ".flac");
    AudioWriter w;
    std::string error;
    // The frames are written in two calls, 2048 then 952, and must read back as one 3000-frame
    // stream.
    ASSERT_TRUE(OpenAudioFile(path, c.format, w, error)) << error;
    ASSERT_TRUE(WriteAudioFrames(w, frames.data(), 2048, error)) << error;
    ASSERT_TRUE(WriteAudioFrames(w, frames.data() + 2 * 2048, 952, error)) << error;
    ASSERT_TRUE(FinishAudioFile(w, error)) << error;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.major);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(info.frames, 3000);
    std::vector<int16_t> back(2 * 3000);
    EXPECT_EQ(sf_readf_short(f, back.data(), 3000), 3000);
    sf_close(f);
    EXPECT_TRUE(back == frames);
    unlink(path.c_str());
  }
}

TEST(AudioFile, RawIsLittleEndianLeftFirst) {
  const std::string path = TempPath(".raw");
  AudioWriter w;
  std::string error;
  const int16_t frame[2] = {0x1234, -2};
  ASSERT_TRUE(OpenAudioFile(path, AudioFormat::Raw, w, error));
  ASSERT_TRUE(WriteAudioFrames(w, frame, 1, error));
  ASSERT_TRUE(FinishAudioFile(w, error));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(path, bytes, error));
  // 0x1234 is stored as 34 12 and -2 (0xFFFE) as FE FF, left sample first, with no header.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x34, 0x12, 0xFE, 0xFF}));
  unlink(path.c_str());
}

TEST(AudioFile, AnUnfinishedFileLeavesTheOldOneAndNoTemporary) {
  const std::string path = test::WriteTempFile({1, 2, 3}, ".wav");
  AudioWriter w;
  std::string error;
  ASSERT_TRUE(OpenAudioFile(path, AudioFormat::Wav, w, error));
  // The writer works in its partial file, and the old file at path keeps its bytes until the new
  // one is finished.
  const std::string temp = w.out.partialPath;
  const std::vector<int16_t> frames = Ramp(100);
  ASSERT_TRUE(WriteAudioFrames(w, frames.data(), 100, error));
  AbandonAudioFile(w);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(path, bytes, error));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
  // Abandoning leaves the old contents in place and removes the partial file.
  EXPECT_NE(access(temp.c_str(), F_OK), 0);
  unlink(path.c_str());
  // A directory that does not exist: a clear error, nothing created.
  EXPECT_FALSE(OpenAudioFile("/nonexistent-dir/x.wav", AudioFormat::Wav, w, error));
  // The same writer is reused after being abandoned, and opening under a missing directory fails
  // with a non-empty message.
  EXPECT_FALSE(error.empty());
}

// A pipe cannot seek: a WAV of known length carries its sizes from the start, one of unknown
// length and a FLAC go through a spool; what comes out of the pipe reads back whole.
TEST(AudioFile, NonSeekableOutputsGetCompleteFiles) {
  struct Case {
    const char* name;
    AudioFormat format;
    uint64_t declared;
    int major;
  } cases[] = {{"wav, known length", AudioFormat::Wav, 3000, SF_FORMAT_WAV},
               {"wav, unknown length", AudioFormat::Wav, kUnknownLength, SF_FORMAT_WAV},
               {"flac", AudioFormat::Flac, 3000, SF_FORMAT_FLAC}};
  const std::vector<int16_t> frames = Ramp(3000);
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Drain the pipe while writing: the file is bigger than a pipe holds.
    std::vector<uint8_t> received;
    // The reader thread drains the pipe while the writer runs, and it stops when read returns 0
    // once the write end is closed.
    std::thread reader([&] {
      uint8_t buffer[4096];
      ssize_t n;
      while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        received.insert(received.end(), buffer, buffer + n);
    });
    AudioWriter w;
    std::string error;
    // The pipe's write end is opened by its /dev/fd name, so the writer gets a path it cannot seek
    // in.
    const std::string path = "/dev/fd/" + std::to_string(fds[1]);
    ASSERT_TRUE(OpenAudioFile(path, c.format, w, error, c.declared)) << c.name << error;
    EXPECT_TRUE(w.out.direct) << c.name;
    // The writer spools exactly when the length is unknown or the format is FLAC; a WAV of
    // declared length goes straight to the pipe.
    EXPECT_EQ(w.out.spooled, c.declared == kUnknownLength || c.format == AudioFormat::Flac)
        << c.name;
    ASSERT_TRUE(WriteAudioFrames(w, frames.data(), 3000, error)) << c.name << error;
    ASSERT_TRUE(FinishAudioFile(w, error)) << c.name << error;
    // Closing the write end before joining lets the reader see end of file; otherwise its read
    // would wait forever.
    close(fds[1]);
    reader.join();
    close(fds[0]);
    const std::string file = test::WriteTempFile(received, ".snd");
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << c.name << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.major) << c.name;
    EXPECT_EQ(info.frames, 3000) << c.name;
    std::vector<int16_t> back(2 * 3000);
    EXPECT_EQ(sf_readf_short(f, back.data(), 3000), 3000) << c.name;
    sf_close(f);
    EXPECT_TRUE(back == frames) << c.name;
    unlink(file.c_str());
  }
}

// The WAV header we write is the one libsndfile writes for the same frames.
TEST(AudioFile, OurWavHeaderIsLibsndfiles) {
  const std::string ours = TempPath(".wav"), theirs = TempPath(".wav");
  const std::vector<int16_t> frames = Ramp(1234);
  AudioWriter w;
  std::string error;
  // The writer is given the length of 1234 frames up front, and the bytes must equal what
  // libsndfile writes for the same frames as 48 kHz stereo 16-bit WAV.
  ASSERT_TRUE(OpenAudioFile(ours, AudioFormat::Wav, w, error, 1234)) << error;
  ASSERT_TRUE(WriteAudioFrames(w, frames.data(), 1234, error)) << error;
  ASSERT_TRUE(FinishAudioFile(w, error)) << error;
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(theirs.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(sf_writef_short(f, frames.data(), 1234), 1234);
  sf_close(f);
  std::vector<uint8_t> a, b;
  ASSERT_TRUE(ReadFileBytes(ours, a, error));
  ASSERT_TRUE(ReadFileBytes(theirs, b, error));
  EXPECT_EQ(a, b);
  unlink(ours.c_str());
  unlink(theirs.c_str());
}

TEST(AudioFile, FormatFromNameAndExtension) {
  struct Case {
    const char* path;
    bool known;
    AudioFormat format;
  } cases[] = {{"a.wav", true, AudioFormat::Wav},  {"dir.x/a.FLAC", true, AudioFormat::Flac},
               {"a.raw", true, AudioFormat::Raw},  {"-", true, AudioFormat::Raw},
               {"a.mp3", true, AudioFormat::Mp3},  {"b.Opus", true, AudioFormat::Opus},
               {"c.ogg", true, AudioFormat::Ogg},  {"a.aiff", false, AudioFormat::Raw},
               {"dir.wav/a", false, AudioFormat::Raw}};
  for (const Case& c : cases) {
    AudioFormat f = AudioFormat::Raw;
    // The extension is matched in any case and taken only from the last path part, so dir.x/a.FLAC
    // is FLAC and dir.wav/a is unknown; "-" counts as raw.
    EXPECT_EQ(AudioFormatFromPath(c.path, f), c.known) << c.path;
    if (c.known) {
      EXPECT_EQ(f, c.format) << c.path;
    }
  }
  AudioFormat f;
  EXPECT_TRUE(ParseAudioFormat("flac", f));
  EXPECT_TRUE(ParseAudioFormat("opus", f));
  EXPECT_FALSE(ParseAudioFormat("aiff", f));
  // Format names given by name are matched only in lower case.
  EXPECT_FALSE(ParseAudioFormat("OGG", f));
}

TEST(SongFile, RefusalsCarryTheReason) {
  std::string error;
  const std::string bad = test::WriteTempFile({'Q', 'T', 'X', 1, 2, 3});
  EXPECT_FALSE(LoadSongFile(bad, error));
  EXPECT_EQ(error, "not a song: magic is not QTN");
  // A refused file leaves SongBuffer null, and a missing path reports the system's message.
  EXPECT_EQ(SongBuffer, nullptr);
  unlink(bad.c_str());
  EXPECT_FALSE(LoadSongFile("/nonexistent-dir/song.sng", error));
  EXPECT_EQ(error, "No such file or directory");
  const std::vector<uint8_t> good = test::BuildSongBytes(BusySong(2, 3));
  const std::string path = test::WriteTempFile(good);
  uint32_t size = 0;
  // On success the file's size comes back through the optional pointer and RowCount is set.
  // ReleaseSong then clears the loaded song.
  EXPECT_TRUE(LoadSongFile(path, error, &size));
  EXPECT_EQ(size, good.size());
  EXPECT_EQ(RowCount, 3u);
  ReleaseSong();
  unlink(path.c_str());
}

}  // namespace
}  // namespace quandor::tool
