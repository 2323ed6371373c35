// The read-only mount against its floors: a sequential read of a big
// encrypted file through `quillock mount`, through a minimal passthrough
// FUSE file system of the same file (same libfuse options, loop and threads:
// the floor of any FUSE file system here), and `quillock decrypt -c` of it;
// then 4 KiB reads spread over the whole file against 4 KiB reads at its
// start, uncached (O_DIRECT), which shows what a read anywhere costs.
//
//   quillock_mount_bench QUILLOCK [SIZE_MIB=1024] [ROUNDS=3] [DIR=the binary's directory]
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/format.h"
#include "cipher/header.h"
#include "cipher/keystream.h"
#include "mount/fuse_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "BENCH MOUNT";

// ---- the passthrough floor: every call straight to the source, no judgement, no cipher ----

int floorTop = -1;

std::string Relative(const char* path) {
  std::string p = path;
  while (!p.empty() && p.front() == '/') p.erase(0, 1);
  return p.empty() ? "." : p;
}

int FloorGetAttr(const char* path, struct stat* st, fuse_file_info* info) {
  if (info != nullptr && info->fh != 0)
    return fstat(static_cast<int>(info->fh), st) == 0 ? 0 : -errno;
  return fstatat(floorTop, Relative(path).c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int FloorOpen(const char* path, fuse_file_info* info) {
  const int fd = openat(floorTop, Relative(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  info->fh = static_cast<uint64_t>(fd);
  return 0;
}

int FloorRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(static_cast<int>(info->fh), buffer + done, size - done,
                            offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done);
}

int FloorRelease(const char*, fuse_file_info* info) {
  close(static_cast<int>(info->fh));
  return 0;
}

int FloorReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                 fuse_readdir_flags) {
  fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
  return 0;
}

void* FloorInit(fuse_conn_info* connection, fuse_config* config) {
  quillock::mount::TuneConnection(connection, config);
  return nullptr;
}

pid_t StartFloor(const std::string& source, const std::string& point) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  floorTop = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  fuse_operations ops{};
  ops.init = FloorInit;
  ops.getattr = FloorGetAttr;
  ops.open = FloorOpen;
  ops.read = FloorRead;
  ops.release = FloorRelease;
  ops.readdir = FloorReadDir;
  const auto end =
      quillock::mount::RunSession(ops, nullptr, point, quillock::mount::MountOptions(source), true);
  _exit(end.mounted ? 0 : 1);
}

// ---- helpers ----

bool IsMounted(const std::string& path) {
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string field;
    for (int i = 0; i < 5 && words >> field; ++i) {
    }
    if (field == path) return true;
  }
  return false;
}

bool WaitMounted(const std::string& path) {
  for (int i = 0; i < 6000 && !IsMounted(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return IsMounted(path);
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes an encrypted file of `size` plain bytes of text straight through the cipher.
void MakeEncrypted(const std::string& path, uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  const auto header = quillock::cipher::MakeHeader(1, quillock::cipher::kSignature);
  out.write(reinterpret_cast<const char*>(header.data()), header.size());
  quillock::cipher::BlockCipher cipher(
      1, false, static_cast<uint32_t>(quillock::cipher::PasswordHash(kPassword)));
  std::vector<uint8_t> chunk(1 << 20);
  uint64_t line = 0;
  for (uint64_t done = 0; done < size;) {
    size_t filled = 0;
    while (filled < chunk.size()) {
      const std::string text =
          "line " + std::to_string(line++) + " of the archive: an old letter, kept as it was\n";
      const size_t n = std::min(text.size(), chunk.size() - filled);
      std::memcpy(chunk.data() + filled, text.data(), n);
      filled += n;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - done));
    cipher.Transform(chunk.data(), n);
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
    done += n;
  }
}

// Reads the whole file in 1 MiB requests, with the view's cache of it dropped first.
double SequentialGiBs(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  std::vector<char> buffer(1 << 20);
  uint64_t total = 0;
  const auto start = Clock::now();
  for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;)
    total += static_cast<uint64_t>(n);
  const double s = Seconds(start);
  close(fd);
  return static_cast<double>(total) / s / (1 << 30);
}

// Microseconds per uncached 4 KiB read on `fd` (opened O_DIRECT): spread
// over the file's `pages` pages, or all at offset 0.
double MicrosPerRead(int fd, uint64_t pages, bool spread, int count, std::mt19937_64& rng,
                     void* buffer) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const off_t offset = spread ? static_cast<off_t>((rng() % pages) * 4096) : 0;
    if (pread(fd, buffer, 4096, offset) != 4096) {
      std::fprintf(stderr, "short read at %lld\n", static_cast<long long>(offset));
      break;
    }
  }
  return Seconds(start) * 1e6 / count;
}

double DecryptToNullGiBs(const std::string& quillock, const std::string& pw,
                         const std::string& file, uint64_t size) {
  const std::string command =
      "'" + quillock + "' decrypt -c -k '" + pw + "' '" + file + "' > /dev/null";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return 0;
  return static_cast<double>(size) / Seconds(start) / (1 << 30);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s QUILLOCK [SIZE_MIB] [ROUNDS] [DIR]\n", argv[0]);
    return 2;
  }
  const std::string quillock = fs::absolute(argv[1]).string();
  const uint64_t size = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024) << 20;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const fs::path base = argc > 4 ? fs::path(argv[4]) : fs::path(quillock).parent_path();
  const fs::path work = fs::absolute(base / "mount-bench");
  fs::remove_all(work);
  for (const char* d : {"src", "floor", "view"}) fs::create_directories(work / d);
  const std::string pw = (work / "pw").string();
  std::ofstream(pw) << kPassword << "\n";
  const std::string source = (work / "src").string();
  const std::string file = (work / "src" / "big.txt").string();
  std::printf("making %llu MiB encrypted at level 1 in %s\n",
              static_cast<unsigned long long>(size >> 20), source.c_str());
  MakeEncrypted(file, size);
  sync();

  const std::string floorPoint = (work / "floor").string();
  const std::string viewPoint = (work / "view").string();
  const pid_t floorPid = StartFloor(source, floorPoint);
  const pid_t viewPid = fork();
  if (viewPid == 0) {
    execl(quillock.c_str(), quillock.c_str(), "mount", "-f", "-k", pw.c_str(), source.c_str(),
          viewPoint.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  std::vector<double> floorRate, viewRate, decryptRate;
  std::vector<double> spreadUs, startUs, floorSpreadUs, ratios, floorStartUs, floorRatios;
  if (!WaitMounted(floorPoint) || !WaitMounted(viewPoint)) {
    std::fprintf(stderr, "a mount did not come up\n");
    status = 1;
  } else {
    // The source in the page cache, as it would be after a first look.
    SequentialGiBs(file);
    // Each round alternates which goes first, so that a busy machine weighs on both alike.
    for (int r = 0; r < rounds; ++r) {
      const bool floorFirst = r % 2 == 0;
      if (floorFirst) floorRate.push_back(SequentialGiBs(floorPoint + "/big.txt"));
      viewRate.push_back(SequentialGiBs(viewPoint + "/big.txt"));
      if (!floorFirst) floorRate.push_back(SequentialGiBs(floorPoint + "/big.txt"));
      decryptRate.push_back(DecryptToNullGiBs(quillock, pw, file, size));
    }
    // The reads at 0 and the spread ones in short alternating blocks: the
    // ratio of each pair is taken, and the median of those.
    const int viewFd = open((viewPoint + "/big.txt").c_str(), O_RDONLY | O_DIRECT);
    const int floorFd = open((floorPoint + "/big.txt").c_str(), O_RDONLY | O_DIRECT);
    void* buffer = nullptr;
    if (viewFd < 0 || floorFd < 0 || posix_memalign(&buffer, 4096, 4096) != 0) {
      std::fprintf(stderr, "no uncached reads: %s\n", std::strerror(errno));
      status = 1;
    }
    std::mt19937_64 rng(1);
    const uint64_t pages = (size - 12) / 4096;
    for (int block = 0; block < 20 * rounds && status == 0; ++block) {
      const bool startFirst = block % 2 == 0;
      double a = 0;
      if (startFirst) a = MicrosPerRead(viewFd, pages, false, 1000, rng, buffer);
      const double sp = MicrosPerRead(viewFd, pages, true, 1000, rng, buffer);
      if (!startFirst) a = MicrosPerRead(viewFd, pages, false, 1000, rng, buffer);
      startUs.push_back(a);
      spreadUs.push_back(sp);
      ratios.push_back(sp / a);
      const double fa = MicrosPerRead(floorFd, pages, false, 1000, rng, buffer);
      const double fsp = MicrosPerRead(floorFd, pages, true, 1000, rng, buffer);
      floorStartUs.push_back(fa);
      floorSpreadUs.push_back(fsp);
      floorRatios.push_back(fsp / fa);
    }
    free(buffer);
    close(viewFd);
    close(floorFd);
  }
  if (status == 0) {
    const double f = Median(floorRate), v = Median(viewRate), d = Median(decryptRate);
    const double s = Median(spreadUs), a = Median(startUs), fs4 = Median(floorSpreadUs);
    const double ratio = Median(ratios);
    std::printf("median of %d rounds, %llu MiB\n", rounds,
                static_cast<unsigned long long>(size >> 20));
    std::printf("  sequential, 1 MiB reads\n");
    std::printf("    passthrough FUSE floor   %6.2f GiB/s\n", f);
    std::printf("    quillock mount           %6.2f GiB/s   %.2fx the floor (target >= 0.80x)\n", v,
                v / f);
    std::printf("    quillock decrypt -c      %6.2f GiB/s   (to /dev/null)\n", d);
    std::printf("  4 KiB reads, uncached (O_DIRECT), %d blocks of 1000 each\n", 20 * rounds);
    std::printf("    mount, at offset 0       %6.1f us\n", a);
    std::printf("    mount, spread over file  %6.1f us   %.2fx the reads at 0 (target <= 1.20x)\n",
                s, ratio);
    std::printf("    floor, at offset 0       %6.1f us\n", Median(floorStartUs));
    std::printf("    floor, spread over file  %6.1f us   %.2fx the floor's reads at 0\n", fs4,
                Median(floorRatios));
  }
  // Each server unmounts its own view as it ends; a detach covers one that could not.
  kill(floorPid, SIGTERM);
  kill(viewPid, SIGTERM);
  waitpid(floorPid, nullptr, 0);
  waitpid(viewPid, nullptr, 0);
  for (const std::string& point : {floorPoint, viewPoint}) {
    if (IsMounted(point)) umount2(point.c_str(), MNT_DETACH);
  }
  fs::remove_all(work);
  return status;
}
