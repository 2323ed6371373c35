/*
 * Turns typed DOS paths into host directory entries and runs DOS-style searches over host
 * directories. The directory part of a path is walked one component at a time from the root or the
 * current directory; the last component is then looked up with ProbeSpellings and, if that settles
 * nothing, in the directory's listing. A search uses the same walk, gathers its matches in a
 * SearchState that the caller's SearchRec holds, and hands them out one by one, so TryFindNext
 * needs a record that TryFindFirst has filled.
 */
#include "platform/dos_resolve.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/bound_files.h"
#include "platform/dos_listing.h"
#include "platform/dos_names.h"
#include "platform/dos_resolve_internal.h"
#include "platform/dos_time.h"

namespace quillock::platform {

namespace detail {

// Copies of a SearchRec share one of these, so stepping one copy moves the position for the others
// as well; the last one to let go closes the directory.
struct SearchState {
  std::shared_ptr<const Listing> listing;
  std::string dir;  // host path of the directory searched
  int dirFd = -1;
  std::vector<uint32_t> candidates;  // indices into the listing, in DOS name order
  std::size_t next = 0;
  uint8_t mask = 0;
  std::string pattern;  // as given, for the status at its end

  // The destructor closes dirFd, so a copied state would close the same descriptor twice.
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

std::string ParentOf(const std::string& path) {
  // "/home/user" gives "/home" and "/home" gives "/". The root is its own parent, so ".." cannot
  // climb above it.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// The buffer doubles from 256 bytes while getcwd reports ERANGE; after a failed try with 2 MiB it
// gives up. `out` is written only on success.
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

// The entry type from the listing settles most cases without a system call. Links and unknown
// types need stat, which follows the link, so a link to a directory counts as one.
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
  // When this returns false, `dir` may already hold the part of the path walked so far and must
  // not be used.
  if (OnAbsentDrive(path)) return false;
  if (path.absolute) {
    dir.assign(1, '/');
  } else if (!GetCwd(dir)) {
    return false;
  }
  for (const std::string& part : path.directories) {
    if (part == ".") continue;
    if (part == "..") {
      // This works on the path's text: after a component that is a symbolic link, ".." returns to
      // the directory holding the link, not to the parent of its target.
      dir = ParentOf(dir);
      continue;
    }
    std::string host;
    unsigned char type = DT_UNKNOWN;
    std::shared_ptr<const Listing> listing;
    // A directory that cannot be listed may still be passable, so the component is then tried
    // directly instead of failing at once.
    if (ReadListing(dir, listing).Ok()) {
      const Match m = Lookup(*listing, part);
      if (m.index < 0) return false;
      host = listing->entries[m.index].host;
      type = listing->entries[m.index].type;
    } else if (!DirectLookup(dir, part, host, type)) {
      return false;
    }
    const std::string next = JoinHostPath(dir, host);
    if (!IsDirectory(next, type)) return false;
    dir = next;
  }
  return true;
}

// The failure for a name whose directory part leads nowhere.
IoStatus NoDirectory(std::string_view operation, std::string_view name) {
  // The name is parsed again only to choose the wording; the DOS code is the same in both cases.
  return IoFailure(dos_error::kPathNotFound, operation, name,
                   OnAbsentDrive(ParseDosPath(name)) ? "no such drive" : "no such directory");
}

}  // namespace

std::string ResolvedName::Path() const {
  return JoinHostPath(dir, host);
}

IoStatus ResolveName(std::string_view name, std::string_view operation, ResolvedName& resolved) {
  // Host calls take C strings and would stop at the NUL, reaching a different, shorter name.
  if (name.find('\0') != std::string_view::npos) return NoDirectory(operation, name);
  const DosPath path = ParseDosPath(name);
  if (!ResolveDirectory(path, resolved.dir)) return NoDirectory(operation, name);
  // The caller may pass a record used before, so its old result is cleared. From here on the
  // status is success even if nothing is found; callers must check `state`.
  resolved.host.clear();
  resolved.state = ResolvedName::kMissing;
  if (path.name == "." || path.name == "..") {
    resolved.state = ResolvedName::kDots;
    return {};
  }
  if (path.name.empty()) return {};
  // A hit here saves reading the whole directory. A failed open or probe is not an error yet,
  // since the lookups below still get their turn.
  if (const int fd = open(resolved.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    DirEntry found;
    const bool probed = ProbeSpellings(fd, path.name, found);
    close(fd);
    if (probed) {
      resolved.host = std::move(found.host);
      resolved.state = ResolvedName::kLive;
      return {};
    }
  }
  std::shared_ptr<const Listing> listing;
  if (ReadListing(resolved.dir, listing).Ok()) {
    const Match m = Lookup(*listing, path.name);
    if (m.ambiguous) {
      resolved.state = ResolvedName::kAmbiguous;
    } else if (m.index >= 0) {
      resolved.host = listing->entries[m.index].host;
      resolved.state = ResolvedName::kLive;
      return {};
    }
  } else {
    unsigned char type = DT_UNKNOWN;
    if (DirectLookup(resolved.dir, path.name, resolved.host, type)) {
      resolved.state = ResolvedName::kLive;
      return {};
    }
  }
  return {};
}

IoStatus UnresolvedFailure(const ResolvedName& resolved, std::string_view operation,
                           std::string_view name) {
  // Call this only for a state other than kLive: the default branch, meant for kMissing, would
  // report a live entry as missing too.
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

namespace {

// The DOS full name of an absolute host path.
std::string DosFullName(const std::string& hostPath) {
  // For "/home/user" the loop takes "home" and then "user", giving C:\HOME\USER when both keep
  // their 8.3 form. Each DOS name comes from the listing of the host directory reached so far.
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
        // The component is an exact host name, so it is compared byte for byte; the binary search
        // relies on the listing being sorted by host name.
        const auto at =
            std::lower_bound(entries.begin(), entries.end(), part,
                             [](const DirEntry& e, const std::string& p) { return e.host < p; });
        if (at != entries.end() && at->host == part) dos = at->dos;
      }
      // A directory we cannot read still gets a name of the right shape.
      if (dos.empty()) dos = AssignDosNames({part}).front();
      out += '\\';
      out += dos;
      dir = JoinHostPath(dir, part);
    }
    start = end + 1;
  }
  // Only "C:" is left when the host path is the root, which needs its separator.
  if (out.size() == 2) out += '\\';
  return out;
}

}  // namespace

IoStatus TryLocateDosFile(std::string_view name, HostEntry& entry) {
  constexpr std::string_view kOperation = "cannot open";
  ResolvedName t;
  if (IoStatus status = ResolveName(name, kOperation, t); !status.Ok()) return status;
  // ResolveName succeeds for a missing name too, so the state needs a check of its own.
  if (t.state != ResolvedName::kLive) return UnresolvedFailure(t, kOperation, name);
  return TryLocateEntry({t.dir, t.host}, entry);
}

std::string CurrentDirectory() {
  std::string cwd;
  if (!GetCwd(cwd)) return "C:\\";
  return DosFullName(cwd);
}

// ---- searches ----

namespace {

// False means "skip this entry", not an error. The name and type tests come first to spare a stat,
// and `rec` is changed only once every test has passed.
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
  // Links are followed, so size, time and attributes are those of the target.
  if (fstatat(s.dirFd, e.host.c_str(), &st, 0) != 0) return false;  // a dangling link
  uint8_t attr;
  if (S_ISDIR(st.st_mode)) {
    // Tested again because a link or an entry of unknown type passes the switch above and may turn
    // out to be a directory.
    if ((s.mask & kAttrDirectory) == 0) return false;
    attr = kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attr = kAttrArchive;
  } else {
    return false;
  }
  // Only the owner's write bit counts. A regular file ".rc" with mode 0444 gets 0x20 | 0x01 | 0x02
  // = 0x23.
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
  // An earlier search is dropped first, so a failure below leaves no old matches to continue with.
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
      // The state now owns the descriptor and closes it; on a failed probe it is closed here
      // instead.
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
      if (!e.dos.empty() && MatchesFcb(fcb, e.dos))
        state->candidates.push_back(static_cast<uint32_t>(i));
    }
    // Indices are sorted rather than entries, because the listing is shared and const and stays in
    // host name order.
    std::sort(state->candidates.begin(), state->candidates.end(),
              [&](uint32_t a, uint32_t b) { return entries[a].dos < entries[b].dos; });
  } else {
    // The attribute mask is applied later, in TryFindNext, so a name found here can still end in
    // "no more files".
    const Match m = Lookup(*state->listing, path.name);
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
  // The pattern is moved out first because the reset may destroy the state that `s` refers to.
  const std::string pattern = std::move(s.pattern);
  rec.state.reset();  // done: the directory and its listing go
  return IoFailure(dos_error::kNoMoreFiles, kOperation, pattern, "no more files");
}

IoStatus FindOrdinaryFiles(std::size_t limit, std::vector<SearchRec>& out, bool& more) {
  out.clear();
  more = false;
  const auto take = [&](SearchRec& rec) {
    // `more` is set only when a match beyond the limit turns up: with a limit of 100, the 101st
    // match sets it and ends the search.
    if (out.size() == limit) {
      more = true;
      return false;
    }
    out.push_back(rec);
    // A kept record that held on to the state would keep the listing and its descriptor alive.
    out.back().state.reset();
    return true;
  };
  std::string dir;
  if (GetCwd(dir)) {
    detail::SearchState s;
    s.mask = kOrdinaryFiles;
    s.dir = dir;
    s.dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A listing kept in memory costs nothing more; otherwise only the first
    // entries are held.
    if (s.dirFd >= 0 && !HasKeptListing(dir, s.dirFd)) {
      const bool walked =
          WalkFilesInDosOrder(s.dirFd, {.batch = limit + 12}, [&](const DirEntry& e) {
            SearchRec rec;
            return !Describe(s, e, rec) || take(rec);
          });
      if (walked) return {};
      // A walk that failed may have delivered some files already; the full search starts over from
      // nothing.
      out.clear();
      more = false;
    }
  }
  SearchRec rec;
  IoStatus status = TryFindFirst("*.*", kOrdinaryFiles, rec);
  while (status.Ok() && take(rec)) status = TryFindNext(rec);
  rec.state.reset();
  // Running out of matches is the normal end here, even with no file at all; other failures are
  // passed on.
  return status.dosCode == dos_error::kNoMoreFiles ? IoStatus{} : status;
}

int FindFirst(std::string_view pattern, uint8_t attrMask, SearchRec& rec) {
  return TryFindFirst(pattern, attrMask, rec).dosCode;
}

int FindNext(SearchRec& rec) {
  return TryFindNext(rec).dosCode;
}

}  // namespace quillock::platform
