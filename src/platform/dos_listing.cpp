#include "platform/dos_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <utility>

#include "platform/dos_names.h"

namespace quillock::platform {

using detail::DirectoryId;
using detail::DirectoryStamp;
using detail::DirEntry;
using detail::Listing;
using detail::StampOf;

std::string JoinHostPath(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

namespace detail {

bool StampOf(int dirFd, const char* path, DirectoryStamp& stamp) {
  struct statx sx {};
  const int flags = path[0] == '\0' ? AT_EMPTY_PATH : 0;
  if (statx(dirFd, path, flags, STATX_INO | STATX_BTIME | STATX_CTIME, &sx) != 0) return false;
  stamp = {};
  stamp.id.dev = (uint64_t{sx.stx_dev_major} << 32) | sx.stx_dev_minor;
  stamp.id.ino = sx.stx_ino;
  if (sx.stx_mask & STATX_BTIME) {
    stamp.id.bornSec = sx.stx_btime.tv_sec;
    stamp.id.bornNsec = sx.stx_btime.tv_nsec;
  }
  stamp.changedSec = sx.stx_ctime.tv_sec;
  stamp.changedNsec = sx.stx_ctime.tv_nsec;
  return true;
}

}  // namespace detail

namespace {

unsigned char TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return DT_REG;
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISLNK(mode)) return DT_LNK;
  if (S_ISFIFO(mode)) return DT_FIFO;
  if (S_ISSOCK(mode)) return DT_SOCK;
  if (S_ISCHR(mode)) return DT_CHR;
  if (S_ISBLK(mode)) return DT_BLK;
  return DT_UNKNOWN;
}

// ---- listings kept ----
// A directory's listing is kept for the next lookup there while the
// directory's change time shows that no entry came or went since. The
// directories above a file (C:\, TMP, ...) are then looked up for each file
// of a batch at the cost of a stat, not of a listing. A change in the same
// tick of the filesystem's clock as the read would leave the change time as
// it was, so a directory that changed shortly before it was read is read
// again next time (the racy case).

struct KeptListing {
  std::string dir;
  DirectoryStamp stamp;
  std::shared_ptr<const Listing> listing;
};
std::list<KeptListing> keptListings;  // most recently used first
constexpr std::size_t kKeptListings = 8;
constexpr std::size_t kKeptEntriesLimit = 100000;  // in all kept listings together
// Past any filesystem's timestamp granularity (FAT's is 2 s) and clock lag.
constexpr int64_t kSettledSeconds = 3;

bool Settled(const DirectoryStamp& stamp, const timespec& readStart) {
  return stamp.changedSec + kSettledSeconds < readStart.tv_sec;
}

std::shared_ptr<const Listing> KeptListingOf(const std::string& dir, const DirectoryStamp& stamp) {
  for (auto it = keptListings.begin(); it != keptListings.end(); ++it) {
    if (it->dir != dir) continue;
    if (!(it->stamp == stamp)) {
      keptListings.erase(it);
      return nullptr;
    }
    keptListings.splice(keptListings.begin(), keptListings, it);
    return keptListings.front().listing;
  }
  return nullptr;
}

void KeepListing(const std::string& dir, const DirectoryStamp& stamp,
                 std::shared_ptr<const Listing> listing) {
  std::erase_if(keptListings, [&](const KeptListing& k) { return k.dir == dir; });
  if (listing->entries.size() > kKeptEntriesLimit) return;
  keptListings.push_front({dir, stamp, std::move(listing)});
  std::size_t total = 0;
  std::size_t count = 0;
  for (auto it = keptListings.begin(); it != keptListings.end();) {
    total += it->listing->entries.size();
    ++count;
    it = total <= kKeptEntriesLimit && count <= kKeptListings ? std::next(it)
                                                              : keptListings.erase(it);
  }
}

// The aliases this program gave in the directory were forgotten.
void ForgetListingsOf(const DirectoryId& id) {
  std::erase_if(keptListings, [&](const KeptListing& k) { return k.stamp.id == id; });
}

// ---- names given before ----
// Every DOS name this process has shown in a directory keeps leading to the
// same host name while that name exists: another program creating a similar
// name never moves an alias under a running job.

struct KnownDirectory {
  DirectoryId id;
  KnownNames names;  // sorted by host name
};
std::list<KnownDirectory> knownDirectories;  // most recently used first
constexpr std::size_t kKnownNamesLimit = 200000;

KnownDirectory& KnownFor(const DirectoryId& id) {
  for (auto it = knownDirectories.begin(); it != knownDirectories.end(); ++it) {
    if (it->id == id) {
      knownDirectories.splice(knownDirectories.begin(), knownDirectories, it);
      return knownDirectories.front();
    }
  }
  knownDirectories.push_front({id, {}});
  return knownDirectories.front();
}

void LimitKnownNames() {
  std::size_t total = 0;
  for (const KnownDirectory& d : knownDirectories) total += d.names.size();
  while (total > kKnownNamesLimit && knownDirectories.size() > 1) {
    total -= knownDirectories.back().names.size();
    // A kept listing holds the aliases of the names forgotten here.
    ForgetListingsOf(knownDirectories.back().id);
    knownDirectories.pop_back();
  }
}

// ---- directory listings ----

// Names the entries of a directory read in one pass; `id` is the directory's.
std::shared_ptr<Listing> NameEntries(std::vector<std::pair<std::string, unsigned char>> raw,
                                     const DirectoryId& id) {
  std::sort(raw.begin(), raw.end());
  std::vector<std::string> names;
  names.reserve(raw.size());
  for (auto& e : raw) names.push_back(std::move(e.first));

  // What we named before counts while the name is there; anything that
  // vanished is forgotten.
  KnownDirectory& known = KnownFor(id);
  KnownNames usable;
  usable.reserve(known.names.size());
  std::size_t i = 0;
  for (auto& entry : known.names) {
    while (i < names.size() && names[i] < entry.first) ++i;
    if (i < names.size() && names[i] == entry.first) usable.push_back(std::move(entry));
  }
  std::vector<std::string> dos = AssignDosNames(names, &usable);

  auto out = std::make_shared<Listing>();
  KnownNames next;
  out->entries.reserve(names.size());
  for (std::size_t n = 0; n < names.size(); ++n) {
    if (!dos[n].empty() && !EqualsIgnoringCase(dos[n], names[n]))
      next.emplace_back(names[n], dos[n]);
    out->entries.push_back({std::move(names[n]), std::move(dos[n]), raw[n].second});
  }
  known.names = std::move(next);
  LimitKnownNames();
  out->byDos.reserve(out->entries.size());
  for (std::size_t n = 0; n < out->entries.size(); ++n) {
    if (!out->entries[n].dos.empty())
      out->byDos.try_emplace(out->entries[n].dos, static_cast<uint32_t>(n));
  }
  return out;
}

// Looking up every spelling costs less than reading the directory: a
// directory's size grows with its entries, by 16 to 32 bytes per short name
// on the usual filesystems.
bool ProbingPays(int64_t directoryBytes, std::size_t letters) {
  return letters < 16 && (int64_t{64} << letters) <= directoryBytes;
}

}  // namespace

const KnownNames& KnownNamesOf(const DirectoryId& id) {
  return KnownFor(id).names;
}

void RememberNames(const DirectoryId& id, KnownNames names) {
  std::sort(names.begin(), names.end());
  KnownNames& known = KnownFor(id).names;
  KnownNames merged;
  merged.reserve(known.size() + names.size());
  std::size_t k = 0;
  for (auto& name : names) {
    while (k < known.size() && known[k].first < name.first) merged.push_back(std::move(known[k++]));
    if (k < known.size() && known[k].first == name.first) ++k;
    merged.push_back(std::move(name));
  }
  while (k < known.size()) merged.push_back(std::move(known[k++]));
  known = std::move(merged);
  LimitKnownNames();
}

bool HasKeptListing(const std::string& dir, int dirFd) {
  DirectoryStamp stamp;
  return StampOf(dirFd, "", stamp) && KeptListingOf(dir, stamp) != nullptr;
}

IoStatus ReadListing(const std::string& dir, std::shared_ptr<const Listing>& out, int* keepFd) {
  constexpr std::string_view kOperation = "cannot read the directory";
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return IoErrnoFailure(errno, IoStep::kListing, kOperation, dir);
  const auto done = [&](std::shared_ptr<const Listing> listing) {
    out = std::move(listing);
    if (keepFd != nullptr) {
      *keepFd = fd;
    } else {
      close(fd);
    }
    return IoStatus{};
  };
  DirectoryStamp stamp;
  if (!StampOf(fd, "", stamp)) {
    const int err = errno;
    close(fd);
    return IoErrnoFailure(err, IoStep::kListing, kOperation, dir);
  }
  if (std::shared_ptr<const Listing> kept = KeptListingOf(dir, stamp)) return done(std::move(kept));

  timespec readStart{};
  clock_gettime(CLOCK_REALTIME, &readStart);
  const int readFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  DIR* stream = readFd < 0 ? nullptr : fdopendir(readFd);
  if (stream == nullptr) {
    const int err = errno;
    if (readFd >= 0) close(readFd);
    close(fd);
    return IoErrnoFailure(err, IoStep::kListing, kOperation, dir);
  }
  std::vector<std::pair<std::string, unsigned char>> raw;
  while (const dirent* entry = readdir(stream)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    raw.emplace_back(name, entry->d_type);
  }
  closedir(stream);  // closes readFd
  std::shared_ptr<Listing> listing = NameEntries(std::move(raw), stamp.id);
  DirectoryStamp after;
  if (Settled(stamp, readStart) && StampOf(fd, "", after) && after == stamp) {
    KeepListing(dir, stamp, listing);
  }
  return done(std::move(listing));
}

Match Lookup(const Listing& listing, std::string_view typed) {
  const std::string_view name = StripTrailingPoints(typed);
  if (name.empty()) return {};
  const auto& entries = listing.entries;
  const std::string form = ShortFormOf(name);
  if (!form.empty()) {
    const auto it = listing.byDos.find(form);
    if (it != listing.byDos.end()) return {static_cast<int>(it->second), false};
  }
  const auto exact =
      std::lower_bound(entries.begin(), entries.end(), name,
                       [](const DirEntry& e, std::string_view n) { return e.host < n; });
  if (exact != entries.end() && exact->host == name) {
    return {static_cast<int>(exact - entries.begin()), false};
  }
  Match found;
  int count = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (EqualsIgnoringCase(entries[i].host, name)) {
      found.index = static_cast<int>(i);
      ++count;
    }
  }
  if (count > 1) return {-1, true};
  return count == 1 ? found : Match{};
}

bool ProbeSpellings(int dirFd, std::string_view typed, DirEntry& found) {
  const std::string_view name = StripTrailingPoints(typed);
  const std::string form = ShortFormOf(name);
  if (form.empty() || form.find('~') != std::string::npos) return false;
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letters.push_back(i);
  }
  struct stat dirStat {};
  if (fstat(dirFd, &dirStat) != 0 || !ProbingPays(dirStat.st_size, letters.size())) return false;

  std::string spelling(name);
  int matches = 0;
  for (uint32_t mask = 0; mask < (uint32_t{1} << letters.size()); ++mask) {
    for (std::size_t k = 0; k < letters.size(); ++k) {
      const char c = spelling[letters[k]];
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      spelling[letters[k]] = (mask >> k & 1) != 0 ? static_cast<char>(lower - 'a' + 'A') : lower;
    }
    struct stat st {};
    if (fstatat(dirFd, spelling.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return false;  // the system cannot say: the listing will
    }
    // Two spellings that both exist: another filesystem's rules, or two
    // entries; either way the listing decides.
    if (++matches > 1) return false;
    found = {spelling, form, TypeOfMode(st.st_mode)};
  }
  return matches == 1;
}

bool DirectLookup(const std::string& dir, std::string_view typed, std::string& host,
                  unsigned char& type) {
  const std::string_view name = StripTrailingPoints(typed);
  if (name.empty()) return false;
  std::string lower(name);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (const std::string& candidate : {std::string(name), lower, UpperAscii(name)}) {
    struct stat st {};
    if (lstat(JoinHostPath(dir, candidate).c_str(), &st) == 0) {
      host = candidate;
      type = TypeOfMode(st.st_mode);
      return true;
    }
  }
  return false;
}

}  // namespace quillock::platform
