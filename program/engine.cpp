// The program's one engine and its loaded song: the player plays through it, quandor-tool's
// single-song commands and the tests use it, under the names they have always had. Each name
// below is bound to a field of ProgramSong or TheEngine, so there is one copy of every value;
// the engine code itself (song/, synth/, playback/) only ever sees the structs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "playback/callback.h"
#include "playback/sequencer.h"
#include "shell/fatal.h"
#include "song/song.h"
#include "synth/mixer.h"
#include "synth/tables.h"
#include "synth/timbre.h"
#include "synth/wavetable.h"

namespace quandor {

namespace {
// Owned by this module: the program's engine, playing LoadedSong with PitchTable.
Engine TheEngine{.song = &LoadedSong, .pitchTable = PitchTable, .synth = {}};
Synth& S = TheEngine.synth;
void NoLock() {}

const SynthTables& SharedTables() {
  return Tables();
}
}  // namespace

// Song (main thread; the audio thread reads it while playing).
std::string SongFileName;
Song LoadedSong;
uint8_t*& SongBuffer = LoadedSong.SongBuffer;
uint32_t& SongSize = LoadedSong.SongSize;
uint8_t& songFlags = LoadedSong.songFlags;
uint16_t& rowsPerSecond = LoadedSong.rowsPerSecond;
uint32_t& loopRow = LoadedSong.loopRow;
uint16_t& messageLength = LoadedSong.messageLength;
std::string& message = LoadedSong.message;
uint32_t& unpackedSize = LoadedSong.unpackedSize;
uint16_t& headerSize = LoadedSong.headerSize;
uint8_t& RowSize = LoadedSong.RowSize;
uint32_t& RowCount = LoadedSong.RowCount;
uint32_t& FramesPerTick = LoadedSong.FramesPerTick;
void (*FetchRow)() = FetchInterleavedRow;
std::atomic<uint8_t> (&RowBuffer)[48] = TheEngine.RowBuffer;
std::string LoadError;

// Tables: the pitch table follows sampleRate; the rest are the shared ones.
uint16_t sampleRate = 44100;
uint32_t PitchTable[4096];
const uint8_t (&NoiseTable)[4096] = SharedTables().NoiseTable;
const uint16_t (&ShapeTable)[256][256] = SharedTables().ShapeTable;
const uint8_t (&SineSource)[512] = SharedTables().SineSource;
const uint8_t (&ShiftedSineSource)[512] = SharedTables().ShiftedSineSource;

// Synth.
Voice (&Voices)[8] = S.Voices;
uint8_t& lastVoice = S.lastVoice;
uint8_t (&HarmonicBanks)[16] = S.timbre.HarmonicBanks;
uint8_t (&HarmonicSources)[2][512] = S.timbre.HarmonicSources;
uint8_t& BankSelect = S.timbre.BankSelect;
std::atomic<uint8_t> (&Wavetable)[512] = S.timbre.Wavetable;
std::atomic<uint32_t>& WavetableGeneration = S.timbre.WavetableGeneration;

// Sequencer and callback.
std::atomic<uint32_t>& CurrentRow = TheEngine.CurrentRow;
std::atomic<uint32_t>& PlayClock = TheEngine.PlayClock;
std::atomic<uint8_t> (&MuteFlags)[8] = TheEngine.MuteFlags;
std::atomic<bool>& BoostMode = TheEngine.BoostMode;
uint16_t& TickCountdown = TheEngine.TickCountdown;
std::atomic<int16_t> (&ScopeBuffer)[65536] = TheEngine.ScopeBuffer;
std::atomic<uint32_t>& CallbackFrames = TheEngine.CallbackFrames;
void (*LockAudio)() = NoLock;
void (*UnlockAudio)() = NoLock;

Engine* ProgramEngine() {
  return &TheEngine;
}

// ---- Tables and timbre ----

void InitSynthTables() {
  BuildPitchTable(PitchTable, sampleRate);
  S.timbre.random = Tables().randomAfterNoise;
}

void BuildPitchTable() {
  BuildPitchTable(PitchTable, sampleRate);
}

uint32_t PitchIncrement(uint16_t index) {
  return PitchIncrement(index, sampleRate);
}

uint32_t Random(uint32_t n) {
  return Random(&S.timbre.random, n);
}

void BuildWavetable() {
  BuildWavetable(&S.timbre);
}

void LoadStartupTimbre() {
  std::memcpy(HarmonicBanks, HarmonicPresets[0], 16);
  std::memcpy(HarmonicSources[0], SineSource, 512);
  std::memcpy(HarmonicSources[1], SineSource, 512);
}

// ---- Voices ----

void MixFrames(int16_t* frames, uint32_t count) {
  MixFrames(&S, frames, count);
}

void MixFramesReference(int16_t* frames, uint32_t count) {
  MixFramesReference(&S, frames, count);
}

void MixFramesWith(MixKernel kernel, int16_t* frames, uint32_t count) {
  MixFramesWith(&S, kernel, frames, count);
}

void ResetVoices() {
  ResetVoices(&S);
}

// ---- Song ----

namespace {
bool Reject() {
  if (lastVoice > 7) lastVoice = 0;  // the mixer indexes Voices with it
  ReleaseSong();
  return false;
}

// Reads the whole file into a new buffer; any failure ends the program with the fatal report.
void ReadSongFile(uint8_t*& buffer, uint32_t& size) {
  std::string path = SongFileName.substr(0, 255);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ReportFatal(ErrnoToCode(errno));
  struct stat st;
  if (fstat(fd, &st) != 0) ReportFatal(ErrnoToCode(errno));
  if (S_ISDIR(st.st_mode)) ReportFatal(5);  // a directory cannot be read as a song
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFu) ReportFatal(203);
  size = static_cast<uint32_t>(st.st_size);
  buffer = new (std::nothrow) uint8_t[size ? size : 1];
  if (!buffer) ReportFatal(203);
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buffer + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ReportFatal(ErrnoToCode(errno));
    }
    if (n == 0) ReportFatal(100);  // fewer bytes than the size promised
    got += static_cast<size_t>(n);
  }
  if (close(fd) != 0) ReportFatal(ErrnoToCode(errno));
}
}  // namespace

void ReleaseSong() {
  FreeSong(&LoadedSong);
}

bool LoadSong() {
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  ReadSongFile(buffer, size);
  return LoadSongBuffer(buffer, size);
}

bool LoadSongBytes(const uint8_t* data, size_t size) {
  const LoadStatus status = ParseSong(data, size, sampleRate, &LoadedSong, &LoadError);
  if (status == LoadStatus::OutOfMemory) ReportFatal(203);
  // The parse sets the channel count once it gets that far; the mixer follows it.
  const bool reachedChannels = status == LoadStatus::Ok || status >= LoadStatus::BadChannelCount;
  if (reachedChannels) lastVoice = LoadedSong.lastVoice;
  FetchRow = (songFlags & 0x10) ? FetchInterleavedRow : FetchPlanarRow;
  if (status != LoadStatus::Ok) return Reject();
  return true;
}

bool LoadSongBuffer(uint8_t* buffer, uint32_t size) {
  const bool ok = LoadSongBytes(buffer, size);
  delete[] buffer;
  return ok;
}

void FetchInterleavedRow() {
  FetchEngineRow(ProgramEngine());
}

void FetchPlanarRow() {
  FetchEngineRow(ProgramEngine());
}

// ---- Sequencer, callback, transport ----

void SequencerTick() {
  SequencerTick(ProgramEngine());
}

void ResetSequencer() {
  ResetSequencer(ProgramEngine());
}

void ResetCallbackState() {
  ResetCallbackState(ProgramEngine());
}

void ResetEngine() {
  ResetPlayState(ProgramEngine());
}

void ResetToStartupState() {
  InitSynthTables();
  sampleRate = 48000;
  BuildPitchTable();
  BankSelect = 0;
  LoadStartupTimbre();
  BuildWavetable();
  ResetEngine();
}

void AudioCallback(void* userdata, uint8_t* stream, int len) {
  Engine* engine = userdata ? static_cast<Engine*>(userdata) : ProgramEngine();
  // Exactly len div 4 frames; the frame counter covers at most the 65536 scope entries.
  const uint32_t frames = len > 0 ? static_cast<uint32_t>(len) / 4 : 0;
  RunCallback(engine, reinterpret_cast<int16_t*>(stream), frames);
}

void RestartSong() {
  LockAudio();
  RestartSong(ProgramEngine());
  UnlockAudio();
}

void SeekForward() {
  LockAudio();
  SeekForward(ProgramEngine());
  UnlockAudio();
}

void SeekBack() {
  LockAudio();
  SeekBack(ProgramEngine());
  UnlockAudio();
}

}  // namespace quandor
