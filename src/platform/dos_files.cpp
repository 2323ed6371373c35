/*
 * Maps typed DOS names onto host files and carries out file operations and directory searches on
 * the result. A name passes through ParseDosPath, ResolveDirectory and Resolve, which list
 * directories with ReadListing and pick entries with Lookup; the operation then acts on
 * Target::Path. Two process-wide states lie beneath: the pending failure, set by Fail and taken by
 * IoResult or CheckIo, and knownDirectories, which keeps aliases stable between listings. Code
 * that removes or creates a name must report it through NoteRemoved or NoteCreated once it has
 * succeeded. Both states are plain globals without a lock, so calls must not overlap.
 */
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/runtime.h"

namespace quillock::platform {

namespace detail {

// One directory as the searches and the name resolution see it.
struct DirEntry {
  std::string host;
  std::string dos;  // empty only when no alias was left
  // Comes from readdir, and some file systems leave it at DT_UNKNOWN; the users of this field then
  // ask stat.
  unsigned char type = DT_UNKNOWN;
  bool gone = false;  // named before, no longer on disk
};

// Match and SearchState refer to entries by index, so the order must not change once a lookup or a
// search has begun.
struct Listing {
  std::vector<DirEntry> entries;  // sorted by host name
};

// Owns the directory descriptor, hence no copying: two copies would close the same number twice.
struct SearchState {
  Listing listing;
  // Entries are examined relative to this descriptor, so a search stays in its directory even if
  // that is renamed or the current directory changes.
  int dirFd = -1;
  std::vector<uint32_t> candidates;  // indices into the listing, in DOS name order
  std::size_t next = 0;
  uint8_t mask = 0;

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

// ---- the pending error code ----

struct Failure {
  // 0 means that nothing is pending.
  int code = 0;
  std::string message;
};
Failure pending;

// Host names may hold control characters; the message ends up on a terminal.
std::string Shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // The test is on the unsigned value, so bytes from 0x80 up, such as those of UTF-8 names, pass
    // unchanged.
    out += (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  return out;
}

// Replaces an earlier failure, and returns false so that callers can write "return Fail(...)".
// Control characters are replaced in the subject alone; a caller that puts a host name into `what`
// must run it through Shown first, as RenameFile does.
bool Fail(int code, std::string_view what, std::string_view subject, std::string_view reason) {
  pending.code = code;
  pending.message = std::string(what) + " " + Shown(subject) + ": " + std::string(reason);
  return false;
}

// DOS numbers for host errors. `notFound` tells a missing file (2) from a
// missing directory (3); `other` covers the rest (a read or write error for
// data transfers, access denied for names).
int DosErrorFor(int err, int notFound, int other) {
  switch (err) {
    case ENOENT:
      return notFound;
    // The path itself could not be followed, so these give "path not found" whatever the caller
    // passed as `notFound`.
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
    case EBUSY:
    case ENOTEMPTY:
      return dos_error::kAccessDenied;
    case EBADF:
      return dos_error::kInvalidHandle;
    case ENOMEM:
      return dos_error::kOutOfMemory;
    case EXDEV:
      return dos_error::kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos_error::kWriteError;
    default:
      return other;
  }
}

// The defaults suit operations on names. Creating passes kPathNotFound for `notFound`, since
// ENOENT then points to the directory and not to the new file.
bool FailErrno(int err, std::string_view what, std::string_view subject,
               int notFound = dos_error::kFileNotFound, int other = dos_error::kAccessDenied) {
  return Fail(DosErrorFor(err, notFound, other), what, subject, std::strerror(err));
}

// A write past RLIMIT_FSIZE must come back as a write error, not kill us.
void IgnoreFileSizeSignal() {
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction current {};
  // A handler that is already installed is left alone; the signal is ignored just where its
  // default action would end the process.
  if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
  }
}

// ---- host paths ----

std::string Join(const std::string& dir, std::string_view name) {
  // The separator is added when it is missing: "/" and "a" give "/a", "/home" and "a" give
  // "/home/a".
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // The root is its own parent, so ".." at the top stays there; "/home" gives "/" and "/home/x"
  // gives "/home".
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

bool GetCwd(std::string& out) {
  std::string buffer(256, '\0');
  // The buffer doubles from 256 bytes while getcwd reports ERANGE; 2 MiB is the last size tried.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
  // Cuts the buffer at the terminating NUL, so that the padding does not become part of the path.
  buffer.resize(std::strlen(buffer.c_str()));
  if (buffer.empty() || buffer.front() != '/') return false;  // "(unreachable)/..."
  out = std::move(buffer);
  return true;
}

// Puts a stat mode into readdir's terms, so that IsDirectory can take a type from a listing or
// from DirectLookup.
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

// ---- names given before ----
// Every DOS name this process has shown in a directory keeps leading to the
// same host name while that name exists: another program creating a similar
// name never moves an alias under a running job. The DOS name of an entry
// that we deleted or renamed away still names it, so the file job, which
// deletes its source and then renames its temporary file to the source's DOS
// name, gives the result the source's own host name back.

// A directory, told apart from a later one that reuses its inode by its birth time.
struct DirectoryId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  // The birth time stays 0 where the file system reports none; device and inode alone then tell
  // directories apart.
  int64_t bornSec = 0;
  uint32_t bornNsec = 0;
  friend bool operator==(const DirectoryId&, const DirectoryId&) = default;
};

bool IdentityOf(int dirFd, const char* path, DirectoryId& id) {
  struct statx sx {};
  // An empty path asks about dirFd itself; otherwise the path is looked up from dirFd, which may
  // be AT_FDCWD.
  const int flags = path[0] == '\0' ? AT_EMPTY_PATH : 0;
  if (statx(dirFd, path, flags, STATX_INO | STATX_BTIME, &sx) != 0) return false;
  // The major number fills the upper 32 bits: major 8, minor 1 gives 0x800000001.
  id.dev = (uint64_t{sx.stx_dev_major} << 32) | sx.stx_dev_minor;
  id.ino = sx.stx_ino;
  if (sx.stx_mask & STATX_BTIME) {
    id.bornSec = sx.stx_btime.tv_sec;
    id.bornNsec = sx.stx_btime.tv_nsec;
  }
  return true;
}

// A host name in removedByUs also has its DOS name in `names`; NoteRemoved sets both, and
// ReadListing uses the pair to offer the entry as gone. `names` must stay sorted for the binary
// search and the merges.
struct KnownDirectory {
  DirectoryId id;
  KnownNames names;                      // sorted by host name
  std::vector<std::string> removedByUs;  // gone, their DOS names kept
};
std::list<KnownDirectory> knownDirectories;  // most recently used first
// Counts names over all directories together, not per directory.
constexpr std::size_t kKnownNamesLimit = 200000;

// Returns the record for a directory, creating an empty one at need, and moves it to the front.
// Splicing moves the list node without copying, so references to records stay good until
// LimitKnownNames drops them.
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
  // Drops the least recently used directories from the back. With 150000 names in front and 100000
  // behind, the second record goes. The front record stays even when it alone exceeds the limit,
  // because ReadListing has just filled it.
  while (total > kKnownNamesLimit && knownDirectories.size() > 1) {
    total -= knownDirectories.back().names.size();
    knownDirectories.pop_back();
  }
}

bool Contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Called after we deleted or renamed away the entry `host`, shown as `dos`, in `dir`.
void NoteRemoved(const std::string& dir, const std::string& host, const std::string& dos) {
  DirectoryId id;
  // Without a DOS name, as after DirectLookup, there is nothing by which the entry could be found
  // again.
  if (dos.empty() || !IdentityOf(AT_FDCWD, dir.c_str(), id)) return;
  KnownDirectory& known = KnownFor(id);
  // Inserting at the lower bound keeps the list sorted by host name.
  const auto at = std::lower_bound(known.names.begin(), known.names.end(), host,
                                   [](const auto& e, const std::string& h) { return e.first < h; });
  if (at != known.names.end() && at->first == host) {
    // The name that led to this entry wins over an older one, since that is the name a caller will
    // use again.
    at->second = dos;
  } else {
    known.names.insert(at, {host, dos});
  }
  if (!Contains(known.removedByUs, host)) known.removedByUs.push_back(host);
}

// Called after we created `host` in `dir` or renamed something to it.
void NoteCreated(const std::string& dir, const std::string& host) {
  DirectoryId id;
  if (!IdentityOf(AT_FDCWD, dir.c_str(), id)) return;
  // Lifts just the "removed" mark. The remembered DOS name stays, so the next listing can give it
  // to the new file.
  std::erase(KnownFor(id).removedByUs, host);
}

// ---- directory listings ----

// Reads a directory in one pass and names its entries. 0 or a DOS error.
// With `keepFd` the directory stays open there for the caller.
int ReadListing(const std::string& dir, Listing& out, int* keepFd = nullptr) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The callers that resolve names take a non-zero result as "cannot be listed" and go on to
  // DirectLookup.
  if (fd < 0) return DosErrorFor(errno, dos_error::kPathNotFound, dos_error::kPathNotFound);
  DirectoryId id;
  // fdopendir takes over its descriptor and closedir closes it, so a caller that wants the
  // directory kept open needs a duplicate made first.
  const int readFd = keepFd != nullptr ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : fd;
  DIR* stream = readFd < 0 || !IdentityOf(fd, "", id) ? nullptr : fdopendir(readFd);
  if (stream == nullptr) {
    const int err = errno;
    // Without a duplicate, readFd and fd are the same number and must be closed once.
    if (readFd >= 0 && readFd != fd) close(readFd);
    close(fd);
    return DosErrorFor(err, dos_error::kPathNotFound, dos_error::kPathNotFound);
  }
  std::vector<std::pair<std::string, unsigned char>> raw;
  while (const dirent* entry = readdir(stream)) {
    const char* name = entry->d_name;
    // "." and ".." are dealt with by ResolveDirectory and Resolve, and must not receive aliases.
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    raw.emplace_back(name, entry->d_type);
  }
  closedir(stream);  // closes readFd
  if (keepFd != nullptr) *keepFd = fd;
  // Everything below relies on this order: the binary search, the walk beside the known names, and
  // both merges.
  std::sort(raw.begin(), raw.end());
  std::vector<std::string> names;
  names.reserve(raw.size());
  // The strings leave `raw`, but its types stay in the same order, so raw[n].second still belongs
  // to names[n].
  for (auto& e : raw) names.push_back(std::move(e.first));
  const auto isLive = [&](const std::string& host) {
    return std::binary_search(names.begin(), names.end(), host);
  };

  // What we named before counts while the name is there, or while it is gone
  // because we removed it; anything else that vanished is forgotten.
  KnownDirectory& known = KnownFor(id);
  // A name that is back on disk, whoever created it, no longer counts as removed. This must come
  // before the marks are consulted below.
  std::erase_if(known.removedByUs, isLive);
  KnownNames usable;
  usable.reserve(known.names.size());
  // Both lists are sorted, so this index moves forward only and the comparison takes a single pass
  // over the names.
  std::size_t i = 0;
  for (auto& entry : known.names) {
    while (i < names.size() && names[i] < entry.first) ++i;
    if ((i < names.size() && names[i] == entry.first) || Contains(known.removedByUs, entry.first))
      usable.push_back(std::move(entry));
  }
  // Names given before go in along with the present ones, so that they keep their aliases. The
  // result is used by position: dos[n] belongs to names[n].
  std::vector<std::string> dos = AssignDosNames(names, &usable);

  KnownNames next;
  out.entries.clear();
  out.entries.reserve(names.size());
  for (std::size_t n = 0; n < names.size(); ++n) {
    // Remembers real aliases. A DOS name that differs from the host name by case alone, as
    // README.TXT from readme.txt, is not stored.
    if (!dos[n].empty() && !EqualsIgnoringCase(dos[n], names[n]))
      next.emplace_back(names[n], dos[n]);
    // The name moves into the entry, so isLive, which searches `names`, must not be used from here
    // on.
    out.entries.push_back({std::move(names[n]), std::move(dos[n]), raw[n].second, false});
  }
  // The entries before this position are on disk; the removed ones are appended after it.
  const std::size_t live = out.entries.size();
  KnownNames gone;
  for (auto& entry : usable) {
    if (!Contains(known.removedByUs, entry.first)) continue;
    // A real name of the directory took its DOS name: the entry is forgotten.
    const bool taken = std::any_of(out.entries.begin(), out.entries.begin() + live,
                                   [&](const DirEntry& e) { return e.dos == entry.second; });
    if (taken) continue;
    // The host and DOS names are copied here because the entry itself is moved into `gone` on the
    // next line.
    out.entries.push_back({entry.first, entry.second, DT_UNKNOWN, true});
    gone.push_back(std::move(entry));
  }
  // Rebuilt from `gone`, so a removed name whose DOS name was taken loses its mark as well as its
  // alias.
  known.removedByUs.clear();
  for (const auto& entry : gone) known.removedByUs.push_back(entry.first);
  const auto byHost = [](const auto& a, const auto& b) { return a.first < b.first; };
  // Must be read before the insert: it marks where the live names end and the removed ones begin.
  const std::size_t kept = next.size();
  next.insert(next.end(), std::make_move_iterator(gone.begin()),
              std::make_move_iterator(gone.end()));
  // Both runs are already sorted by host name, so merging them restores the order that
  // `known.names` must have.
  std::inplace_merge(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(kept), next.end(),
                     byHost);
  known.names = std::move(next);
  // The same for the entries: the live run and the removed run become one list by host name.
  std::inplace_merge(out.entries.begin(), out.entries.begin() + static_cast<std::ptrdiff_t>(live),
                     out.entries.end(),
                     [](const DirEntry& a, const DirEntry& b) { return a.host < b.host; });
  // Comes last, when `known` is no longer needed. This directory is at the front of the list, so
  // its names are kept.
  LimitKnownNames();
  return 0;
}

// An index of -1 without `ambiguous` means that nothing matched; with it, several entries did.
struct Match {
  int index = -1;
  bool ambiguous = false;
};

// A typed name in a listing: its 8.3 form or alias first, then the host name
// exactly, then the host name ignoring case when that is unambiguous.
Match Lookup(const Listing& listing, std::string_view typed, bool liveOnly) {
  const std::string_view name = StripTrailingPoints(typed);
  // Nothing is left of a name made of points alone, so it matches no entry.
  if (name.empty()) return {};
  const auto& entries = listing.entries;
  // Directory parts and searches want entries on disk. Resolve also accepts removed ones, so that
  // a new file can take back its former host name.
  const auto usable = [&](const DirEntry& e) { return !liveOnly || !e.gone; };
  const std::string form = ShortFormOf(name);
  if (!form.empty()) {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].dos == form && usable(entries[i])) return {static_cast<int>(i), false};
  }
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].host == name && usable(entries[i])) return {static_cast<int>(i), false};
  // Ignoring case: an entry on disk before one that is gone.
  Match found[2];
  // Slot 0 counts entries on disk, slot 1 those that are gone. If "Long report.text" and "LONG
  // REPORT.TEXT" are both on disk, typing "long report.text" brings slot 0 to 2 when the earlier
  // steps found nothing, and the result is ambiguous.
  int count[2] = {0, 0};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (usable(entries[i]) && EqualsIgnoringCase(entries[i].host, name)) {
      const int k = entries[i].gone ? 1 : 0;
      found[k].index = static_cast<int>(i);
      ++count[k];
    }
  }
  for (int k = 0; k < 2; ++k) {
    // Slot 0 is judged first: one entry on disk wins however many removed ones match, and two on
    // disk are ambiguous at once.
    if (count[k] > 1) return {-1, true};
    if (count[k] == 1) return found[k];
  }
  return {};
}

// When a directory cannot be listed (search permission only), an entry can
// still be reached by its host name as typed or in either case.
bool DirectLookup(const std::string& dir, std::string_view typed, std::string& host,
                  unsigned char& type) {
  const std::string_view name = StripTrailingPoints(typed);
  if (name.empty()) return false;
  std::string lower(name);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // The first spelling that exists wins. "Data" tries "Data", "data" and "DATA"; a host name
  // "dAta" would not be found this way.
  for (const std::string& candidate : {std::string(name), lower, UpperAscii(name)}) {
    struct stat st {};
    // lstat does not follow links, so a link counts as found even when its target is missing;
    // CheckFile judges that later.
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
  // The other types are settled by the listing; a link or an unknown type costs a stat, which
  // follows the link.
  if (type != DT_LNK && type != DT_UNKNOWN) return false;
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- resolution of typed names ----

struct Target {
  // kMissing also stands for an empty last part. kGone is an entry this process removed, whose
  // host and DOS names are still known. kDots is "." or "..".
  enum State { kMissing, kLive, kGone, kAmbiguous, kDots };
  State state = kMissing;
  std::string dir;   // host path of the directory that holds the entry
  std::string host;  // its host name (as typed when missing)
  // Stays empty for a missing name and for one found through DirectLookup; NoteRemoved then
  // records nothing.
  std::string dos;   // its DOS name when it has one
  std::string Path() const { return Join(dir, host); }
};

int CheckDrive(const DosPath& path) {
  // No drive letter or a capital C passes; the whole host tree is presented as that one drive.
  return (path.drive != 0 && path.drive != 'C') ? dos_error::kPathNotFound : 0;
}

int ResolveDirectory(const DosPath& path, std::string& dir) {
  if (int err = CheckDrive(path)) return err;
  // Walks from the root or the current directory, one part at a time. From "/", the parts WORK,
  // .., DATA lead to "/work", "/" and "/data" if the host names are in lower case. After an error
  // `dir` holds the point reached and must not be used.
  if (path.absolute) {
    dir = "/";
  } else if (!GetCwd(dir)) {
    return dos_error::kPathNotFound;
  }
  for (const std::string& part : path.directories) {
    if (part == ".") continue;
    if (part == "..") {
      // Cuts the text of the path, so ".." after a symbolic link leads to the directory that holds
      // the link, not to the parent of its target.
      dir = ParentOf(dir);
      continue;
    }
    std::string host;
    unsigned char type = DT_UNKNOWN;
    Listing listing;
    if (ReadListing(dir, listing) == 0) {
      // Live entries only: a directory that is gone cannot be walked into.
      const Match m = Lookup(listing, part, true);
      if (m.index < 0) return dos_error::kPathNotFound;
      host = listing.entries[m.index].host;
      type = listing.entries[m.index].type;
    } else if (!DirectLookup(dir, part, host, type)) {
      return dos_error::kPathNotFound;
    }
    const std::string next = Join(dir, host);
    if (!IsDirectory(next, type)) return dos_error::kPathNotFound;
    dir = next;
  }
  return 0;
}

// Why the directory part of a name did not resolve, in words.
std::string_view DirectoryFailure(std::string_view name) {
  // Parses the name again, because the error number is the same for a wrong drive and a missing
  // directory.
  const char drive = ParseDosPath(name).drive;
  return drive != 0 && drive != 'C' ? "no such drive" : "no such directory";
}

// 0 or a DOS error for the directory part.
int Resolve(std::string_view name, Target& target) {
  // The system calls take C strings and would stop at the NUL, acting on a shorter name than the
  // one given.
  if (name.find('\0') != std::string_view::npos) return dos_error::kPathNotFound;
  const DosPath path = ParseDosPath(name);
  if (int err = ResolveDirectory(path, target.dir)) return err;
  // A name that ends in a separator leaves here as kMissing with an empty host, which
  // CreatableName then refuses.
  target.host.clear();
  target.state = Target::kMissing;
  if (path.name == "." || path.name == "..") {
    target.state = Target::kDots;
    return 0;
  }
  if (path.name.empty()) return 0;
  Listing listing;
  if (ReadListing(target.dir, listing) == 0) {
    // Removed entries take part, so that a name deleted earlier leads back to its host name with
    // state kGone.
    const Match m = Lookup(listing, path.name, false);
    if (m.ambiguous) {
      target.state = Target::kAmbiguous;
    } else if (m.index >= 0) {
      const DirEntry& e = listing.entries[m.index];
      target.host = e.host;
      target.dos = e.dos;
      target.state = e.gone ? Target::kGone : Target::kLive;
      return 0;
    }
  } else {
    unsigned char type = DT_UNKNOWN;
    if (DirectLookup(target.dir, path.name, target.host, type)) {
      target.state = Target::kLive;
      return 0;
    }
  }
  // For a missing or ambiguous name the typed form becomes the host name, less its trailing
  // points; for a missing one, that is the name a create will use.
  target.host = std::string(StripTrailingPoints(path.name));
  return 0;
}

// The error for a name that resolved to no usable entry.
bool FailUnresolved(const Target& t, std::string_view what, std::string_view name) {
  switch (t.state) {
    case Target::kDots:
      return Fail(dos_error::kAccessDenied, what, name, "is a directory");
    case Target::kAmbiguous:
      return Fail(dos_error::kFileNotFound, what, name,
                  "several files have this name in different cases");
    // Missing and removed entries read the same to the user: no such file.
    default:
      return Fail(dos_error::kFileNotFound, what, name, "No such file");
  }
}

// A host name we may create: something to name, and no wildcard in a name
// as typed. A name this program removed itself comes back as it was, with
// whatever characters the host allowed, so its file gets its own name again.
bool CreatableName(const Target& t) {
  // The host is empty when the typed name ended in a separator or consisted of points alone.
  if (t.host.empty() || t.host == "." || t.host == "..") return false;
  return t.state == Target::kGone || !HasWildcard(t.host);
}

// ---- opening ----

void ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Opening and creating call this first, so a failure after it leaves the object closed, not
// attached to its previous file.
void Release(DosFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  file.hostPath.clear();
}

// Opens an existing path that must be a regular file; O_NONBLOCK so that a
// FIFO swapped in after the check cannot make us wait.
int OpenRegular(const std::string& path, int flags, int& fd) {
  fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // Gives back a host errno, unlike CheckFile, whose result is a DOS number; callers pass this one
  // to FailErrno.
  if (fd < 0) return errno;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    fd = -1;
    // Anything but a regular file is reported as EACCES, which DosErrorFor turns into access
    // denied.
    return EACCES;
  }
  ClearNonBlocking(fd);
  return 0;
}

// Checks the entry a path names (following a link) for use as a file.
// 0, or the reason it is none, as a DOS error with words.
int CheckFile(const std::string& path, bool forWriting, std::string& reason) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    const int err = errno;
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      reason = "the symbolic link leads nowhere";
      return dos_error::kFileNotFound;
    }
    reason = std::strerror(err);
    return DosErrorFor(err, dos_error::kFileNotFound, dos_error::kAccessDenied);
  }
  if (S_ISDIR(st.st_mode)) {
    reason = "is a directory";
    return dos_error::kAccessDenied;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = "is not a regular file";
    return dos_error::kAccessDenied;
  }
  // The owner's write bit plays the part of the DOS read-only attribute, as it does in Describe.
  // It is tested apart from real access because root could open such a file all the same.
  if (forWriting && (st.st_mode & S_IWUSR) == 0) {
    reason = "the file is read-only";
    return dos_error::kAccessDenied;
  }
  return 0;
}

}  // namespace

// ---- DosFile ----

DosFile::DosFile(DosFile&& other) noexcept
    : fd(std::exchange(other.fd, -1)), hostPath(std::move(other.hostPath)) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  // Without this test, assigning an object to itself would close its own descriptor.
  if (this != &other) {
    if (fd >= 0) close(fd);
    fd = std::exchange(other.fd, -1);
    hostPath = std::move(other.hostPath);
  }
  return *this;
}

DosFile::~DosFile() {
  if (fd >= 0) close(fd);
}

// ---- operations ----

bool OpenFile(DosFile& file, std::string_view name) {
  IgnoreFileSizeSignal();
  Release(file);
  // Four stages follow: Resolve, the state, CheckFile, OpenRegular. The fields of `file` are set
  // after the last one, so a failure at any stage leaves it closed.
  Target t;
  if (int err = Resolve(name, t)) return Fail(err, "cannot open", name, DirectoryFailure(name));
  if (t.state != Target::kLive) return FailUnresolved(t, "cannot open", name);
  const std::string path = t.Path();
  std::string reason;
  if (int code = CheckFile(path, true, reason)) return Fail(code, "cannot open", path, reason);
  int fd = -1;
  if (int err = OpenRegular(path, O_RDWR, fd)) return FailErrno(err, "cannot open", path);
  file.fd = fd;
  file.hostPath = path;
  return true;
}

bool CreateNewFile(DosFile& file, std::string_view name) {
  IgnoreFileSizeSignal();
  Release(file);
  Target t;
  if (int err = Resolve(name, t)) return Fail(err, "cannot create", name, DirectoryFailure(name));
  // A removed name (kGone) passes this test on purpose: it may be created again, and then gets its
  // former host name.
  if (t.state == Target::kLive || t.state == Target::kAmbiguous || t.state == Target::kDots) {
    return Fail(dos_error::kFileExists, "cannot create", name, "the name exists");
  }
  if (!CreatableName(t)) {
    return Fail(dos_error::kPathNotFound, "cannot create", name, "not a file name");
  }
  // The file starts with access for its owner alone (0600); CopyPermissions can give it the bits
  // of another file afterwards.
  const std::string path = t.Path();
  // O_EXCL also refuses what a search does not list: a dangling link, a FIFO.
  const int fd =
      open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    // DosErrorFor would turn EEXIST into access denied; caught here, it gives the same number as a
    // name found by Resolve.
    if (errno == EEXIST)
      return Fail(dos_error::kFileExists, "cannot create", path, "the name exists");
    return FailErrno(errno, "cannot create", path, dos_error::kPathNotFound);
  }
  // Must follow the successful open; otherwise a failed create would make the removed entry lose
  // its mark.
  NoteCreated(t.dir, t.host);
  file.fd = fd;
  file.hostPath = path;
  return true;
}

void CopyPermissions(DosFile& file, DosFile& model) {
  struct stat from {};
  struct stat to {};
  // Does what it can and reports nothing: if either file is closed or cannot be examined, the
  // permissions stay as they are.
  if (!file.IsOpen() || !model.IsOpen() || fstat(model.fd, &from) != 0 ||
      fstat(file.fd, &to) != 0) {
    return;
  }
  mode_t mode = from.st_mode & 0777;
  if (to.st_uid != from.st_uid || to.st_gid != from.st_gid) {
    // Owner and group together first, then the group alone. The mode is narrowed below when the
    // group differs and both attempts fail.
    if (fchown(file.fd, from.st_uid, from.st_gid) != 0 && to.st_gid != from.st_gid &&
        fchown(file.fd, static_cast<uid_t>(-1), from.st_gid) != 0) {
      // Leaves the group no bit that others lack: for 0775, others have 5, the mask is 0757 and
      // the result is 0755.
      mode &= 0707 | ((mode & 07) << 3);
    }
  }
  [[maybe_unused]] const int ignored = fchmod(file.fd, mode);
}

bool CreateFile(DosFile& file, std::string_view name) {
  IgnoreFileSizeSignal();
  Release(file);
  Target t;
  if (int err = Resolve(name, t)) return Fail(err, "cannot create", name, DirectoryFailure(name));
  if (t.state == Target::kDots || t.state == Target::kAmbiguous) {
    return Fail(dos_error::kAccessDenied, "cannot create", name,
                t.state == Target::kDots ? "is a directory"
                                         : "several files have this name in different cases");
  }
  const std::string path = t.Path();
  int fd = -1;
  if (t.state == Target::kLive) {
    std::string reason;
    if (int code = CheckFile(path, true, reason)) {
      // Whatever stands there, creating must not replace it.
      return Fail(code == dos_error::kFileNotFound ? dos_error::kAccessDenied : code,
                  "cannot create", path, reason);
    }
    // Opened without O_TRUNC and emptied afterwards, so the check for a regular file comes before
    // the contents are lost. The file is reused, so its permissions and hard links stay.
    if (int err = OpenRegular(path, O_RDWR, fd)) return FailErrno(err, "cannot create", path);
    if (ftruncate(fd, 0) != 0) {
      // Saved because close may change errno.
      const int err = errno;
      close(fd);
      return FailErrno(err, "cannot create", path);
    }
  } else {
    if (!CreatableName(t)) {
      return Fail(dos_error::kPathNotFound, "cannot create", name, "not a file name");
    }
    // Asks for 0666, which the process umask reduces. O_EXCL makes the call fail if something has
    // appeared under the name since Resolve looked.
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return FailErrno(errno, "cannot create", path, dos_error::kPathNotFound);
    NoteCreated(t.dir, t.host);
  }
  file.fd = fd;
  file.hostPath = path;
  return true;
}

int64_t BlockRead(DosFile& file, void* buffer, int64_t n) {
  // Returns the bytes read: n, fewer when the end comes first, 0 at the end, and -1 for a failure
  // with its code pending.
  if (!file.IsOpen()) {
    Fail(dos_error::kInvalidHandle, "cannot read", "a file", "it is not open");
    return -1;
  }
  int64_t done = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (done < n) {
    // Goes on after a short read, so a result below n means the end of the file and not an
    // interruption.
    const ssize_t got = read(file.fd, bytes + done, static_cast<std::size_t>(n - done));
    if (got > 0) {
      done += got;
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      FailErrno(errno, "cannot read", file.hostPath, dos_error::kReadError, dos_error::kReadError);
      // The bytes read before the failure are not reported, though the file position has moved
      // past them.
      return -1;
    }
  }
  return done;
}

bool BlockWrite(DosFile& file, const void* buffer, int64_t n) {
  if (!file.IsOpen()) {
    return Fail(dos_error::kInvalidHandle, "cannot write", "a file", "it is not open");
  }
  int64_t done = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < n) {
    const ssize_t put = write(file.fd, bytes + done, static_cast<std::size_t>(n - done));
    if (put > 0) {
      done += put;
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      // Zero bytes written leaves errno unset, so this case needs words of its own.
      if (put == 0) return Fail(dos_error::kWriteError, "cannot write", file.hostPath, "disk full");
      const int err = errno;
      // Errors outside these three count as write errors here, even where DosErrorFor has another
      // number: ENOMEM gives kWriteError, not kOutOfMemory.
      const int code = (err == EBADF)                    ? dos_error::kInvalidHandle
                       : (err == EACCES || err == EPERM) ? dos_error::kAccessDenied
                                                         : dos_error::kWriteError;
      return Fail(code, "cannot write", file.hostPath, std::strerror(err));
    }
  }
  return true;
}

bool CloseFile(DosFile& file) {
  if (!file.IsOpen()) {
    return Fail(dos_error::kInvalidHandle, "cannot close", "a file", "it is not open");
  }
  // The descriptor is taken out of the object before it is closed, so the object counts as closed
  // whatever close returns. A delayed write error can surface at this point, which is why the
  // result matters.
  const std::string path = std::move(file.hostPath);
  const int fd = std::exchange(file.fd, -1);
  file.hostPath.clear();
  // Linux frees the descriptor even when close reports an error: never retry.
  if (close(fd) != 0 && errno != EINTR) {
    return FailErrno(errno, "cannot close", path, dos_error::kWriteError, dos_error::kWriteError);
  }
  return true;
}

bool TruncateFile(DosFile& file) {
  if (!file.IsOpen()) {
    return Fail(dos_error::kInvalidHandle, "cannot cut", "a file", "it is not open");
  }
  // A seek by 0 from the current place just reads the position. With the position at 40, a file of
  // 100 bytes keeps its first 40.
  const off_t at = lseek(file.fd, 0, SEEK_CUR);
  if (at < 0 || ftruncate(file.fd, at) != 0) {
    return FailErrno(errno, "cannot cut", file.hostPath, dos_error::kFileNotFound,
                     dos_error::kWriteError);
  }
  return true;
}

bool SeekFile(DosFile& file, int64_t position) {
  if (!file.IsOpen()) {
    return Fail(dos_error::kInvalidHandle, "cannot seek in", "a file", "it is not open");
  }
  // A position past the end is accepted; the file grows when something is written there.
  if (position < 0 || lseek(file.fd, static_cast<off_t>(position), SEEK_SET) < 0) {
    return Fail(25, "cannot seek in", file.hostPath, "invalid position");
  }
  return true;
}

int64_t FilePosition(DosFile& file) {
  if (!file.IsOpen()) {
    Fail(dos_error::kInvalidHandle, "cannot seek in", "a file", "it is not open");
    return -1;
  }
  const off_t at = lseek(file.fd, 0, SEEK_CUR);
  // lseek's own -1 is returned after the failure has been recorded, so a negative result means
  // failure here as in BlockRead.
  if (at < 0) FailErrno(errno, "cannot seek in", file.hostPath, 25, 25);
  return at;
}

int64_t FileSize(DosFile& file) {
  if (!file.IsOpen()) {
    Fail(dos_error::kInvalidHandle, "cannot read the size of", "a file", "it is not open");
    return -1;
  }
  // Taken from fstat, so asking for the size does not move the file position.
  struct stat st {};
  if (fstat(file.fd, &st) != 0) {
    FailErrno(errno, "cannot read the size of", file.hostPath);
    return -1;
  }
  return st.st_size;
}

bool FlushFile(DosFile& file) {
  if (!file.IsOpen()) {
    return Fail(dos_error::kInvalidHandle, "cannot flush", "a file", "it is not open");
  }
  // EINVAL: a filesystem that has nothing to sync.
  if (fdatasync(file.fd) != 0 && errno != EINVAL) {
    return FailErrno(errno, "cannot flush", file.hostPath, dos_error::kWriteError,
                     dos_error::kWriteError);
  }
  return true;
}

bool FlushDirectoryOf(std::string_view name) {
  // Needed here because this goes to ResolveDirectory without passing through the same test in
  // Resolve.
  if (name.find('\0') != std::string_view::npos) {
    return Fail(dos_error::kPathNotFound, "cannot flush the directory of", name, "bad name");
  }
  std::string dir;
  // Resolves the directory part alone, so the file need not exist; this also serves after a delete
  // or a rename.
  if (int err = ResolveDirectory(ParseDosPath(name), dir)) {
    return Fail(err, "cannot flush the directory of", name, DirectoryFailure(name));
  }
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FailErrno(errno, "cannot flush", dir, dos_error::kPathNotFound);
  // A created or renamed entry belongs to the directory's own data, so syncing the file does not
  // cover it. EINVAL means the directory cannot be synced and counts as done.
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  const int err = errno;
  close(fd);
  if (!ok)
    return FailErrno(err, "cannot flush", dir, dos_error::kWriteError, dos_error::kWriteError);
  return true;
}

bool EraseFile(std::string_view name) {
  Target t;
  if (int err = Resolve(name, t)) return Fail(err, "cannot delete", name, DirectoryFailure(name));
  if (t.state != Target::kLive) return FailUnresolved(t, "cannot delete", name);
  const std::string path = t.Path();
  std::string reason;
  // The check follows a link, while unlink removes the link itself and leaves its target alone.
  if (int code = CheckFile(path, true, reason)) return Fail(code, "cannot delete", path, reason);
  if (unlink(path.c_str()) != 0) return FailErrno(errno, "cannot delete", path);
  // Keeps the DOS name of the deleted entry, so that a later create or rename to it restores the
  // host name.
  NoteRemoved(t.dir, t.host, t.dos);
  return true;
}

bool CanReplaceFile(std::string_view name) {
  Target t;
  // A plain question: no path through this function leaves a pending code.
  if (Resolve(name, t) != 0 || t.state != Target::kLive) return false;
  // Replacing an entry changes the directory, so it is the directory that needs write and search
  // permission. AT_EACCESS tests the effective user, the one real operations run as.
  if (faccessat(AT_FDCWD, t.dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
  struct stat dir {};
  struct stat file {};
  if (stat(t.dir.c_str(), &dir) != 0 || lstat(t.Path().c_str(), &file) != 0) return false;
  const uid_t me = geteuid();
  // In a directory with the sticky bit, such as /tmp, only root, the directory's owner or the
  // file's owner may remove or rename an entry.
  if ((dir.st_mode & S_ISVTX) != 0 && me != 0 && me != dir.st_uid && me != file.st_uid) {
    return false;
  }
  return true;
}

bool RenameFile(std::string_view from, std::string_view to) {
  Target a;
  if (int err = Resolve(from, a)) return Fail(err, "cannot rename", from, DirectoryFailure(from));
  if (a.state != Target::kLive) return FailUnresolved(a, "cannot rename", from);
  const std::string fromPath = a.Path();
  std::string reason;
  // Asks for no write access: a read-only file may be renamed, though OpenFile and EraseFile
  // refuse it.
  if (int code = CheckFile(fromPath, false, reason)) {
    return Fail(code, "cannot rename", fromPath, reason);
  }
  Target b;
  if (int err = Resolve(to, b)) return Fail(err, "cannot rename to", to, DirectoryFailure(to));
  // Renaming does not replace. It also cannot change just the case of a name: "DATA.TXT" leads to
  // the live "data.txt" and is refused.
  if (b.state == Target::kLive || b.state == Target::kAmbiguous || b.state == Target::kDots) {
    return Fail(dos_error::kAccessDenied, "cannot rename to", to, "the name exists");
  }
  if (!CreatableName(b)) {
    return Fail(dos_error::kPathNotFound, "cannot rename to", to, "not a file name");
  }
  const std::string toPath = b.Path();
  const std::string what = "cannot rename " + Shown(fromPath) + " to";
  // RENAME_NOREPLACE closes the gap since Resolve: a name that another program has created
  // meanwhile is not overwritten.
  if (renameat2(AT_FDCWD, fromPath.c_str(), AT_FDCWD, toPath.c_str(), RENAME_NOREPLACE) != 0) {
    // These three mean that the call or its flag is not supported here; other errors are real
    // failures.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return FailErrno(errno, what, toPath);
    }
    // No no-replace rename here: a hard link fails on an existing name too.
    if (link(fromPath.c_str(), toPath.c_str()) != 0) return FailErrno(errno, what, toPath);
    if (unlink(fromPath.c_str()) != 0) {
      const int err = errno;
      // Takes the new link back, so that a failed rename does not leave the file under two names.
      unlink(toPath.c_str());
      return FailErrno(err, what, toPath);
    }
  }
  // Both notes wait for the rename to succeed: the source's DOS name keeps leading to its host
  // name, and the target stops counting as removed.
  NoteRemoved(a.dir, a.host, a.dos);
  NoteCreated(b.dir, b.host);
  return true;
}

bool ProbeTextFile(std::string_view name) {
  if (name.empty()) return true;
  // The name is cut before it is resolved, so a longer one is looked up by its first 79
  // characters.
  name = name.substr(0, 79);
  Target t;
  if (int err = Resolve(name, t)) return Fail(err, "cannot open", name, DirectoryFailure(name));
  if (t.state != Target::kLive) return FailUnresolved(t, "cannot open", name);
  const std::string path = t.Path();
  std::string reason;
  if (int code = CheckFile(path, false, reason)) return Fail(code, "cannot open", path, reason);
  int fd = -1;
  if (int err = OpenRegular(path, O_RDONLY, fd)) return FailErrno(err, "cannot open", path);
  close(fd);
  return true;
}

namespace {

// The DOS full name of an absolute host path.
std::string DosFullName(const std::string& hostPath) {
  std::string out = "C:";
  std::string dir = "/";
  std::size_t start = 1;
  // For "/home/data" the parts are [1,5) and [6,10), each looked up in the directory built so far.
  // Empty parts from doubled slashes are skipped.
  while (start <= hostPath.size()) {
    std::size_t end = hostPath.find('/', start);
    if (end == std::string::npos) end = hostPath.size();
    if (end > start) {
      const std::string part = hostPath.substr(start, end - start);
      std::string dos;
      Listing listing;
      // The directory's own listing gives the DOS name, so the result uses the same aliases as a
      // search there.
      if (ReadListing(dir, listing) == 0) {
        for (const DirEntry& e : listing.entries)
          if (e.host == part) dos = e.dos;
      }
      // A directory we cannot read still gets a name of the right shape.
      if (dos.empty()) dos = AssignDosNames({part}).front();
      out += '\\';
      out += dos;
      dir = Join(dir, part);
    }
    start = end + 1;
  }
  // The root has no parts, so "C:" still needs its backslash.
  if (out.size() == 2) out += '\\';
  return out;
}

}  // namespace

std::string ResolvedFileName(std::string_view name) {
  Target t;
  if (Resolve(name, t) != 0 || t.state != Target::kLive) return {};
  // Follows links to the end, so different names for one file give the same result. The buffer
  // comes from malloc and is freed below.
  char* real = realpath(t.Path().c_str(), nullptr);
  if (real == nullptr) return {};
  const std::string hostPath = real;
  std::free(real);
  struct stat st {};
  if (stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return DosFullName(hostPath);
}

std::string CurrentDirectory() {
  std::string cwd;
  // When the current directory has no absolute path, the root stands in for it.
  if (!GetCwd(cwd)) return "C:\\";
  return DosFullName(cwd);
}

// ---- searches ----

namespace {

// Fills rec for an entry that fits the search and returns false for one to skip; rec's fields
// change only on success.
bool Describe(detail::SearchState& s, const DirEntry& e, SearchRec& rec) {
  const bool hidden = e.host.front() == '.';
  if (hidden && (s.mask & kAttrHidden) == 0) return false;
  // The type from the listing rules out many entries before a stat is spent on them.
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
  // Follows links, so a link to a file is listed with the size and time of its target.
  if (fstatat(s.dirFd, e.host.c_str(), &st, 0) != 0) return false;  // a dangling link
  uint8_t attr;
  if (S_ISDIR(st.st_mode)) {
    // Asked again because a link or an entry of unknown type can still turn out to be a directory.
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
  return true;
}

}  // namespace

int FindFirst(std::string_view pattern, uint8_t attrMask, SearchRec& rec) {
  // Drops an earlier search first, so a failure below leaves rec without one and FindNext then
  // reports no more files.
  rec.state.reset();
  if (pattern.find('\0') != std::string_view::npos) return dos_error::kPathNotFound;
  const DosPath path = ParseDosPath(pattern);
  std::string dir;
  if (int err = ResolveDirectory(path, dir)) return err;
  if (path.name.empty() || path.name == "." || path.name == "..") return dos_error::kNoMoreFiles;
  auto state = std::make_shared<detail::SearchState>();
  state->mask = attrMask;
  // The directory stays open in the state for Describe; the state's destructor closes it when the
  // search ends.
  if (int err = ReadListing(dir, state->listing, &state->dirFd)) return err;
  const auto& entries = state->listing.entries;
  if (HasWildcard(path.name)) {
    const FcbPattern fcb = MakeFcbPattern(path.name);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const DirEntry& e = entries[i];
      // Matching is on DOS names, so an entry that got no alias cannot be found by a wildcard.
      if (!e.gone && !e.dos.empty() && MatchesFcb(fcb, e.dos))
        state->candidates.push_back(static_cast<uint32_t>(i));
    }
    std::sort(state->candidates.begin(), state->candidates.end(),
              [&](uint32_t a, uint32_t b) { return entries[a].dos < entries[b].dos; });
  } else {
    // A name without wildcards goes through Lookup, so a long host name is accepted as well as its
    // alias.
    const Match m = Lookup(state->listing, path.name, true);
    if (m.index >= 0) state->candidates.push_back(static_cast<uint32_t>(m.index));
  }
  rec.state = std::move(state);
  // The first result comes from FindNext too, so matches that Describe rejects are skipped, and
  // finding none gives kNoMoreFiles.
  return FindNext(rec);
}

int FindNext(SearchRec& rec) {
  if (!rec.state) return dos_error::kNoMoreFiles;
  detail::SearchState& s = *rec.state;
  while (s.next < s.candidates.size()) {
    // The position advances before the entry is judged, so a rejected one is not looked at again.
    const DirEntry& e = s.listing.entries[s.candidates[s.next++]];
    if (Describe(s, e, rec)) return 0;
  }
  rec.state.reset();  // done: the directory and its listing go
  return dos_error::kNoMoreFiles;
}

// ---- time ----

DateTime UnpackTime(uint32_t packed) {
  // The upper half holds the date and the lower half the time, with seconds in steps of two.
  // 0x586F73C5 splits into 0x586F, which is 15 March 2024, and 0x73C5, which is 14:30:10. Fields
  // are not checked, so 0 gives month 0 and day 0.
  const uint32_t date = packed >> 16;
  const uint32_t time = packed & 0xFFFF;
  DateTime out;
  out.year = 1980 + static_cast<int>(date >> 9);
  out.month = static_cast<int>((date >> 5) & 0x0F);
  out.day = static_cast<int>(date & 0x1F);
  out.hour = static_cast<int>(time >> 11);
  out.minute = static_cast<int>((time >> 5) & 0x3F);
  out.second = static_cast<int>(time & 0x1F) * 2;
  return out;
}

uint32_t PackTime(const DateTime& dateTime) {
  DateTime d = dateTime;
  // The year has 7 bits counted from 1980, so 2107 is the last. A date outside the range becomes
  // its nearest end as a whole.
  if (d.year < 1980) {
    d = DateTime{1980, 1, 1, 0, 0, 0};
  } else if (d.year > 2107) {
    d = DateTime{2107, 12, 31, 23, 59, 58};
  } else {
    d.month = std::clamp(d.month, 1, 12);
    // Keeps the day within its 5 bits; it does not check the length of the month.
    d.day = std::clamp(d.day, 1, 31);
    d.hour = std::clamp(d.hour, 0, 23);
    d.minute = std::clamp(d.minute, 0, 59);
    d.second = std::clamp(d.second, 0, 59);
  }
  const auto date = static_cast<uint32_t>(((d.year - 1980) << 9) | (d.month << 5) | d.day);
  // Halving drops an odd second: 11 is stored as 5 and comes back as 10.
  const auto time = static_cast<uint32_t>((d.hour << 11) | (d.minute << 5) | (d.second / 2));
  // The largest unit sits in the highest bits, so packed values compare as numbers in time order.
  return date << 16 | time;
}

uint32_t PackHostTime(int64_t seconds) {
  // Far outside the DOS range localtime may fail; the clamp decides anyway.
  if (seconds < -(int64_t{1} << 40)) return PackTime(DateTime{1979, 1, 1, 0, 0, 0});
  // 2108 here and 1979 above lie just outside the range on purpose, so that PackTime picks the
  // matching end.
  if (seconds > (int64_t{1} << 40)) return PackTime(DateTime{2108, 1, 1, 0, 0, 0});
  const auto t = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) {
    return PackTime(DateTime{seconds < 0 ? 1979 : 2108, 1, 1, 0, 0, 0});
  }
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  return PackTime(DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, local.tm_sec});
}

// ---- the pending code ----

int IoResult() {
  // The message is cleared along with the code, so a caller that wants the text must fetch it with
  // PendingIoMessage first.
  const int code = pending.code;
  pending = Failure{};
  return code;
}

int PendingIoError() {
  // Looks without taking: the failure stays pending.
  return pending.code;
}

std::string PendingIoMessage() {
  return pending.message;
}

void CheckIo() {
  if (pending.code == 0) return;
  // Taken before the program ends, so nothing is pending when EndProgram is called. The exit text
  // has the form "quillock: cannot open X: No such file (DOS error 2)", and the same number goes
  // to EndProgram.
  const Failure failure = std::exchange(pending, Failure{});
  SetExitMessage("quillock: " + failure.message + " (DOS error " + std::to_string(failure.code) +
                 ")");
  EndProgram(failure.code);
}

}  // namespace quillock::platform
