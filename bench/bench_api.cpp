// Rendering through the C API: an 8-channel song (the real-time factor, as bench_mix measures
// the engine directly), two songs rendered one after the other against two songs on two
// threads at once (the speed-up is the ratio of their times), and the memory one open song
// takes beyond its own bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "quandor/quandor.h"
#include "tests/support/song_builder.h"

namespace {

using quandor::test::Cell;

// The busy 8-channel material of bench_mix: changing notes, pans, pulse widths, filter, noise.
std::vector<uint8_t> BusySong(uint8_t channels, uint32_t seed) {
  quandor::test::SongRecipe recipe;
  recipe.channels = channels;
  std::mt19937 rng(seed);
  for (int r = 0; r < 3000; ++r) {
    std::vector<Cell> row;
    for (int c = 0; c < channels; ++c) {
      uint16_t word = static_cast<uint16_t>((rng() & 0xFF) | (2 + c % 5) << 8 | (rng() & 3) << 12 |
                                            (rng() % 3) << 14);
      if (c == channels - 1 && r % 4 == 0) word |= 0x0800;
      row.push_back(Cell{word, static_cast<uint8_t>(rng()),
                         static_cast<uint8_t>(c % 3 == 0 ? 1 : 0),
                         static_cast<uint8_t>(64 + rng() % 192), static_cast<uint8_t>(rng())});
    }
    recipe.rows.push_back(row);
  }
  return quandor::test::BuildSongBytes(recipe);
}

quandor_song* OpenBusy(uint8_t channels, uint32_t seed) {
  const std::vector<uint8_t> bytes = BusySong(channels, seed);
  quandor_song* song = quandor_open_memory(bytes.data(), bytes.size(), nullptr);
  quandor_set_repeat(song, -1);
  return song;
}

// Renders seconds of audio in the player's 2048-frame buffers.
void RenderSeconds(quandor_song* song, int seconds) {
  std::vector<int16_t> buffer(2 * 2048);
  for (int i = 0; i < seconds * 48000 / 2048; ++i) {
    quandor_render(song, buffer.data(), 2048);
    benchmark::DoNotOptimize(buffer.data());
  }
}

void BM_ApiRender(benchmark::State& state) {
  quandor_song* song = OpenBusy(static_cast<uint8_t>(state.range(0)), 1234);
  int64_t frames = 0;
  for (auto _ : state) {
    RenderSeconds(song, 1);
    frames += 48000 / 2048 * 2048;
  }
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(frames) / 48000.0, benchmark::Counter::kIsRate);
  quandor_close(song);
}
BENCHMARK(BM_ApiRender)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// Two songs, 5 seconds each, one after the other or on two threads at once.
void BM_TwoSongs(benchmark::State& state) {
  const bool threaded = state.range(0) != 0;
  quandor_song* a = OpenBusy(8, 1);
  quandor_song* b = OpenBusy(8, 2);
  for (auto _ : state) {
    if (threaded) {
      std::thread other(RenderSeconds, b, 5);
      RenderSeconds(a, 5);
      other.join();
    } else {
      RenderSeconds(a, 5);
      RenderSeconds(b, 5);
    }
  }
  state.counters["realtime_x"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 10.0, benchmark::Counter::kIsRate);
  quandor_close(a);
  quandor_close(b);
}
BENCHMARK(BM_TwoSongs)->ArgName("threads")->Arg(0)->Arg(1)->UseRealTime()->Unit(
    benchmark::kMillisecond);

// Resident memory of 64 open songs, each rendered a little, less their own bytes, per song.
long ResidentBytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * 4096;
}

void BM_MemoryPerSong(benchmark::State& state) {
  const std::vector<uint8_t> bytes = BusySong(8, 7);
  constexpr int kSongs = 64;
  double perSong = 0;
  for (auto _ : state) {
    std::vector<quandor_song*> songs;
    const long before = ResidentBytes();
    std::vector<int16_t> buffer(2 * 2048);
    for (int i = 0; i < kSongs; ++i) {
      songs.push_back(quandor_open_memory(bytes.data(), bytes.size(), nullptr));
      quandor_render(songs.back(), buffer.data(), 2048);
    }
    const long after = ResidentBytes();
    perSong = static_cast<double>(after - before) / kSongs - static_cast<double>(bytes.size());
    for (quandor_song* s : songs) quandor_close(s);
  }
  state.counters["bytes_beyond_song"] = perSong;
  state.counters["song_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_MemoryPerSong)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
