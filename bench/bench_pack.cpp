// The stream encoder's sizes and speed at both levels, on the demo songs' row data, generated
// row data and inputs built to be hard for a match finder. Each case runs in a child process
// so that its peak memory (the whole process: input, finder, parse tables, output) is its own.
//   bench_pack [NAME_SUBSTRING]     e.g. bench_pack demo
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "song/depack.h"
#include "song/song.h"
#include "tests/support/song_builder.h"
#include "tool/lib/aplib_pack.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The row data of a song in songs/, unpacked.
Bytes SongRows(const char* name) {
  std::ifstream in(std::string(QUANDOR_SOURCE_DIR) + "/songs/" + name + ".sng", std::ios::binary);
  Bytes file(std::istreambuf_iterator<char>(in), {});
  if (!quandor::test::LoadBytes(file)) return {};
  Bytes rows(quandor::SongBuffer + quandor::headerSize, quandor::SongBuffer + quandor::SongSize);
  quandor::ReleaseSong();
  return rows;
}

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Random stretches, each followed by copies of 300 to 900 bytes from anywhere before: many
// long matches that are never long enough to be taken whole.
Bytes LongRepeats(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v = Random(4096, seed);
  while (v.size() < n) {
    const size_t len = 300 + rng() % 601, from = rng() % (v.size() - len);
    for (size_t i = 0; i < len; ++i) v.push_back(v[from + i]);
    for (int i = 0; i < 8; ++i) v.push_back(static_cast<uint8_t>(rng()));
  }
  v.resize(n);
  return v;
}

// One block of 300 to 900 bytes repeated: every position matches one period back.
Bytes Periodic(size_t n, size_t period, uint32_t seed) {
  Bytes v = Random(period, seed);
  while (v.size() < n) v.push_back(v[v.size() - period]);
  return v;
}

struct Case {
  const char* name;
  std::function<Bytes()> make;
  bool best;  // also measure the best level
};

struct Result {
  size_t input, packed;
  double seconds;
  bool ok;
};

Result Measure(const Bytes& data, quandor::tool::PackLevel level) {
  // Processor time, not wall time: on a shared machine it is the figure that stays put.
  const std::clock_t t0 = std::clock();
  const Bytes stream = quandor::tool::PackAplib(data.data(), data.size(), level);
  const double s = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
  Bytes back(data.size());
  const quandor::DepackResult r =
      quandor::Depack(stream.data(), stream.size(), back.data(), back.size());
  const bool ok = r.status == quandor::DepackStatus::Ok && r.written == data.size() && back == data;
  return {data.size(), stream.size(), s, ok};
}

// Runs one level of one case in a child; prints a line with the child's peak memory.
void Run(const Case& c, quandor::tool::PackLevel level) {
  int fds[2];
  if (pipe(fds) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Bytes data = c.make();
    const Result r = Measure(data, level);
    if (write(fds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Result r{};
  const bool got = read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!got) {
    std::printf("%-28s %-7s failed\n", c.name,
                level == quandor::tool::PackLevel::kBest ? "best" : "default");
    return;
  }
  const double mb = static_cast<double>(r.input) / (1 << 20);
  std::printf("%-28s %-7s %10zu %10zu %7.2f%% %9.3f %9.3f %8.1f %s\n", c.name,
              level == quandor::tool::PackLevel::kBest ? "best" : "default", r.input, r.packed,
              100.0 * static_cast<double>(r.packed) / static_cast<double>(r.input), r.seconds,
              r.seconds / mb, static_cast<double>(usage.ru_maxrss) / 1024.0,
              r.ok ? "" : "ROUND TRIP FAILED");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t k16 = size_t{16} << 20;
  const std::vector<Case> cases = {
      {"demo (8 ch)", [] { return SongRows("demo"); }, true},
      {"pocket (2 ch)", [] { return SongRows("pocket"); }, true},
      {"tidepool (4 ch)", [] { return SongRows("tidepool"); }, true},
      {"tune rows 1.4 MiB", [] { return quandor::test::TuneRows(30000, 8, 1); }, true},
      {"tune rows 16 MiB", [] { return quandor::test::TuneRows(349526, 8, 1); }, true},
      {"zeros 16 MiB", [=] { return Bytes(k16, 0); }, true},
      {"period 300 16 MiB", [=] { return Periodic(k16, 300, 3); }, true},
      {"period 900 16 MiB", [=] { return Periodic(k16, 900, 4); }, true},
      {"repeats 300-900 1 MiB", [] { return LongRepeats(1 << 20, 5); }, true},
      {"repeats 300-900 16 MiB", [=] { return LongRepeats(k16, 6); }, true},
      {"random 1 MiB", [] { return Random(1 << 20, 7); }, true},
      {"random 16 MiB", [=] { return Random(k16, 8); }, true},
  };
  const char* filter = argc > 1 ? argv[1] : nullptr;
  std::printf("%-28s %-7s %10s %10s %8s %9s %9s %8s\n", "input", "level", "bytes", "packed",
              "ratio", "cpu s", "s per MiB", "peak MiB");
  for (const Case& c : cases) {
    if (filter && !std::strstr(c.name, filter)) continue;
    Run(c, quandor::tool::PackLevel::kDefault);
    if (c.best) Run(c, quandor::tool::PackLevel::kBest);
  }
  return 0;
}
