#include "platform/dos_resolve.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/bound_files.h"
#include "platform/dos_names.h"
#include "platform/dos_resolve_internal.h"
#include "platform/dos_time.h"

namespace quillock::platform {

namespace detail {

// One directory as the searches and the name resolution see it.
struct DirEntry {
  std::string host;
  std::string dos;  // empty only when no alias was left
  unsigned char type = DT_UNKNOWN;
  bool gone = false;  // named before, no longer on disk
};

struct Listing {
  std::vector<DirEntry> entries;  // sorted by host name
  // DOS names are unique in a listing (a gone entry gives its name up to a
  // live one), so a typed 8.3 name finds its entry without a scan.
  std::unordered_map<std::string, uint32_t> byDos;
};

struct SearchState {
  std::shared_ptr<const Listing> listing;
  std::string dir;  // host path of the directory searched
  int dirFd = -1;
  std::vector<uint32_t> candidates;  // indices into the listing, in DOS name order
  std::size_t next = 0;
  uint8_t mask = 0;
  std::string pattern;  // as given, for the status at its end

  SearchState() = default;
  SearchState(const SearchState&) = delete;
  SearchState& operator=(const SearchState&) = delete;
  ~SearchState() {
    if (dirFd >= 0) close(dirFd);
  }
};

}  // namespace detail

namespace {

using detail::DirEntry;
using detail::Listing;

// ---- host paths ----

std::string Join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

bool GetCwd(std::string& out) {
  std::string buffer(256, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  if (buffer.empty() || buffer.front() != '/') return false;  // "(unreachable)/..."
  out = std::move(buffer);
  return true;
}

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

// ---- which directory ----

// A directory, told apart from a later one that reuses its inode by its birth time.
struct DirectoryId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t bornSec = 0;
  uint32_t bornNsec = 0;
  friend bool operator==(const DirectoryId&, const DirectoryId&) = default;
};

// Which directory, and when an entry last came or went in it.
struct DirectoryStamp {
  DirectoryId id;
  int64_t changedSec = 0;
  uint32_t changedNsec = 0;
  friend bool operator==(const DirectoryStamp&, const DirectoryStamp&) = default;
};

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

bool IdentityOf(int dirFd, const char* path, DirectoryId& id) {
  DirectoryStamp stamp;
  if (!StampOf(dirFd, path, stamp)) return false;
  id = stamp.id;
  return true;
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

// The names of the directory, or the names this program gave there, changed.
void ForgetListingsOf(const DirectoryId& id) {
  std::erase_if(keptListings, [&](const KeptListing& k) { return k.stamp.id == id; });
}

// ---- names given before ----
// Every DOS name this process has shown in a directory keeps leading to the
// same host name while that name exists: another program creating a similar
// name never moves an alias under a running job. The DOS name of an entry
// that we deleted or renamed away still names it, so the file job, which
// deletes its source and then renames its temporary file to the source's DOS
// name, gives the result the source's own host name back.

struct KnownDirectory {
  DirectoryId id;
  KnownNames names;                      // sorted by host name
  std::vector<std::string> removedByUs;  // gone, their DOS names kept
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
  knownDirectories.push_front({id, {}, {}});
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

bool Contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// ---- directory listings ----

// Names the entries of a directory read in one pass; `id` is the directory's.
std::shared_ptr<Listing> NameEntries(std::vector<std::pair<std::string, unsigned char>> raw,
                                     const DirectoryId& id) {
  std::sort(raw.begin(), raw.end());
  std::vector<std::string> names;
  names.reserve(raw.size());
  for (auto& e : raw) names.push_back(std::move(e.first));
  const auto isLive = [&](const std::string& host) {
    return std::binary_search(names.begin(), names.end(), host);
  };

  // What we named before counts while the name is there, or while it is gone
  // because we removed it; anything else that vanished is forgotten.
  KnownDirectory& known = KnownFor(id);
  std::erase_if(known.removedByUs, isLive);
  KnownNames usable;
  usable.reserve(known.names.size());
  std::size_t i = 0;
  for (auto& entry : known.names) {
    while (i < names.size() && names[i] < entry.first) ++i;
    if ((i < names.size() && names[i] == entry.first) || Contains(known.removedByUs, entry.first))
      usable.push_back(std::move(entry));
  }
  std::vector<std::string> dos = AssignDosNames(names, &usable);

  auto out = std::make_shared<Listing>();
  KnownNames next;
  out->entries.reserve(names.size());
  for (std::size_t n = 0; n < names.size(); ++n) {
    if (!dos[n].empty() && !EqualsIgnoringCase(dos[n], names[n]))
      next.emplace_back(names[n], dos[n]);
    out->entries.push_back({std::move(names[n]), std::move(dos[n]), raw[n].second, false});
  }
  const std::size_t live = out->entries.size();
  std::unordered_set<std::string> liveDos;
  KnownNames gone;
  for (auto& entry : usable) {
    if (!Contains(known.removedByUs, entry.first)) continue;
    // A real name of the directory took its DOS name: the entry is forgotten.
    if (liveDos.empty() && live > 0) {
      liveDos.reserve(live);
      for (std::size_t n = 0; n < live; ++n) liveDos.insert(out->entries[n].dos);
    }
    if (liveDos.contains(entry.second)) continue;
    out->entries.push_back({entry.first, entry.second, DT_UNKNOWN, true});
    gone.push_back(std::move(entry));
  }
  known.removedByUs.clear();
  for (const auto& entry : gone) known.removedByUs.push_back(entry.first);
  const auto byHost = [](const auto& a, const auto& b) { return a.first < b.first; };
  const std::size_t kept = next.size();
  next.insert(next.end(), std::make_move_iterator(gone.begin()),
              std::make_move_iterator(gone.end()));
  std::inplace_merge(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(kept), next.end(),
                     byHost);
  known.names = std::move(next);
  std::inplace_merge(out->entries.begin(), out->entries.begin() + static_cast<std::ptrdiff_t>(live),
                     out->entries.end(),
                     [](const DirEntry& a, const DirEntry& b) { return a.host < b.host; });
  LimitKnownNames();
  out->byDos.reserve(out->entries.size());
  for (std::size_t n = 0; n < out->entries.size(); ++n) {
    if (!out->entries[n].dos.empty())
      out->byDos.try_emplace(out->entries[n].dos, static_cast<uint32_t>(n));
  }
  return out;
}

// The named entries of a directory: kept from an earlier read while the
// directory is as it was then, otherwise read in one pass. With `keepFd`
// the directory stays open there for the caller.
IoStatus ReadListing(const std::string& dir, std::shared_ptr<const Listing>& out,
                     int* keepFd = nullptr) {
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

struct Match {
  int index = -1;
  bool ambiguous = false;
};

// A typed name in a listing: its 8.3 form or alias first, then the host name
// exactly, then the host name ignoring case when that is unambiguous.
Match Lookup(const Listing& listing, std::string_view typed, bool liveOnly) {
  const std::string_view name = StripTrailingPoints(typed);
  if (name.empty()) return {};
  const auto& entries = listing.entries;
  const auto usable = [&](const DirEntry& e) { return !liveOnly || !e.gone; };
  const std::string form = ShortFormOf(name);
  if (!form.empty()) {
    const auto it = listing.byDos.find(form);
    if (it != listing.byDos.end() && usable(entries[it->second])) {
      return {static_cast<int>(it->second), false};
    }
  }
  const auto exact =
      std::lower_bound(entries.begin(), entries.end(), name,
                       [](const DirEntry& e, std::string_view n) { return e.host < n; });
  if (exact != entries.end() && exact->host == name && usable(*exact)) {
    return {static_cast<int>(exact - entries.begin()), false};
  }
  // Ignoring case: an entry on disk before one that is gone.
  Match found[2];
  int count[2] = {0, 0};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (usable(entries[i]) && EqualsIgnoringCase(entries[i].host, name)) {
      const int k = entries[i].gone ? 1 : 0;
      found[k].index = static_cast<int>(i);
      ++count[k];
    }
  }
  for (int k = 0; k < 2; ++k) {
    if (count[k] > 1) return {-1, true};
    if (count[k] == 1) return found[k];
  }
  return {};
}

// ---- a name in a large directory ----
// Reading a directory of 100,000 entries takes tens of milliseconds before
// any name is looked at. A typed name that is a valid 8.3 name without '~'
// (so no alias) and equals exactly one entry ignoring case names that entry,
// whatever else the directory holds: that entry's DOS name is this 8.3 form
// (a valid 8.3 name without a case clash always keeps it). With only a few
// letters in the name, looking up each way of writing it in upper and lower
// case settles that without the listing. A directory where this program
// removed entries is left to the listing: their DOS names still lead to
// them, and one may be this very name.

// Looking up every spelling costs less than reading the directory: a
// directory's size grows with its entries, by 16 to 32 bytes per short name
// on the usual filesystems.
bool ProbingPays(int64_t directoryBytes, std::size_t letters) {
  return letters < 16 && (int64_t{64} << letters) <= directoryBytes;
}

const KnownDirectory* FindKnown(const DirectoryId& id) {
  for (const KnownDirectory& d : knownDirectories) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

// The one entry of the directory open at `dirFd` that equals `typed`
// ignoring case, with its DOS name, when that is sure without a listing.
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
  DirectoryId id;
  if (!IdentityOf(dirFd, "", id)) return false;
  if (const KnownDirectory* known = FindKnown(id);
      known != nullptr && !known->removedByUs.empty()) {
    return false;
  }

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
    found = {spelling, form, TypeOfMode(st.st_mode), false};
  }
  return matches == 1;
}

// When a directory cannot be listed (search permission only), an entry can
// still be reached by its host name as typed or in either case.
bool DirectLookup(const std::string& dir, std::string_view typed, std::string& host,
                  unsigned char& type) {
  const std::string_view name = StripTrailingPoints(typed);
  if (name.empty()) return false;
  std::string lower(name);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (const std::string& candidate : {std::string(name), lower, UpperAscii(name)}) {
    struct stat st {};
    if (lstat(Join(dir, candidate).c_str(), &st) == 0) {
      host = candidate;
      type = TypeOfMode(st.st_mode);
      return true;
    }
  }
  return false;
}

bool IsDirectory(const std::string& path, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_LNK && type != DT_UNKNOWN) return false;
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- resolution of typed names ----

bool OnAbsentDrive(const DosPath& path) {
  return path.drive != 0 && path.drive != 'C';
}

// The host directory that a parsed path's directory part leads to; false
// when it leads nowhere.
bool ResolveDirectory(const DosPath& path, std::string& dir) {
  if (OnAbsentDrive(path)) return false;
  if (path.absolute) {
    dir = "/";
  } else if (!GetCwd(dir)) {
    return false;
  }
  for (const std::string& part : path.directories) {
    if (part == ".") continue;
    if (part == "..") {
      dir = ParentOf(dir);
      continue;
    }
    std::string host;
    unsigned char type = DT_UNKNOWN;
    std::shared_ptr<const Listing> listing;
    if (ReadListing(dir, listing).Ok()) {
      const Match m = Lookup(*listing, part, true);
      if (m.index < 0) return false;
      host = listing->entries[m.index].host;
      type = listing->entries[m.index].type;
    } else if (!DirectLookup(dir, part, host, type)) {
      return false;
    }
    const std::string next = Join(dir, host);
    if (!IsDirectory(next, type)) return false;
    dir = next;
  }
  return true;
}

// The failure for a name whose directory part leads nowhere.
IoStatus NoDirectory(std::string_view operation, std::string_view name) {
  return IoFailure(dos_error::kPathNotFound, operation, name,
                   OnAbsentDrive(ParseDosPath(name)) ? "no such drive" : "no such directory");
}

}  // namespace

std::string ResolvedName::Path() const {
  return Join(dir, host);
}

IoStatus ResolveName(std::string_view name, std::string_view operation, ResolvedName& resolved) {
  if (name.find('\0') != std::string_view::npos) return NoDirectory(operation, name);
  const DosPath path = ParseDosPath(name);
  if (!ResolveDirectory(path, resolved.dir)) return NoDirectory(operation, name);
  resolved.host.clear();
  resolved.dos.clear();
  resolved.state = ResolvedName::kMissing;
  if (path.name == "." || path.name == "..") {
    resolved.state = ResolvedName::kDots;
    return {};
  }
  if (path.name.empty()) return {};
  if (const int fd = open(resolved.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    DirEntry found;
    const bool probed = ProbeSpellings(fd, path.name, found);
    close(fd);
    if (probed) {
      resolved.host = std::move(found.host);
      resolved.dos = std::move(found.dos);
      resolved.state = ResolvedName::kLive;
      return {};
    }
  }
  std::shared_ptr<const Listing> listing;
  if (ReadListing(resolved.dir, listing).Ok()) {
    const Match m = Lookup(*listing, path.name, false);
    if (m.ambiguous) {
      resolved.state = ResolvedName::kAmbiguous;
    } else if (m.index >= 0) {
      const DirEntry& e = listing->entries[m.index];
      resolved.host = e.host;
      resolved.dos = e.dos;
      resolved.state = e.gone ? ResolvedName::kGone : ResolvedName::kLive;
      return {};
    }
  } else {
    unsigned char type = DT_UNKNOWN;
    if (DirectLookup(resolved.dir, path.name, resolved.host, type)) {
      resolved.state = ResolvedName::kLive;
      return {};
    }
  }
  resolved.host = std::string(StripTrailingPoints(path.name));
  return {};
}

IoStatus ResolveDirectoryOf(std::string_view name, std::string_view operation, std::string& dir) {
  if (name.find('\0') != std::string_view::npos) {
    return IoFailure(dos_error::kPathNotFound, operation, name, "bad name");
  }
  if (!ResolveDirectory(ParseDosPath(name), dir)) return NoDirectory(operation, name);
  return {};
}

IoStatus UnresolvedFailure(const ResolvedName& resolved, std::string_view operation,
                           std::string_view name) {
  switch (resolved.state) {
    case ResolvedName::kDots:
      return IoFailure(dos_error::kAccessDenied, operation, name, "is a directory");
    case ResolvedName::kAmbiguous:
      return IoFailure(dos_error::kFileNotFound, operation, name,
                       "several files have this name in different cases");
    default:
      return IoFailure(dos_error::kFileNotFound, operation, name, "No such file");
  }
}

bool CreatableName(const ResolvedName& resolved) {
  if (resolved.host.empty() || resolved.host == "." || resolved.host == "..") return false;
  return resolved.state == ResolvedName::kGone || !HasWildcard(resolved.host);
}

void NoteRemoved(const ResolvedName& resolved) {
  DirectoryId id;
  if (!IdentityOf(AT_FDCWD, resolved.dir.c_str(), id)) return;
  ForgetListingsOf(id);
  if (resolved.dos.empty()) return;
  KnownDirectory& known = KnownFor(id);
  const std::string& host = resolved.host;
  const auto at = std::lower_bound(known.names.begin(), known.names.end(), host,
                                   [](const auto& e, const std::string& h) { return e.first < h; });
  if (at != known.names.end() && at->first == host) {
    at->second = resolved.dos;
  } else {
    known.names.insert(at, {host, resolved.dos});
  }
  if (!Contains(known.removedByUs, host)) known.removedByUs.push_back(host);
}

void NoteCreated(const ResolvedName& resolved) {
  DirectoryId id;
  if (!IdentityOf(AT_FDCWD, resolved.dir.c_str(), id)) return;
  ForgetListingsOf(id);
  std::erase(KnownFor(id).removedByUs, resolved.host);
}

namespace {

// The DOS full name of an absolute host path.
std::string DosFullName(const std::string& hostPath) {
  std::string out = "C:";
  std::string dir = "/";
  std::size_t start = 1;
  while (start <= hostPath.size()) {
    std::size_t end = hostPath.find('/', start);
    if (end == std::string::npos) end = hostPath.size();
    if (end > start) {
      const std::string part = hostPath.substr(start, end - start);
      std::string dos;
      std::shared_ptr<const Listing> listing;
      if (ReadListing(dir, listing).Ok()) {
        const auto& entries = listing->entries;
        const auto at =
            std::lower_bound(entries.begin(), entries.end(), part,
                             [](const DirEntry& e, const std::string& p) { return e.host < p; });
        if (at != entries.end() && at->host == part) dos = at->dos;
      }
      // A directory we cannot read still gets a name of the right shape.
      if (dos.empty()) dos = AssignDosNames({part}).front();
      out += '\\';
      out += dos;
      dir = Join(dir, part);
    }
    start = end + 1;
  }
  if (out.size() == 2) out += '\\';
  return out;
}

}  // namespace

IoStatus TryResolvedFileName(std::string_view name, std::string& fullName) {
  constexpr std::string_view kOperation = "cannot find the file of";
  fullName.clear();
  ResolvedName t;
  if (IoStatus status = ResolveName(name, kOperation, t); !status.Ok()) return status;
  if (t.state != ResolvedName::kLive) return UnresolvedFailure(t, kOperation, name);
  const std::string path = t.Path();
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return IoErrnoFailure(errno, IoStep::kFile, kOperation, path);
  const std::string hostPath = real;
  std::free(real);
  struct stat st {};
  if (stat(hostPath.c_str(), &st) != 0) {
    return IoErrnoFailure(errno, IoStep::kFile, kOperation, hostPath);
  }
  if (!S_ISREG(st.st_mode)) {
    return IoFailure(dos_error::kAccessDenied, kOperation, hostPath,
                     S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file");
  }
  fullName = DosFullName(hostPath);
  return {};
}

IoStatus TryLocateDosFile(std::string_view name, HostEntry& entry) {
  constexpr std::string_view kOperation = "cannot open";
  ResolvedName t;
  if (IoStatus status = ResolveName(name, kOperation, t); !status.Ok()) return status;
  if (t.state != ResolvedName::kLive) return UnresolvedFailure(t, kOperation, name);
  return TryLocateEntry({t.dir, t.host}, entry);
}

std::string ResolvedFileName(std::string_view name) {
  std::string fullName;
  static_cast<void>(TryResolvedFileName(name, fullName));
  return fullName;
}

std::string CurrentDirectory() {
  std::string cwd;
  if (!GetCwd(cwd)) return "C:\\";
  return DosFullName(cwd);
}

// ---- searches ----

namespace {

bool Describe(detail::SearchState& s, const DirEntry& e, SearchRec& rec) {
  const bool hidden = e.host.front() == '.';
  if (hidden && (s.mask & kAttrHidden) == 0) return false;
  switch (e.type) {
    case DT_DIR:
      if ((s.mask & kAttrDirectory) == 0) return false;
      break;
    case DT_REG:
    case DT_LNK:
    case DT_UNKNOWN:
      break;
    default:
      return false;  // devices, FIFOs and sockets are no files
  }
  struct stat st {};
  if (fstatat(s.dirFd, e.host.c_str(), &st, 0) != 0) return false;  // a dangling link
  uint8_t attr;
  if (S_ISDIR(st.st_mode)) {
    if ((s.mask & kAttrDirectory) == 0) return false;
    attr = kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attr = kAttrArchive;
  } else {
    return false;
  }
  if ((st.st_mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
  if (hidden) attr |= kAttrHidden;
  rec.name = e.dos;
  rec.size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
  rec.time = PackHostTime(st.st_mtime);
  rec.attr = attr;
  rec.entry = {s.dir, e.host};
  return true;
}

}  // namespace

IoStatus TryFindFirst(std::string_view pattern, uint8_t attrMask, SearchRec& rec) {
  constexpr std::string_view kOperation = "cannot search";
  rec.state.reset();
  if (pattern.find('\0') != std::string_view::npos) {
    return IoFailure(dos_error::kPathNotFound, kOperation, pattern, "bad name");
  }
  const DosPath path = ParseDosPath(pattern);
  std::string dir;
  if (!ResolveDirectory(path, dir)) return NoDirectory(kOperation, pattern);
  if (path.name.empty() || path.name == "." || path.name == "..") {
    return IoFailure(dos_error::kNoMoreFiles, kOperation, pattern, "no file name");
  }
  auto state = std::make_shared<detail::SearchState>();
  state->mask = attrMask;
  state->pattern = pattern;
  state->dir = dir;
  if (!HasWildcard(path.name)) {
    // One name in a large directory: its entry alone, when that is sure.
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto single = std::make_shared<Listing>();
    single->entries.resize(1);
    if (fd >= 0 && ProbeSpellings(fd, path.name, single->entries[0])) {
      state->dirFd = fd;
      state->listing = std::move(single);
      state->candidates.push_back(0);
      rec.state = std::move(state);
      return TryFindNext(rec);
    }
    if (fd >= 0) close(fd);
  }
  if (IoStatus status = ReadListing(dir, state->listing, &state->dirFd); !status.Ok()) {
    return status;
  }
  const auto& entries = state->listing->entries;
  if (HasWildcard(path.name)) {
    const FcbPattern fcb = MakeFcbPattern(path.name);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const DirEntry& e = entries[i];
      if (!e.gone && !e.dos.empty() && MatchesFcb(fcb, e.dos))
        state->candidates.push_back(static_cast<uint32_t>(i));
    }
    std::sort(state->candidates.begin(), state->candidates.end(),
              [&](uint32_t a, uint32_t b) { return entries[a].dos < entries[b].dos; });
  } else {
    const Match m = Lookup(*state->listing, path.name, true);
    if (m.index >= 0) state->candidates.push_back(static_cast<uint32_t>(m.index));
  }
  rec.state = std::move(state);
  return TryFindNext(rec);
}

IoStatus TryFindNext(SearchRec& rec) {
  constexpr std::string_view kOperation = "cannot search";
  if (!rec.state) return IoFailure(dos_error::kNoMoreFiles, kOperation, "", "the search is over");
  detail::SearchState& s = *rec.state;
  while (s.next < s.candidates.size()) {
    const DirEntry& e = s.listing->entries[s.candidates[s.next++]];
    if (Describe(s, e, rec)) return {};
  }
  const std::string pattern = std::move(s.pattern);
  rec.state.reset();  // done: the directory and its listing go
  return IoFailure(dos_error::kNoMoreFiles, kOperation, pattern, "no more files");
}

int FindFirst(std::string_view pattern, uint8_t attrMask, SearchRec& rec) {
  return TryFindFirst(pattern, attrMask, rec).dosCode;
}

int FindNext(SearchRec& rec) {
  return TryFindNext(rec).dosCode;
}

}  // namespace quillock::platform
