// The file job against the disk work it cannot avoid, on the same file in the
// same run: the floor copies the source to a new file in chunks of the job's
// size, flushes it, overwrites the source with zeros, flushes that, deletes
// the source and renames the copy. The job at levels 1 and 5 should take no
// more than 1.10 times the floor. Memory must stay small and flat: the peak
// resident size of a job is under 8 MiB, and on the big file within 1 MiB of
// that of a job on a 16 MiB file.
//
// QUILLOCK_BENCH_JOB_MIB sets the big file's size (default 1024);
// QUILLOCK_BENCH_JOB_ROUNDS the rounds of floor, level 1, level 5 (default 3);
// QUILLOCK_BENCH_CHUNK_SWEEP=1 also times the floor and the job with other
// chunk sizes, to choose the job's. The files go to a fresh directory under TMPDIR
// (default /tmp).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cipher/file_job.h"
#include "platform/dos_files.h"
#include "platform/transfer_buffer.h"

namespace {

namespace fs = std::filesystem;
using quillock::cipher::JobEnd;

constexpr size_t kChunk = quillock::cipher::kChunkSize;

constexpr int64_t kMiB = 1024 * 1024;

int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const long long value = std::atoll(text);
  return value > 0 ? value : fallback;
}

bool WriteAll(int fd, const void* bytes, size_t n) {
  const auto* data = static_cast<const char*>(bytes);
  while (n > 0) {
    const ssize_t put = write(fd, data, n);
    if (put <= 0) return false;
    data += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// A file of `bytes` pseudo-random bytes, already on the disk.
bool MakeFile(const std::string& path, int64_t bytes) {
  std::vector<char> chunk(static_cast<size_t>(kMiB));
  std::mt19937 rng(7);
  for (char& c : chunk) c = static_cast<char>(rng());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (int64_t left = bytes; ok && left > 0;) {
    const auto n = static_cast<size_t>(std::min<int64_t>(left, kMiB));
    chunk[static_cast<size_t>(left) % chunk.size()] ^= 1;  // no two MiB alike
    ok = WriteAll(fd, chunk.data(), n);
    left -= static_cast<int64_t>(n);
  }
  ok = ok && fdatasync(fd) == 0;
  return close(fd) == 0 && ok;
}

// The floor, with plain system calls, in chunks of `chunk` bytes.
bool Floor(const std::string& source, const std::string& copy, size_t chunk) {
  // Placed as the job's own buffer is: the best case of the system's copies.
  quillock::platform::TransferBuffer memory;
  if (!memory.Allocate(chunk)) return false;
  const std::span<uint8_t> buffer = memory.span();
  const int in = open(source.c_str(), O_RDONLY);
  const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (in < 0 || out < 0) return false;
  int64_t size = 0;
  for (;;) {
    const ssize_t got = read(in, buffer.data(), chunk);
    if (got < 0) return false;
    if (got == 0) break;
    if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) return false;
    size += got;
  }
  close(in);
  if (fdatasync(out) != 0 || close(out) != 0) return false;
  const int wipe = open(source.c_str(), O_WRONLY);
  if (wipe < 0) return false;
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  for (int64_t left = size; left > 0;) {
    const auto n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(chunk)));
    if (!WriteAll(wipe, buffer.data(), n)) return false;
    left -= static_cast<int64_t>(n);
  }
  if (fdatasync(wipe) != 0 || close(wipe) != 0) return false;
  return unlink(source.c_str()) == 0 && rename(copy.c_str(), source.c_str()) == 0;
}

// A job on a host path, as the command line runs it.
bool Job(const std::string& path, uint8_t level, size_t chunk = kChunk) {
  quillock::cipher::JobRequest request;
  request.hostPath = path;
  request.chunkSize = chunk;
  request.password = "BENCHMARK";
  request.level = level;
  quillock::cipher::JobReporter silent;
  return quillock::cipher::FileJob(request, silent).end == JobEnd::Done;
}

struct ChildRun {
  bool ok = false;
  double seconds = 0;
  long peakKiB = 0;  // the child's own peak resident size
};

// In a child process, so that each run has a peak of its own.
ChildRun InChild(const std::function<bool()>& work) {
  std::fflush(nullptr);
  const auto began = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return {};
  ChildRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakKiB = usage.ru_maxrss;
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_FileJobAgainstTheFloor(benchmark::State& state) {
  const int64_t bigBytes = EnvNumber("QUILLOCK_BENCH_JOB_MIB", 1024) * kMiB;
  const int64_t smallBytes = 16 * kMiB;
  const int rounds = static_cast<int>(EnvNumber("QUILLOCK_BENCH_JOB_ROUNDS", 3));
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qjXXXXXX";
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("cannot make a directory for the files");
    return;
  }
  struct statvfs space {};
  const int64_t needed = 2 * bigBytes + 2 * smallBytes + 64 * kMiB;
  if (statvfs(dir.c_str(), &space) != 0 ||
      static_cast<int64_t>(space.f_bavail) * static_cast<int64_t>(space.f_frsize) < needed) {
    fs::remove_all(dir);
    state.SkipWithError("not enough free space: set QUILLOCK_BENCH_JOB_MIB lower");
    return;
  }
  const std::string big = dir + "/BIG.DAT";
  const std::string small = dir + "/SMALL.DAT";
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(dir.c_str()) != 0 || !MakeFile(big, bigBytes) ||
      !MakeFile(small, smallBytes)) {
    fs::remove_all(dir);
    state.SkipWithError("cannot write the files");
    return;
  }
  quillock::platform::IoResult();

  std::vector<double> floor, level1, level5;
  long peakBig = 0;
  bool ok = true;
  for (auto _ : state) {
    for (int round = 0; ok && round < rounds; ++round) {
      const ChildRun f = InChild([&] { return Floor(big, dir + "/COPY.DAT", kChunk); });
      const ChildRun a = InChild([&] { return Job(big, 1); });
      const ChildRun b = InChild([&] { return Job(big, 5); });
      ok = f.ok && a.ok && b.ok;
      floor.push_back(f.seconds);
      level1.push_back(a.seconds);
      level5.push_back(b.seconds);
      peakBig = std::max({peakBig, a.peakKiB, b.peakKiB});
    }
  }
  // The floor and the job with other chunk sizes, each the median of the rounds.
  struct SweepPoint {
    size_t chunk;
    double floor;
    double job;
  };
  std::vector<SweepPoint> sweep;
  if (ok && EnvNumber("QUILLOCK_BENCH_CHUNK_SWEEP", 0) != 0) {
    for (const size_t chunk : {size_t{5120}, size_t{64} << 10, size_t{128} << 10, size_t{256} << 10,
                               size_t{1} << 20, size_t{4} << 20}) {
      std::vector<double> floors, jobs;
      for (int round = 0; ok && round < rounds; ++round) {
        const ChildRun f = InChild([&] { return Floor(big, dir + "/COPY.DAT", chunk); });
        const ChildRun j = InChild([&] { return Job(big, 1, chunk); });
        ok = f.ok && j.ok;
        floors.push_back(f.seconds);
        jobs.push_back(j.seconds);
      }
      if (ok) sweep.push_back({chunk, Median(floors), Median(jobs)});
    }
  }
  long peakSmall = 0;
  for (uint8_t level : {1, 5}) {
    const ChildRun s = InChild([&, level] { return Job(small, level); });
    ok = ok && s.ok;
    peakSmall = std::max(peakSmall, s.peakKiB);
  }
  if (chdir(cwd) != 0) ok = false;
  fs::remove_all(dir);
  if (!ok) {
    state.SkipWithError("a run failed");
    return;
  }

  const double floorTime = Median(floor);
  const double ratio1 = Median(level1) / floorTime;
  const double ratio5 = Median(level5) / floorTime;
  const long peakGrowth = peakBig - peakSmall;
  state.counters["floor_s"] = floorTime;
  state.counters["level1_s"] = Median(level1);
  state.counters["level5_s"] = Median(level5);
  state.counters["ratio1"] = ratio1;
  state.counters["ratio5"] = ratio5;
  state.counters["peak16MiB_KiB"] = static_cast<double>(peakSmall);
  state.counters["peakBig_KiB"] = static_cast<double>(peakBig);

  std::printf("\nFile job on %lld MiB in %s, median of %d rounds:\n",
              static_cast<long long>(bigBytes / kMiB), dir.c_str(), rounds);
  std::printf("  floor    %7.3f s\n", floorTime);
  std::printf("  level 1  %7.3f s  %.3f x floor\n", Median(level1), ratio1);
  std::printf("  level 5  %7.3f s  %.3f x floor\n", Median(level5), ratio5);
  std::printf("  peak resident size: %ld KiB on 16 MiB, %ld KiB on %lld MiB (%+ld KiB)\n",
              peakSmall, peakBig, static_cast<long long>(bigBytes / kMiB), peakGrowth);
  for (const SweepPoint& p : sweep) {
    std::printf("  chunks of %8zu bytes: floor %7.3f s, job at level 1 %7.3f s (%.3f x)\n", p.chunk,
                p.floor, p.job, p.job / p.floor);
  }
  const double worst = std::max(ratio1, ratio5);
  std::printf("  %s; %s; %s\n",
              worst <= 1.10   ? "within 1.10 x the floor"
              : worst <= 1.25 ? "within 1.25 x the floor, above 1.10 x"
                              : "SLOW: above 1.25 x the floor",
              peakGrowth <= 1024 ? "memory flat" : "MEMORY GROWS with the file",
              std::max(peakBig, peakSmall) < 8 * 1024 ? "peak under 8 MiB" : "PEAK OVER 8 MiB");
}
BENCHMARK(BM_FileJobAgainstTheFloor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
