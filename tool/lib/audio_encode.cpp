/*
 * Encodes interleaved stereo float frames into raw PCM, WAV, FLAC, Ogg Vorbis, Ogg Opus or MP3,
 * sending every byte through a ByteSink that may or may not be able to seek. The caller runs
 * OpenEncoder (which checks the settings and writes the headers), then EncodeFrames any number of
 * times, then FinishEncoder, and always ends with CloseEncoder. The AudioEncoder is shared by all
 * these steps and by the library callbacks: it keeps the sink position and high-water length, a
 * sticky write-failure flag, the clip counter and scratch buffers that are reused from one call to
 * the next. The frame count announced in the settings fixes the WAV sizes and the Opus packet plan
 * up front, and any other total written is an error.
 */
#include "tool/lib/audio_encode.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <ogg/ogg.h>
#include <opus/opus.h>
#include <sndfile.h>
#include <vorbis/vorbisenc.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace quandor::tool {

// Leaves bits untouched and returns false for any other text.
bool ParseSampleFormat(const std::string& text, SampleFormat& bits) {
  if (text == "16")
    bits = SampleFormat::S16;
  else if (text == "24")
    bits = SampleFormat::S24;
  else if (text == "32f")
    bits = SampleFormat::F32;
  else
    return false;
  return true;
}

namespace {

// S16 gives 2 and S24 gives 3; F32, and anything else, gives 4.
int BytesPerSample(SampleFormat b) {
  return b == SampleFormat::S16 ? 2 : b == SampleFormat::S24 ? 3 : 4;
}

bool IsLossy(AudioFormat f) {
  return f == AudioFormat::Ogg || f == AudioFormat::Opus || f == AudioFormat::Mp3;
}

bool OneOf(uint32_t rate, std::initializer_list<uint32_t> rates) {
  for (uint32_t r : rates)
    if (r == rate) return true;
  return false;
}

// The bytes of a WAV file before its samples.
uint64_t WavHeaderSize(const EncodeSettings& s) {
  // RIFF header 12, fmt chunk header 8, fmt body 16 for PCM (or 18 for float plus a 12-byte fact
  // chunk), and the data chunk header 8; for example, 16-bit without tags comes to 44. This must
  // match WavHeaderBytes byte for byte.
  uint64_t size = 12 + 8 + (s.bits == SampleFormat::F32 ? 18 + 12 : 16) + 8;
  if (s.withTags) size += WavInfoChunk(s.tags).size() + WavSmplChunk(s.tags, s.rate).size();
  return size;
}

}  // namespace

// Returns an empty string when the settings are usable, otherwise the message of the first check
// that fails, in the order below.
std::string CheckEncodeSettings(const EncodeSettings& s) {
  if (s.rate < kMinRate || s.rate > kMaxRate) return "the rate must be 8000 to 192000";
  if (s.bits != SampleFormat::S16) {
    if (s.format == AudioFormat::Flac && s.bits == SampleFormat::F32)
      return "flac stores integers: --bits 16 or 24 (32f needs wav)";
    if (s.format != AudioFormat::Wav && s.format != AudioFormat::Flac)
      return std::string("--bits 24 and 32f are for wav and flac, not ") +
             AudioFormatExtension(s.format);
  }
  // kDefaultQuality marks a quality that was not given, so it skips the range check and the format
  // check.
  if (s.quality != kDefaultQuality && (s.quality < 0 || s.quality > 10))
    return "--quality must be 0 to 10";
  if (s.quality != kDefaultQuality && !IsLossy(s.format) && s.format != AudioFormat::Flac)
    return std::string("--quality is for flac, ogg, opus and mp3, not ") +
           AudioFormatExtension(s.format);
  if (s.format == AudioFormat::Opus && !OneOf(s.rate, {8000, 12000, 16000, 24000, 48000}))
    return "opus takes the rates 8000, 12000, 16000, 24000 and 48000";
  if (s.format == AudioFormat::Mp3 &&
      !OneOf(s.rate, {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}))
    return "mp3 takes the rates 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 and 48000";
  // The RIFF size field is 32 bits and counts everything after its first 8 bytes. For 16-bit
  // stereo with a 44-byte header, that allows (0xFFFFFFFF - 36) / 4, so at most 1073741814 frames.
  if (s.format == AudioFormat::Wav &&
      WavHeaderSize(s) - 8 + s.frames * 2 * BytesPerSample(s.bits) > 0xFFFFFFFFull)
    return "too long for a WAV file (4 GiB at most); use flac or raw";
  return "";
}

bool EncoderNeedsSeek(AudioFormat format) {
  // FLAC completes its stream header (MD5, frame sizes) at the end; LAME its gapless tag.
  return format == AudioFormat::Flac || format == AudioFormat::Mp3;
}

// One per open stream. Only the members of the format in s.format are ever set; the others stay
// null or false, and CloseEncoder relies on this to know what to free.
struct AudioEncoder {
  EncodeSettings s;
  ByteSink sink;
  uint64_t pos = 0, length = 0;  // where the sink is, and how far it has been written
  // Sticky: once it is set, Write and SeekTo refuse everything, so a sink that failed gets no more
  // bytes; CloseEncoder sets it on purpose.
  bool writeFailed = false;
  uint64_t written = 0;  // frames
  ClipCount clips;
  // Scratch buffers that live as long as the encoder; bytes also receives each Opus packet.
  std::vector<int16_t> s16;
  std::vector<int32_t> s32;
  std::vector<float> f32;
  std::vector<uint8_t> bytes;
  // FLAC
  FLAC__StreamEncoder* flac = nullptr;
  FLAC__StreamMetadata* flacTags = nullptr;
  // Ogg, for Vorbis and Opus
  bool oggOpen = false;
  ogg_stream_state ogg{};
  // Vorbis
  bool vorbisOpen = false;
  vorbis_info vi{};
  vorbis_comment vc{};
  vorbis_dsp_state vd{};
  vorbis_block vb{};
  // MP3: whether LAME has been set up (on the first frames written)
  bool mp3Started = false;
  // Opus
  OpusEncoder* opus = nullptr;
  uint32_t opusFrame = 0;  // input frames per packet (20 ms)
  uint32_t opusScale = 1;  // 48000 / rate: the granule positions count 48 kHz samples
  // opusPreSkip is in 48 kHz samples; opusPackets is the whole packet plan made at open;
  // opusPacketsDone counts the audio packets written so far.
  uint64_t opusPreSkip = 0, opusPackets = 0, opusPacketsDone = 0;
  // Interleaved samples, already converted, that wait for a full 20 ms packet.
  std::vector<float> opusPending;
  // MP3
  SNDFILE* sound = nullptr;
};

namespace {

// Every byte of output goes through here. pos and the high-water length are what the FLAC and
// libsndfile tell, seek and length callbacks report.
bool Write(AudioEncoder* e, const void* data, size_t size) {
  if (e->writeFailed) return false;
  if (size == 0) return true;
  if (!e->sink.write(data, size)) {
    e->writeFailed = true;
    return false;
  }
  e->pos += size;
  if (e->pos > e->length) e->length = e->pos;
  return true;
}

// Fails when the sink has no seek. It moves pos but never length.
bool SeekTo(AudioEncoder* e, uint64_t offset) {
  if (!e->sink.seek || e->writeFailed || !e->sink.seek(offset)) return false;
  e->pos = offset;
  return true;
}

// Little-endian, low byte first: Put(out, 0x1234, 2) pushes 0x34 and then 0x12.
void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters with no terminator.
void PutId(std::vector<uint8_t>& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}

// ---- WAV

}  // namespace

// Built entirely from s.frames, so the file is finished without seeking back. The 32-bit casts
// hold because CheckEncodeSettings limits the size.
std::vector<uint8_t> WavHeaderBytes(const EncodeSettings& s) {
  const bool isFloat = s.bits == SampleFormat::F32;
  const uint32_t sampleBytes = BytesPerSample(s.bits);
  const uint64_t data = s.frames * 2 * sampleBytes;
  std::vector<uint8_t> h;
  PutId(h, "RIFF");
  Put(h, static_cast<uint32_t>(WavHeaderSize(s) - 8 + data), 4);
  PutId(h, "WAVE");
  PutId(h, "fmt ");
  Put(h, isFloat ? 18 : 16, 4);
  Put(h, isFloat ? 3 : 1, 2);  // IEEE float or PCM
  Put(h, 2, 2);
  Put(h, s.rate, 4);
  // Byte rate; for example, 44100 Hz at 16 bits gives 44100 * 2 * 2 = 176400.
  Put(h, s.rate * 2 * sampleBytes, 4);
  Put(h, 2 * sampleBytes, 2);
  Put(h, 8 * sampleBytes, 2);
  if (isFloat) {
    Put(h, 0, 2);  // no extension
    PutId(h, "fact");
    Put(h, 4, 4);
    // The fact chunk holds the frame count per channel, not the sample count.
    Put(h, static_cast<uint32_t>(s.frames), 4);
  }
  if (s.withTags) {
    for (const std::vector<uint8_t>& c : {WavInfoChunk(s.tags), WavSmplChunk(s.tags, s.rate)})
      h.insert(h.end(), c.begin(), c.end());
  }
  PutId(h, "data");
  Put(h, static_cast<uint32_t>(data), 4);
  return h;
}

namespace {

// The whole header goes out before any sample, so WAV works on a sink that cannot seek, as long as
// the announced frame count is right.
bool OpenWav(AudioEncoder* e) {
  const std::vector<uint8_t> h = WavHeaderBytes(e->s);
  return Write(e, h.data(), h.size());
}

// Raw and WAV samples as little-endian bytes whatever the host order.
bool WritePcm(AudioEncoder* e, const float* in, size_t count) {
  const size_t n = 2 * count;
  std::vector<uint8_t>& b = e->bytes;
  b.clear();
  // Raw output is always 16-bit, whatever s.bits says.
  switch (e->s.format == AudioFormat::Raw ? SampleFormat::S16 : e->s.bits) {
    case SampleFormat::S16:
      e->s16.resize(n);
      ToInt16(in, n, e->s16.data(), e->clips);
      for (int16_t v : e->s16) Put(b, static_cast<uint16_t>(v), 2);
      break;
    case SampleFormat::S24:
      e->s32.resize(n);
      ToInt24(in, n, e->s32.data(), e->clips);
      // Put keeps the low 3 bytes of the two's-complement value, which gives signed 24-bit
      // little-endian.
      for (int32_t v : e->s32) Put(b, static_cast<uint32_t>(v), 3);
      break;
    case SampleFormat::F32:
      e->f32.resize(n);
      ToFloat(in, n, e->f32.data(), e->clips);
      for (float v : e->f32) {
        uint32_t u;
        // memcpy takes the float's bit pattern, and Put then writes it little-endian.
        std::memcpy(&u, &v, 4);
        Put(b, u, 4);
      }
      break;
  }
  return Write(e, b.data(), b.size());
}

// ---- FLAC

FLAC__StreamEncoderWriteStatus FlacWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                         size_t bytes, uint32_t, uint32_t, void* user) {
  // libFLAC callbacks; user is the AudioEncoder given to init_stream below.
  return Write(static_cast<AudioEncoder*>(user), buffer, bytes)
             ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
             : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}
FLAC__StreamEncoderSeekStatus FlacSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                       void* user) {
  return SeekTo(static_cast<AudioEncoder*>(user), offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                          : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}
FLAC__StreamEncoderTellStatus FlacTell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                       void* user) {
  *offset = static_cast<AudioEncoder*>(user)->pos;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

bool OpenFlac(AudioEncoder* e, std::string& error) {
  const EncodeSettings& s = e->s;
  e->flac = FLAC__stream_encoder_new();
  if (!e->flac) return error = "out of memory", false;
  FLAC__stream_encoder_set_channels(e->flac, 2);
  FLAC__stream_encoder_set_bits_per_sample(e->flac, s.bits == SampleFormat::S24 ? 24 : 16);
  FLAC__stream_encoder_set_sample_rate(e->flac, s.rate);
  // Quality 0..10 onto libFLAC's compression levels 0..8; 5 is flac's own default.
  FLAC__stream_encoder_set_compression_level(
      e->flac, s.quality == kDefaultQuality ? 5 : static_cast<uint32_t>(s.quality * 8 / 10));
  // Lets the header carry the total length even when libFLAC cannot seek back to fill it in.
  FLAC__stream_encoder_set_total_samples_estimate(e->flac, s.frames);
  if (s.withTags) {
    e->flacTags = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (!e->flacTags) return error = "out of memory", false;
    for (const auto& [name, value] : VorbisComments(s.tags)) {
      FLAC__StreamMetadata_VorbisComment_Entry entry;
      if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(),
                                                                          value.c_str()) ||
          !FLAC__metadata_object_vorbiscomment_append_comment(e->flacTags, entry, false))
        return error = "cannot make the tag " + name, false;
    }
    // flacTags stays owned here and is freed in CloseEncoder.
    FLAC__stream_encoder_set_metadata(e->flac, &e->flacTags, 1);
  }
  // Without seek on the sink, the seek and tell callbacks are passed as null, and libFLAC does not
  // go back to rewrite its header.
  const bool seekable = static_cast<bool>(e->sink.seek);
  const FLAC__StreamEncoderInitStatus st = FLAC__stream_encoder_init_stream(
      e->flac, FlacWrite, seekable ? FlacSeek : nullptr, seekable ? FlacTell : nullptr, nullptr, e);
  if (st != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    error = std::string("flac: ") + FLAC__StreamEncoderInitStatusString[st];
    return false;
  }
  return true;
}

// libFLAC takes one int32 per sample at the declared depth, so 16-bit values are widened before
// they are handed over.
bool WriteFlac(AudioEncoder* e, const float* in, size_t count) {
  const size_t n = 2 * count;
  e->s32.resize(n);
  if (e->s.bits == SampleFormat::S24) {
    ToInt24(in, n, e->s32.data(), e->clips);
  } else {
    e->s16.resize(n);
    ToInt16(in, n, e->s16.data(), e->clips);
    for (size_t i = 0; i < n; ++i) e->s32[i] = e->s16[i];
  }
  // count is the number of frames per channel, not samples.
  return FLAC__stream_encoder_process_interleaved(e->flac, e->s32.data(),
                                                  static_cast<uint32_t>(count));
}

// ---- Ogg pages, for Vorbis and Opus

constexpr int kOggSerial = 0x516E6472;  // fixed, so that a render is the same file every time

// With flush set, a page is forced out even when it is not full (after the headers and at the
// end); otherwise only full pages come out.
bool WritePages(AudioEncoder* e, bool flush) {
  ogg_page page;
  while (flush ? ogg_stream_flush(&e->ogg, &page) : ogg_stream_pageout(&e->ogg, &page))
    if (!Write(e, page.header, page.header_len) || !Write(e, page.body, page.body_len))
      return false;
  return true;
}

// ---- Vorbis

bool OpenVorbis(AudioEncoder* e, std::string& error) {
  const EncodeSettings& s = e->s;
  vorbis_info_init(&e->vi);
  vorbis_comment_init(&e->vc);
  e->vorbisOpen = true;
  // Quality 0..10 is oggenc's -q scale; 5 is about 160 kbit/s.
  const float q = (s.quality == kDefaultQuality ? 5 : s.quality) / 10.0f;
  if (vorbis_encode_init_vbr(&e->vi, 2, s.rate, q) != 0)
    return error = "vorbis cannot encode at " + std::to_string(s.rate) + " Hz", false;
  if (s.withTags)
    for (const auto& [name, value] : VorbisComments(s.tags))
      vorbis_comment_add_tag(&e->vc, name.c_str(), value.c_str());
  vorbis_analysis_init(&e->vd, &e->vi);
  vorbis_block_init(&e->vd, &e->vb);
  ogg_stream_init(&e->ogg, kOggSerial);
  e->oggOpen = true;
  ogg_packet id, comments, codebooks;
  vorbis_analysis_headerout(&e->vd, &e->vc, &id, &comments, &codebooks);
  ogg_stream_packetin(&e->ogg, &id);
  if (!WritePages(e, true)) return false;  // the identification header has a page of its own
  ogg_stream_packetin(&e->ogg, &comments);
  ogg_stream_packetin(&e->ogg, &codebooks);
  // Flushing the other two headers makes the audio start on a fresh page.
  return WritePages(e, true);
}

// Takes every block libvorbis has ready and pages out each packet as it comes, so memory does not
// grow with the length of the song.
bool DrainVorbis(AudioEncoder* e) {
  ogg_packet packet;
  while (vorbis_analysis_blockout(&e->vd, &e->vb) == 1) {
    vorbis_analysis(&e->vb, nullptr);
    vorbis_bitrate_addblock(&e->vb);
    while (vorbis_bitrate_flushpacket(&e->vd, &packet)) {
      ogg_stream_packetin(&e->ogg, &packet);
      if (!WritePages(e, false)) return false;
    }
  }
  return true;
}

bool WriteVorbis(AudioEncoder* e, const float* in, size_t count) {
  e->f32.resize(2 * count);
  ToFloat(in, 2 * count, e->f32.data(), e->clips);
  float** buffer = vorbis_analysis_buffer(&e->vd, static_cast<int>(count));
  // libvorbis wants separate channel buffers, so the interleaved input is split here.
  for (size_t i = 0; i < count; ++i) buffer[0][i] = e->f32[2 * i], buffer[1][i] = e->f32[2 * i + 1];
  vorbis_analysis_wrote(&e->vd, static_cast<int>(count));
  return DrainVorbis(e);
}

bool FinishVorbis(AudioEncoder* e) {
  // Writing zero frames tells libvorbis the stream has ended, so the last blocks and the
  // end-of-stream packet can be drained.
  vorbis_analysis_wrote(&e->vd, 0);
  return DrainVorbis(e) && WritePages(e, true);
}

// ---- Opus

bool OpusPacket(AudioEncoder* e, std::vector<uint8_t>& data, bool bos, int64_t granule, bool eos,
                bool flush) {
  // Audio packets are numbered from 2, because OpusHead and OpusTags are 0 and 1.
  ogg_packet p{};
  p.packet = data.data();
  p.bytes = static_cast<long>(data.size());
  p.b_o_s = bos;
  p.e_o_s = eos;
  p.granulepos = granule;
  p.packetno = static_cast<ogg_int64_t>(e->opusPacketsDone) + 2;
  ogg_stream_packetin(&e->ogg, &p);
  return WritePages(e, flush);
}

bool OpenOpus(AudioEncoder* e, std::string& error) {
  const EncodeSettings& s = e->s;
  int err = 0;
  e->opus = opus_encoder_create(static_cast<opus_int32>(s.rate), 2, OPUS_APPLICATION_AUDIO, &err);
  if (!e->opus) return error = std::string("opus: ") + opus_strerror(err), false;
  // Quality 0..10 onto 32 to 256 kbit/s; 5 gives 144.
  const int quality = s.quality == kDefaultQuality ? 5 : s.quality;
  // 0 gives 32000, 5 gives 144000 and 10 gives 256000 bit/s.
  opus_encoder_ctl(e->opus, OPUS_SET_BITRATE(32000 + quality * 22400));
  opus_int32 lookahead = 0;
  opus_encoder_ctl(e->opus, OPUS_GET_LOOKAHEAD(&lookahead));
  // Every rate that CheckEncodeSettings allows divides 48000: 8000 gives 6, 24000 gives 2.
  e->opusScale = 48000 / s.rate;
  // 20 ms of input: 960 frames at 48 kHz, 160 at 8 kHz.
  e->opusFrame = s.rate / 50;
  e->opusPreSkip = static_cast<uint64_t>(lookahead) * e->opusScale;
  // Enough 20 ms packets to cover the pre-skip and every frame; the last granule trims the rest.
  const uint64_t needed = e->opusPreSkip + s.frames * e->opusScale;
  // Rounds up to whole 960-sample packets. For example, 48 kHz, a look-ahead of 312 and 48000
  // frames need 48312, which gives 51 packets (48960 samples).
  e->opusPackets = (needed + 959) / 960;
  // Zero frames with no look-ahead would plan no packet; one is kept so that the stream still ends
  // with an end-of-stream packet.
  if (e->opusPackets == 0) e->opusPackets = 1;
  ogg_stream_init(&e->ogg, kOggSerial);
  e->oggOpen = true;

  std::vector<uint8_t> head;
  // Version 1, two channels.
  head.insert(head.end(), {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2});
  Put(head, static_cast<uint32_t>(e->opusPreSkip), 2);
  // The input rate as given, not 48000.
  Put(head, s.rate, 4);
  Put(head, 0, 2);    // output gain
  head.push_back(0);  // mapping family: mono or stereo
  ogg_packet p{};
  p.packet = head.data();
  p.bytes = static_cast<long>(head.size());
  p.b_o_s = 1;
  p.packetno = 0;
  ogg_stream_packetin(&e->ogg, &p);
  if (!WritePages(e, true)) return false;

  std::vector<uint8_t> tags;
  tags.insert(tags.end(), {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'});
  const std::string vendor = opus_get_version_string();
  Put(tags, static_cast<uint32_t>(vendor.size()), 4);
  tags.insert(tags.end(), vendor.begin(), vendor.end());
  const auto comments =
      s.withTags ? VorbisComments(s.tags) : std::vector<std::pair<std::string, std::string>>{};
  Put(tags, static_cast<uint32_t>(comments.size()), 4);
  for (const auto& [name, value] : comments) {
    const std::string c = name + "=" + value;
    Put(tags, static_cast<uint32_t>(c.size()), 4);
    tags.insert(tags.end(), c.begin(), c.end());
  }
  ogg_packet t{};
  t.packet = tags.data();
  t.bytes = static_cast<long>(tags.size());
  t.packetno = 1;
  ogg_stream_packetin(&e->ogg, &t);
  return WritePages(e, true);
}

// Encodes exactly opusFrame stereo frames into a buffer of at most 4000 bytes, then sends them on
// as the next packet in the plan.
bool EncodeOpusFrame(AudioEncoder* e, const float* pcm, std::string& error) {
  std::vector<uint8_t>& out = e->bytes;
  out.resize(4000);
  const opus_int32 n = opus_encode_float(e->opus, pcm, static_cast<int>(e->opusFrame), out.data(),
                                         static_cast<opus_int32>(out.size()));
  if (n < 0) return error = std::string("opus: ") + opus_strerror(n), false;
  out.resize(static_cast<size_t>(n));
  const bool last = e->opusPacketsDone + 1 == e->opusPackets;
  // A packet's granule is the 48 kHz sample count at its end. The last one carries pre-skip +
  // frames * scale instead, which can be less than packets * 960, so players cut off the padded
  // tail.
  const uint64_t granule =
      last ? e->opusPreSkip + e->s.frames * e->opusScale : (e->opusPacketsDone + 1) * 960;
  // Only the last packet is marked end of stream and flushed.
  if (!OpusPacket(e, out, false, static_cast<int64_t>(granule), last, last)) return false;
  ++e->opusPacketsDone;
  return true;
}

// Encodes as many whole packets as are pending and keeps the rest. It stops at the planned count,
// so the stream never gets a packet after the one marked last.
bool WriteOpus(AudioEncoder* e, const float* in, size_t count, std::string& error) {
  const size_t base = e->opusPending.size();
  e->opusPending.resize(base + 2 * count);
  ToFloat(in, 2 * count, e->opusPending.data() + base, e->clips);
  size_t used = 0;
  while (e->opusPending.size() - used >= 2 * e->opusFrame && e->opusPacketsDone < e->opusPackets) {
    if (!EncodeOpusFrame(e, e->opusPending.data() + used, error)) return false;
    used += 2 * e->opusFrame;
  }
  e->opusPending.erase(e->opusPending.begin(), e->opusPending.begin() + used);
  return true;
}

bool FinishOpus(AudioEncoder* e, std::string& error) {
  // Silence after the end feeds the encoder's look-ahead; the last granule cuts it off.
  while (e->opusPacketsDone < e->opusPackets) {
    // The first pass zero-pads the leftover (less than one packet); the passes after it are pure
    // silence.
    e->opusPending.resize(2 * e->opusFrame, 0.0f);
    if (!EncodeOpusFrame(e, e->opusPending.data(), error)) return false;
    e->opusPending.clear();
  }
  return WritePages(e, true);
}

// ---- MP3 through libsndfile

sf_count_t SfLength(void* user) {
  // libsndfile virtual-I/O callbacks over the same position and length that Write keeps.
  return static_cast<sf_count_t>(static_cast<AudioEncoder*>(user)->length);
}
sf_count_t SfSeek(sf_count_t offset, int whence, void* user) {
  AudioEncoder* e = static_cast<AudioEncoder*>(user);
  const int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(e->pos)
                       : whence == SEEK_END ? static_cast<int64_t>(e->length)
                                            : 0;
  const int64_t to = base + offset;
  if (to < 0) return -1;
  // Seeking to where the sink already is succeeds without calling the sink.
  if (static_cast<uint64_t>(to) == e->pos) return to;
  return SeekTo(e, static_cast<uint64_t>(to)) ? to : -1;
}
// The stream is write-only, so reads return nothing.
sf_count_t SfRead(void*, sf_count_t, void*) {
  return 0;
}
sf_count_t SfWrite(const void* data, sf_count_t count, void* user) {
  return Write(static_cast<AudioEncoder*>(user), data, static_cast<size_t>(count)) ? count : 0;
}
sf_count_t SfTell(void* user) {
  return static_cast<sf_count_t>(static_cast<AudioEncoder*>(user)->pos);
}

// LAME fills some process-wide tables when an encoder is made and set up (on the first
// frames), unguarded; renders on several threads take turns for those two steps.
std::mutex mp3SetUp;

bool OpenMp3(AudioEncoder* e, std::string& error) {
  // One static callback table for all encoders; user carries each encoder.
  static SF_VIRTUAL_IO io = {SfLength, SfSeek, SfRead, SfWrite, SfTell};
  SF_INFO info{};
  info.samplerate = static_cast<int>(e->s.rate);
  info.channels = 2;
  info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  {
    std::lock_guard<std::mutex> lock(mp3SetUp);
    e->sound = sf_open_virtual(&io, SFM_WRITE, &info, e);
  }
  if (!e->sound) return error = std::string("mp3: ") + sf_strerror(nullptr), false;
  int mode = SF_BITRATE_MODE_VARIABLE;
  sf_command(e->sound, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
  // Quality 0..10 onto libsndfile's compression level 1..0 (LAME's -V 9..0); 5 is -V 4.5.
  double level = 1.0 - (e->s.quality == kDefaultQuality ? 5 : e->s.quality) / 10.0;
  sf_command(e->sound, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  if (e->s.withTags) {
    // ID3 tags: title, software and comment; the loop has no standard frame there.
    sf_set_string(e->sound, SF_STR_TITLE, e->s.tags.title.c_str());
    sf_set_string(e->sound, SF_STR_SOFTWARE, e->s.tags.software.c_str());
    sf_set_string(e->sound, SF_STR_COMMENT, e->s.tags.comment.c_str());
  }
  return true;
}

bool WriteMp3(AudioEncoder* e, const float* in, size_t count, std::string& error) {
  e->f32.resize(2 * count);
  ToFloat(in, 2 * count, e->f32.data(), e->clips);
  std::unique_lock<std::mutex> lock(mp3SetUp, std::defer_lock);
  // Only the first write takes the lock, and it holds it until the function returns; every later
  // write of this encoder runs without it.
  if (!e->mp3Started) lock.lock(), e->mp3Started = true;
  if (sf_writef_float(e->sound, e->f32.data(), static_cast<sf_count_t>(count)) !=
      static_cast<sf_count_t>(count))
    return error = sf_strerror(e->sound), false;
  return true;
}

}  // namespace

// Returns null with error set. Whatever was already opened is released through CloseEncoder.
AudioEncoder* OpenEncoder(const EncodeSettings& s, const ByteSink& sink, std::string& error) {
  error = CheckEncodeSettings(s);
  if (!error.empty()) return nullptr;
  // Matches EncoderNeedsSeek for MP3: libsndfile's LAME output cannot be finished without seeking.
  if (s.format == AudioFormat::Mp3 && !sink.seek) {
    error = "mp3 cannot go to an output that cannot seek";
    return nullptr;
  }
  AudioEncoder* e = new AudioEncoder;
  e->s = s;
  e->sink = sink;
  bool ok = true;
  switch (s.format) {
    case AudioFormat::Raw:
      break;
    case AudioFormat::Wav:
      ok = OpenWav(e);
      break;
    case AudioFormat::Flac:
      ok = OpenFlac(e, error);
      break;
    case AudioFormat::Ogg:
      ok = OpenVorbis(e, error);
      break;
    case AudioFormat::Opus:
      ok = OpenOpus(e, error);
      break;
    case AudioFormat::Mp3:
      ok = OpenMp3(e, error);
      break;
  }
  if (!ok) {
    if (error.empty()) error = "cannot write";
    CloseEncoder(e);
    return nullptr;
  }
  return e;
}

// frames holds count interleaved stereo frames. written grows before encoding, so it already
// counts a call that fails.
bool EncodeFrames(AudioEncoder* e, const float* frames, size_t count, std::string& error) {
  if (count == 0) return true;
  // For example, with 100 announced and 90 written, a call with 20 is refused and nothing is
  // written.
  if (e->written + count > e->s.frames) return error = "more frames than announced", false;
  e->written += count;
  bool ok = true;
  switch (e->s.format) {
    case AudioFormat::Raw:
    case AudioFormat::Wav:
      ok = WritePcm(e, frames, count);
      break;
    case AudioFormat::Flac:
      ok = WriteFlac(e, frames, count);
      break;
    case AudioFormat::Ogg:
      ok = WriteVorbis(e, frames, count);
      break;
    case AudioFormat::Opus:
      ok = WriteOpus(e, frames, count, error);
      break;
    case AudioFormat::Mp3:
      ok = WriteMp3(e, frames, count, error);
      break;
  }
  if (!ok && error.empty()) error = "cannot write";
  return ok;
}

// Fails, without finishing the stream, when fewer frames came than were announced.
bool FinishEncoder(AudioEncoder* e, std::string& error) {
  if (e->written != e->s.frames) {
    error = "stopped at frame " + std::to_string(e->written) + " of " + std::to_string(e->s.frames);
    return false;
  }
  bool ok = true;
  switch (e->s.format) {
    case AudioFormat::Raw:
    case AudioFormat::Wav:
      break;
    case AudioFormat::Flac:
      ok = FLAC__stream_encoder_finish(e->flac);
      if (!ok && !e->writeFailed)
        error = std::string("flac: ") + FLAC__stream_encoder_get_resolved_state_string(e->flac);
      break;
    case AudioFormat::Ogg:
      ok = FinishVorbis(e);
      break;
    case AudioFormat::Opus:
      ok = FinishOpus(e, error);
      break;
    case AudioFormat::Mp3: {
      // sf_close lets LAME flush and update its tag by seeking. sound is cleared so that
      // CloseEncoder does not close it a second time.
      const int rc = sf_close(e->sound);
      e->sound = nullptr;
      ok = rc == 0 && !e->writeFailed;
      if (!ok && error.empty() && rc) error = sf_error_number(rc);
      break;
    }
  }
  // A sink failure inside any library callback counts even when the library reported success.
  if (e->writeFailed) ok = false;
  if (!ok && error.empty()) error = "cannot write";
  return ok;
}

const ClipCount& EncoderClips(const AudioEncoder* e) {
  return e->clips;
}

uint64_t EncoderFramesWritten(const AudioEncoder* e) {
  return e->written;
}

// Only s.frames changes: the WAV header already written and the Opus packet plan made at open keep
// the old length, while the frame checks and the last Opus granule use the new one.
void SetEncoderLength(AudioEncoder* e, uint64_t frames) {
  e->s.frames = frames;
}

// Must be called for every encoder, finished or not, and accepts null. It frees only what the
// flags and pointers show was opened.
void CloseEncoder(AudioEncoder* e) {
  if (!e) return;
  // libFLAC and libsndfile end an unfinished stream when deleted: nothing more may reach the
  // output, which an abandoned render leaves as it is.
  e->writeFailed = true;
  if (e->flac) FLAC__stream_encoder_delete(e->flac);
  if (e->flacTags) FLAC__metadata_object_delete(e->flacTags);
  if (e->oggOpen) ogg_stream_clear(&e->ogg);
  if (e->vorbisOpen) {
    vorbis_block_clear(&e->vb);
    vorbis_dsp_clear(&e->vd);
    vorbis_comment_clear(&e->vc);
    vorbis_info_clear(&e->vi);
  }
  if (e->opus) opus_encoder_destroy(e->opus);
  // Still set only when FinishEncoder did not run for an MP3 encoder.
  if (e->sound) sf_close(e->sound);
  delete e;
}

}  // namespace quandor::tool
