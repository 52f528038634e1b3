// Renders for collections: the level stage, rate conversion, loudness, tags and the encoders,
// each read back through another library (libsndfile, libFLAC, libebur128).
#include <FLAC/metadata.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "song/song.h"
#include "tests/support/song_builder.h"
#include "tool/lib/audio_encode.h"
#include "tool/lib/audio_tags.h"
#include "tool/lib/level.h"
#include "tool/lib/loudness.h"
#include "tool/lib/measure.h"
#include "tool/lib/output_chain.h"
#include "tool/lib/render.h"
#include "tool/lib/resample.h"
#include "tool/lib/song_file.h"

namespace quandor::tool {
namespace {

// ---- helpers

// An output in memory; seekable or not, as a file or a pipe would be.
struct MemoryOut {
  std::vector<uint8_t> bytes;
  // The position of the next write, moved by seek. After a seek back, writes overwrite bytes
  // already there instead of appending, which is how a seekable sink can patch a header once the
  // rest is written.
  uint64_t pos = 0;
  // The lambdas capture this, so the MemoryOut must outlive the returned sink and any encoder
  // holding it. When seekable is false, seek stays unset, so the sink behaves like a pipe.
  ByteSink Sink(bool seekable) {
    ByteSink s;
    s.write = [this](const void* data, size_t size) {
      const uint8_t* p = static_cast<const uint8_t*>(data);
      // The buffer grows only when a write passes its end. For example, with 100 bytes held and
      // pos set back to 40, a 4-byte write overwrites bytes 40 to 43 and leaves the size at 100.
      if (pos + size > bytes.size()) bytes.resize(pos + size);
      std::memcpy(bytes.data() + pos, p, size);
      pos += size;
      // The sink always reports success, so these tests never exercise a failing write.
      return true;
    };
    if (seekable)
      s.seek = [this](uint64_t offset) {
        // A seek past the end is allowed; the next write resizes and zero-fills the gap.
        pos = offset;
        return true;
      };
    return s;
  }
};

// Feeds interleaved stereo floats to a fresh encoder in chunks of at most 1000 frames, then
// finishes and closes it. Returns the bytes written, or an empty vector if the encoder would not
// open. For example, 8000 floats make 4000 frames, sent in four calls.
std::vector<uint8_t> Encode(const EncodeSettings& s, const std::vector<float>& frames,
                            bool seekable = true) {
  MemoryOut out;
  std::string error;
  AudioEncoder* e = OpenEncoder(s, out.Sink(seekable), error);
  EXPECT_NE(e, nullptr) << error;
  if (!e) return {};
  for (size_t done = 0; done < frames.size() / 2;) {
    // frames.size() / 2 is the frame count. The min trims the last chunk when the count is not a
    // multiple of 1000.
    const size_t n = std::min<size_t>(1000, frames.size() / 2 - done);
    EXPECT_TRUE(EncodeFrames(e, frames.data() + 2 * done, n, error)) << error;
    done += n;
  }
  // FinishEncoder is where a stream shorter than announced is reported; CloseEncoder only releases
  // the encoder, so finish must come first.
  EXPECT_TRUE(FinishEncoder(e, error)) << error;
  CloseEncoder(e);
  return out.bytes;
}

std::string WriteTemp(const std::vector<uint8_t>& bytes, const char* suffix) {
  return test::WriteTempFile(bytes, suffix);
}

// A file decoded by libsndfile.
struct Decoded {
  SF_INFO info{};
  std::vector<int> ints;  // 32-bit left-justified, as libsndfile gives them
  std::vector<float> floats;
  std::string title, software, comment;
  bool haveInstrument = false;
  SF_INSTRUMENT instrument{};
};

Decoded Decode(const std::string& path) {
  Decoded d;
  // d.info starts zeroed and is filled in by sf_open with the rate, channel count, format and
  // frame count.
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &d.info);
  EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  if (!f) return d;
  // An absent string comes back as null and becomes "", so a missing tag shows up as a failed
  // comparison rather than a crash.
  auto str = [&](int type) {
    const char* s = sf_get_string(f, type);
    return std::string(s ? s : "");
  };
  d.title = str(SF_STR_TITLE), d.software = str(SF_STR_SOFTWARE), d.comment = str(SF_STR_COMMENT);
  // haveInstrument is true only when libsndfile found instrument data, which is where a WAV smpl
  // loop appears.
  d.haveInstrument =
      sf_command(f, SFC_GET_INSTRUMENT, &d.instrument, sizeof d.instrument) == SF_TRUE;
  // Buffers hold 4096 stereo frames. sf_readf_* counts frames, so 2 * n values are copied per
  // read.
  std::vector<float> buf(2 * 4096);
  for (;;) {
    const sf_count_t n = sf_readf_float(f, buf.data(), 4096);
    if (n <= 0) break;
    d.floats.insert(d.floats.end(), buf.begin(), buf.begin() + 2 * n);
  }
  // Rewinds so the integer pass reads the same frames again; without it, sf_readf_int would start
  // at the end and return nothing.
  sf_seek(f, 0, SEEK_SET);
  std::vector<int> ib(2 * 4096);
  for (;;) {
    const sf_count_t n = sf_readf_int(f, ib.data(), 4096);
    if (n <= 0) break;
    d.ints.insert(d.ints.end(), ib.begin(), ib.begin() + 2 * n);
  }
  sf_close(f);
  return d;
}

// Frames of 16-bit values as the level stage sees them.
std::vector<float> AsFloats(const std::vector<int16_t>& s) {
  std::vector<float> f(s.size());
  FromInt16(s.data(), s.size(), f.data());
  return f;
}

// Every 16-bit value once, left and right in opposite order.
std::vector<int16_t> AllValues() {
  // Gives 65536 frames. The right channel is the bitwise complement of the left, so i = -32768
  // pairs with 32767 and each channel holds every value, both extremes included.
  std::vector<int16_t> v;
  for (int i = -32768; i <= 32767; ++i) {
    v.push_back(static_cast<int16_t>(i));
    v.push_back(static_cast<int16_t>(-1 - i));
  }
  return v;
}

AudioTags SomeTags() {
  AudioTags t;
  // A non-ASCII title checks that UTF-8 passes through the tag writers unchanged.
  t.title = "T\xC3\xBCne";  // UTF-8
  t.software = "Quandor 9.9";
  t.comment = "x.sng: 2 channels";
  t.hasLoop = true;
  // Start 1000 and length 2500 give an inclusive end of 3499 in the smpl chunk, which libsndfile
  // reports as 3500.
  t.loopStart = 1000;
  t.loopLength = 2500;
  return t;
}

// ---- level stage

TEST(Level, ConversionsRoundLimitAndCountClips) {
  // One input sample and what each conversion should make of it.
  struct Case {
    float in;
    int16_t s16;
    int32_t s24;
    float f32;
    int clipped;  // by each of the three conversions
  } cases[] = {
      {0.0f, 0, 0, 0.0f, 0},
      {100 / 32768.0f, 100, 25600, 100 / 32768.0f, 0},
      {-1.0f, -32768, -8388608, -1.0f, 0},
      {32767 / 32768.0f, 32767, 8388352, 32767 / 32768.0f, 0},
      {1.0f, 32767, 8388607, 1.0f, 1},  // +full scale is one step beyond the integers
      {1.5f, 32767, 8388607, 1.0f, 1},
      {-3.0f, -32768, -8388608, -1.0f, 1},
      {1.4f / 32768, 1, 358, 1.4f / 32768, 0},
  };
  for (const Case& c : cases) {
    ClipCount a, b, f;
    int16_t s16;
    int32_t s24;
    float f32;
    ToInt16(&c.in, 1, &s16, a);
    ToInt24(&c.in, 1, &s24, b);
    ToFloat(&c.in, 1, &f32, f);
    EXPECT_EQ(s16, c.s16) << c.in;
    EXPECT_EQ(s24, c.s24) << c.in;
    EXPECT_EQ(f32, c.f32) << c.in;
    // For 1.0 the 16-bit conversion counts a clip, because 32767 is below 32768. The float
    // conversion keeps 1.0 exactly, so its count stays 0 even though the row's clipped column says
    // 1.
    EXPECT_EQ(a.clipped, c.in == 1.0f ? 1u : static_cast<uint64_t>(c.clipped)) << c.in;
    EXPECT_EQ(f.clipped, c.in == 1.0f ? 0u : static_cast<uint64_t>(c.clipped)) << c.in;
    // The peak is taken from the input before limiting: -3.0 records 3.0.
    EXPECT_EQ(a.peak, std::fabs(c.in));
  }
}

// With default settings the chain must be the identity: int16 to float to int16 gives back every
// value, with no clip counted.
TEST(Level, WithoutOptionsTheChainHandsOnTheEngineFramesExactly) {
  const std::vector<int16_t> all = AllValues();
  OutputChain chain;
  std::string error;
  ASSERT_TRUE(OpenChain(chain, ChainSettings{}, all.size() / 2, error));
  std::vector<int16_t> back;
  ClipCount clips;
  // Converts each block back to 16-bit and appends it. Returning true lets the chain go on.
  const FloatSink sink = [&](const float* f, size_t n) {
    const size_t base = back.size();
    back.resize(base + 2 * n);
    ToInt16(f, 2 * n, back.data() + base, clips);
    return true;
  };
  // Sends 2048 frames per call, 32 calls for 65536 frames. This checks that block boundaries leave
  // no trace.
  for (size_t i = 0; i < all.size() / 2; i += 2048)
    ASSERT_TRUE(ChainFrames(chain, all.data() + 2 * i, std::min<size_t>(2048, all.size() / 2 - i),
                            sink, error));
  // FinishChain hands on anything the chain still holds. Without it, trailing frames could be
  // missing and the comparison would fail.
  ASSERT_TRUE(FinishChain(chain, sink, error));
  EXPECT_EQ(back, all);
  EXPECT_EQ(clips.clipped, 0u);
}

TEST(Level, DcBlockStartsAtZeroRemovesTheOffsetAndKeepsTheMusic) {
  // 17% offset under a 50 Hz sine of amplitude 0.3, as the synth's songs have.
  const uint32_t rate = 48000;
  std::vector<float> x(2 * 3 * rate);
  for (size_t i = 0; i < x.size() / 2; ++i)
    x[2 * i] = x[2 * i + 1] = 0.17f + 0.3f * static_cast<float>(std::sin(2 * M_PI * 50 * i / rate));
  std::vector<float> y = x;
  // The DC stage is opened for the rate, so the cut-off can be placed in hertz.
  quandor_stage* dc = quandor_stage_open(rate);
  ASSERT_NE(dc, nullptr);
  ASSERT_EQ(quandor_stage_set_dc_block(dc, 1), QUANDOR_OK);
  // The second call starts at float 200, which is frame 100, right after the first call. The two
  // calls cover the buffer exactly.
  quandor_stage_process(dc, y.data(), 100);  // in two calls: the state carries over
  quandor_stage_process(dc, y.data() + 200, y.size() / 2 - 100);
  quandor_stage_close(dc);
  // The first output frame is exactly 0. Together with the step check below, this shows the filter
  // absorbs the initial 0.17 offset rather than passing it on as a jump.
  EXPECT_EQ(y[0], 0.0f);
  EXPECT_EQ(y[1], 0.0f);
  double maxInStep = 0, maxOutStep = 0, mean = 0, peak = 0;
  for (size_t i = 1; i < y.size() / 2; ++i) {
    maxInStep = std::max(maxInStep, std::fabs(double(x[2 * i]) - x[2 * i - 2]));
    maxOutStep = std::max(maxOutStep, std::fabs(double(y[2 * i]) - y[2 * i - 2]));
  }
  EXPECT_LE(maxOutStep, maxInStep * 1.01);  // no jump anywhere, the first frame included
  // Only the last second is measured, after two seconds of settling, on the left channel. The mean
  // must be near 0 and the peak near the sine's 0.3.
  for (size_t i = 2 * rate; i < 3 * rate; ++i)
    mean += y[2 * i], peak = std::max(peak, double(y[2 * i]));
  mean /= rate;
  EXPECT_LT(std::fabs(mean), 1e-3);
  EXPECT_GT(peak, 0.3 * 0.99);  // 50 Hz passes: the cut-off is at 5 Hz
}

// ---- rate conversion

TEST(Resample, LengthsAreExactAndRounded) {
  // Output frame count for `in` frames at 48000 converted to `rate`, rounded to nearest. For
  // example, 10 at 8000 gives 1.67, which rounds to 2; 1 at 44100 gives 0.92, which rounds to 1.
  // Also, 2^60 · 96000 exceeds 64 bits, so the product in·rate cannot simply be formed.
  struct Case {
    uint64_t in;
    uint32_t rate;
    uint64_t out;
  } cases[] = {{48000, 44100, 44100}, {1, 44100, 1}, {1687840, 44100, 1550703},      {10, 8000, 2},
               {7, 192000, 28},       {0, 96000, 0}, {1ull << 60, 96000, 1ull << 61}};
  for (const Case& c : cases) EXPECT_EQ(ResampledFrames(c.in, c.rate), c.out) << c.in;
}

// A song of one voice holding a 1 kHz tone (pitch 244 in octave 5 is table entry 1000 Hz).
std::vector<uint8_t> ToneSong(uint32_t rows) {
  // One channel at 50 rows per second, the same cell in each row: 100 rows last 2 s.
  test::SongRecipe s;
  s.channels = 1;
  s.rowsPerSecond = 50;
  for (uint32_t r = 0; r < rows; ++r) {
    test::Cell c;
    // The pitch is in the low byte and the octave from bit 8 up.
    c.word = 244 | (5 << 8);
    c.volume = 255;
    c.cutoff = 255;
    s.rows.push_back({c});
  }
  return test::BuildSongBytes(s);
}

std::vector<int16_t> RenderBytes(const std::vector<uint8_t>& song, uint64_t frames) {
  std::string error;
  // Renders with default settings. On failure it returns an empty vector, which the callers' size
  // checks then catch.
  const RenderSong s = OpenRender(song, RenderSettings{}, error);
  EXPECT_TRUE(s) << error;
  std::vector<int16_t> out;
  if (!s) return out;
  // The callback gets n stereo frames, so 2 * n values, and returns true to keep rendering.
  RenderFrames(s.get(), frames, [&](const int16_t* f, uint32_t n) {
    out.insert(out.end(), f, f + 2 * n);
    return true;
  });
  return out;
}

// Amplitudes (1.0 = full scale) of the harmonics of 1/period in samples, from the mean of
// whole periods of one channel: bin k is k / period of the rate.
std::vector<double> PeriodSpectrum(const std::vector<float>& frames, size_t first, size_t period,
                                   size_t periods) {
  // Sums `periods` consecutive periods of the left channel (even indices), starting at frame
  // `first`.
  std::vector<double> mean(period, 0.0);
  for (size_t p = 0; p < periods; ++p)
    for (size_t i = 0; i < period; ++i) mean[i] += frames[2 * (first + p * period + i)];
  // Bins 0 to period/2, the one-sided spectrum of a real signal.
  std::vector<double> amp(period / 2 + 1);
  for (size_t k = 0; k < amp.size(); ++k) {
    std::complex<double> sum = 0;
    for (size_t i = 0; i < period; ++i)
      sum += mean[i] / periods * std::polar(1.0, -2 * M_PI * double(k * i) / double(period));
    // Dividing by period gives the mean, and bins above 0 are doubled because a real sine splits
    // its energy between bin k and bin period-k. A 0.5-amplitude sine on bin k gives |sum| =
    // 0.25·period, which becomes 0.5.
    amp[k] = std::abs(sum) * (k == 0 ? 1.0 : 2.0) / period;
  }
  return amp;
}

TEST(Resample, AToneAt44100KeepsItsPitchLengthAndGetsNoAliases) {
  const std::vector<uint8_t> song = ToneSong(100);  // 2 s
  // 96000 frames at 48000 are the whole 2 s song.
  const uint64_t frames = 96000;
  const std::vector<int16_t> original = RenderBytes(song, frames);
  ASSERT_EQ(original.size(), 2 * frames);

  OutputChain chain;
  std::string error;
  ChainSettings s;
  s.rate = 44100;
  // Only the rate is changed. The frame count given is the input length.
  ASSERT_TRUE(OpenChain(chain, s, frames, error)) << error;
  std::vector<float> out;
  const FloatSink sink = [&](const float* f, size_t n) {
    out.insert(out.end(), f, f + 2 * n);
    return true;
  };
  for (size_t i = 0; i < frames; i += 2048)
    ASSERT_TRUE(ChainFrames(chain, original.data() + 2 * i, std::min<size_t>(2048, frames - i),
                            sink, error));
  ASSERT_TRUE(FinishChain(chain, sink, error));
  CloseChain(chain);
  // 96000 · 44100 / 48000 = 88200 output frames, with one frame of slack allowed.
  const double exact = frames * 44100.0 / 48000.0;
  EXPECT_LE(std::fabs(out.size() / 2.0 - exact), 1.0);

  // 1 kHz repeats every 44.1 samples: 441 samples hold 10 periods, so every harmonic of the
  // tone falls on a multiple of 10 of the 100 Hz bins, and anything else is an alias or noise.
  const std::vector<double> amp = PeriodSpectrum(out, 4410, 441, 150);
  // The search starts at bin 1, so DC is never taken as the peak.
  size_t loudest = 1;
  for (size_t k = 1; k < amp.size(); ++k)
    if (amp[k] > amp[loudest]) loudest = k;
  EXPECT_EQ(loudest, 10u) << "the peak is not at 1 kHz";
  // -90 dB is about 3.2e-5 of full scale.
  const double floor = std::pow(10.0, -90 / 20.0);
  for (size_t k = 1; k < amp.size(); ++k) {
    if (k % 10 != 0) {
      EXPECT_LT(amp[k], floor) << "component at " << k * 100 << " Hz";
    }
  }
  // The check means something: the tone has harmonics above 22050 Hz that a converter
  // without its filter would fold back below it.
  const std::vector<float> source = AsFloats(original);
  // At 48000, one 1 kHz period is exactly 48 samples, so bin k is k kHz. Bins 23 and 24 lie above
  // 22050 Hz, and at least one of them must exceed -50 dB (100 times the floor).
  const std::vector<double> high = PeriodSpectrum(source, 4800, 48, 1500);
  EXPECT_GT(std::max(high[23], high[24]), 100 * floor);
}

// ---- loudness

TEST(Loudness, MeasuresTheReferenceSineAndTheOffset) {
  // A stereo 1 kHz sine at -23 dBFS reads -23.0 LUFS (EBU Tech 3341, case 1).
  const uint32_t rate = 48000;
  // -23 dBFS as a linear amplitude, about 0.0708.
  const double a = std::pow(10.0, -23 / 20.0);
  // 20 s of stereo.
  std::vector<float> x(2 * 20 * rate);
  for (size_t i = 0; i < x.size() / 2; ++i)
    x[2 * i] = x[2 * i + 1] = static_cast<float>(a * std::sin(2 * M_PI * 1000 * i / rate));
  LoudnessMeter m;
  Loudness l;
  std::string error;
  ASSERT_TRUE(OpenLoudnessMeter(m, rate, error));
  ASSERT_TRUE(AddToLoudness(m, x.data(), x.size() / 2, error));
  ASSERT_TRUE(FinishLoudness(m, l, error));
  EXPECT_NEAR(l.integrated, -23.0, 0.1);
  EXPECT_NEAR(PeakDb(l.samplePeak), -23.0, 0.05);
  EXPECT_NEAR(PeakDb(l.truePeak), -23.0, 0.2);
  // Whole periods of a sine average to zero.
  EXPECT_NEAR(l.dcOffset[0], 0.0, 1e-6);

  // Adds 0.17 to both channels. The meter is opened again, so this pass is measured on its own.
  for (float& v : x) v += 0.17f;
  ASSERT_TRUE(OpenLoudnessMeter(m, rate, error));
  ASSERT_TRUE(AddToLoudness(m, x.data(), x.size() / 2, error));
  ASSERT_TRUE(FinishLoudness(m, l, error));
  EXPECT_NEAR(l.dcOffset[0], 0.17, 1e-6);
  EXPECT_NEAR(l.dcOffset[1], 0.17, 1e-6);
}

TEST(Loudness, NormalizeGainReachesTheTargetUnlessThePeakForbidsIt) {
  // Gains in dB. The rows imply a target of -18 LUFS: -24 gets +6 and -8.4 gets -9.6. For -30 at a
  // -4 dBTP peak, +12 would push the peak to +8, so the gain stops at -1 - 0.05 - (-4) = 2.95.
  struct Case {
    double integrated, truePeakDb, gain;
  } cases[] = {
      {-24, -10, 6},              // loudness decides
      {-8.4, -3.3, -9.6},         // quieter: the peak goes down as well
      {-30, -4, 2.95},            // the peak would pass -1 dBTP: stop 0.05 below it
      {-HUGE_VAL, -HUGE_VAL, 0},  // silence stays as it is
  };
  for (const Case& c : cases) {
    Loudness l;
    l.integrated = c.integrated;
    // A true peak of -infinity dB becomes a linear peak of 0.
    l.truePeak = std::isfinite(c.truePeakDb) ? std::pow(10.0, c.truePeakDb / 20) : 0;
    EXPECT_NEAR(NormalizeGainDb(l), c.gain, 1e-9) << c.integrated;
  }
}

// --normalize's path on the demo songs: measure, set the gain, write 16-bit WAV, then measure
// the file again with libebur128.
TEST(Loudness, NormalizedDemoSongsMeasureMinus18AgainFromTheFile) {
  for (const char* name : {"pocket", "tidepool", "demo"}) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(
        ReadFileBytes(std::string(QUANDOR_SOURCE_DIR) + "/songs/" + name + ".sng", bytes, error));
    MeasureRequest m;
    m.song = &bytes;
    // The DC block is on, as on the normalize path; measurement and file use the same chain
    // settings.
    m.chain.dcBlock = true;
    Loudness before;
    ASSERT_TRUE(MeasureRender(m, before, error)) << error;
    // The measured gain goes into m.chain, and that chain then renders the file, so the file is
    // what gets measured again.
    m.chain.gainDb = NormalizeGainDb(before);
    // The file: the same chain with the gain, through the WAV encoder.
    const RenderSong song = OpenRender(bytes, RenderSettings{}, error);
    ASSERT_TRUE(song) << error;
    const uint64_t frames = SongFrames(song.get(), 0);
    OutputChain chain;
    ASSERT_TRUE(OpenChain(chain, m.chain, frames, error));
    EncodeSettings es;
    es.frames = frames;
    MemoryOut file;
    // The sink cannot seek, so the WAV encoder must rely on es.frames for the length it writes up
    // front.
    AudioEncoder* e = OpenEncoder(es, file.Sink(false), error);
    ASSERT_NE(e, nullptr) << error;
    const FloatSink sink = [&](const float* f, size_t n) { return EncodeFrames(e, f, n, error); };
    // Each rendered block goes through the chain, whose sink passes it to the encoder. A false
    // from either stops the render.
    RenderFrames(song.get(), frames, [&](const int16_t* f, uint32_t n) {
      return ChainFrames(chain, f, n, sink, error);
    });
    ASSERT_TRUE(FinishChain(chain, sink, error));
    ASSERT_TRUE(FinishEncoder(e, error)) << error;
    // No clip at 16 bits shows that the peak limit inside the gain kept every sample below full
    // scale.
    EXPECT_EQ(EncoderClips(e).clipped, 0u);
    CloseEncoder(e);
    CloseChain(chain);

    const Decoded d = Decode(WriteTemp(file.bytes, ".wav"));
    LoudnessMeter again;
    Loudness after;
    // Measured at 48000, the rate the default settings render at.
    ASSERT_TRUE(OpenLoudnessMeter(again, 48000, error));
    ASSERT_TRUE(AddToLoudness(again, d.floats.data(), d.floats.size() / 2, error));
    ASSERT_TRUE(FinishLoudness(again, after, error));
    EXPECT_NEAR(after.integrated, kTargetLufs, 0.5) << name;
    EXPECT_LT(PeakDb(after.truePeak), kTruePeakCeilingDb) << name;
  }
}

// ---- tags

TEST(Tags, TitleIsTheMessageUpToItsFirstGap) {
  // The second argument is the title used when the message yields none.
  struct Case {
    std::string message, title;
  } cases[] = {
      {"POCKET  ~~  just two voices", "POCKET"},
      {"  QUANDOR DEMO  ***  eight voices", "QUANDOR DEMO"},
      {"One line\r\nsecond line", "One line"},
      {"", "file.sng"},
      {"     ", "file.sng"},
      {"Caf\x82 \x01", "Caf\xC3\xA9 \xE2\x98\xBA"},  // code page 437 becomes UTF-8
      {std::string(70, 'x'), std::string(64, 'x')},
      {"a very long title that goes on and on with words until it is far too long to keep",
       "a very long title that goes on and on with words until it is far"},
  };
  // The rows show the title ends at a gap of two spaces or a line break. Single spaces stay,
  // leading spaces are trimmed, and the result is capped at 64 characters.
  for (const Case& c : cases) EXPECT_EQ(TitleFromMessage(c.message, "file.sng"), c.title);
}

TEST(Tags, TheLoopIsTaggedWhenTheRenderHoldsItWholeAndUnfaded) {
  test::SongRecipe s;
  s.channels = 2;
  // At 48000, one row is 960 frames. Loop row 10 starts at frame 9600, and rows 10 to 39 make a
  // 28800-frame loop.
  s.rowsPerSecond = 50;  // 960 frames per row
  s.loopRow = 10;
  s.message = "Loop test  --  more";
  s.rows.assign(40, std::vector<test::Cell>(2));
  std::string error;
  const RenderSong song = OpenRender(test::BuildSongBytes(s), RenderSettings{}, error);
  ASSERT_TRUE(song) << error;
  struct Case {
    uint64_t total, fade;
    uint32_t rate;
    bool loop;
    uint64_t start, length;
  } cases[] = {
      {40 * 960, 0, 48000, true, 9600, 28800},         // once through
      {40 * 960 - 1, 0, 48000, false, 0, 0},           // one frame short
      {70 * 960, 30 * 960, 48000, true, 9600, 28800},  // a loop more, its fade after the first
      {70 * 960, 31 * 960, 48000, false, 0, 0},        // the fade reaches into the loop
      {40 * 960, 0, 44100, true, 8820, 26460},         // frames of the file's rate
  };
  for (const Case& c : cases) {
    // The comment names the file by its base name only, without "dir/".
    const AudioTags t = SongTags(song.get(), "dir/loop.sng", c.total, c.fade, c.rate);
    EXPECT_EQ(t.title, "Loop test");
    EXPECT_EQ(t.comment, "loop.sng: 2 channels, 50 rows per second, interleaved");
    EXPECT_EQ(t.hasLoop, c.loop) << c.total << " " << c.fade;
    if (c.loop) {
      EXPECT_EQ(t.loopStart, c.start);
      EXPECT_EQ(t.loopLength, c.length);
    }
  }
}

TEST(Tags, WavChunksAreWellFormed) {
  AudioTags t = SomeTags();
  const std::vector<uint8_t> info = WavInfoChunk(t);
  ASSERT_GE(info.size(), 12u);
  EXPECT_EQ(std::string(info.begin(), info.begin() + 4), "LIST");
  // The size field excludes the 8-byte id-and-size header, and the chunk is padded to an even
  // length.
  EXPECT_EQ(Get32(info.data() + 4), info.size() - 8);
  EXPECT_EQ(info.size() % 2, 0u);
  EXPECT_EQ(std::string(info.begin() + 8, info.begin() + 12), "INFO");
  const std::vector<uint8_t> smpl = WavSmplChunk(t, 44100);
  ASSERT_EQ(smpl.size(), 68u);
  // 1e9 / 44100 = 22675.7, written as 22675.
  EXPECT_EQ(Get32(smpl.data() + 16), 22675u);  // ns per sample at 44100
  EXPECT_EQ(Get32(smpl.data() + 36), 1u);      // one loop
  EXPECT_EQ(Get32(smpl.data() + 52), 1000u);   // start
  // End = start + length - 1 = 1000 + 2500 - 1.
  EXPECT_EQ(Get32(smpl.data() + 56), 3499u);   // end, inclusive
  t.hasLoop = false;
  // Without a loop there is no smpl chunk, and empty tags give no INFO chunk.
  EXPECT_TRUE(WavSmplChunk(t, 48000).empty());
  EXPECT_TRUE(WavInfoChunk(AudioTags{}).empty());
}

// ---- encoders

TEST(Encode, SettingsThatCannotBeWrittenAreRefusedWithTheReason) {
  struct Case {
    AudioFormat format;
    uint32_t rate;
    SampleFormat bits;
    int quality;
    const char* refusal;  // a part of the reason, or "" for accepted
  } cases[] = {
      {AudioFormat::Wav, 48000, SampleFormat::F32, kDefaultQuality, ""},
      {AudioFormat::Flac, 192000, SampleFormat::S24, 8, ""},
      {AudioFormat::Flac, 48000, SampleFormat::F32, kDefaultQuality, "flac stores integers"},
      {AudioFormat::Ogg, 48000, SampleFormat::S24, kDefaultQuality, "for wav and flac"},
      {AudioFormat::Raw, 48000, SampleFormat::S24, kDefaultQuality, "for wav and flac"},
      {AudioFormat::Opus, 44100, SampleFormat::S16, kDefaultQuality, "opus takes the rates"},
      {AudioFormat::Opus, 24000, SampleFormat::S16, 0, ""},
      {AudioFormat::Mp3, 96000, SampleFormat::S16, kDefaultQuality, "mp3 takes the rates"},
      {AudioFormat::Mp3, 22050, SampleFormat::S16, 10, ""},
      {AudioFormat::Ogg, 48000, SampleFormat::S16, 11, "--quality"},
      {AudioFormat::Wav, 48000, SampleFormat::S16, 5, "--quality is for"},
      {AudioFormat::Wav, 7999, SampleFormat::S16, kDefaultQuality, "8000 to 192000"},
  };
  for (const Case& c : cases) {
    EncodeSettings s;
    s.format = c.format, s.rate = c.rate, s.bits = c.bits, s.quality = c.quality;
    const std::string why = CheckEncodeSettings(s);
    // An empty refusal means the settings must be accepted.
    if (*c.refusal == 0) {
      EXPECT_EQ(why, "") << AudioFormatExtension(c.format);
    } else {
      // Only a part of the reason is matched, so its wording can grow without breaking the test.
      EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }
  }
  EncodeSettings tooLong;
  // 2^30 frames × 4 bytes = 2^32 bytes, one more than a 32-bit size can count.
  tooLong.frames = 0x40000000;  // 4 GiB of 16-bit stereo
  EXPECT_NE(CheckEncodeSettings(tooLong).find("too long"), std::string::npos);
}

TEST(Encode, WavAndFlacReadBackExactlyAtEveryDepth) {
  const std::vector<int16_t> all = AllValues();
  const std::vector<float> samples = AsFloats(all);
  struct Case {
    AudioFormat format;
    SampleFormat bits;
    int sfSubtype;
  } cases[] = {{AudioFormat::Wav, SampleFormat::S16, SF_FORMAT_PCM_16},
               {AudioFormat::Wav, SampleFormat::S24, SF_FORMAT_PCM_24},
               {AudioFormat::Wav, SampleFormat::F32, SF_FORMAT_FLOAT},
               {AudioFormat::Flac, SampleFormat::S16, SF_FORMAT_PCM_16},
               {AudioFormat::Flac, SampleFormat::S24, SF_FORMAT_PCM_24}};
  for (const Case& c : cases) {
    for (bool seekable : {true, false}) {
      EncodeSettings s;
      // The announced frame count equals what Encode sends, so FinishEncoder succeeds.
      s.format = c.format, s.bits = c.bits, s.rate = 96000, s.frames = all.size() / 2;
      s.tags = SomeTags();
      const std::string path =
          WriteTemp(Encode(s, samples, seekable), c.format == AudioFormat::Wav ? ".wav" : ".flac");
      const Decoded d = Decode(path);
      SCOPED_TRACE(path);
      EXPECT_EQ(d.info.samplerate, 96000);
      EXPECT_EQ(d.info.channels, 2);
      // The subtype confirms the requested depth was written, not just a format that can hold it.
      EXPECT_EQ(d.info.format & SF_FORMAT_SUBMASK, c.sfSubtype);
      ASSERT_EQ(d.ints.size(), all.size());
      for (size_t i = 0; i < all.size(); ++i) {
        // Float output is compared bit for bit. libsndfile left-justifies integers to 32 bits, so
        // a 16-bit value v reads back as v·65536 from both 16-bit and 24-bit files.
        if (c.bits == SampleFormat::F32)
          ASSERT_EQ(d.floats[i], samples[i]) << i;
        else
          ASSERT_EQ(d.ints[i], all[i] * 65536) << i;
      }
      EXPECT_EQ(d.title, s.tags.title);
      EXPECT_EQ(d.comment, s.tags.comment);
      unlink(path.c_str());
    }
  }
}

TEST(Encode, WavTagsAndLoopReadBackThroughLibsndfile) {
  EncodeSettings s;
  s.frames = 4000;
  s.tags = SomeTags();
  const std::string path = WriteTemp(Encode(s, std::vector<float>(8000, 0.25f)), ".wav");
  const Decoded d = Decode(path);
  EXPECT_EQ(d.title, "T\xC3\xBCne");
  EXPECT_EQ(d.software, "Quandor 9.9");
  EXPECT_EQ(d.comment, "x.sng: 2 channels");
  ASSERT_TRUE(d.haveInstrument);
  ASSERT_EQ(d.instrument.loop_count, 1);
  EXPECT_EQ(d.instrument.loops[0].start, 1000u);
  // libsndfile turns the chunk's inclusive end into an exclusive one.
  EXPECT_EQ(d.instrument.loops[0].end, 3500u);
  EXPECT_EQ(d.instrument.loops[0].mode, SF_LOOP_FORWARD);
  unlink(path.c_str());

  // Without tags the file is the 44-byte header plus 4000 frames × 2 channels × 2 bytes, with no
  // LIST or smpl chunk.
  s.withTags = false;
  EXPECT_EQ(Encode(s, std::vector<float>(8000, 0.25f)).size(), 44u + 16000u);
}

TEST(Encode, FlacCarriesTheVorbisComments) {
  EncodeSettings s;
  s.format = AudioFormat::Flac;
  s.frames = 4000;
  s.tags = SomeTags();
  s.tags.hasReplayGain = true;
  s.tags.trackGainDb = -3.456;
  s.tags.trackPeak = 0.5;
  const std::string path = WriteTemp(Encode(s, std::vector<float>(8000, 0.25f)), ".flac");
  FLAC__StreamMetadata* tags = nullptr;
  // FLAC__metadata_get_tags allocates the block; it is deleted once the strings are copied out.
  ASSERT_TRUE(FLAC__metadata_get_tags(path.c_str(), &tags));
  std::vector<std::string> got;
  for (uint32_t i = 0; i < tags->data.vorbis_comment.num_comments; ++i)
    got.emplace_back(reinterpret_cast<const char*>(tags->data.vorbis_comment.comments[i].entry),
                     tags->data.vorbis_comment.comments[i].length);
  FLAC__metadata_object_delete(tags);
  // The gain is written with two decimals (-3.456 becomes -3.46) and the peak with six. The order
  // of the comments is checked as well.
  const std::vector<std::string> want = {"TITLE=T\xC3\xBCne",
                                         "ENCODER=Quandor 9.9",
                                         "COMMENT=x.sng: 2 channels",
                                         "LOOPSTART=1000",
                                         "LOOPLENGTH=2500",
                                         "REPLAYGAIN_TRACK_GAIN=-3.46 dB",
                                         "REPLAYGAIN_TRACK_PEAK=0.500000"};
  EXPECT_EQ(got, want);
  unlink(path.c_str());
}

TEST(Encode, LossyFormatsDecodeToTheirLengthWithoutSeeking) {
  // 1.5 s of a 440 Hz tone with an odd frame count.
  const uint32_t frames = 72001;
  std::vector<float> tone(2 * frames);
  for (size_t i = 0; i < frames; ++i)
    tone[2 * i] = tone[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * i / 48000));
  for (AudioFormat f : {AudioFormat::Ogg, AudioFormat::Opus}) {
    EncodeSettings s;
    s.format = f;
    s.frames = frames;
    s.tags = SomeTags();
    const std::vector<uint8_t> piped = Encode(s, tone, false);
    // Identical bytes with and without seek show these encoders never seek back.
    EXPECT_EQ(piped, Encode(s, tone, true)) << "the same stream whether it can seek or not";
    const std::string path = WriteTemp(piped, f == AudioFormat::Ogg ? ".ogg" : ".opus");
    const Decoded d = Decode(path);
    // The decoded length matches the announced 72001 frames exactly, odd count included.
    EXPECT_EQ(d.info.frames, frames) << AudioFormatExtension(f);
    EXPECT_EQ(d.title, s.tags.title);
    unlink(path.c_str());
  }
  EncodeSettings mp3;
  mp3.format = AudioFormat::Mp3;
  mp3.frames = frames;
  MemoryOut pipe;
  std::string error;
  // MP3 refuses a sink that cannot seek, with a reason naming that.
  EXPECT_EQ(OpenEncoder(mp3, pipe.Sink(false), error), nullptr);
  EXPECT_NE(error.find("cannot seek"), std::string::npos);
  const std::string path = WriteTemp(Encode(mp3, tone, true), ".mp3");
  const Decoded d = Decode(path);
  EXPECT_EQ(d.info.samplerate, 48000);
  // MP3's length is checked only loosely, as more than 70001 frames.
  EXPECT_GT(d.info.frames, frames - 2000);
  unlink(path.c_str());
}

TEST(Encode, AStreamMustHaveTheLengthItAnnounced) {
  EncodeSettings s;
  // The stream announces 10 frames; f holds 20, so the 11-frame call reads inside the buffer.
  s.frames = 10;
  MemoryOut out;
  std::string error;
  const std::vector<float> f(40, 0.0f);
  AudioEncoder* e = OpenEncoder(s, out.Sink(true), error);
  ASSERT_NE(e, nullptr);
  // Eleven frames exceed the announced 10 and are refused. The later "9 of 10" shows the refused
  // frames were not counted.
  EXPECT_FALSE(EncodeFrames(e, f.data(), 11, error));
  EXPECT_TRUE(EncodeFrames(e, f.data(), 9, error));
  EXPECT_FALSE(FinishEncoder(e, error));
  EXPECT_NE(error.find("9 of 10"), std::string::npos) << error;
  CloseEncoder(e);
}

}  // namespace
}  // namespace quandor::tool
