// Directory searches on a large directory: the selector loads the first 500
// entries of the current directory with their DOS names, and every name a
// command resolves reads its directory once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_names.h"

namespace {

namespace fs = std::filesystem;
using namespace quillock::platform;

constexpr int kFiles = 20000;

// Half of the names need aliases, half are plain 8.3 names in lower case.
std::string HostName(int i) {
  char name[64];
  if (i % 2 == 0) {
    std::snprintf(name, sizeof name, "Quarterly report %05d.txt", i);
  } else {
    std::snprintf(name, sizeof name, "f%07d.dat", i);
  }
  return name;
}

// One directory of 20,000 small files for the whole run, removed at exit.
class LargeDirectory {
 public:
  LargeDirectory() {
    std::string pattern = (fs::temp_directory_path() / "qbXXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    for (int i = 0; i < kFiles; ++i) std::ofstream(path_ + "/" + HostName(i)) << i;
  }
  ~LargeDirectory() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  LargeDirectory(const LargeDirectory&) = delete;
  LargeDirectory& operator=(const LargeDirectory&) = delete;
  std::string Dos(std::string_view name) const { return "C:" + path_ + "\\" + std::string(name); }

 private:
  std::string path_;
};

const LargeDirectory& Directory() {
  static const LargeDirectory directory;
  return directory;
}

void BM_FindFirst500Of20000Files(benchmark::State& state) {
  const std::string pattern = Directory().Dos("*.*");
  std::vector<std::string> names;
  names.reserve(500);
  for (auto _ : state) {
    names.clear();
    SearchRec rec;
    for (int status = FindFirst(pattern, kOrdinaryFiles, rec); status == 0 && names.size() < 500;
         status = FindNext(rec))
      names.push_back(rec.name);
    benchmark::DoNotOptimize(names.data());
  }
  if (names.size() != 500) state.SkipWithError("the search found fewer than 500 entries");
  state.counters["entries"] = static_cast<double>(names.size());
}
BENCHMARK(BM_FindFirst500Of20000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

// Finding the file of one alias, as a job on a typed name does, reads and
// names the whole directory once.
void BM_LocateByAliasIn20000Files(benchmark::State& state) {
  const std::string name = Directory().Dos("QUARTE~1.TXT");
  for (auto _ : state) {
    HostEntry entry;
    if (!TryLocateDosFile(name, entry).Ok()) {
      state.SkipWithError("the alias led to no file");
      break;
    }
    benchmark::DoNotOptimize(entry.name.data());
  }
}
BENCHMARK(BM_LocateByAliasIn20000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AssignDosNames20000(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) names.push_back(HostName(i));
  std::sort(names.begin(), names.end());
  for (auto _ : state) benchmark::DoNotOptimize(AssignDosNames(names));
}
BENCHMARK(BM_AssignDosNames20000)->Unit(benchmark::kMillisecond);

}  // namespace
