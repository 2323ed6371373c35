// Throughput of the block transform at every level against memcpy of the same
// 64 MiB buffer, measured in the same run. The goal is at least half of memcpy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/keystream.h"

namespace {

using quillock::cipher::BlockCipher;
using quillock::cipher::Kernel;

const char* KernelLabel(Kernel kernel) {
  switch (kernel) {
    case Kernel::kScalar:
      return "scalar";
    case Kernel::kSse2:
      return "sse2";
    case Kernel::kAvx2:
      return "avx2";
    default:
      return "auto";
  }
}

constexpr size_t kBufferSize = size_t{64} << 20;

std::vector<uint8_t>& Buffer() {
  static std::vector<uint8_t> buffer = [] {
    std::vector<uint8_t> b(kBufferSize);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    return b;
  }();
  return buffer;
}

void BM_Memcpy(benchmark::State& state) {
  auto& src = Buffer();
  std::vector<uint8_t> dst(kBufferSize, 1);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kBufferSize);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBufferSize));
}

// Args: level, decrypt, kernel, bytes per Transform call (0: the whole buffer).
void BM_Transform(benchmark::State& state) {
  const auto level = static_cast<uint8_t>(state.range(0));
  const bool decrypt = state.range(1) != 0;
  const auto kernel = static_cast<Kernel>(state.range(2));
  const auto chunk = static_cast<size_t>(state.range(3));
  if (!quillock::cipher::KernelSupported(kernel)) {
    state.SkipWithError("processor lacks this path");
    return;
  }
  auto& data = Buffer();
  quillock::cipher::OffsetTable(level);  // build the table outside the timing
  for (auto _ : state) {
    BlockCipher cipher(level, decrypt, 0x12345678u, kernel);
    if (chunk == 0) {
      cipher.Transform(data.data(), data.size());
    } else {
      for (size_t at = 0; at < data.size(); at += chunk) {
        cipher.Transform(data.data() + at, std::min(chunk, data.size() - at));
      }
    }
    benchmark::DoNotOptimize(cipher.State());
    benchmark::ClobberMemory();
  }
  state.SetLabel(KernelLabel(BlockCipher(level, decrypt, 0, kernel).ActiveKernel()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBufferSize));
}

constexpr int kAuto = static_cast<int>(Kernel::kAuto);

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Transform)
    ->ArgNames({"level", "decrypt", "kernel", "chunk"})
    ->ArgsProduct({{1, 2, 3, 4, 5}, {0, 1}, {kAuto}, {0}})
    ->Args({5, 0, kAuto, 5120})
    ->Args({5, 0, static_cast<int>(Kernel::kSse2), 0})
    ->Args({5, 0, static_cast<int>(Kernel::kScalar), 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Prints the usual lines and keeps every rate for the summary at the end.
// Plain tabular output: no colour codes when the output goes to a file or a log.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
    }
  }
  std::map<std::string, double> rates;
};

void PrintSummary(const std::map<std::string, double>& rates) {
  const auto memcpyIt = rates.find("BM_Memcpy/real_time");
  if (memcpyIt == rates.end()) return;
  const double memcpyRate = memcpyIt->second;
  const auto rate = [&](int level, int decrypt) {
    const std::string name = "BM_Transform/level:" + std::to_string(level) +
                             "/decrypt:" + std::to_string(decrypt) +
                             "/kernel:" + std::to_string(kAuto) + "/chunk:0/real_time";
    const auto it = rates.find(name);
    return it == rates.end() ? 0.0 : it->second;
  };
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  std::printf("\nIn-place transform of 64 MiB against memcpy (%.2f GiB/s):\n", memcpyRate / kGiB);
  std::printf("level  encrypt GiB/s  x memcpy  decrypt GiB/s  x memcpy\n");
  bool allFast = true;
  for (int level = 1; level <= 5; ++level) {
    const double enc = rate(level, 0), dec = rate(level, 1);
    std::printf("%5d  %13.2f  %8.2f  %13.2f  %8.2f\n", level, enc / kGiB, enc / memcpyRate,
                dec / kGiB, dec / memcpyRate);
    allFast = allFast && enc >= memcpyRate / 2 && dec >= memcpyRate / 2;
  }
  std::printf("%s\n", allFast ? "every level at half of memcpy speed or better"
                              : "SLOW: some level below half of memcpy speed");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintSummary(reporter.rates);
  return 0;
}
