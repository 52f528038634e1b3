/*
 * Builds the tags of a rendered song and serializes them either as Vorbis comment pairs or as WAV
 * LIST/INFO and smpl chunks. SongTags takes the title from the song's message via
 * TitleFromMessage, describes the song in the comment, and converts the loop from 48000-Hz frames
 * to the file's rate with ResampledFrames. The serializers read only the AudioTags they are given
 * and emit nothing for empty fields.
 */
#include "tool/lib/audio_tags.h"

#include <algorithm>
#include <cstdio>

#include "quandor_version.h"
#include "song/text.h"
#include "tool/lib/resample.h"

namespace quandor::tool {

std::string TitleFromMessage(const std::string& message, const std::string& fallback) {
  // Stops at the first CR, LF or NUL; the three-character string is built with an explicit length
  // so the NUL is part of it.
  std::string line = message.substr(0, message.find_first_of(std::string("\r\n\0", 3)));
  // A line of only spaces makes find_first_not_of return npos, which min turns into erasing
  // everything.
  line.erase(0, std::min(line.size(), line.find_first_not_of(' ')));
  // A run of two spaces ends the title: "Tune  by someone" keeps "Tune".
  const size_t gap = line.find("  ");
  if (gap != std::string::npos) line.resize(gap);
  const size_t first = line.find_first_not_of(' ');
  line =
      first == std::string::npos ? "" : line.substr(first, line.find_last_not_of(' ') - first + 1);
  constexpr size_t kMax = 64;
  // Over 64 bytes the cut goes at the last space at or before index 64 if that space lies past 32,
  // else hard at 64: a space at 40 gives 40 bytes, a space only at 10 gives 64.
  if (line.size() > kMax) {
    const size_t space = line.rfind(' ', kMax);
    line.resize(space != std::string::npos && space > kMax / 2 ? space : kMax);
  }
  // Cut before conversion, so the 64 counts code page 437 bytes, one per character, not UTF-8
  // bytes.
  return line.empty() ? fallback : Cp437ToUtf8(line);
}

AudioTags SongTags(const quandor_song* song, const std::string& songPath, uint64_t totalFrames,
                   uint64_t fadeFrames, uint32_t rate) {
  AudioTags t;
  const size_t slash = songPath.rfind('/');
  const std::string base = slash == std::string::npos ? songPath : songPath.substr(slash + 1);
  size_t messageLength = 0;
  const uint8_t* message = quandor_get_message(song, &messageLength);
  t.title = TitleFromMessage(
      std::string(reinterpret_cast<const char*>(message), messageLength), base);
  t.software = std::string("Quandor ") + QUANDOR_VERSION_STRING;
  char buf[160];
  const int channels = quandor_get_channels(song);
  std::snprintf(buf, sizeof buf, "%d channel%s, %u rows per second, %s", channels,
                channels > 1 ? "s" : "", quandor_get_rows_per_second(song),
                quandor_get_layout(song) == QUANDOR_LAYOUT_INTERLEAVED ? "interleaved" : "planar");
  t.comment = base + ": " + buf;
  const uint64_t loopStart =
      static_cast<uint64_t>(quandor_get_loop_row(song)) * quandor_get_frames_per_row(song);
  const uint64_t loopEnd = quandor_get_frames_once(song);
  // The unfaded part; a fade longer than the render clamps it to 0 instead of wrapping.
  const uint64_t clean = totalFrames - (fadeFrames < totalFrames ? fadeFrames : totalFrames);
  // E.g. 480000 frames with a 96000-frame fade leave 384000 clean, so a loop ending at frame
  // 300000 is tagged.
  if (loopEnd > loopStart && loopEnd <= clean) {
    t.hasLoop = true;
    // Both ends are converted and the length taken as their difference, so start plus length lands
    // exactly on the converted end.
    t.loopStart = ResampledFrames(loopStart, rate);
    t.loopLength = ResampledFrames(loopEnd, rate) - t.loopStart;
  }
  return t;
}

std::vector<std::pair<std::string, std::string>> VorbisComments(const AudioTags& t) {
  std::vector<std::pair<std::string, std::string>> c;
  if (!t.title.empty()) c.emplace_back("TITLE", t.title);
  if (!t.software.empty()) c.emplace_back("ENCODER", t.software);
  if (!t.comment.empty()) c.emplace_back("COMMENT", t.comment);
  if (t.hasLoop) {
    c.emplace_back("LOOPSTART", std::to_string(t.loopStart));
    c.emplace_back("LOOPLENGTH", std::to_string(t.loopLength));
  }
  if (t.hasReplayGain) {
    char buf[32];
    // Signed with two decimals: -3.5 gives "-3.50 dB", 2 gives "+2.00 dB".
    std::snprintf(buf, sizeof buf, "%+.2f dB", t.trackGainDb);
    c.emplace_back("REPLAYGAIN_TRACK_GAIN", buf);
    std::snprintf(buf, sizeof buf, "%.6f", t.trackPeak);
    c.emplace_back("REPLAYGAIN_TRACK_PEAK", buf);
  }
  return c;
}

namespace {
void Put(std::vector<uint8_t>& out, uint32_t v, int bytes = 4) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutId(std::vector<uint8_t>& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}
}  // namespace

std::vector<uint8_t> WavInfoChunk(const AudioTags& t) {
  std::vector<uint8_t> body;
  PutId(body, "INFO");
  const std::pair<const char*, const std::string*> items[] = {
      {"INAM", &t.title}, {"ISFT", &t.software}, {"ICMT", &t.comment}};
  for (const auto& [id, text] : items) {
    if (text->empty()) continue;
    // At most 65535 bytes per item.
    const std::string s = text->substr(0, 0xFFFF);  // a tag, not a payload
    PutId(body, id);
    // The size counts the terminating NUL but not the pad byte: "Song" gives size 5 and takes 6
    // bytes.
    Put(body, static_cast<uint32_t>(s.size() + 1));
    body.insert(body.end(), s.begin(), s.end());
    body.push_back(0);
    if (body.size() % 2) body.push_back(0);
  }
  // Only the "INFO" type was written, so there is no item and no chunk.
  if (body.size() == 4) return {};
  std::vector<uint8_t> chunk;
  PutId(chunk, "LIST");
  // The LIST size covers the "INFO" type and the items, not the 8-byte chunk header.
  Put(chunk, static_cast<uint32_t>(body.size()));
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

std::vector<uint8_t> WavSmplChunk(const AudioTags& t, uint32_t rate) {
  // No loop, an empty one, or an inclusive end past 32 bits gives no chunk.
  if (!t.hasLoop || t.loopLength == 0 || t.loopStart + t.loopLength - 1 > 0xFFFFFFFFull) return {};
  std::vector<uint8_t> c;
  PutId(c, "smpl");
  // 36 bytes of fixed fields plus one 24-byte loop record.
  Put(c, 36 + 24);
  Put(c, 0);                   // manufacturer
  Put(c, 0);                   // product
  // Truncated: at 48000 Hz this is 20833.
  Put(c, 1000000000u / rate);  // sample period in nanoseconds
  Put(c, 60);                  // MIDI unity note
  Put(c, 0);                   // pitch fraction
  Put(c, 0);                   // SMPTE format
  Put(c, 0);                   // SMPTE offset
  Put(c, 1);                   // loops
  Put(c, 0);                   // sampler data
  Put(c, 0);                   // cue point id
  Put(c, 0);                   // forward loop
  Put(c, static_cast<uint32_t>(t.loopStart));
  // Inclusive end: start 1000 with length 500 gives 1499.
  Put(c, static_cast<uint32_t>(t.loopStart + t.loopLength - 1));
  Put(c, 0);  // fraction
  Put(c, 0);  // play count: forever
  return c;
}

}  // namespace quandor::tool
