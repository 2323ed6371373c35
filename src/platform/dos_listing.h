// A directory's entries with the DOS names this process gives them, read in
// one pass and kept while the directory stays as it was, and the ways of
// finding one typed name there. Only dos_resolve.cpp uses these; nothing
// outside src/platform includes this.
//
// A listing is kept for the next lookup while the directory's change time
// shows that no entry came or went since, so the directories above a file
// cost a stat each per lookup. Every DOS name shown in a directory keeps
// leading to the same host name while that name exists.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos_error.h"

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

// When a directory cannot be listed (search permission only), an entry can
// still be reached by its host name as typed or in either case.
bool DirectLookup(const std::string& dir, std::string_view typed, std::string& host,
                  unsigned char& type);

}  // namespace quillock::platform
