// Batches in large directories, through the scripted console as the user
// runs them: a wildcard batch and a selected batch over 50 small files in a
// directory of 20,000 entries, and one job on a file in a directory of
// 100,000 entries, by its name as typed and by the entry a search found. Directory work per file
// must not grow with the directory: the batches' time per file should stay near that of a job in a
// small directory (the fsyncs of the job are most of it).
//
// QUILLOCK_BENCH_BATCH_ENTRIES sets the batches' directory size (default
// 20000), QUILLOCK_BENCH_JOB_ENTRIES the single job's (default 100000). The
// directories go under TMPDIR (default /tmp) and are removed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cipher/file_job.h"
#include "commands/crypt_command.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/scripted_backend.h"
#include "screen/toolkit.h"
#include "selector/directory_table.h"
#include "state/program_state.h"

namespace {

namespace fs = std::filesystem;
using namespace quillock;

constexpr int kBatchFiles = 50;
constexpr int kSmallEntries = 100;

int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const int value = std::atoi(text);
  return value > 0 ? value : fallback;
}

bool MakeFile(const std::string& path, std::string_view content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return close(fd) == 0 && ok;
}

// A directory of `entries` files: the batch's 50 (BATCH00.DAT to BATCH49.DAT,
// of 1 KiB each) and others, half of them with long mixed-case names that
// need aliases, half plain 8.3 names in lower case. It is the current
// directory while the object lives.
class BenchDirectory {
 public:
  explicit BenchDirectory(int entries) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qbXXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    char name[64];
    const std::string body(1024, 'b');
    for (int i = 0; i < kBatchFiles; ++i) {
      std::snprintf(name, sizeof name, "/batch%02d.dat", i);
      ok_ = ok_ && MakeFile(path_ + name, body);
    }
    for (int i = kBatchFiles; ok_ && i < entries; ++i) {
      if (i % 2 == 0) {
        std::snprintf(name, sizeof name, "/Quarterly Report %06d.txt", i);
      } else {
        std::snprintf(name, sizeof name, "/f%07d.dat", i);
      }
      ok_ = MakeFile(path_ + name, "x");
    }
    saved_ = fs::current_path();
    fs::current_path(path_);
  }
  ~BenchDirectory() {
    std::error_code ec;
    if (!saved_.empty()) fs::current_path(saved_, ec);
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  BenchDirectory(const BenchDirectory&) = delete;
  BenchDirectory& operator=(const BenchDirectory&) = delete;
  bool Ok() const { return ok_ && !path_.empty(); }

 private:
  std::string path_;
  fs::path saved_;
  bool ok_ = true;
};

platform::ScriptedBackend& StartConsole() {
  auto backend = std::make_unique<platform::ScriptedBackend>();
  platform::ScriptedBackend& installed = *backend;
  platform::InitConsole(std::move(backend));
  screen::InitScreenToolkit();
  platform::SetBreakCheck(false);
  app::InitProgramState();
  platform::IoResult();
  return installed;
}

cipher::Direction Flipped(cipher::Direction direction) {
  return direction == cipher::Direction::kEncrypt ? cipher::Direction::kDecrypt
                                                  : cipher::Direction::kEncrypt;
}

bool Encrypted(const char* path) {
  char head[8] = {};
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  const bool got = fd >= 0 && read(fd, head, sizeof head) == sizeof head;
  if (fd >= 0) close(fd);
  return got && std::string_view(head, sizeof head) == "Quillock";
}

// Each round encrypts the 50 files and the next decrypts them again, so
// every round works on the same files.
void RunBatches(benchmark::State& state, int entries, bool selected) {
  const BenchDirectory dir(entries);
  if (!dir.Ok()) {
    state.SkipWithError("cannot make the directory");
    return;
  }
  platform::ScriptedBackend& console = StartConsole();
  cipher::Direction direction = cipher::Direction::kEncrypt;
  double seconds = 0;
  for (auto _ : state) {
    if (selected) {
      // Loading the table is the selector's work, done before the command.
      state.PauseTiming();
      bool empty = false;
      selector::LoadDirectory(empty);
      for (int n = 1; n <= selector::Table().fileCount; ++n) {
        if (selector::Entry(n).name.starts_with("BATCH")) selector::Entry(n).selected = true;
      }
      state.ResumeTiming();
      console.PushText("BENCH\rBENCH\r");
    } else {
      console.PushText("BATCH*.DAT\rBENCH\rBENCH\r");
    }
    const auto began = std::chrono::steady_clock::now();
    commands::CryptCommand(direction);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    direction = Flipped(direction);
  }
  const bool encrypted = direction == cipher::Direction::kDecrypt;
  const bool done = Encrypted("batch00.dat") == encrypted &&
                    Encrypted("batch49.dat") == encrypted && console.KeysLeft() == 0;
  platform::ShutdownConsole();
  if (!done) state.SkipWithError("the batch did not do its files");
  state.counters["entries"] = entries;
  state.counters["ms_per_file"] =
      seconds * 1000.0 / (static_cast<double>(state.iterations()) * kBatchFiles);
}

void BM_WildcardBatch50(benchmark::State& state) {
  RunBatches(state, static_cast<int>(state.range(0)), false);
}
BENCHMARK(BM_WildcardBatch50)
    ->Arg(kSmallEntries)
    ->Arg(EnvNumber("QUILLOCK_BENCH_BATCH_ENTRIES", 20000))
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_SelectedBatch50(benchmark::State& state) {
  RunBatches(state, static_cast<int>(state.range(0)), true);
}
BENCHMARK(BM_SelectedBatch50)
    ->Arg(kSmallEntries)
    ->Arg(EnvNumber("QUILLOCK_BENCH_BATCH_ENTRIES", 20000))
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// One job on a name as typed, as the one-file road runs it, and on the
// entry a search found, as the batches run it.
void RunSingleJob(benchmark::State& state, bool listed) {
  const BenchDirectory dir(static_cast<int>(state.range(0)));
  if (!dir.Ok()) {
    state.SkipWithError("cannot make the directory");
    return;
  }
  app::InitProgramState();
  platform::IoResult();
  cipher::JobReporter silent;
  cipher::JobRequest request;
  request.name = "BATCH00.DAT";
  request.password = "BENCH";
  if (listed) {
    platform::SearchRec rec;
    if (platform::FindFirst(request.name, platform::kOrdinaryFiles, rec) != 0) {
      state.SkipWithError("the search found nothing");
      return;
    }
    request.entry = rec.entry;
  }
  bool ok = true;
  for (auto _ : state) {
    ok = ok && cipher::FileJob(request, silent).end == cipher::JobEnd::Done;
    request.direction = Flipped(request.direction);
  }
  if (!ok) state.SkipWithError("a job failed");
  state.counters["entries"] = static_cast<double>(state.range(0));
}

void BM_SingleJob(benchmark::State& state) {
  RunSingleJob(state, false);
}
BENCHMARK(BM_SingleJob)
    ->Arg(kSmallEntries)
    ->Arg(EnvNumber("QUILLOCK_BENCH_JOB_ENTRIES", 100000))
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SingleJobOnListedEntry(benchmark::State& state) {
  RunSingleJob(state, true);
}
BENCHMARK(BM_SingleJobOnListedEntry)
    ->Arg(kSmallEntries)
    ->Arg(EnvNumber("QUILLOCK_BENCH_JOB_ENTRIES", 100000))
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
