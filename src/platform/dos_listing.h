// A directory's entries with the DOS names this process gives them, read in
// one pass and kept while the directory stays as it was, and the ways of
// finding one typed name there, and the walk over the first entries of a
// large directory (dos_listing_bounded.cpp) that names them without a
// listing of all of it. Only dos_resolve.cpp uses these; nothing outside
// src/platform (and its tests) includes this.
//
// A listing is kept for the next lookup while the directory's change time
// shows that no entry came or went since, so the directories above a file
// cost a stat each per lookup. Every DOS name shown in a directory keeps
// leading to the same host name while that name exists.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_names.h"

namespace quillock::platform {

namespace detail {

// One entry as the searches and the name resolution see it.
struct DirEntry {
  std::string host;
  std::string dos;  // empty only when no alias was left
  unsigned char type = DT_UNKNOWN;
};

struct Listing {
  std::vector<DirEntry> entries;  // sorted by host name
  // DOS names are unique in a listing, so a typed 8.3 name finds its entry
  // without a scan.
  std::unordered_map<std::string, uint32_t> byDos;
};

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

// The directory open at `dirFd` (with `path` empty) or its entry `path`.
bool StampOf(int dirFd, const char* path, DirectoryStamp& stamp);

}  // namespace detail

std::string JoinHostPath(const std::string& dir, std::string_view name);

// The named entries of the host directory `dir`: kept from an earlier read
// while the directory is as it was then, otherwise read in one pass. With
// `keepFd` the directory stays open there for the caller.
IoStatus ReadListing(const std::string& dir, std::shared_ptr<const detail::Listing>& out,
                     int* keepFd = nullptr);

struct Match {
  int index = -1;  // into the listing's entries
  bool ambiguous = false;
};
// A typed name in a listing: its 8.3 form or alias first, then the host name
// exactly, then the host name ignoring case when that is unambiguous.
Match Lookup(const detail::Listing& listing, std::string_view typed);

// The one entry of the directory open at `dirFd` that equals `typed`
// ignoring case, with its DOS name, when that is sure without a listing: a
// valid 8.3 name without '~' (so no alias) that equals exactly one entry
// ignoring case names that entry, and with only a few letters, looking up
// each way of writing it in upper and lower case costs less than reading a
// directory of 100,000 entries.
bool ProbeSpellings(int dirFd, std::string_view typed, detail::DirEntry& found);

// The aliases this process has given in a directory, sorted by host name;
// valid until the next call of this folder.
const KnownNames& KnownNamesOf(const detail::DirectoryId& id);
// Adds names given in a directory to those it keeps (a name given anew
// replaces what it had).
void RememberNames(const detail::DirectoryId& id, KnownNames names);

// A listing of `dir`, open at `dirFd`, is kept and still as the directory is.
bool HasKeptListing(const std::string& dir, int dirFd);

// What the walk below holds at a time; where it holds less, it reads the
// directory more often.
struct WalkLimits {
  std::size_t batch = 512;  // entries sorted at a time
  // Hashes of 8.3 forms, kept to find two that differ only in case. Past it,
  // a bit per hash value (cut to `hashBits`) picks the forms that may be
  // equal, and only those are hashed again in one more reading (in portions
  // if even they are too many).
  std::size_t hashesHeld = std::size_t{1} << 17;
  std::size_t hashBits = std::size_t{1} << 22;
  // Stems counted exactly; past it, as the hashes above, only those that
  // may have two names are counted again.
  std::size_t stemsHeld = 8192;
  // Host names held to find the names of a stem at the ranks of its aliases
  // that are shown.
  std::size_t rankNamesHeld = 8192;
  // Batches, and readings of the directory in all, before a whole listing
  // is the cheaper way.
  std::size_t rounds = 16;
  std::size_t passes = 24;
};

// Gives `visit`, in DOS name order and with the DOS names a listing of the
// whole directory would give them, the entries of the directory open at
// `dirFd` that may be ordinary files (no leading point; a regular file, a
// link to one or of a type the directory does not tell), until `visit`
// returns false or none is left. It holds a batch of entries at a time and
// reads the directory a few times instead. Every alias it visits is kept as
// one this process has shown. False, perhaps after some visits, when it cannot
// be sure of the names that way (the directory changed while it was read, two
// names differ only in case, aliases of different stems would meet): the
// caller then starts again from a whole listing.
bool WalkFilesInDosOrder(int dirFd, const WalkLimits& limits,
                         const std::function<bool(const detail::DirEntry&)>& visit);

// When a directory cannot be listed (search permission only), an entry can
// still be reached by its host name as typed or in either case.
bool DirectLookup(const std::string& dir, std::string_view typed, std::string& host,
                  unsigned char& type);

}  // namespace quillock::platform
